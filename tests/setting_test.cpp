// The setting record, the three shared control laws and the per-mode tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

#include "engine/reverb.h"
#include "engine/setting.h"

namespace {

// Checks the control laws, the mode clamp and the per-mode constants by calling them directly,
// with no audio rendered. Fixed tables pin exact points, out-of-range positions and non-finite
// inputs, and a seeded sweep then checks range, symmetry and monotonicity between those points.
// The laws and the tables meet in that sweep and in the mid-decay test, where the T60LO and T60HI
// entries of a mode become the ends passed to expMap. Modes are plain indices from 0 to 5, so the
// row order in the expected tables must follow the mode numbers.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
// Equals sqrt(0.08), the geometric mean of the Hi law's ends 0.08 and 1, so it is the ratio
// expected at Hi 0.5.
constexpr double MID_HI = 0.282842712474619;  // 0.08 * sqrt(12.5)

TEST(Setting, DefaultIsHallCentredHoldOff) {
    // Fails the build, not the test run, if Setting gains a member that stops it being copied as
    // raw bytes.
    static_assert(std::is_trivially_copyable_v<zor::Setting>);
    zor::Setting s;
    EXPECT_EQ(s.mode, 0);
    for (double v : {s.decay, s.mix, s.output, s.low, s.hi, s.thing1, s.thing2}) EXPECT_EQ(v, 0.5);
    EXPECT_FALSE(s.hold);
}

// The expected values follow lo * (hi / lo)^t with t held to 0..1: for 1 to 16, t = 0.25 gives
// 16^0.25 = 2. NaN and both infinities land on the midpoint, so an infinite t does not count as an
// end.
TEST(Laws, ExpMap) {
    struct Case {
        double t, lo, hi, want;
    } cases[] = {
        {0.5, 0.6, 20, std::sqrt(12.0)},  // geometric mean, 3.4641
        {NaN, 0.6, 20, std::sqrt(12.0)},
        {Inf, 0.6, 20, std::sqrt(12.0)},
        {-Inf, 0.6, 20, std::sqrt(12.0)},
        {-3, 0.6, 20, 0.6},
        {0, 0.6, 20, 0.6},
        {1, 0.6, 20, 20},
        {7, 0.6, 20, 20},
        {0.25, 1, 16, 2},
        {0.75, 1, 16, 8},
        {0.5, 20, 0.6, std::sqrt(12.0)},  // a falling sweep works the same way
        {0, 0.15, 4, 0.15},               // Room at Decay 0: the shortest time
        {1, 1.0, 30, 30},                 // Sparkle at Decay 1: the longest
    };
    // The tolerance scales with the expected value, which keeps the check equally strict for 0.15
    // and for 30.
    for (const Case& c : cases)
        EXPECT_NEAR(zor::expMap(c.t, c.lo, c.hi), c.want, 1e-12 * c.want) << "t=" << c.t << " lo=" << c.lo
                                                                           << " hi=" << c.hi;
    EXPECT_NEAR(zor::expMap(0.5, 0.6, 20), 3.4641, 1e-4);
}

TEST(Laws, LowRatio) {
    struct Case {
        double x, want;
    } cases[] = {
        {0, 0.5}, {0.5, 1}, {1, 2}, {Inf, 1}, {-Inf, 1}, {NaN, 1}, {-1, 0.5}, {2, 2}, {0.25, std::sqrt(0.5)},
        {0.75, std::sqrt(2.0)},
    };
    for (const Case& c : cases) EXPECT_NEAR(zor::lowRatio(c.x), c.want, 1e-12) << "x=" << c.x;
}

// In modes 0 and 5 Hi runs geometrically from 0.08 to 1. Mode 5 then scales that by 1/5, 1 or 5 at
// thing2 0, 0.5 or 1 and caps the result at 1: Hi 0 with thing2 1 gives 0.08 * 5 = 0.4.
TEST(Laws, HiRatioMode) {
    struct Case {
        int32_t mode;
        double hi, thing2, want;
    } cases[] = {
        {0, 0, 0.5, 0.08},
        {0, 0.5, 0.5, MID_HI},
        {0, 1, 0.5, 1},
        {0, NaN, 0.5, MID_HI},
        {0, Inf, 0.5, MID_HI},
        {0, -2, 0.5, 0.08},
        {0, 3, 0.5, 1},
        {5, 0.5, 0, 0.0565685424949238},  // MID_HI / 5
        {5, 0.5, 1, 1},                   // 1.414 capped
        {5, 0, 1, 0.4},
        {5, 0, 0, 0.016},
        {5, 0.5, 0.5, MID_HI},
        {5, 0.5, NaN, MID_HI},
        {5, 1, 0, 0.2},
    };
    for (const Case& c : cases) {
        zor::Setting s;
        s.mode = c.mode;
        s.hi = c.hi;
        s.thing2 = c.thing2;
        EXPECT_NEAR(zor::hiRatioMode(c.mode, s), c.want, 1e-12) << "mode=" << c.mode << " hi=" << c.hi
                                                                 << " thing2=" << c.thing2;
    }
    // The Setting built here keeps its default mode 0, so getting the mode 5 result shows that the
    // argument decides.
    EXPECT_NEAR(zor::hiRatioMode(5, [] { zor::Setting s; s.thing2 = 0; return s; }()), 0.0565685, 1e-7);
}

// Only the mode argument selects the law; thing2 matters in Sparkle alone.
TEST(Laws, HiRatioIgnoresThing2OutsideSparkle) {
    const double his[] = {0, 0.2, 0.5, 0.9, 1, NaN};
    const double thing2s[] = {0, 0.3, 1, NaN, -5, 5};
    for (int32_t mode = 0; mode < 5; ++mode)
        for (double hi : his) {
            zor::Setting ref;
            ref.hi = hi;
            // The reference keeps thing2 at its default 0.5. The comparison below is exact, and as
            // NaN never equals itself, a NaN result for the NaN Hi would fail too.
            double want = zor::hiRatioMode(mode, ref);
            for (double k : thing2s) {
                zor::Setting s = ref;
                s.thing2 = k;
                EXPECT_EQ(zor::hiRatioMode(mode, s), want) << "mode=" << mode << " hi=" << hi << " thing2=" << k;
            }
        }
}

// Symmetry and range over random positions, including out-of-range ones.
TEST(Laws, RandomPositionsKeepRangeAndSymmetry) {
    const unsigned seed = 20240611;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(-0.5, 1.5);
    for (int i = 0; i < 2000; ++i) {
        double x = pos(rng);
        // The mirrored position has to come from the clamped value: for x = 1.3, u is 1 and 1 - u
        // is 0, so the product below is hi * lo.
        double u = x < 0 ? 0 : (x > 1 ? 1 : x);
        int32_t mode = static_cast<int32_t>(rng() % zor::NMODES);
        double lo = zor::T60LO[mode], hi = zor::T60HI[mode];

        double t = zor::expMap(x, lo, hi);
        // The bounds have no tolerance, so rounding at a clamped end must not push the time
        // outside the table's range.
        EXPECT_GE(t, lo);
        EXPECT_LE(t, hi);
        EXPECT_NEAR(t * zor::expMap(1 - u, lo, hi), lo * hi, 1e-9 * lo * hi) << "x=" << x;

        double r = zor::lowRatio(x);
        EXPECT_GE(r, 0.5);
        EXPECT_LE(r, 2.0);
        EXPECT_NEAR(r * zor::lowRatio(1 - u), 1.0, 1e-12) << "x=" << x;

        zor::Setting s;
        s.hi = x;
        s.thing2 = pos(rng);
        double h = zor::hiRatioMode(mode, s);
        EXPECT_GT(h, 0.0);
        EXPECT_LE(h, 1.0);
        zor::Setting higher = s;
        // Stepping from u rather than x makes a real step even for a negative x. Above u = 0.9 the
        // new Hi passes 1 and is clamped, and the Sparkle cap can also level both results, hence
        // greater or equal.
        higher.hi = u + 0.1;
        EXPECT_GE(zor::hiRatioMode(mode, higher), h) << "more Hi never shortens the highs";
    }
}

TEST(Tables, PerModeConstants) {
    struct Row {
        const char* name;
        const char* thing1;
        const char* thing2;
        double t60lo, t60hi, xlow, xhigh, fdnMin, fdnMax, cal;
    } rows[zor::NMODES] = {
        {"Hall", "Modulation", "Early reflections", 0.6, 20, 300, 3500, 30, 110, 1.778},
        {"Plate", "Pre-delay", "Bright early decay", 0.5, 10, 300, 3500, 0, 0, 1.363},
        {"Spring", "Rattle decay", "Rattle level", 0.8, 8, 300, 3500, 0, 0, 4.63},
        {"Room", "Pre-delay", "Early reflections", 0.15, 4, 400, 5000, 6, 35, 1.927},
        {"Modulated", "Mod rate", "Mod depth", 0.6, 20, 300, 5000, 25, 95, 2.966},
        {"Sparkle", "Sparkle level", "Sparkle length", 1.0, 30, 300, 3000, 40, 125, 3.04},
    };
    for (int m = 0; m < zor::NMODES; ++m) {
        const Row& r = rows[m];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(zor::MODE_NAME[m], r.name);
        EXPECT_STREQ(zor::THING1[m], r.thing1);
        EXPECT_STREQ(zor::THING2[m], r.thing2);
        // These comparisons are exact, so changing a constant in the engine means changing the
        // same literal in the rows above.
        EXPECT_EQ(zor::T60LO[m], r.t60lo);
        EXPECT_EQ(zor::T60HI[m], r.t60hi);
        EXPECT_EQ(zor::XLOW[m], r.xlow);
        EXPECT_EQ(zor::XHIGH[m], r.xhigh);
        EXPECT_EQ(zor::FDN_MS[m].min, r.fdnMin);
        EXPECT_EQ(zor::FDN_MS[m].max, r.fdnMax);
        EXPECT_EQ(zor::Reverb::CAL[m], r.cal);
    }
}

TEST(Tables, MidDecayTimes) {
    // The geometric mean of each mode's range, the RT60 at Decay 0.5.
    const double want[zor::NMODES] = {std::sqrt(12.0), std::sqrt(5.0), std::sqrt(6.4),
                                      std::sqrt(0.6), std::sqrt(12.0), std::sqrt(30.0)};
    for (int m = 0; m < zor::NMODES; ++m)
        EXPECT_NEAR(zor::expMap(0.5, zor::T60LO[m], zor::T60HI[m]), want[m], 1e-12) << zor::MODE_NAME[m];
}

// Values below 0 become 0 and values above 5 become 5, up to the 32-bit minimum, so the result can
// index the six-entry tables.
TEST(Tables, ClampMode) {
    struct Case {
        int32_t in, want;
    } cases[] = {{-7, 0}, {-1, 0}, {0, 0}, {3, 3}, {5, 5}, {6, 5}, {1 << 30, 5}, {INT32_MIN, 0}};
    for (const Case& c : cases) EXPECT_EQ(zor::clampMode(c.in), c.want) << c.in;
}

}  // namespace
