// Delay line, all-pass, filter section and oscillator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "engine/allpass.h"
#include "engine/line.h"
#include "engine/osc.h"
#include "engine/shelf.h"
#include "analysis/analysis.h"

namespace {

// Capacity is a power of two with room beyond the length: 8.5 still fits in 16 elements, while 9
// already takes 32. That lets mask, one less than the size, fold positions back into range.
TEST(Line, SizeIsPowerOfTwoWithMargin) {
    struct Case { double len; size_t size; };
    for (Case c : {Case{0, 16}, {8, 16}, {8.5, 16}, {9, 32}, {142, 256}, {4453, 8192}}) {
        zor::Line l;
        l.init(c.len);
        EXPECT_EQ(l.buf.size(), c.size) << "len " << c.len;
        EXPECT_EQ(l.mask, static_cast<int32_t>(c.size - 1));
        EXPECT_EQ(l.pos, 0);
        // The largest age, mask + 1, lands on the slot that the next write replaces.
        for (int32_t n = 1; n <= l.mask + 1; ++n) ASSERT_EQ(l.read(n), 0.0);
    }
}

// The 37 ones outnumber the 32 elements of the second init, so storage reused without clearing
// would show ones throughout, and a pos left at 37 would lie past the new end.
TEST(Line, InitClearsReusedStorage) {
    zor::Line l;
    l.init(100);
    for (int i = 0; i < 37; ++i) l.write(1);
    l.init(20);
    EXPECT_EQ(l.buf.size(), 32u);
    EXPECT_EQ(l.pos, 0);
    for (float v : l.buf) EXPECT_EQ(v, 0.0f);
}

TEST(Line, IntegerAndFractionalReads) {
    zor::Line l;
    l.init(16);
    l.write(1.0);
    l.write(0.0);
    EXPECT_EQ(l.read(2), 1.0);
    EXPECT_EQ(l.read(1), 0.0);
    EXPECT_EQ(l.readF(2.0), 1.0);
    // Halfway between ages 2 and 3 a four-point cubic weighs ages 1 to 4 by -1/16, 9/16, 9/16 and
    // -1/16. Just age 2 holds a 1, so the result is 9/16 = 0.5625.
    EXPECT_DOUBLE_EQ(l.readF(2.5), 0.5625);
    // A ramp is reproduced exactly by a cubic: readF(d) of a ramp is its value at age d.
    zor::Line r;
    r.init(64);
    // The last value written, 39, has age 1, so age d stands for 40 - d: 3.5 gives 36.5.
    for (int i = 0; i < 40; ++i) r.write(i);
    for (double d : {2.0, 2.25, 3.5, 7.75, 20.125}) EXPECT_NEAR(r.readF(d), 40 - d, 1e-12) << "d " << d;
}

TEST(Line, TinyValuesAreStoredAsZero) {
    zor::Line l;
    l.init(8);
    l.write(1e-16);
    l.write(-1e-15);
    l.write(-2e-15);
    EXPECT_EQ(l.read(3), 0.0);
    // EXPECT_EQ takes -0.0 for 0.0, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(l.read(3)));
    EXPECT_EQ(l.read(2), 0.0);
    // Samples come back at float precision, so the expected value takes the same round trip.
    EXPECT_EQ(l.read(1), static_cast<double>(static_cast<float>(-2e-15)));
}

TEST(Line, PositionWrapsAndOldSamplesAreOverwritten) {
    zor::Line l;
    l.init(8);  // 16 elements
    for (int i = 1; i <= 16 * 5 + 3; ++i) {
        l.write(i);
        ASSERT_GE(l.pos, 0);
        ASSERT_LE(l.pos, l.mask);
        // After more writes than elements, age 16 is the oldest survivor.
        if (i >= 16) {
            ASSERT_EQ(l.read(16), i - 15);
        }
        ASSERT_EQ(l.read(1), i);
    }
    // The 83 writes are five turns of 16 plus 3. Age 5 is then slot 3 - 5 + 16 = 14, which holds
    // 79.
    EXPECT_EQ(l.pos, 3);
    EXPECT_EQ(l.read(5), 16 * 5 + 3 - 4);  // pos - 5 < 0 folds back into range
}

// An impulse gives -g at once, 1 - g * g after len samples, then g times the previous echo at each
// further len: -0.5, 0.75, 0.375, 0.1875 for g = 0.5. With g = 0 this is a plain delay.
TEST(Allpass, ImpulseResponse) {
    struct Case { double g; int32_t len; std::vector<std::pair<int, double>> expect; };
    const Case cases[] = {
        {0.5, 3, {{0, -0.5}, {3, 0.75}, {6, 0.375}, {9, 0.1875}, {1, 0}, {2, 0}, {4, 0}}},
        {0.0, 5, {{0, 0}, {5, 1}, {10, 0}, {4, 0}}},
        {-0.7, 2, {{0, 0.7}, {2, 0.51}, {4, 0.51 * -0.7}}},
    };
    for (const Case& c : cases) {
        zor::Allpass ap;
        ap.g = c.g;
        ap.len = c.len;
        ap.line.init(c.len + 4);
        std::vector<double> y;
        for (int i = 0; i < 12; ++i) y.push_back(ap.run(i == 0 ? 1 : 0));
        for (auto [n, v] : c.expect) EXPECT_NEAR(y[n], v, 1e-7) << "g " << c.g << " n " << n;
    }
}

TEST(Shelf, IdentityCoefficientsPassSignal) {
    zor::Shelf def;
    // The two equal coefficients cancel through arithmetic that rounds, hence the tolerance below.
    // The jump at sample 7 would expose a leftover trail.
    zor::Shelf equal{1, 0.37, 0.37, 0};
    for (int i = 0; i < 50; ++i) {
        double x = std::sin(0.3 * i) + (i == 7 ? 2 : 0);
        EXPECT_DOUBLE_EQ(def.run(x), x);
        EXPECT_NEAR(equal.run(x), x, 1e-12);
    }
}

TEST(Osc, ReturnsToPhaseAndKeepsUnitLength) {
    zor::Osc o;
    // At 1 Hz, 48000 steps make one full turn, so rounding errors build up over the whole turn
    // before c and s are compared with 1 and 0.
    o.setRate(1, 48000);
    double worst = 0;
    for (int i = 1; i <= 48000; ++i) {
        o.next();
        worst = std::max(worst, std::fabs(std::hypot(o.c, o.s) - 1));
        ASSERT_EQ(o.count, i % 256) << "after " << i;
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_NEAR(o.c, 1, 1e-9);
    EXPECT_NEAR(o.s, 0, 1e-9);
    // A quarter cycle further it stands at 90 degrees.
    for (int i = 0; i < 12000; ++i) o.next();
    EXPECT_NEAR(o.s, 1, 1e-9);
}

// The measuring helpers on exponentially decaying noise of known decay time, with
// and without a steady noise floor under the tail.
TEST(Analysis, MeasuresKnownDecay) {
    const unsigned seed = 4242;
    std::printf("noise seed %u\n", seed);
    struct Case { double rt, floorDb, seconds; };
    for (Case c : {Case{0.5, -200, 1.5}, Case{1.5, -200, 4}, Case{1.5, -70, 4}, Case{3.0, -60, 6}}) {
        const double fs = 48000;
        std::mt19937 rng(seed);
        std::normal_distribution<double> g(0, 1);
        std::vector<double> ir(static_cast<size_t>(c.seconds * fs));
        const double floor = std::pow(10.0, c.floorDb / 20);
        // The envelope reaches 10^-3, which is -60 dB, at t = rt, so rt is the decay time by
        // definition. A floor of -200 dB is as good as none.
        for (size_t i = 0; i < ir.size(); ++i)
            ir[i] = g(rng) * std::pow(10.0, -3 * (i / fs) / c.rt) + floor * g(rng);
        const double rt = zortest::rt60(ir, fs), e = zortest::edt(ir, fs);
        const double band = zortest::rt60(zortest::octaveBand(ir, fs, 1000), fs);
        std::printf("rt %.2f s floor %.0f dB: rt60 %.4f s, edt %.4f s, 1 kHz band %.4f s\n", c.rt, c.floorDb, rt, e,
                    band);
        EXPECT_NEAR(rt, c.rt, 0.03 * c.rt);
        EXPECT_NEAR(e, c.rt, 0.06 * c.rt);
        EXPECT_NEAR(band, c.rt, 0.05 * c.rt);
    }
    // A decay that never reaches the fit range has no measurable time.
    std::vector<double> flat(48000, 0.1);
    EXPECT_TRUE(std::isnan(zortest::rt60(flat, 48000)));
    // Energy summed from the end is 2, 1, 1, 0. Relative to the total, index 2 stands at 1/2,
    // about -3 dB.
    const std::vector<double> edc = zortest::schroederDb({1, 0, 1, 0});
    EXPECT_DOUBLE_EQ(edc[0], 0);
    EXPECT_NEAR(edc[2], 10 * std::log10(0.5), 1e-12);
}

TEST(Analysis, BandEnergyCorrelation) {
    const double fs = 48000;
    std::vector<double> tone1k(48000), tone8k(48000), neg(48000), quad(48000);
    for (size_t i = 0; i < tone1k.size(); ++i) {
        tone1k[i] = std::sin(2 * M_PI * 1000 * i / fs);
        tone8k[i] = std::sin(2 * M_PI * 8000 * i / fs);
        neg[i] = -0.5 * tone1k[i];
        quad[i] = std::cos(2 * M_PI * 1000 * i / fs);
    }
    // Steady-state gain: 0 dB at the centre, at least 30 dB down three octaves away.
    const double in = zortest::energy(tone1k, 24000);
    EXPECT_NEAR(zortest::energy(zortest::octaveBand(tone1k, fs, 1000), 24000) / in, 1, 0.01);
    // Both tones have the same amplitude, so the 1 kHz energy serves as reference here too; a
    // ratio of 1e-3 is -30 dB. Starting at sample 24000 skips the filter's settling.
    EXPECT_LT(zortest::energy(zortest::octaveBand(tone8k, fs, 1000), 24000) / in, 1e-3);
    EXPECT_NEAR(zortest::energy({1, 2, 3}, 1), 13, 0);
    EXPECT_NEAR(zortest::correlation(tone1k, tone1k), 1, 1e-12);
    EXPECT_NEAR(zortest::correlation(tone1k, neg), -1, 1e-12);
    EXPECT_NEAR(zortest::correlation(tone1k, quad), 0, 1e-3);
    // Silence has no energy to normalise by; the result must be 0 instead of NaN, here also with
    // vectors of unequal length.
    EXPECT_EQ(zortest::correlation(tone1k, std::vector<double>(10, 0.0)), 0);
}

}  // namespace
