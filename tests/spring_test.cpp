// Dispersive spring: design figures, stage response, delay and dispersion of echoes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <initializer_list>
#include <random>

#include "engine/kernels.h"
#include "engine/spring.h"
#include "host/alloc_counter.h"
#include "analysis/analysis.h"

namespace {

springrev::Spring designed(double fs, int index, const springrev::Params& p = {}) {
    springrev::Spring s;
    s.design(fs, p, index);
    return s;
}

// A cascade's delay at low frequencies, measured: the first moment of its impulse
// response over its (unit) DC gain.
double lowDelay(springrev::Cascade c, double fs) {
    double sum = 0, moment = 0;
    for (int n = 0; n < int(0.15 * fs); ++n) {
        const double y = c.step(n == 0 ? 1 : 0);
        sum += y;
        moment += n * y;
    }
    EXPECT_NEAR(sum, 1, 1e-6);
    return moment / sum;
}

double cornerHz(double pole, double fs) { return -std::log(pole) * fs / (2 * M_PI); }

// Each loop (its delay line and its cascade's delay) lasts the spring's time at every rate, within rounding to a sample of
// its own rate, and loses per pass what its decay time asks; the springs'
// times are apart; the filters sit at the same frequencies at every rate; the
// low loop's rate puts its Nyquist frequency at the chirp frequency.
TEST(Spring, LoopsLastTheirTimeAndDecayAtEveryRate) {
    const springrev::Params p;
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0}) {
        const springrev::Spring ref = designed(48000, 0);
        double loops[3];
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "spring " << i << " at " << fs);
            const springrev::Spring s = designed(fs, i);
            const double lowFs = fs / s.down, refLow = 48000.0 / ref.down;
            for (const springrev::Diffuser& d : s.diff) {
                EXPECT_GE(d.len, zor::RUN);
                EXPECT_EQ(d.line.size(), size_t(d.len));
                EXPECT_EQ(d.g, p.diffuseGain);
            }
            const double low = s.down * (s.lowLen + lowDelay(s.lowRun, lowFs)), high = s.highLen;
            EXPECT_NEAR(low, p.delay[i] * fs, 0.51 * s.down);
            EXPECT_NEAR(high, p.delay[i] * fs, 0.51);
            loops[i] = low / fs;
            // The gains are designed for the exact time, the lengths rounded to it.
            // (The loop high-pass's loss in its pass band is made up.)
            const double lowGain = s.lowFb * springrev::passGain(s.loopHp.pole);
            EXPECT_NEAR(-3 * low / (fs * std::log10(lowGain)), p.t60, p.t60 * 0.51 * s.down / low);
            EXPECT_NEAR(-3 * high / (fs * std::log10(s.highFb)), p.highT60, p.highT60 * 0.51 / high);
            EXPECT_EQ(s.lowDelay.size(), static_cast<size_t>(s.lowLen));
            EXPECT_EQ(s.highDelay.size(), static_cast<size_t>(s.highLen));
            // The design takes its parameters.
            EXPECT_EQ(s.highGain, p.highLevel);
            EXPECT_EQ(s.lowRun.stages, p.lowStages);
            EXPECT_EQ(s.lowRun.a, p.lowA);
            EXPECT_NEAR(s.down, fs / (2 * p.fc), 0.5);
            EXPECT_GE(s.down, 1);
            // Filters in Hz, not in samples; the loop's damping passes DC whole.
            EXPECT_NEAR(s.lowLp.gain + s.lowLp.pole, 1, 1e-15);
            EXPECT_NEAR(s.inLp.gain + s.inLp.pole, 1, 1e-15);
            const std::pair<double, double> full[] = {{s.inLp.pole, ref.inLp.pole}, {s.inHp.pole, ref.inHp.pole},
                                                      {s.highHp.pole, ref.highHp.pole}};
            for (auto [at, at48] : full) EXPECT_NEAR(cornerHz(at, fs), cornerHz(at48, 48000), 1e-9 * cornerHz(at48, 48000));
            EXPECT_NEAR(cornerHz(s.loopHp.pole, lowFs), cornerHz(ref.loopHp.pole, refLow), 1e-9);
        }
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j) EXPECT_GT(std::max(loops[i], loops[j]) / std::min(loops[i], loops[j]), 1.05);
    }
}

// The band limit around the low loop at the rates whose low loops differ:
// flat within 0.1 dB to 0.9 of the low loop's Nyquist frequency, 70 dB down
// from 1.28 of it on; at a rate that needs no lower one it passes everything as it is.
TEST(Spring, BandLimitPassesTheChirpAndStopsItsImages) {
    for (double fs : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        const int32_t down = springrev::downFactor(fs, springrev::Params{}.fc);
        zor::Biquad q[springrev::BAND_SECTIONS];
        springrev::bandLimit(fs, down, q);
        const double nyq = 0.5 * fs / down;
        double passLo = 0, passHi = -100, stop = -300;
        for (int i = 0; i <= 2000; ++i) {
            const double f = fs / 2 * i / 2000;
            std::complex<double> h = 1;
            for (const zor::Biquad& b : q) h *= b.response(2 * M_PI * f / fs);
            const double d = 20 * std::log10(std::abs(h) + 1e-300);
            if (f <= 0.9 * nyq) passLo = std::min(passLo, d), passHi = std::max(passHi, d);
            if (f >= 1.28 * nyq) stop = std::max(stop, d);
        }
        std::printf("fs %.0f: low rate %.0f Hz, pass band %+.3f to %+.3f dB, stop band at most %.1f dB\n", fs,
                    fs / down, passLo, passHi, stop);
        EXPECT_GE(passLo, -0.11) << fs;
        EXPECT_LE(passHi, 0.11) << fs;
        EXPECT_LE(stop, -69.5) << fs;
    }
    zor::Biquad q[springrev::BAND_SECTIONS];
    springrev::bandLimit(8000, 1, q);
    for (zor::Biquad& b : q) EXPECT_EQ(b.run(0.37), 0.37);
}

TEST(Spring, ExtremeDesignsKeepTheirFloors) {
    springrev::Params p;
    p.delay[0] = 0.0001;
    p.diffuse[1] = 0;
    springrev::Spring s = designed(8000, 0, p);
    EXPECT_EQ(s.lowLen, 8);
    EXPECT_EQ(s.highLen, 8);
    EXPECT_EQ(s.diff[1].len, zor::RUN);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(std::isfinite(s.step(i == 0 ? 1 : 0)));
}

TEST(Spring, StageImpulseResponse) {
    struct Case { double a; std::vector<std::pair<int, double>> expect; };
    const Case cases[] = {
        {0.6, {{0, 0.6}, {1, 0.64}, {2, -0.384}, {3, 0.2304}}},
        {0.0, {{0, 0}, {1, 1}, {2, 0}}},
    };
    for (const Case& c : cases) {
        springrev::Cascade s = springrev::cascade(1, c.a);
        std::vector<double> y;
        for (int i = 0; i < 300; ++i) y.push_back(s.step(i == 0 ? 1 : 0));
        for (auto [n, v] : c.expect) EXPECT_NEAR(y[n], v, 1e-15) << "a " << c.a << " n " << n;
    }
    // A diffuser: -g at once, then (1 - g^2) g^(j-1) every len samples.
    springrev::Diffuser d{std::vector<double>(5, 0.0), 5, 0, 0.5};
    std::vector<double> y;
    for (int i = 0; i < 16; ++i) y.push_back(d.step(i == 0 ? 1 : 0));
    EXPECT_EQ(y[0], -0.5);
    EXPECT_EQ(y[5], 0.75);
    EXPECT_EQ(y[10], 0.375);
    EXPECT_EQ(y[3], 0.0);
}

bool sameState(const springrev::Spring& a, const springrev::Spring& b) {
    auto lp = [](const springrev::OnePoleLp& x, const springrev::OnePoleLp& y) {
        return x.gain == y.gain && x.pole == y.pole && x.z == y.z;
    };
    auto hp = [](const springrev::OnePoleHp& x, const springrev::OnePoleHp& y) {
        return x.pole == y.pole && x.xp == y.xp && x.yp == y.yp;
    };
    auto bq = [](const zor::Biquad* x, const zor::Biquad* y) {
        for (int i = 0; i < springrev::BAND_SECTIONS; ++i)
            if (x[i].b0 != y[i].b0 || x[i].b1 != y[i].b1 || x[i].b2 != y[i].b2 || x[i].a1 != y[i].a1 ||
                x[i].a2 != y[i].a2 || x[i].s1 != y[i].s1 || x[i].s2 != y[i].s2)
                return false;
        return true;
    };
    for (int i = 0; i < springrev::DIFFUSERS; ++i)
        if (a.diff[i].line != b.diff[i].line || a.diff[i].len != b.diff[i].len || a.diff[i].pos != b.diff[i].pos ||
            a.diff[i].g != b.diff[i].g)
            return false;
    return a.lowRun.stages == b.lowRun.stages && a.lowRun.a == b.lowRun.a && a.lowRun.h == b.lowRun.h &&
           a.down == b.down && a.phase == b.phase && bq(a.bandIn, b.bandIn) && bq(a.bandOut, b.bandOut) &&
           a.lowDelay == b.lowDelay && a.lowLen == b.lowLen && a.lowPos == b.lowPos && a.highDelay == b.highDelay &&
           a.highLen == b.highLen && a.highPos == b.highPos && lp(a.lowLp, b.lowLp) && lp(a.inLp, b.inLp) &&
           hp(a.loopHp, b.loopHp) && hp(a.inHp, b.inHp) && hp(a.highHp, b.highHp) && a.lowFb == b.lowFb &&
           a.highFb == b.highFb && a.highGain == b.highGain;
}

TEST(Spring, DesignTwiceEqualsOnceAndClearRestoresDesign) {
    springrev::Spring once = designed(48000, 1);
    springrev::Spring twice = designed(44100, 2);
    for (int i = 0; i < 3000; ++i) twice.step(std::sin(i * 0.01));
    twice.design(48000, springrev::Params{}, 1);
    EXPECT_TRUE(sameState(once, twice));

    springrev::Spring used = designed(48000, 1);
    for (int i = 0; i < 3000; ++i) used.step(std::sin(i * 0.01));
    used.clear();
    EXPECT_TRUE(sameState(once, used));
}

std::vector<double> impulse(springrev::Spring& s, size_t n) {
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) y[i] = s.step(i == 0 ? 1 : 0);
    return y;
}

// Length of the shortest window holding 90 % of the energy of y[from, to).
size_t spread90(const std::vector<double>& y, size_t from, size_t to) {
    const double total = zortest::energy(y, from, to);
    size_t best = to - from;
    double e = 0;
    size_t a = from;
    for (size_t b = from; b < to; ++b) {
        e += y[b] * y[b];
        while (e - y[a] * y[a] >= 0.9 * total) e -= y[a] * y[a], ++a;
        if (e >= 0.9 * total) best = std::min(best, b - a + 1);
    }
    return best;
}

TEST(Spring, EchoesAreDelayedAndDispersed) {
    const double fs = 48000;
    for (int index = 0; index < 3; ++index) {
        springrev::Spring s = designed(fs, index);
        const size_t first = static_cast<size_t>(std::min(s.lowLen * s.down, s.highLen));
        std::vector<double> y = impulse(s, static_cast<size_t>(4 * fs));
        for (size_t i = 0; i < first; ++i) ASSERT_EQ(y[i], 0.0) << "spring " << index << " sample " << i;
        EXPECT_NE(y[first], 0.0);

        // One pass of the low loop, feedback off: a chirp starting at lowLen, smeared
        // over tens of milliseconds by the cascade, and nothing after it.
        springrev::Spring once = designed(fs, index);
        once.lowFb = once.highFb = once.highGain = 0;
        std::vector<double> z = impulse(once, static_cast<size_t>(once.lowLen + 0.2 * fs));
        const size_t from = static_cast<size_t>(once.lowLen * once.down);
        const double total = zortest::energy(z);
        EXPECT_EQ(zortest::energy(z, 0, from), 0.0);
        const size_t spread = spread90(z, from, z.size());
        const double late = zortest::energy(z, from + static_cast<size_t>(0.1 * fs), z.size()) / total;
        std::printf("spring %d: first echo at %zu, 90 %% of its energy within %zu samples (%.1f ms), "
                    "%.2g of it later than 100 ms\n", index, from, spread, 1000.0 * spread / fs, late);
        EXPECT_GT(spread, static_cast<size_t>(0.02 * fs));
        EXPECT_LT(late, 1e-12);

        // With feedback, each loop decays at its own rate: the low band with
        // t60, the high with highT60 (measured alone: the low loop's top
        // octave, near the band, rings longer).
        springrev::Spring rattle = designed(fs, index);
        rattle.lowFb = 0;
        const std::vector<double> r = impulse(rattle, static_cast<size_t>(4 * fs));
        const double low = zortest::rt60(zortest::octaveBand(y, fs, 500), fs);
        const double high = zortest::rt60(zortest::octaveBand(r, fs, 8000), fs);
        std::printf("spring %d: RT60 broadband %.3f s, 500 Hz band %.3f s, 8 kHz band %.3f s\n", index,
                    zortest::rt60(y, fs), low, high);
        const springrev::Params p;
        EXPECT_NEAR(low, p.t60, 0.15 * p.t60);
        EXPECT_NEAR(high, p.highT60, 0.25 * p.highT60);
    }
}

// The cascade smears each echo into a chirp: more stages, or stages with a
// larger coefficient (up to the design's, beyond which the longest delays
// crowd against the band limit), smear it longer.
TEST(Spring, DispersionGrowsWithTheCascade) {
    const double fs = 48000;
    auto spread = [&](const springrev::Params& p) {
        springrev::Spring once = designed(fs, 0, p);
        once.lowFb = once.highFb = once.highGain = 0;
        std::vector<double> z(static_cast<size_t>(once.lowLen * once.down + 0.3 * fs));
        for (size_t i = 0; i < z.size(); ++i) z[i] = once.step(i == 0 ? 1 : 0);
        return spread90(z, static_cast<size_t>(once.lowLen * once.down), z.size());
    };
    // Each sweep of one design value: the echo's spread grows along it.
    auto grows = [&](const char* what, std::initializer_list<double> values, auto set) {
        size_t last = 0;
        for (double v : values) {
            springrev::Params p;
            set(p, v);
            const size_t n = spread(p);
            std::printf("%s %g: 90 %% of the echo within %.1f ms\n", what, v, 1000.0 * n / fs);
            EXPECT_GT(n, last) << what << " " << v;
            last = n;
        }
    };
    grows("stages", {25, 50, 100, 150}, [](springrev::Params& p, double v) { p.lowStages = static_cast<int32_t>(v); });
    grows("a", {0.2, 0.4, 0.6}, [](springrev::Params& p, double v) { p.lowA = v; });
}

TEST(Spring, SilenceInSilenceOut) {
    springrev::Spring s = designed(48000, 0);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(s.step(0), 0.0);
    for (int i = 0; i < 5000; ++i) s.step(std::sin(0.02 * i));
    s.clear();
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(s.step(0), 0.0);
}

TEST(Spring, StepDoesNotAllocate) {
    if (!zt::allocCounting()) GTEST_SKIP() << "allocation counting is off under sanitizers";
    springrev::Spring s = designed(48000, 0);
    zt::allocStart();
    for (int i = 0; i < 5000; ++i) s.step(i == 0 ? 1 : 0);
    s.clear();
    EXPECT_EQ(zt::allocStop().allocs, 0);
}

TEST(Spring, LoudNoiseStaysFinite) {
    const unsigned seed = 777123;
    std::printf("noise seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1, 1);
    for (double fs : {44100.0, 96000.0}) {
        springrev::Spring s = designed(fs, 2);
        double peak = 0;
        for (int i = 0; i < static_cast<int>(2 * fs); ++i) {
            double y = s.step(dist(rng));
            ASSERT_TRUE(std::isfinite(y)) << i;
            peak = std::max(peak, std::fabs(y));
        }
        std::printf("fs %.0f: peak output %.3f\n", fs, peak);
        EXPECT_LT(peak, 100);
    }
}

// The block forms against the sample loop: runs of every length, the springs
// handed back and forth between the forms, at rates whose stretch takes every
// kernel (low loops at 1, 3, 5, 6 and 11 samples' rate), three springs of one design and of different ones.
struct Compared {
    double maxDiff = 0, peak = 0;
};

Compared blockAgainstSteps(double fs, bool sameDesign, zor::Simd level, unsigned seed) {
    const zor::Kernels& kernels = zor::kernelsFor(level);
    springrev::Params other;
    other.lowStages = 37;
    std::vector<springrev::Spring> block, ref;
    for (int m = 0; m < 3; ++m) block.push_back(designed(fs, m, sameDesign || m != 1 ? springrev::Params{} : other));
    block[2].lowFb = 0.97;  // loop gains as the engine sets them, each its own
    block[0].highGain = 0.4;
    ref = block;
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, 0.3);
    constexpr int32_t L = zor::RUN;
    const int32_t lengths[] = {L, 7, 1, 16, L, 13, 4, 16, L, 9};
    Compared c;
    std::vector<double> x(zor::RUN);
    double out[3][zor::RUN];
    for (int run = 0; run < int(2 * fs / 14); ++run) {
        const int32_t n = lengths[run % 10];
        const bool impulse = run % 400 == 0;
        for (int32_t i = 0; i < n; ++i) x[size_t(i)] = impulse ? (i == 0) : run % 400 < 200 ? g(rng) : 0.0;
        if (run % 23 == 5) {  // a stretch in the sample form
            for (int32_t i = 0; i < n; ++i)
                for (int m = 0; m < 3; ++m) out[m][i] = block[size_t(m)].step(x[size_t(i)]);
        } else {
            springrev::runThree(kernels, block.data(), x.data(), out, n);
        }
        for (int32_t i = 0; i < n; ++i)
            for (int m = 0; m < 3; ++m) {
                const double r = ref[size_t(m)].step(x[size_t(i)]);
                c.maxDiff = std::max(c.maxDiff, std::fabs(out[m][i] - r));
                c.peak = std::max(c.peak, std::fabs(r));
            }
    }
    return c;
}

TEST(Spring, ThreeSideBySideGiveTheSampleLoopsOutput) {
    const unsigned seed = 5150;
    std::printf("noise seed %u\n", seed);
    for (double fs : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0})
        for (bool same : {true, false})
            for (zor::Simd level : {zor::Simd::Baseline, zor::Simd::Avx2}) {
                if (level == zor::Simd::Avx2 && zor::bestSimd() != zor::Simd::Avx2) continue;
                const Compared c = blockAgainstSteps(fs, same, level, seed);
                std::printf("fs %.0f, %s designs, %s: peak %.3f, largest difference %.3g\n", fs,
                            same ? "equal" : "different", level == zor::Simd::Avx2 ? "AVX2" : "baseline", c.peak,
                            c.maxDiff);
                EXPECT_GT(c.peak, 0.05);
                if (level == zor::Simd::Baseline)
                    EXPECT_EQ(c.maxDiff, 0.0) << fs;
                else
                    EXPECT_LE(c.maxDiff, 1e-9 * c.peak) << fs;
            }
}

}  // namespace
