// Plate tank: scaled lengths, coefficient laws, first echoes, hold and decay time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "engine/plate.h"
#include "engine/kernels.h"
#include "host/alloc_counter.h"
#include "analysis/analysis.h"

namespace {

// Every line's length and every tap's, and the modulated reads' excursion.
struct Lengths {
    std::vector<int32_t> lines, taps;
    double excursion;
};

Lengths lengths(const zor::Plate& p) {
    return {std::vector<int32_t>(p.tank.len, p.tank.len + zor::P_LINES), std::vector<int32_t>(p.tank.tap, p.tank.tap + 14),
            p.tank.excursion};
}

// The tank is designed at its own rate; at any other its lines and taps last the same
// times within rounding to a sample (two samples at least), no two lines come within
// 5 % of each other, and the longest modulated read stays inside its line.
TEST(Plate, LengthsFollowTheSampleRate) {
    const zor::Plate reference;  // never initialised: the design at its own rate
    const Lengths ref = lengths(reference);
    for (double fs : {8000.0, zor::PLATE_RATE, 44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(testing::Message() << "fs " << fs);
        zor::Plate p;
        p.init(fs);
        const double scale = fs / zor::PLATE_RATE;
        const Lengths got = lengths(p);
        for (int k = 0; k < zor::P_LINES; ++k)
            EXPECT_NEAR(got.lines[size_t(k)], std::max(2.0, ref.lines[size_t(k)] * scale), 0.5) << "line " << k;
        for (int i = 0; i < 14; ++i) EXPECT_NEAR(got.taps[size_t(i)], ref.taps[size_t(i)] * scale, 0.5) << "tap " << i;
        EXPECT_NEAR(got.excursion / fs, ref.excursion / zor::PLATE_RATE, 1e-15);
        if (fs == zor::PLATE_RATE) {
            EXPECT_EQ(got.lines, ref.lines);
            EXPECT_EQ(got.taps, ref.taps);
        }
        for (int i = 0; i < zor::P_LINES; ++i)
            for (int j = i + 1; j < zor::P_LINES; ++j) {
                const int32_t a = got.lines[size_t(i)], b = got.lines[size_t(j)];
                EXPECT_GE(double(std::max(a, b)) / std::min(a, b), 1.05) << "lines " << i << ", " << j;
            }
        // The longest modulated read plus the interpolation window stays inside each line.
        for (int h = 0; h < 2; ++h)
            EXPECT_LE(p.tank.len[h ? zor::P_MOD_R : zor::P_MOD_L] + 2 * p.tank.excursion + 3,
                      p.tank.line[h ? zor::P_MOD_R : zor::P_MOD_L].mask + 1 - 3);
    }
}

// The damping and the input's bandwidth are corners in Hz: the same at every rate
// (below the rate's limit, where they open), rising with Hi and with Bright;
// a longer decay keeps more per pass; held, nothing is lost or damped.
TEST(Plate, CoefficientLaws) {
    auto corner = [](double pole, double fs) { return -std::log(pole) * fs / (2 * M_PI); };
    zor::Plate at48;
    at48.init(48000);
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(testing::Message() << "fs " << fs);
        zor::Plate p;
        p.init(fs);
        double last = 0;
        for (double hiMult : {0.08, 0.15, 0.3, 0.6}) {
            p.set(2, 1, hiMult, 0.5, fs, false);
            at48.set(2, 1, hiMult, 0.5, 48000, false);
            const double hz = corner(p.tank.damp, fs);
            EXPECT_GT(hz, last) << hiMult;
            EXPECT_NEAR(hz, corner(at48.tank.damp, 48000), 1e-9 * hz) << hiMult;
            last = hz;
        }
        p.set(2, 1, 1, 0.5, fs, false);
        EXPECT_GE(p.tank.damp == 0 ? 0.49 * fs : corner(p.tank.damp, fs), last);
        last = 0;
        for (double bright : {0.0, 0.25, 0.5, 1.0}) {
            p.set(2, 1, 1, bright, fs, false);
            at48.set(2, 1, 1, bright, 48000, false);
            EXPECT_LE(p.tank.bandwidth, 1);  // DC passes whole
            const double hz = p.tank.bandwidth == 1 ? 0.45 * fs : corner(1 - p.tank.bandwidth, fs);
            EXPECT_GT(hz, last) << bright;
            if (at48.tank.bandwidth < 1 && p.tank.bandwidth < 1) {
                EXPECT_NEAR(hz, corner(1 - at48.tank.bandwidth, 48000), 1e-9 * hz) << bright;
            }
            last = hz;
        }
        const double middle = p.tank.bandwidth;
        p.set(2, 1, 1, 0.5, fs, false);
        const double half = p.tank.bandwidth;
        p.set(2, 1, 1, NAN, fs, false);
        EXPECT_EQ(p.tank.bandwidth, half) << middle;  // an unknown Bright is the middle one
        last = 0;
        for (double t60 : {0.5, 1.0, 2.0, 8.0}) {
            p.set(t60, 1, 1, 0.5, fs, false);
            EXPECT_GT(p.decay, last);
            EXPECT_LT(p.decay, 1);
            last = p.decay;
            // With lowMult 1 the shelves are flat.
            for (const zor::Shelf& s : {p.shelf(0), p.shelf(1)}) {
                EXPECT_NEAR(s.b0, 1, 1e-12);
                EXPECT_NEAR(s.b1, s.a1, 1e-12);
            }
        }
        p.set(2, 0.5, 0.08, 0.5, fs, true);
        EXPECT_EQ(p.decay, 1);
        EXPECT_EQ(p.tank.damp, 0);
        for (const zor::Shelf& s : {p.shelf(0), p.shelf(1)}) {
            EXPECT_EQ(s.b0, 1);
            EXPECT_EQ(s.b1, 0);
            EXPECT_EQ(s.a1, 0);
        }
    }
    zor::Plate fresh;  // never initialised: set alone must work
    fresh.set(2, 1, 0.3, 0.5, 48000, false);
    EXPECT_GT(fresh.decay, 0);
    EXPECT_GT(fresh.tank.damp, 0);
}

// One half's two decay gains and shelf give gLow^2 at DC and decay^2 at Nyquist.
// Each half's lines lose what its length costs at the Decay time; its shelf
// makes the lows lose what the length costs at the low time.
TEST(Plate, LossesFollowTheLengthsAndTheShelfSetsTheLowDecay) {
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (double lowMult : {0.5, 1.0, 2.0}) {
            zor::Plate p;
            p.init(fs);
            p.set(3, lowMult, 1, 0.5, fs, false);
            for (int h = 0; h < 2; ++h) {
                // Each half: its modulated all-pass (with the mean excursion), first delay,
                // decay all-pass and second delay.
                const int32_t* len = p.tank.len;
                const double half = (len[h ? zor::P_MOD_R : zor::P_MOD_L] + p.tank.excursion +
                                     len[h ? zor::P_DEL2 : zor::P_DEL0] + len[h ? zor::P_DEC_R : zor::P_DEC_L] +
                                     len[h ? zor::P_DEL3 : zor::P_DEL1]) / fs;
                const double lines =
                    p.tank.lineGain[2 * h] * p.tank.lineGain[2 * h + 1] * p.apGain(h) * p.apGain(2 + h);
                EXPECT_NEAR(lines, std::pow(10.0, -3 * half / 3), 1e-12) << fs << " " << lowMult;
                const zor::Shelf& s = p.shelf(h);
                EXPECT_NEAR(lines * std::abs(s.response(0)), std::pow(10.0, -3 * half / (3 * lowMult)), 1e-12)
                    << fs << " " << lowMult;
                EXPECT_NEAR(std::abs(s.response(M_PI)), 1, 1e-12) << fs << " " << lowMult;
            }
        }
    zor::Plate held;
    held.set(3, 2, 1, 0.5, 48000, true);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(held.tank.lineGain[i], 1.0);
        EXPECT_EQ(held.apGain(i), 1.0);
    }
}

// The two halves' oscillators sway slowly, at different rates, from different phases,
// at the same rates in Hz at every rate.
TEST(Plate, OscillatorsSwaySlowlyAndApart) {
    double hz48[2] = {};
    for (double fs : {48000.0, 44100.0, 96000.0}) {
        zor::Plate p;
        p.init(fs);
        p.set(2, 1, 1, 0.5, fs, false);
        double hz[2];
        for (int h = 0; h < 2; ++h) {
            hz[h] = std::asin(p.lfo(h).sw) * fs / (2 * M_PI);
            EXPECT_GT(hz[h], 0.1) << fs;
            EXPECT_LT(hz[h], 2) << fs;
            if (fs == 48000) hz48[h] = hz[h];
            EXPECT_NEAR(hz[h], hz48[h], 1e-9) << fs;
        }
        EXPECT_GT(std::max(hz[0], hz[1]) / std::min(hz[0], hz[1]), 1.1) << fs;
        const double apart = std::acos(std::clamp(p.lfo(0).c * p.lfo(1).c + p.lfo(0).s * p.lfo(1).s, -1.0, 1.0));
        EXPECT_GT(apart, 0.5) << fs;
    }
}

// Left and right first hear the tank at their first taps, apart in time; each tap
// carries the loss of the line it skips.
TEST(Plate, FirstEchoes) {
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        zor::Plate p;
        p.init(fs);
        p.set(2, 1, 1, 0.5, fs, false);
        p.clear();
        const int t1 = p.tank.tap[0], t8 = p.tank.tap[7];
        const int n = std::max(t1, t8) + 10;
        std::vector<double> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) p.step(i == 0 ? 1 : 0, l[size_t(i)], r[size_t(i)]);
        EXPECT_GT(std::abs(t1 - t8), 0.001 * fs) << fs;
        for (int i = 0; i < t1; ++i) ASSERT_EQ(l[size_t(i)], 0.0) << fs << " " << i;
        for (int i = 0; i < t8; ++i) ASSERT_EQ(r[size_t(i)], 0.0) << fs << " " << i;
        const double skipL = std::pow(10.0, -3.0 * (t1 + 1) / (2 * fs)), skipR = std::pow(10.0, -3.0 * (t8 + 1) / (2 * fs));
        const double first = l[size_t(t1)] / skipL;
        EXPECT_GT(std::fabs(first), 0.01) << fs;
        EXPECT_LT(std::fabs(first), 0.6) << fs;  // at most the tap's weight
        EXPECT_NEAR(std::fabs(r[size_t(t8)] / skipR), std::fabs(first), 1e-7 * std::fabs(first)) << fs;
    }
}

TEST(Plate, SilenceInSilenceOut) {
    zor::Plate p;
    p.init(44100);
    p.set(5, 1, 0.3, 0.5, 44100, false);
    for (int i = 0; i < 20000; ++i) {
        double l = 1, r = 1;
        p.step(0, l, r);
        ASSERT_EQ(l, 0.0);
        ASSERT_EQ(r, 0.0);
    }
}

struct Render {
    std::vector<double> l, r;
};

Render impulse(zor::Plate& p, size_t n) {
    Render out{std::vector<double>(n), std::vector<double>(n)};
    for (size_t i = 0; i < n; ++i) p.step(i == 0 ? 1 : 0, out.l[i], out.r[i]);
    return out;
}

// Held: no decay, no damping, identity shelves. Without modulation the tank is
// lossless; with it, the interpolated reads of the modulated all-passes lose a little
// at the top of the spectrum (about 1 dB a second in the 12 kHz octave at 48 kHz),
// so the held tail is judged in bands below that.
TEST(Plate, HoldKeepsTheTailRinging) {
    const double fs = 48000;
    struct Case { bool modulated; double band, tolDb; };
    const Case cases[] = {{false, 0, 0.1}, {true, 250, 0.5}, {true, 1000, 0.5}, {true, 4000, 0.75}};
    for (const Case& c : cases) {
        zor::Plate p;
        p.init(fs);
        if (!c.modulated) p.tank.excursion = 0;
        p.set(2, 1, std::sqrt(0.08), 0.5, fs, true);
        Render out = impulse(p, static_cast<size_t>(11 * fs));
        if (c.band > 0) {
            out.l = zortest::octaveBand(out.l, fs, c.band);
            out.r = zortest::octaveBand(out.r, fs, c.band);
        }
        std::vector<double> level;
        for (int s = 1; s <= 10; ++s) {
            size_t a = static_cast<size_t>(s * fs), b = static_cast<size_t>((s + 1) * fs);
            level.push_back(10 * std::log10(zortest::energy(out.l, a, b) + zortest::energy(out.r, a, b)));
        }
        double worst = 0;
        for (double v : level) worst = std::max(worst, std::fabs(v - level[0]));
        std::printf("held, %s, band %.0f Hz: largest change of 1 s level over 10 s %.3f dB\n",
                    c.modulated ? "modulated" : "still", c.band, worst);
        EXPECT_LT(worst, c.tolDb) << c.band;
    }
}

TEST(Plate, MeasuredDecayTimeMatchesT60) {
    const double fs = 48000;
    for (double t60 : {2.0, 4.0}) {
        zor::Plate p;
        p.init(fs);
        p.set(t60, 1, 1, 1, fs, false);
        Render out = impulse(p, static_cast<size_t>(1.5 * t60 * fs));
        std::vector<double> mono(out.l.size());
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = out.l[i] + out.r[i];
        const double rtL = zortest::rt60(out.l, fs), rtR = zortest::rt60(out.r, fs), rt = zortest::rt60(mono, fs);
        std::printf("t60 %.1f s: measured L %.3f s, R %.3f s, L+R %.3f s, 1 kHz band %.3f s\n", t60, rtL, rtR, rt,
                    zortest::rt60(zortest::octaveBand(mono, fs, 1000), fs));
        EXPECT_NEAR(rtL, t60, 0.1 * t60);
        EXPECT_NEAR(rtR, t60, 0.1 * t60);
        EXPECT_NEAR(rt, t60, 0.1 * t60);
    }
}

// The low shelf lengthens (lowMult 2) or shortens (lowMult 0.5) the low band's decay.
// A first-order shelf reaches its DC gain only well below its corner, so the
// expected time in a band is predicted from the shelf's gain at the band centre:
// per round trip the band loses decay^4 |H|^2 against the middle's decay^4.
TEST(Plate, LowMultiplierStretchesTheLowBand) {
    const double fs = 48000, t60 = 1.5;
    for (double lowMult : {0.5, 2.0}) {
        zor::Plate p;
        p.init(fs);
        p.set(t60, lowMult, 1, 1, fs, false);
        Render out = impulse(p, static_cast<size_t>(3 * t60 * std::max(1.0, lowMult) * fs));
        const double mid = zortest::rt60(zortest::octaveBand(out.l, fs, 1000), fs);
        for (double fc : {31.5}) {  // an octave higher, the slower middle leaks into the band
            const double h = std::abs(p.shelf(0).response(2 * M_PI * fc / fs));
            const double predicted = std::log(p.decay * p.decay) / std::log(p.decay * p.decay * h);
            const double low = zortest::rt60(zortest::octaveBand(out.l, fs, fc), fs);
            std::printf("lowMult %.1f: %.1f Hz band %.3f s, 1 kHz band %.3f s, ratio %.3f, predicted %.3f\n", lowMult,
                        fc, low, mid, low / mid, predicted);
            EXPECT_NEAR(low / mid, predicted, 0.15 * predicted) << lowMult << " " << fc;
        }
    }
}

TEST(Plate, LoudNoiseStaysFiniteAndLinesHoldNoSubnormals) {
    const unsigned seed = 20240611;
    std::printf("noise seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1, 1);
    zor::Plate p;
    p.init(48000);
    p.set(10, 2, 1, 1, 48000, false);
    double l = 0, r = 0;
    for (int i = 0; i < 48000; ++i) {
        p.step(dist(rng), l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << i;
    }
    // A fast decay then drives every stored value through the tiny range.
    p.set(0.3, 0.5, 0.5, 1, 48000, false);
    for (int i = 0; i < 48000 * 4; ++i) p.step(0, l, r);
    auto clean = [](const std::vector<float>& buf) {
        for (float v : buf)
            if (!std::isfinite(v) || std::fpclassify(v) == FP_SUBNORMAL) return false;
        return true;
    };
    for (int k = 0; k < zor::P_LINES; ++k) EXPECT_TRUE(clean(p.store[k])) << "line " << k;
}

TEST(Plate, SetStepAndClearDoNotAllocate) {
    if (!zt::allocCounting()) GTEST_SKIP() << "allocation counting is off under sanitizers";
    zor::Plate p;
    p.init(48000);
    double l, r;
    zt::allocStart();
    p.set(2, 1.5, 0.3, 0.5, 48000, false);
    for (int i = 0; i < 5000; ++i) p.step(i == 0 ? 1 : 0, l, r);
    p.clear();
    EXPECT_EQ(zt::allocStop().allocs, 0);
}

// The block form against the sample loop: runs of every length up to 32 (at
// 8 kHz the shortest lines are only a few runs long, so reads and writes wrap
// often), noise with impulses and silence, a decay change, hold or a fast decay
// that drives every stored value through the tiny range, and the two
// oscillators out of step in their renormalisation. Now and then a longer
// stretch, which the plate takes in runs of its longest run.
struct BlockCase {
    double fs;
    bool hold;
    int32_t countSkew;  // the second oscillator's count ahead of the first
};

struct BlockDiff {
    double maxDiff = 0, peak = 0;
    bool clean = true;  // no line of the block-wise plate holds a subnormal
};

bool clean(const std::vector<float>& buf) {
    for (float v : buf)
        if (!std::isfinite(v) || std::fpclassify(v) == FP_SUBNORMAL) return false;
    return true;
}

BlockDiff blockAgainstSamples(const BlockCase& c, zor::Simd level, uint32_t seed) {
    const zor::Kernels& kernels = zor::kernelsFor(level);
    zor::Plate a, b;
    for (zor::Plate* p : {&a, &b}) {
        p->init(c.fs);
        p->set(3, 1.5, 0.4, 0.3, c.fs, false);
        p->tank.count[1] = c.countSkew;
    }
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 0.3);
    const int32_t change = static_cast<int32_t>(0.75 * c.fs), quiet = 2 * change;
    const int32_t total = c.hold ? quiet : 6 * change;
    double x[80], aL[80], aR[80];
    int32_t longest = zor::RUN;  // at 8 kHz the shortest line is shorter
    while (!a.fits(longest)) --longest;
    BlockDiff d;
    int32_t i = 0;
    for (int32_t run = 0; i < total; ++run) {
        const bool stretch = run % 50 == 49 && longest == zor::RUN;
        const int32_t n = std::min<int32_t>(stretch ? 77 : 1 + (run * 7) % longest, total - i);
        auto crossed = [&](int32_t at) { return i >= at && i - n < at; };  // a control tick before this run
        if (crossed(change))
            for (zor::Plate* p : {&a, &b}) p->set(0.8, 0.5, 1, 1, c.fs, c.hold);
        if (crossed(quiet))
            for (zor::Plate* p : {&a, &b}) p->set(0.3, 0.5, 0.5, 1, c.fs, false);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t k = i + j;
            x[j] = k >= quiet ? 0.0 : k % 3001 == 0 ? 1.0 : (k / 2000) % 3 == 2 ? 0.0 : noise(rng);
        }
        a.run(kernels, x, aL, aR, n);
        for (int32_t j = 0; j < n; ++j) {
            double bL, bR;
            b.step(x[j], bL, bR);
            d.maxDiff = std::max({d.maxDiff, std::fabs(aL[j] - bL), std::fabs(aR[j] - bR)});
            d.peak = std::max({d.peak, std::fabs(bL), std::fabs(bR)});
        }
        i += n;
    }
    EXPECT_EQ(a.lfo(0).s, b.lfo(0).s);
    EXPECT_EQ(a.lfo(1).count, b.lfo(1).count);
    for (const auto& l : a.store) d.clean &= clean(l);
    return d;
}

TEST(Plate, RunGivesTheSampleLoopsOutput) {
    const uint32_t seed = 20261216;
    std::printf("noise seed %u\n", seed);
    const BlockCase cases[] = {{8000, false, 0}, {44100, false, 0}, {48000, true, 0}, {96000, false, 77}};
    for (const BlockCase& c : cases) {
        const BlockDiff base = blockAgainstSamples(c, zor::Simd::Baseline, seed);
        std::printf("%.0f Hz, baseline: peak %.4f, largest difference %.3g\n", c.fs, base.peak, base.maxDiff);
        EXPECT_GT(base.peak, 0.01) << c.fs;
        EXPECT_EQ(base.maxDiff, 0.0) << c.fs;
        EXPECT_TRUE(base.clean) << c.fs;
        if (zor::bestSimd() != zor::Simd::Avx2) continue;
        // Fused multiply-adds round once where the sample loop rounds twice.
        const BlockDiff wide = blockAgainstSamples(c, zor::Simd::Avx2, seed);
        std::printf("%.0f Hz, AVX2: largest difference %.3g of peak\n", c.fs, wide.maxDiff / wide.peak);
        EXPECT_LE(wide.maxDiff, 2e-6 * wide.peak) << c.fs;
        EXPECT_TRUE(wide.clean) << c.fs;
    }
}

TEST(Plate, ClearSilencesButKeepsOscillators) {
    zor::Plate p;
    p.init(48000);
    p.set(3, 1, 0.5, 0.5, 48000, false);
    double l, r;
    for (int i = 0; i < 5000; ++i) p.step(i % 7 == 0 ? 0.5 : 0, l, r);
    const zor::Osc before0 = p.lfo(0), before1 = p.lfo(1);
    p.clear();
    EXPECT_EQ(p.lfo(0).s, before0.s);
    EXPECT_EQ(p.lfo(1).count, before1.count);
    for (int i = 0; i < 20000; ++i) {
        p.step(0, l, r);
        ASSERT_EQ(l, 0.0);
        ASSERT_EQ(r, 0.0);
    }
}

}  // namespace
