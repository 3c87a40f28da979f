// The panel strip as drawn onto an image: lit lamps and buttons, pointers,
// focus rings, mode-dependent names and the picture cache, checked by pixel.
#include <cairo/cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/geometry.h"
#include "editor/gui.h"
#include "editor/panel_image.h"
#include "support/xvfb.h"

namespace {

using zorgui::Gui;

struct Rgb {
    // Signed, so that channel differences can go below zero before abs.
    int r, g, b;
};
constexpr Rgb LED_MODE{255, 178, 60}, LED_HOLD{255, 74, 58}, LED_OFF{70, 40, 30};
// FACE is the grey of a pressed button, POINTER the knob mark, FOCUS the ring around a control and
// GOLD the lettering of the Thing names.
constexpr Rgb FACE{180, 172, 162}, POINTER{36, 24, 32}, FOCUS{208, 154, 16}, GOLD{214, 178, 102};

// The largest difference in a single channel, so a tolerance bounds each channel on its own.
// LED_MODE and LED_HOLD differ by 0, 104 and 2, which gives 104.
int distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::string show(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// One rendered frame of a panel with the real picture.
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        // Drawing itself needs no X server, but the editor only ever runs
        // under one, so its tests do too.
        if (!zortest::ensureX()) GTEST_SKIP() << "no X server could be started";
        g.panel = zorgui::decodePanel();
        ASSERT_NE(g.panel, nullptr);
        // The callbacks read and write the fixture's array directly, so a test changes a setting
        // by assigning to values and drawing again.
        g.get = [this](int i) { return values[i]; };
        g.set = [this](int i, double v) { values[i] = v; };
    }
    void TearDown() override {
        // Null when SetUp skipped or the test drew nothing.
        if (img) cairo_surface_destroy(img);
    }
    // Draws into the same image again while the width stays the same, so each frame has to cover
    // what the previous one left. Call it before at() or save(), which need an image.
    void draw(int width = 2000) {
        g.width = width;
        g.height = static_cast<int>(std::lround(width * 0.45));
        // A new width needs a new image; the height follows from the width, so it needs no check
        // of its own.
        if (img && cairo_image_surface_get_width(img) != width) {
            cairo_surface_destroy(img);
            img = nullptr;
        }
        if (!img) img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, g.height);
        cairo_t* cr = cairo_create(img);
        g.drawTo(cr);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // drawTo() scales for the width while it draws and must hand the context back with its
        // transform unchanged.
        EXPECT_EQ(m.xx, 1);
        EXPECT_EQ(m.yy, 1);
        EXPECT_EQ(m.x0, 0);
        EXPECT_EQ(m.y0, 0);
        cairo_destroy(cr);
        // cairo requires a flush before the pixel memory is read directly, as at() does.
        cairo_surface_flush(img);
    }
    // Coordinates are image pixels and must lie inside the image; there is no bounds check.
    Rgb at(double x, double y) const {
        const unsigned char* data = cairo_image_surface_get_data(img);
        int stride = cairo_image_surface_get_stride(img);
        const unsigned char* p = data + static_cast<int>(std::floor(y)) * stride + 4 * static_cast<int>(std::floor(x));
        // RGB24 keeps each pixel in a 32-bit word with red in the higher bits, so on a
        // little-endian machine the bytes run blue, green, red.
        return {p[2], p[1], p[0]};
    }
    void expectColour(double x, double y, Rgb want, int tol = 3) {
        Rgb got = at(x, y);
        EXPECT_LE(distance(got, want), tol) << "at (" << x << ", " << y << ") got " << show(got) << " want "
                                            << show(want);
    }
    // Passes as soon as one channel is further away than the margin.
    void expectNotColour(double x, double y, Rgb avoid, int margin = 30) {
        Rgb got = at(x, y);
        EXPECT_GT(distance(got, avoid), margin) << "at (" << x << ", " << y << ") got " << show(got);
    }
    void save(const std::string& name) {
        std::string dir = std::string(ZOR_BUILD_DIR) + "/frames";
        // The result is ignored because the directory usually exists already; if it can't be made,
        // writing the PNG fails and is reported.
        mkdir(dir.c_str(), 0755);
        EXPECT_EQ(cairo_surface_write_to_png(img, (dir + "/" + name).c_str()), CAIRO_STATUS_SUCCESS);
    }

    double values[9] = {0, 5, 5, 5, 5, 5, 5, 5, 0};
    Gui g;
    cairo_surface_t* img = nullptr;
};

TEST_F(Frame, PictureDecodesToThePanelSize) {
    EXPECT_EQ(cairo_image_surface_get_width(g.panel), 2000);
    EXPECT_EQ(cairo_image_surface_get_height(g.panel), PANEL_H);
    EXPECT_EQ(cairo_image_surface_get_format(g.panel), CAIRO_FORMAT_RGB24);
    const uint8_t junk[] = {0xff, 0xd8, 0xff, 0x00, 1, 2, 3};
    // Bytes that hold no picture must give null, not an empty or partial surface.
    EXPECT_EQ(zorgui::decodePanel(junk, sizeof junk), nullptr);
}

TEST_F(Frame, ModeLightsItsLampAndPressesItsButton) {
    struct Case {
        double mode;
        int lit;
    };
    // The mode is rounded and then kept within 0..5: 2.4 lights lamp 2 and 2.6 lamp 3, while -1
    // lights the first and 7.2 the last.
    const Case cases[] = {{0, 0}, {1, 1}, {2.4, 2}, {2.6, 3}, {4, 4}, {5, 5}, {-1, 0}, {7.2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        values[0] = c.mode;
        draw();
        // All six are checked each time, so a lamp left on from the previous case would fail.
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "button " << i);
            expectColour(ZORLED[i].cx, ZORLED[i].cy, i == c.lit ? LED_MODE : LED_OFF);
            // The face above the label: grey when pressed, the picture's cream otherwise.
            const double fx = ZORBTN[i].cx - 38, fy = ZORBTN[i].cy - ZORBTN[i].h / 2 + 7;
            // The unpressed face need only differ from the grey by more than 15 in one channel,
            // half the usual margin.
            if (i == c.lit)
                expectColour(fx, fy, FACE);
            else
                expectNotColour(fx, fy, FACE, 15);
        }
        // The glow fades out around a lit lamp.
        Rgb glow = at(ZORLED[c.lit].cx + 9, ZORLED[c.lit].cy);
        // 9 pixels from the lamp's centre is within the glow and 20 is beyond it, so red must be
        // clearly stronger at the nearer point.
        Rgb outside = at(ZORLED[c.lit].cx + 20, ZORLED[c.lit].cy);
        EXPECT_GT(glow.r, outside.r + 20) << show(glow) << " vs " << show(outside);
    }
}

TEST_F(Frame, HoldLightsAboveOneHalf) {
    struct Case {
        double hold;
        bool lit;
    };
    // The limit is exclusive: exactly one half is still off.
    for (const Case c : {Case{0, false}, Case{0.5, false}, Case{0.51, true}, Case{1, true}}) {
        SCOPED_TRACE(testing::Message() << "hold " << c.hold);
        values[8] = c.hold;
        draw();
        const BtnPos& b = ZORBTN[6];
        const double fy = b.cy - b.h / 2 + 7;
        expectColour(ZORLED[6].cx, ZORLED[6].cy, c.lit ? LED_HOLD : LED_OFF);
        if (c.lit) {
            // Checked on both sides of the label, so that a face only partly filled would fail.
            expectColour(b.cx - 35, fy, FACE);
            expectColour(b.cx + 35, fy, FACE);
        } else {
            expectNotColour(b.cx - 35, fy, FACE, 15);
        }
    }
}

TEST_F(Frame, PointersFollowTheKnobValues) {
    // The pointer turns 30 degrees per unit with 5 straight up: value 0 gives (0 - 5) * 30 = -150
    // degrees and value 10 gives 150.
    const double angles[3] = {-150, 0, 150};
    const double knobValues[3] = {0, 5, 10};
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(testing::Message() << "value " << knobValues[a]);
        // Parameters 1 to 7 are the seven knobs, all set alike so that one frame tests them
        // together.
        for (int p = 1; p <= 7; ++p) values[p] = knobValues[a];
        draw();
        for (int k = 0; k < 7; ++k) {
            // Each knob is probed along all three directions, 14 units from its centre. Only the
            // one for the current value may be dark, which also catches a pointer left over from
            // the previous frame.
            for (int b = 0; b < 3; ++b) {
                double rad = angles[b] * M_PI / 180;
                // Clockwise on screen from 12 o'clock, so y grows downwards.
                double x = ZORKNOB[k].cx + 14 * std::sin(rad), y = ZORKNOB[k].cy - 14 * std::cos(rad);
                SCOPED_TRACE(testing::Message() << "knob " << k << " ray " << angles[b]);
                if (a == b)
                    expectColour(x, y, POINTER);
                else
                    expectNotColour(x, y, POINTER);
            }
        }
    }
    values[1] = 2.5;  // 75 degrees anticlockwise of 12 o'clock
    draw();
    expectColour(ZORKNOB[0].cx - 14 * std::sin(75 * M_PI / 180), ZORKNOB[0].cy - 14 * std::cos(75 * M_PI / 180),
                 POINTER);
}

TEST_F(Frame, FocusRingMarksTheHoveredOrDraggedControl) {
    struct Case {
        int hover, drag;
        double x, y;  // a point on the ring that would mark the control
        bool ring;
    };
    const KnobPos k0 = ZORKNOB[0], k3 = ZORKNOB[3], k5 = ZORKNOB[5];
    const BtnPos b2 = ZORBTN[2], hold = ZORBTN[6];
    // A knob's ring runs at 1.1 times its radius; a button's ring is probed 3.5 units outside its
    // edge.
    const double ring = 1.1 * k0.r, top2 = b2.cy - b2.h / 2 - 3.5, holdLeft = hold.cx - hold.w / 2 - 3.5;
    // Rows with ring false probe the place where a ring would be while nothing or another control
    // is marked, for example knob 5's ring while knob 6 is hovered. Drag alone is enough to mark a
    // knob.
    const Case cases[] = {
        {0, -1, k0.cx, k0.cy - ring, true},   {-1, -1, k0.cx, k0.cy - ring, false},
        {-1, 3, k3.cx, k3.cy + ring, true},   {5, -1, k5.cx - ring, k5.cy, true},
        {6, -1, k5.cx - ring, k5.cy, false},  {42, -1, b2.cx, top2, true},
        {-1, -1, b2.cx, top2, false},         {46, -1, holdLeft, hold.cy, true},
        {46, -1, b2.cx, top2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hover " << c.hover << " drag " << c.drag);
        g.hover = c.hover;
        g.drag = c.drag;
        draw();
        if (c.ring)
            expectColour(c.x, c.y, FOCUS, 6);
        else
            expectNotColour(c.x, c.y, FOCUS);
    }
}

TEST_F(Frame, ThingNamesFollowTheMode) {
    std::set<std::string> seen;
    for (int m = 0; m < 6; ++m) {
        SCOPED_TRACE(testing::Message() << "mode " << m);
        values[0] = m;
        draw();
        // Holds the red channel of the area around both names, row by row. It is only compared for
        // equality, so the sign of char doesn't matter.
        std::string area;
        int gold = 0;
        // 22 rows around THING_Y, from the left half of knob 5's name room to the right half of
        // knob 6's.
        for (int y = int(THING_Y) - 20; y < int(THING_Y) + 2; ++y) {
            for (int x = int(ZORKNOB[5].cx - THING_ROOM / 2); x < int(ZORKNOB[6].cx + THING_ROOM / 2); ++x) {
                Rgb c = at(x, y);
                area += static_cast<char>(c.r);
                if (distance(c, GOLD) <= 12) ++gold;
            }
        }
        // Makes sure that lettering is there at all; an area that differs between modes could do
        // so for other reasons.
        EXPECT_GT(gold, 20);
        seen.insert(area);
    }
    // Six different areas mean that no two modes show the same pair of names.
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(Frame, ScaledPictureIsRebuiltOnlyForANewWidth) {
    draw(1400);
    cairo_surface_t* first = g.scaledPanel;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(first), 1400);
    // The strip is 300 high at width 2000, so 1400 / 2000 * 300 = 210.
    EXPECT_EQ(cairo_image_surface_get_height(first), 210);
    cairo_surface_reference(first);  // keeps its address from being reused
    // A changed knob and hover need a new frame but must not touch the cached picture.
    values[1] = 8;
    g.hover = 2;
    draw(1400);
    EXPECT_EQ(g.scaledPanel, first);
    draw(1000);
    EXPECT_NE(g.scaledPanel, first);
    // Only the test's own reference is left, so the Gui has released the old picture and not just
    // replaced the pointer.
    EXPECT_EQ(cairo_surface_get_reference_count(first), 1u);
    // The cache is keyed by scale: 1000 / 2000.
    EXPECT_EQ(g.scaledFor, 0.5);
    EXPECT_EQ(cairo_image_surface_get_width(g.scaledPanel), 1000);
    EXPECT_EQ(cairo_image_surface_get_height(g.scaledPanel), 150);
    cairo_surface_destroy(first);
    // Half size: the frame shows the cached picture as it is, and the knob cap
    // sits at half its place.
    cairo_surface_flush(g.scaledPanel);
    const unsigned char* cached = cairo_image_surface_get_data(g.scaledPanel);
    int stride = cairo_image_surface_get_stride(g.scaledPanel);
    // Four places with nothing drawn over the picture, so with tolerance 0 the frame must match
    // the cache exactly, without a second scaling.
    for (auto [x, y] : {std::pair{500, 115}, std::pair{10, 3}, std::pair{990, 60}, std::pair{700, 100}}) {
        const unsigned char* p = cached + y * stride + 4 * x;
        expectColour(x, y, Rgb{p[2], p[1], p[0]}, 0);
    }
    // A wide tolerance, as this only has to show that a light knob cap is there.
    expectColour(ZORKNOB[0].cx / 2 - 8, ZORKNOB[0].cy / 2 + 4, Rgb{202, 192, 180}, 40);
}

TEST_F(Frame, HoverDescriptionAppearsOnlyWhenHot) {
    // The description is a box over the strip's top edge, clear of the status
    // band and its preset bar; being hot changes nothing else.
    g.hover = 0;
    // Hover is already set for the first frame, so the focus ring is in both and only the
    // description can differ.
    g.hot = false;
    draw(1400);
    std::vector<Rgb> cold;
    for (int y = 0; y < 630; ++y)
        for (int x = 0; x < 1400; ++x) cold.push_back(at(x, y));
    g.hot = true;
    draw(1400);
    int inBand = 0, elsewhere = 0;
    for (int y = 0; y < 630; ++y) {
        for (int x = 0; x < 1400; ++x) {
            // cold was filled row by row at width 1400, so this index finds the same pixel in the
            // first frame.
            if (distance(at(x, y), cold[y * 1400 + x]) == 0) continue;
            if (y < 37)
                ++inBand;
            else
                ++elsewhere;
        }
    }
    // The box must change a good number of pixels in the top 37 rows and not a single one below
    // them.
    EXPECT_GT(inBand, 500);
    EXPECT_EQ(elsewhere, 0);
    save("hover-decay-1400.png");
}

// The frames at three widths fill the panel strip with the picture, and a
// changed setting (Room, hold on, Decay 0, Mix 10) changes both the panel
// and the status band. The frames are also saved for looking at.
TEST_F(Frame, FramesAtEveryWidthAndAChangedSetting) {
    // y0 and y1 are fractions of the width, not the height, because the layout scales with the
    // width. At 1400, 0 to 0.15 covers the top 210 rows.
    auto pixels = [this](int width, double y0, double y1) {
        std::vector<Rgb> out;
        for (int y = static_cast<int>(y0 * width); y < static_cast<int>(y1 * width); ++y)
            for (int x = 0; x < width; ++x) out.push_back(at(x, y));
        return out;
    };
    // Counts pixels that differ by more than 30 in some channel, up to the end of the shorter
    // list.
    auto differing = [](const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += distance(a[i], b[i]) > 30;
        return n;
    };
    // Panel strip: 0 to 0.15 of the width; status band: from there 0.1 further.
    for (int width : {1000, 960, 2600}) {
        draw(width);
        const std::vector<Rgb> panel = pixels(width, 0, 0.15);
        // Compares the strip with a flat fill of its own first pixel. If the picture were missing,
        // hardly anything would differ; at least a quarter has to.
        EXPECT_GT(differing(panel, std::vector<Rgb>(panel.size(), panel.front())), int(panel.size() / 4))
            << "width " << width;
        save("default-" + std::to_string(width) + ".png");
    }
    draw(1400);
    // These are copies, which matters because the next draw(1400) paints over the same image.
    const std::vector<Rgb> panel = pixels(1400, 0, 0.15), status = pixels(1400, 0.15, 0.25);
    // Rounds to mode 3, while the hover below goes to button 4, so selection and focus ring fall
    // on different buttons.
    values[0] = 2.6;
    values[8] = 1;
    values[1] = 0;
    values[2] = 10;
    values[6] = 2.5;
    g.hover = 44;
    draw(1400);
    EXPECT_GT(differing(panel, pixels(1400, 0, 0.15)), 500);
    EXPECT_GT(differing(status, pixels(1400, 0.15, 0.25)), 500);
    save("room-hold-1400.png");
}

}  // namespace
