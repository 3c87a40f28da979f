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
#include "engine/tonecurve.h"
#include "support/xvfb.h"

namespace {

using zorgui::Gui;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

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

TEST(DbRange, CoversBothCurvesOnFiveDbSteps) {
    struct Case {
        const char* what;
        std::vector<double> cur, ref;
        double lo, hi, step;
    };
    const Case cases[] = {
        {"never filled", {}, {}, -25, 15, 5},
        {"only the reference", {}, {-80, 30}, -25, 15, 5},
        {"within -20..+10", {-20, 0, 10}, {-12, 3}, -25, 15, 5},
        {"lowest -50", {-50, 0}, {0}, -55, 15, 10},
        {"lowest -43", {-43, 0}, {0}, -50, 15, 10},
        {"lowest -40: range 60 keeps step 5", {-40, 0}, {0}, -45, 15, 5},
        {"reference lower than current", {-10, 0}, {-60}, -65, 15, 10},
        {"highest +14", {0, 14}, {0}, -25, 20, 5},
        {"not-a-number passed over", {NaN, -10, 5}, {NaN}, -25, 15, 5},
        {"all not-a-number", {NaN, NaN}, {NaN}, -25, 15, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zorgui::DbRange r = zorgui::dbRange(c.cur, c.ref);
        EXPECT_EQ(r.lo, c.lo);
        EXPECT_EQ(r.hi, c.hi);
        EXPECT_EQ(r.step, c.step);
    }
}

TEST(CurveKey, SixControlsAtFourDigits) {
    const double v[9] = {0, 5, 5.5, 5.5, 5, 5, 5, 5, 1};
    EXPECT_EQ(zorgui::curveKeyOf(v), "0|5|5|5|5|5|");
    const double w[9] = {3, 5.00001, 0, 0, 10, 0.123456, 7.25, 1e-3, 0};
    EXPECT_EQ(zorgui::curveKeyOf(w), "3|5|10|0.1235|7.25|0.001|");
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb BAND{25, 27, 31}, EDGE{42, 45, 51}, GRAPH{20, 22, 26}, ZERO{90, 94, 102}, CURRENT{77, 163, 255},
    REFERENCE{141, 145, 154};

int distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// A panel on an image surface, with the nine values in an array and the real
// tone curves (as the instance computes them) unless a test swaps them out.
class Lower : public ::testing::Test {
protected:
    double values[9] = {0, 5, 5, 5, 5, 5, 5, 5, 0};
    int fills = 0;
    Gui g;
    cairo_surface_t* img = nullptr;

    void SetUp() override {
        if (!zortest::ensureX()) GTEST_SKIP() << "no X server could be started";
        g.get = [this](int i) { return values[i]; };
        g.set = [this](int i, double v) { values[i] = v; };
        g.fillCurves = [this](std::vector<double>& cur, std::vector<double>& ref) {
            ++fills;
            realCurves(cur, ref);
        };
    }
    void TearDown() override {
        if (img) cairo_surface_destroy(img);
    }
    void realCurves(std::vector<double>& cur, std::vector<double>& ref) {
        double grid[160];
        for (int i = 0; i < 160; ++i) grid[i] = 20 * std::pow(1000.0, i / 159.0);
        zor::Setting now = zor::settingOf(g.get);
        zor::Setting centred = now;
        centred.low = centred.hi = 0.5;
        cur.resize(160);
        ref.resize(160);
        zor::toneCurve(now, 48000, grid, 160, cur.data());
        zor::toneCurve(centred, 48000, grid, 160, ref.data());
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
    // Graph y of a level in a range from lo to hi dB.
    static double yOfDb(double db, double lo, double hi) {
        return zorgui::PLOT_B - (db - lo) * (zorgui::PLOT_B - zorgui::PLOT_T) / (hi - lo);
    }
    static double xOf(double f) { return 58 + 1124 * std::log(f / 20) / std::log(1000.0); }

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

TEST_F(Lower, CurvesRefillOnlyWhenTheirSixControlsChange) {
    struct Step {
        const char* what;
        int param;  // -1: hover instead of a parameter
        double value;
        bool refills;
    };
    const Step steps[] = {
        {"mix", 2, 8, false},       {"output", 3, 2, false},  {"hold", 8, 1, false},
        {"hover", -1, 0, false},    {"decay 5.01", 1, 5.01, true}, {"decay 5.01 again", 1, 5.01, false},
        {"decay 5.01001", 1, 5.01001, false}, {"low", 4, 3, true}, {"hi", 5, 7, true},
        {"thing 1", 6, 1, true},    {"thing 2", 7, 9, true},  {"mode", 0, 3, true},
    };
    draw(1000);
    ASSERT_EQ(fills, 1);
    EXPECT_EQ(g.curCurve.size(), 160u);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.param < 0) {
            g.hot = true;
            g.hover = (g.hover == 1) ? 40 : 1;
        } else {
            values[s.param] = s.value;
        }
        int before = fills;
        draw(1000);
        EXPECT_EQ(fills - before, s.refills ? 1 : 0);
        EXPECT_EQ(g.curveKey, zorgui::curveKeyOf(values));
    }
}

TEST_F(Lower, GroundsAndCurrentCurveSitWhereTheyBelong) {
    draw(2000);
    // Status band: a blank spot between the mode line and the right-hand texts.
    EXPECT_EQ(nearest(1000, 18 - BAND_H, BAND, 0), 0) << "right of the preset bar";
    EXPECT_LE(nearest(600, 0.5 - BAND_H, EDGE, 1), 1) << "band's top edge";
    // Graph ground: the right margin outside the plot, and a clear spot inside it.
    EXPECT_EQ(distance(pixel(static_cast<int>(px(1191)), static_cast<int>(py(150))), GRAPH), 0);
    EXPECT_EQ(nearest(xOf(350), yOfDb(-12.5, -25, 15), GRAPH, 1), 0);
    // The current curve crosses 0 dB at 1 kHz.
    EXPECT_EQ(nearest(xOf(1000), yOfDb(0, -25, 15), CURRENT), 0);
}

TEST_F(Lower, ZeroDbLineOnlyWhenZeroIsOnTheGrid) {
    struct Case {
        const char* what;
        double lowest;  // NaN: no curves at all
        double lo, hi;
        bool zeroLine;
    };
    const Case cases[] = {
        {"no curves", NaN, -25, 15, true},
        {"lowest -40, step 5", -40, -45, 15, true},
        {"lowest -50, step 10 from -55", -50, -55, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.curCurve.clear();
        g.refCurve.clear();
        g.curveKey.clear();
        if (std::isnan(c.lowest)) {
            g.fillCurves = nullptr;
        } else {
            // A flat curve at 0 dB for the upper half, with its dip far left.
            g.fillCurves = [&](std::vector<double>& cur, std::vector<double>& ref) {
                cur.assign(160, -3);
                cur[0] = c.lowest;
                ref.assign(160, -3);
            };
        }
        draw(2000);
        double y0 = yOfDb(0, c.lo, c.hi);
        double y5 = yOfDb(-5, c.lo, c.hi);
        // A spot between minor lines, away from the curves at -3 dB.
        double x = xOf(7500);
        // A line one unit wide is 1.67 pixels here and may straddle two rows,
        // each then covered to 83 %: allow that much blending with the ground.
        if (c.zeroLine) {
            EXPECT_LE(nearest(x, y0, ZERO), 13);
        } else {
            EXPECT_EQ(distance(pixel(static_cast<int>(px(x)), static_cast<int>(py(y0))), GRAPH), 0);
            EXPECT_GT(nearest(x, y0, ZERO), 40);
        }
        EXPECT_LE(nearest(x, y5, EDGE), 5) << "ordinary line at -5";
    }
}

TEST_F(Lower, ReferenceShowsWhereLowAndHiMoveTheCurve) {
    struct Case {
        double low, hi;
        bool visible;
    };
    const Case cases[] = {{5, 5, false}, {0, 10, true}, {10, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "low " << c.low << " hi " << c.hi);
        values[4] = c.low;
        values[5] = c.hi;
        draw(2000);
        zorgui::DbRange r = zorgui::dbRange(g.curCurve, g.refCurve);
        // The reference where the two differ most: the bass with Low moved, else the top.
        int j = c.low != 5 ? 20 : 150;
        double f = 20 * std::pow(1000.0, j / 159.0);
        double y = yOfDb(g.refCurve[j], r.lo, r.hi);
        int n = countInBox(xOf(f) - 20, xOf(f) + 20, y - 4, y + 4, REFERENCE);
        if (c.visible)
            EXPECT_GT(n, 10) << "dashed reference near " << f << " Hz";
        else
            EXPECT_EQ(n, 0) << "reference hidden under the current curve";
    }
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
