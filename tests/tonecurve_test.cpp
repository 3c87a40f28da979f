/*
 * Checks zor::toneCurve on its own, without rendering any audio: its levels in dB relative to 1
 * kHz, its edge cases and its response to the settings. Small helpers build a Setting and evaluate
 * the curve at one frequency or over a log-spaced grid, and the tests compare the results. Some
 * comparisons use fixed levels, others set one curve against another, often with exact equality.
 * The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "engine/tonecurve.h"

namespace {

using zor::Setting;

double at(const Setting& s, double fs, double f) {
    // A value no test expects, so a call that leaves the output unwritten shows up as a failure.
    double out = 12345;
    zor::toneCurve(s, fs, &f, 1, &out);
    return out;
}

// Fields not passed here, such as decay and thing1, keep the defaults of Setting.
Setting make(int32_t mode, double low = 0.5, double hi = 0.5, double thing2 = 0.5) {
    Setting s;
    s.mode = mode;
    s.low = low;
    s.hi = hi;
    s.thing2 = thing2;
    return s;
}

// 160 log-spaced points: i = 0 gives 20 Hz and i = 159 gives 20 * 1000 = 20000 Hz. The plate test
// relies on these ends when it reads front() and back().
std::vector<double> grid() {
    std::vector<double> f(160);
    for (int i = 0; i < 160; ++i) f[i] = 20 * std::pow(1000.0, i / 159.0);
    return f;
}

std::vector<double> curve(const Setting& s, double fs) {
    std::vector<double> f = grid(), out(f.size());
    zor::toneCurve(s, fs, f.data(), static_cast<int32_t>(f.size()), out.data());
    return out;
}

// Pins absolute levels, so a change to the model's constants shows here even if the curve keeps
// its general shape. A level of -3.01 dB is 10 * log10(0.5), half the power at 1 kHz.
TEST(ToneCurve, KnownLevels) {
    struct Case {
        const char* what;
        Setting s;
        double fs, f, dB;
    } cases[] = {
        {"spring, low corner", make(2), 48000, 120, -2.94},
        {"spring, high corner", make(2), 48000, 4200, -2.94},
        {"spring, 20 Hz", make(2), 48000, 20, -18.62},
        {"spring, 20 kHz", make(2), 48000, 20000, -30.05},
        {"hall default, 20 Hz", make(0), 48000, 20, -2.53},
        {"hall default, 20 kHz", make(0), 48000, 20000, -6.71},
        {"hall default at 44.1k, 20 kHz", make(0), 44100, 20000, -7.41},
        {"hall low 0, 20 Hz", make(0, 0), 48000, 20, -60.33},
        {"hall hi 0, 20 kHz", make(0, 0.5, 0), 48000, 20000, -70.24},
        {"sparkle uncapped highs, 20 Hz", make(5, 0.5, 0.5, 1), 48000, 20, -3.01},
        {"sparkle uncapped highs, 20 kHz", make(5, 0.5, 0.5, 1), 48000, 20000, -3.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected levels are rounded to two decimals, which alone can account for 0.005 dB of
        // the tolerance.
        EXPECT_NEAR(at(c.s, c.fs, c.f), c.dB, 0.01);
    }
}

TEST(ToneCurve, ExactlyZeroAtOneKilohertz) {
    const unsigned seed = 20240611;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0, 1);
    // 2100 Hz is close to the lowest rate that can still hold the reference: 0.49 * 2100 = 1029
    // Hz, just above 1 kHz.
    for (double fs : {2100.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (int32_t mode = 0; mode < zor::NMODES; ++mode) {
            for (int k = 0; k < 3; ++k) {
                Setting s;
                s.mode = mode;
                // The order of the draws is part of the test data: adding or moving one changes
                // the settings of the cases after it, even with the same seed.
                s.decay = pos(rng);
                s.low = pos(rng);
                s.hi = pos(rng);
                s.thing1 = pos(rng);
                s.thing2 = pos(rng);
                SCOPED_TRACE(testing::Message() << "fs " << fs << " mode " << mode << " case " << k);
                EXPECT_EQ(at(s, fs, 1000), 0.0);
            }
        }
    }
}

TEST(ToneCurve, FrequencyEdges) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (int32_t mode = 0; mode < zor::NMODES; ++mode) {
        const Setting s = make(mode);
        // Six unusable frequencies come first, then one above the limit, the limit itself (0.49 *
        // 48000 = 23520) and half the sample rate. The checks below go by these positions.
        const double f[] = {0, -0.0, -1000, nan, inf, -inf, 30000, 23520, 24000};
        double out[9];
        zor::toneCurve(s, 48000, f, 9, out);
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], -600) << "frequency " << f[i];
        EXPECT_TRUE(std::isfinite(out[6]));
        EXPECT_EQ(out[6], out[7]);  // above 0.49 fs reads as 0.49 fs
        EXPECT_EQ(out[8], out[7]);
    }
}

TEST(ToneCurve, HoldIsIgnoredAndCentredLowHiIsTheReference) {
    for (int32_t mode = 0; mode < zor::NMODES; ++mode) {
        Setting s = make(mode);
        s.decay = 0.8;
        s.thing1 = 0.3;
        s.thing2 = 0.7;
        Setting held = s;
        held.hold = true;
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // Whole curves are compared value by value with no tolerance; a NaN in either would fail
        // too, since it equals nothing.
        EXPECT_EQ(curve(s, 48000), curve(held, 48000));

        // Moving Low and Hi away changes the curve; centring them gives it back exactly.
        Setting tilted = s;
        tilted.low = 0.2;
        tilted.hi = 0.9;
        Setting centred = tilted;
        centred.low = centred.hi = 0.5;
        EXPECT_NE(curve(tilted, 48000), curve(s, 48000));
        EXPECT_EQ(curve(centred, 48000), curve(s, 48000));
    }
}

// Uses inequalities with margins in dB instead of fixed levels, so the plate's damping can be
// retuned a little without breaking the test.
TEST(ToneCurve, PlateFollowsItsDamping) {
    const std::vector<double> mid = curve(make(1), 48000);
    const std::vector<double> dark = curve(make(1, 0.5, 0), 48000);
    const std::vector<double> bright = curve(make(1, 0.5, 1), 48000);
    const std::vector<double> bass = curve(make(1, 1, 0.5), 48000);
    const std::vector<double> thin = curve(make(1, 0, 0.5), 48000);
    for (const auto* c : {&mid, &dark, &bright, &bass, &thin})
        for (double v : *c) EXPECT_TRUE(std::isfinite(v));
    // Default damping rolls the top off: 20 kHz below 8 kHz below 3 kHz.
    const double f3k = at(make(1), 48000, 3000), f8k = at(make(1), 48000, 8000), f20k = mid.back();
    // mid.back() is the 20 kHz end of the grid.
    EXPECT_LT(f8k, f3k);
    EXPECT_LT(f20k, f8k - 1);
    // Hi darkens or opens the top, Low thins or fattens the bottom, and 1 kHz stays the anchor.
    EXPECT_LT(dark.back(), mid.back() - 10);
    EXPECT_GT(bright.back(), mid.back() + 3);
    EXPECT_GT(bass.front(), mid.front() + 10);
    EXPECT_LT(thin.front(), mid.front() - 20);
}

TEST(ToneCurve, UnusableInputsAreHarmless) {
    const Setting s;
    for (double fs : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(testing::Message() << "fs " << fs);
        // 1 kHz would read 0 at a usable rate, so -600 shows that the rate check overrides the
        // reference.
        EXPECT_EQ(at(s, fs, 1000), -600);
    }
    double f = 1000, out = 7;
    zor::toneCurve(s, 48000, &f, 0, &out);
    zor::toneCurve(s, 48000, nullptr, 1, &out);
    // Neither a count of zero nor a null frequency array may write to the output.
    EXPECT_EQ(out, 7);
    // Nothing to compare here: the call passes by returning without a crash.
    zor::toneCurve(s, 48000, &f, 1, nullptr);
    // Out-of-range modes read as the nearest one.
    EXPECT_EQ(curve(make(-4), 48000), curve(make(0), 48000));
    EXPECT_EQ(curve(make(11), 48000), curve(make(5), 48000));
}

}  // namespace
