// The status band and tone graph: their texts, the dB axis rule, when the
// curves are refilled, and what the drawn frame shows where.
#include <cairo/cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "editor/geometry.h"
#include "editor/gui.h"
#include "editor/lower.h"
#include "editor/panel_image.h"
#include "core/setting_of.h"
#include "engine/banddecay.h"
#include "support/xvfb.h"

namespace {

using zorgui::Gui;


zor::Setting settingWith(int mode, bool hold = false) {
    zor::Setting s;
    s.mode = mode;
    s.hold = hold;
    return s;
}

TEST(StatusTexts, FollowTheSetting) {
    struct Case {
        zor::Setting s;
        const char* mode;
        const char* rt60suffix;
        const char* thing;
        const char* mix;
    };
    zor::Setting sparkle = settingWith(5);
    sparkle.mix = 0.85;
    sparkle.thing1 = 1;
    const Case cases[] = {
        {settingWith(0), "Hall", "",
         "THING 1: MODULATION 0.20 ms     THING 2: EARLY REFLECTIONS x1.00", "MIX dry 100 %, reverb 51 %"},
        {settingWith(2), "Spring", "  (approx.)",
         "THING 1: RATTLE DECAY 1.12 s     THING 2: RATTLE LEVEL 21 %", "MIX dry 100 %, reverb 51 %"},
        {settingWith(3, true), "Room  \u00b7  HOLD (input muted, tail frozen)",
         "", "THING 1: PRE-DELAY 30 ms     THING 2: EARLY REFLECTIONS x1.00",
         "MIX dry 100 %, reverb 51 %"},
        {sparkle, "Sparkle", "",
         "THING 1: SPARKLE LEVEL 100 %     THING 2: SPARKLE LENGTH x1.00 (octaves decay)",
         "MIX dry 50 %, reverb 100 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(zorgui::modeLine(c.s), c.mode);
        // The decay times are the engine's band figures (measured in the acoustic tests).
        const zor::ShownDecay t = zor::shownDecay(c.s, zor::TEXT_RATE);
        char rt60[200];
        std::snprintf(rt60, sizeof rt60, "RT60  low %.2f s   mid %.2f s   high %.2f s%s", t.low, t.mid, t.high,
                      c.rt60suffix);
        EXPECT_EQ(zorgui::rt60Line(c.s), rt60);
        EXPECT_EQ(zorgui::thingLine(c.s), c.thing);
        EXPECT_EQ(zorgui::mixText(c.s), c.mix);
    }
}

// The hold suffix makes the mode line longer than the 284 units before the decay
// times; they must move right rather than print over it.
TEST(StatusTexts, DecayTimesNeverOverlapTheModeLine) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
    cairo_t* cr = cairo_create(img);
    for (int mode = 0; mode < 6; ++mode) {
        for (bool hold : {false, true}) {
            std::string line = zorgui::modeLine(settingWith(mode, hold));
            cairo_save(cr);
            zorgui::setFont(cr, true, 14);
            cairo_text_extents_t ext;
            cairo_text_extents(cr, line.c_str(), &ext);
            cairo_restore(cr);
            double left = zorgui::rt60Left(cr, line);
            SCOPED_TRACE(line);
            EXPECT_GE(left, 16 + ext.x_bearing + ext.width + 12);
            if (!hold) {
                EXPECT_EQ(left, 300);
            }
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(img);
}

TEST(DecayAxis, CoversTheLongestTimeWithRoomAndFiveOrSixLines) {
    struct Case {
        double longest, top, step;
    };
    const Case cases[] = {{0, 0.5, 0.1},  {0.3, 0.5, 0.1},  {0.42, 0.5, 0.1}, {0.43, 1, 0.2},   {0.77, 1, 0.2},
                          {1.38, 2, 0.5}, {2.5, 3, 0.5},    {3.45, 5, 1},     {8.5, 10, 2},     {12.8, 15, 5},
                          {21.2, 30, 5},  {40, 50, 10},     {90, 100, 20},    {1e6, 100, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longest);
        const zorgui::DecayAxis a = zorgui::decayAxis(c.longest);
        EXPECT_EQ(a.top, c.top);
        EXPECT_EQ(a.step, c.step);
    }
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb BAND{25, 27, 31}, EDGE{42, 45, 51}, GRAPH{20, 22, 26}, CURRENT{77, 163, 255};

int distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// A panel on an image surface, with the nine values in an array.
class Lower : public ::testing::Test {
protected:
    double values[9] = {0, 5, 5, 5, 5, 5, 5, 5, 0};
    Gui g;
    cairo_surface_t* img = nullptr;

    void SetUp() override {
        if (!zortest::ensureX()) GTEST_SKIP() << "no X server could be started";
        g.get = [this](int i) { return values[i]; };
        g.set = [this](int i, double v) { values[i] = v; };
    }
    void TearDown() override {
        if (img) cairo_surface_destroy(img);
    }
    void draw(int width) {
        g.width = width;
        g.height = static_cast<int>(std::lround(width * 0.45));
        if (img) cairo_surface_destroy(img);
        img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, g.height);
        cairo_t* cr = cairo_create(img);
        g.drawTo(cr);
        cairo_destroy(cr);
        cairo_surface_flush(img);
    }
    Rgb pixel(int x, int y) const {
        const unsigned char* p = cairo_image_surface_get_data(img) + y * cairo_image_surface_get_stride(img) + 4 * x;
        return {p[2], p[1], p[0]};
    }
    // Window pixel of a graph point.
    double px(double gx) const { return gx * g.width / 1200.0; }
    double py(double gy) const { return PANEL_H * g.width / PANEL_W + (BAND_H + gy) * g.width / BAND_W; }

    // Closest colour to `want` among the pixels within `r` of a graph point.
    int nearest(double gx, double gy, Rgb want, int r = 2) const {
        int best = 1000;
        int cx = static_cast<int>(px(gx)), cy = static_cast<int>(py(gy));
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x) best = std::min(best, distance(pixel(x, y), want));
        return best;
    }
    int countInBox(double gx0, double gx1, double gy0, double gy1, Rgb want) const {
        int n = 0;
        for (int y = static_cast<int>(py(gy0)); y <= static_cast<int>(py(gy1)); ++y)
            for (int x = static_cast<int>(px(gx0)); x <= static_cast<int>(px(gx1)); ++x)
                n += distance(pixel(x, y), want) <= 2;
        return n;
    }
    void save(const std::string& name) {
        std::string dir = std::string(ZOR_BUILD_DIR) + "/frames";
        mkdir(dir.c_str(), 0755);
        EXPECT_EQ(cairo_surface_write_to_png(img, (dir + "/" + name).c_str()), CAIRO_STATUS_SUCCESS);
    }
};

TEST_F(Lower, GroundsAndTheDecayLineSitWhereTheyBelong) {
    draw(2000);
    EXPECT_EQ(nearest(1000, 18 - BAND_H, BAND, 0), 0) << "right of the preset bar";
    EXPECT_LE(nearest(600, 0.5 - BAND_H, EDGE, 1), 1) << "band's top edge";
    // Graph ground: the right margin outside the plot, and the plot left of its first octave.
    EXPECT_EQ(distance(pixel(static_cast<int>(px(1191)), static_cast<int>(py(150))), GRAPH), 0);
    EXPECT_EQ(nearest(zorgui::graphX(80), 120, GRAPH, 1), 0);
    // The line between 250 and 500 Hz, at the height of Hall's defaults (about 3.4 of 5 s).
    const zorgui::DecayAxis axis = zorgui::decayAxis(3.45);
    const double y = zorgui::PLOT_B - 3.4 / axis.top * (zorgui::PLOT_B - zorgui::PLOT_T);
    EXPECT_EQ(nearest(zorgui::graphX(354), y, CURRENT, 4), 0);
}

// The status band (between the panel strip and the graph) as pixels.
std::vector<Rgb> band(int width, cairo_surface_t* img) {
    const int top = static_cast<int>(PANEL_H * width / PANEL_W), bottom = static_cast<int>(top + BAND_H * width / BAND_W);
    std::vector<Rgb> out;
    const unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = data + y * stride + 4 * x;
            out.push_back({p[2], p[1], p[0]});
        }
    return out;
}

int differing(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += distance(a[i], b[i]) > 30;
    return n;
}

// Every mode writes its own status band; at every width the band carries text.
// The frames are also saved for looking at.
TEST_F(Lower, FramesForEveryModeAndWidth) {
    g.panel = zorgui::decodePanel();
    ASSERT_NE(g.panel, nullptr);
    g.status = [] { return std::string("CPU 1.4 %"); };
    std::vector<std::vector<Rgb>> bands;
    for (int m = 0; m < 6; ++m) {
        values[0] = m;
        draw(1400);
        bands.push_back(band(1400, img));
        std::string name = zor::MODE_NAME[m];
        for (char& ch : name) ch = static_cast<char>(std::tolower(ch));
        save("mode-" + name + ".png");
    }
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b)
            EXPECT_GT(differing(bands[a], bands[b]), 200) << zor::MODE_NAME[a] << " against " << zor::MODE_NAME[b];
    values[0] = 0;
    values[4] = 2;
    values[5] = 8;
    values[8] = 1;
    for (int width : {960, 2600}) {
        draw(width);
        const std::vector<Rgb> b = band(width, img);
        // Text on the band: a good share of its pixels stand out from its first one.
        const std::vector<Rgb> plain(b.size(), b.front());
        EXPECT_GT(differing(b, plain), int(b.size() / 200)) << "width " << width;
        save("mode-hall-" + std::to_string(width) + ".png");
    }
}

}  // namespace
