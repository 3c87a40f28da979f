// The embedded panel picture must line up with the control tables: the editor
// draws its live parts over it and hit-tests at the table positions.
#include "editor/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

// Reads the panel JPEG, decodes it to RGB and samples pixels at coordinates taken from the control
// tables, so a control that moves in only one of the two places fails a test. Every test shares
// one decoded picture and first asserts that its pixels are not empty, because the samplers do no
// bounds checks. Colours are compared per channel with a tolerance, or reduced to a brightness
// where only light against dark matters.
struct Px { int r, g, b; };

struct Picture {
    std::vector<unsigned char> file;
    int w = 0, h = 0, comp = 0;
    std::vector<unsigned char> rgb;

    // A missing or undecodable file leaves rgb empty instead of throwing. The final argument 3
    // forces RGB output, while comp still receives the channel count stored in the file.
    Picture() {
        std::ifstream in(ZOR_SOURCE_DIR "/assets/panel.jpg", std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
        unsigned char* d = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &comp, 3);
        if (d) rgb.assign(d, d + static_cast<size_t>(w) * h * 3);
        stbi_image_free(d);
    }
    Px at(double x, double y) const {
        // Rows are packed without padding, three bytes per pixel. With w = 100, the point (10.5,
        // 2) rounds to column 11 and gives (2 * 100 + 11) * 3 = 633.
        size_t i = (static_cast<size_t>(std::lround(y)) * w + static_cast<size_t>(std::lround(x))) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    static double luma(Px p) { return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b; }
    // Takes the brightest pixel of a square with side 2 * half + 1, so half = 1 lets a thin mark
    // sit one pixel off its computed place.
    double maxLuma(double x, double y, int half) const {
        double m = 0;
        for (int dy = -half; dy <= half; ++dy)
            for (int dx = -half; dx <= half; ++dx) m = std::max(m, luma(at(x + dx, y + dy)));
        return m;
    }
    double minLuma(double x0, double y0, double x1, double y1) const {
        double m = 255;
        for (double y = y0; y <= y1; ++y)
            for (double x = x0; x <= x1; ++x) m = std::min(m, luma(at(x, y)));
        return m;
    }
};

const Picture& picture() {
    // Decoded on the first call and reused by later tests in the same process.
    static const Picture p;
    return p;
}

bool near(Px p, Px want, int tol) {
    return std::abs(p.r - want.r) <= tol && std::abs(p.g - want.g) <= tol && std::abs(p.b - want.b) <= tol;
}

std::string str(Px p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

constexpr Px GROUND{54, 31, 51};

}  // namespace

TEST(PanelPicture, IsBaselineJpegOfThePanelSizeWithThreeComponents) {
    const Picture& p = picture();
    ASSERT_FALSE(p.rgb.empty()) << stbi_failure_reason();
    EXPECT_EQ(p.w, PANEL_W);
    EXPECT_EQ(p.h, PANEL_H);
    // Checks the file's own channel count; the decoded buffer has three channels whatever the file
    // holds.
    EXPECT_EQ(p.comp, 3);
    EXPECT_LT(p.file.size(), 200000u);
    // start of frame: baseline (C0), never progressive (C2)
    bool sof0 = false, sof2 = false;
    for (size_t i = 0; i + 1 < p.file.size(); ++i) {
        if (p.file[i] != 0xFF) continue;
        sof0 |= p.file[i + 1] == 0xC0;
        sof2 |= p.file[i + 1] == 0xC2;
        if (p.file[i + 1] == 0xDA) break;  // image data follows; markers end here
    }
    EXPECT_TRUE(sof0);
    EXPECT_FALSE(sof2);
}

TEST(PanelPicture, ButtonsShowCreamFacesWithCentredLabels) {
    const Picture& p = picture();
    ASSERT_FALSE(p.rgb.empty());
    for (int i = 0; i < 7; ++i) {
        const BtnPos& b = ZORBTN[i];
        SCOPED_TRACE(ZORBTN_LABEL[i]);
        // 4 px inside each edge is face, 5 px outside is ground: a shifted button fails one side
        const double hw = b.w / 2, hh = b.h / 2;
        for (Px face : {p.at(b.cx, b.cy - hh + 4), p.at(b.cx - hw + 4, b.cy - hh + 8), p.at(b.cx + hw - 4, b.cy - hh + 8),
                        p.at(b.cx, b.cy + hh - 4)}) {
            EXPECT_TRUE(near(face, {227, 221, 209}, 28)) << str(face);
        }
        for (Px out : {p.at(b.cx, b.cy - hh - 5), p.at(b.cx - hw - 5, b.cy), p.at(b.cx + hw + 5, b.cy),
                       p.at(b.cx, b.cy + hh + 5)}) {
            EXPECT_LT(Picture::luma(out), 110) << str(out);
        }
        // One dark pixel in this small central box is enough, since the cream face has a luma near
        // 221.
        EXPECT_LT(p.minLuma(b.cx - 12, b.cy - 3, b.cx + 12, b.cy + 3), 110) << "label ink missing";
    }
}

TEST(PanelPicture, UnlitLedsAreDarkBrownLamps) {
    const Picture& p = picture();
    ASSERT_FALSE(p.rgb.empty());
    for (int i = 0; i < 7; ++i) {
        const LedPos& l = ZORLED[i];
        Px c = p.at(l.cx, l.cy);
        SCOPED_TRACE(i);
        EXPECT_TRUE(near(c, {75, 39, 25}, 30)) << str(c);
        // The colour match alone would accept bare ground: GROUND differs from the lamp colour by
        // 21, 8 and 26, all within 30. Its red minus blue is only 3, so this check tells them
        // apart.
        EXPECT_GT(c.r - c.b, 25) << "the aubergine ground, not a brown lamp: " << str(c);
    }
}

TEST(PanelPicture, KnobsHaveLightCapsDarkSkirtsAndTicksOnThe30DegreeLaw) {
    const Picture& p = picture();
    ASSERT_FALSE(p.rgb.empty());
    const double PI = 3.14159265358979323846;
    for (int i = 0; i < 7; ++i) {
        const KnobPos& k = ZORKNOB[i];
        SCOPED_TRACE(i);
        for (Px cap : {p.at(k.cx, k.cy), p.at(k.cx - 8, k.cy + 8), p.at(k.cx + 8, k.cy - 8)}) {
            EXPECT_TRUE(near(cap, {202, 192, 180}, 30)) << str(cap);
        }
        // Three points about 28 px from the centre are averaged, so a single brighter one need not
        // fail the knob.
        double skirt = (Picture::luma(p.at(k.cx, k.cy + 28)) + Picture::luma(p.at(k.cx + 28, k.cy)) +
                        Picture::luma(p.at(k.cx + 20, k.cy + 20))) / 3;
        EXPECT_LT(skirt, 90);
        for (int v = 0; v <= 10; ++v) {
            // Angles run clockwise from 12 o'clock: v = 0 is -150 degrees at lower left, v = 5 is
            // straight up, v = 10 is 150 degrees. Picture y grows downwards, hence sin for x and
            // minus cos for y.
            double a = (30.0 * v - 150.0) * PI / 180;
            EXPECT_GT(p.maxLuma(k.cx + 38.5 * std::sin(a), k.cy - 38.5 * std::cos(a), 1), 140) << "tick " << v;
            // halfway between two ticks the ground shows
            if (v < 10) {
                double m = a + 15.0 * PI / 180;
                EXPECT_LT(Picture::luma(p.at(k.cx + 38.5 * std::sin(m), k.cy - 38.5 * std::cos(m))), 110);
            }
        }
        // Samples 4 px further out than the ring of ticks above, so an ordinary-length tick here
        // is not enough.
        EXPECT_GT(p.maxLuma(k.cx, k.cy - 42.5, 1), 140) << "long tick at 12 o'clock";
    }
}

TEST(PanelPicture, ValueAndThingNameAreasStayEmpty) {
    const Picture& p = picture();
    ASSERT_FALSE(p.rgb.empty());
    struct Area {
        double cx, y, room;
    };
    std::vector<Area> areas;
    for (const KnobPos& k : ZORKNOB) areas.push_back({k.cx, VALUE_Y, 120});
    // Knobs 5 and 6 have a second text area in addition to the value area.
    for (int i : {5, 6}) areas.push_back({ZORKNOB[i].cx, THING_Y, THING_ROOM});
    for (const Area& a : areas)
        for (double y = a.y - 20; y <= a.y + 4; y += 2)
            for (double x = a.cx - a.room / 2; x <= a.cx + a.room / 2; x += 2) {
                Px g = p.at(x, y);
                // The assertion ends the test at the first stray pixel, avoiding a message for
                // each of the hundreds of samples in an area.
                ASSERT_TRUE(near(g, GROUND, 22)) << "at (" << x << ", " << y << ") " << str(g);
            }
}
