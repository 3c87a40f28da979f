// Reverb engine: what setup builds, what coef computes, and the sample loop's
// control behaviour (first block, input conditioning, clearing, smoothing, fades).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/reverb.h"
#include "engine/reverb_view.h"
#include "engine/kernels.h"

namespace {

using zor::Reverb;
using zor::view;
using zor::Setting;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<Reverb> engine(double fs, zor::Simd level = zor::bestSimd()) {
    auto r = std::make_unique<Reverb>();
    r->setup(fs, level);
    return r;
}

Setting modeSetting(int32_t m) {
    Setting s;
    s.mode = m;
    return s;
}

std::vector<float> noise(size_t n, uint32_t seed, float level = 0.5f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-level, level);
    std::vector<float> x(n);
    for (float& v : x) v = d(gen);
    return x;
}

// Runs n samples in blocks of 256; returns left and right.
std::pair<std::vector<float>, std::vector<float>> run(Reverb& r, const std::vector<float>& in, const Setting& s,
                                                      const std::vector<float>* inR = nullptr) {
    std::vector<float> l(in.size()), rr(in.size());
    for (size_t i = 0; i < in.size(); i += 256) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(256, in.size() - i));
        r.process(in.data() + i, inR ? inR->data() + i : nullptr, l.data() + i, rr.data() + i, n, s);
    }
    return {l, rr};
}

bool allZero(const std::vector<float>& buf) {
    for (float v : buf)
        if (v != 0) return false;
    return true;
}
bool allZero(const zor::Line& line) { return allZero(line.buf); }

// ---------------------------------------------------------------- setup

TEST(ReverbSetup, NetworkLengthsAt48k) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    const struct {
        const zor::Fdn* net;
        double len[16];
    } cases[] = {
        {&rv.hall, {1439, 1571, 1709, 1867, 2039, 2221, 2423, 2647, 2879, 3137, 3433, 3733, 4073, 4441, 4831, 5281}},
        {&rv.room, {293, 331, 367, 409, 461, 521, 587, 659, 739, 829, 937, 1051, 1181, 1327, 1493, 1669}},
        {&rv.modulated,
         {1201, 1307, 1433, 1567, 1709, 1873, 2053, 2237, 2447, 2671, 2927, 3191, 3491, 3821, 4177, 4561}},
        {&rv.sparkle,
         {1913, 2069, 2237, 2411, 2609, 2803, 3023, 3271, 3527, 3803, 4099, 4423, 4783, 5153, 5563, 6007}},
    };
    for (const auto& c : cases)
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(c.net->len(k), c.len[k]) << "line " << k;
            // Room for the longest modulated read plus the interpolation window.
            EXPECT_GE(c.net->line(k).size(), c.len[k] + 16);
        }
}

TEST(ReverbSetup, NetworkLengthsAt44k1) {
    auto r = engine(44100);
    const zor::ReverbView rv(*r);
    EXPECT_EQ(rv.hall.len(0), 1321);
    EXPECT_EQ(rv.hall.len(15), 4861);
    EXPECT_EQ(rv.room.len(0), 263);
    EXPECT_EQ(rv.room.len(15), 1543);
}

TEST(ReverbSetup, DiffusersShifterAndOscillatorsAt48k) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    const int32_t a[4] = {229, 172, 611, 447}, b[4] = {91, 139, 206, 293};
    const double ga[4] = {0.75, 0.75, 0.625, 0.625};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rv.diffA[i].len, a[i]);
        EXPECT_EQ(rv.diffB[i].len, b[i]);
        EXPECT_EQ(rv.diffA[i].g, ga[i]);
        EXPECT_EQ(rv.diffB[i].g, 0.7);
    }
    EXPECT_EQ(rv.grain, 2400);
    EXPECT_EQ(rv.jitterB, 480);
    EXPECT_EQ(rv.phase, 0);
    EXPECT_EQ(rv.shimmer.buf.size(), 4096u);
    EXPECT_EQ(rv.predelay.buf.size(), 32768u);
    // Starting phases: k * 83.25 degrees, the same in every network.
    for (int k = 0; k < 16; ++k) {
        double th = k * 83.25 * M_PI / 180;
        EXPECT_NEAR(rv.hall.lfo(k).c, std::cos(th), 1e-12);
        EXPECT_NEAR(rv.sparkle.lfo(k).s, std::sin(th), 1e-12);
    }
}

TEST(ReverbSetup, EarlyReflectionPatterns) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    const int32_t left[18] = {446,  540,  646,  842,  979,  1208, 1278, 1450, 1787,
                              1908, 2166, 2392, 2848, 3050, 3259, 3491, 3829, 4077};
    for (int m = 0; m < 18; ++m) EXPECT_EQ(rv.early1.delayL[m], left[m]) << m;
    EXPECT_NEAR(rv.early1.gainL[0], -0.4098, 1e-4);
    EXPECT_EQ(rv.early2.delayL[0], 102);
    EXPECT_EQ(rv.early2.delayR[0], 102);
    for (const zor::Early* e : {&rv.early1, &rv.early2}) {
        double eL = 0, eR = 0;
        for (int m = 0; m < 18; ++m) {
            eL += e->gainL[m] * e->gainL[m];
            eR += e->gainR[m] * e->gainR[m];
        }
        EXPECT_NEAR(eL, 1, 1e-12);
        EXPECT_NEAR(eR, 1, 1e-12);
    }
}

TEST(ReverbSetup, VeryLowRateKeepsMinimumSizesAndRuns) {
    auto r = engine(1000);
    const zor::ReverbView rv(*r);
    EXPECT_GE(rv.grain, 64);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(rv.diffA[i].len, 2);
        EXPECT_GE(rv.diffB[i].len, 2);
    }
    std::printf("noise seed 7\n");
    const std::vector<float> x = noise(3000, 7);
    for (int m = 0; m < zor::NMODES; ++m) {
        auto out = run(*r, x, modeSetting(m));
        for (size_t i = 0; i < x.size(); ++i) ASSERT_TRUE(std::isfinite(out.first[i]) && std::isfinite(out.second[i]));
    }
}

// ---------------------------------------------------------------- coefficients

TEST(ReverbCoef, HallAtTheMiddleSetting) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    r->coef(Setting{}, true);
    EXPECT_NEAR(zor::expMap(0.5, zor::T60LO[0], zor::T60HI[0]), 3.4641, 1e-4);
    EXPECT_NEAR(rv.hall.gain(0), 0.941970, 1e-6);
    for (int k = 0; k < 16; ++k) {
        // q = 1: b0 1 and b1 = a1, a unit response at every frequency.
        EXPECT_NEAR(rv.hall.lowShelf(k).b0, 1, 1e-15);
        EXPECT_NEAR(rv.hall.lowShelf(k).b1, rv.hall.lowShelf(k).a1, 1e-15);
    }
    EXPECT_DOUBLE_EQ(rv.wetCal, 1.834);
    EXPECT_EQ(rv.erLevel, 1);
    EXPECT_EQ(rv.shimmerGain, 0);
    EXPECT_EQ(rv.dry, 1);
    EXPECT_DOUBLE_EQ(rv.wet, 0.5102040816326531);
    EXPECT_EQ(rv.outGain, 1);
    EXPECT_NEAR(rv.hall.depthTarget, 9.6, 1e-12);
    EXPECT_NEAR(rv.hall.depth, 9.6, 1e-12);
    // Line 0's loop (gain, low shelf, high shelf) at 1 kHz and near Nyquist.
    auto loop = [&](double f) {
        double w = 2 * M_PI * f / 48000;
        return rv.hall.gain(0) * std::abs(rv.hall.lowShelf(0).response(w) * rv.hall.highShelf(0).response(w));
    };
    const double gH = std::pow(10.0, -3 * 1439 / (0.282842712474619 * 3.4641016151377544 * 48000));
    EXPECT_NEAR(loop(23999.99), gH, 1e-6);
    EXPECT_NEAR(loop(20), 0.941970, 1e-4);
}

TEST(ReverbCoef, HoldMakesNetworksLosslessAndStopsTheShifter) {
    for (int m : {0, 3, 4, 5}) {
        auto r = engine(48000);
        const zor::ReverbView rv(*r);
        Setting s = modeSetting(m);
        s.hold = true;
        s.decay = 0.1;
        s.low = 0.9;
        s.hi = 0.05;
        s.thing1 = 1;
        r->designMode(m, s);
        const zor::Fdn* N = rv.network(m);
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(N->gain(k), 1);
            EXPECT_EQ(N->lowShelf(k).b0, 1);
            EXPECT_EQ(N->lowShelf(k).b1, 0);
            EXPECT_EQ(N->highShelf(k).a1, 0);
            EXPECT_NE(N->lfo(k).sw, 0);  // modulation keeps running
        }
        EXPECT_EQ(rv.shimmerGain, 0);
        if (m == 5) {
            s.hold = false;
            r->coef(s, false);
            EXPECT_DOUBLE_EQ(rv.shimmerGain, 0.9);
        }
    }
}

TEST(ReverbCoef, SpringLoopsAndNormaliser) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    r->designMode(2, modeSetting(2));
    const double lowFb[3] = {0.913833, 0.903906, 0.894087};
    const double F = std::exp(-2 * M_PI * 6000 * std::pow(0.282842712474619 / 0.28, 0.6) / 48000);
    double w = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(rv.springs[i].lowFb, lowFb[i], 1e-6);
        EXPECT_NEAR(rv.springs[i].lowLp.pole, F, 1e-12);
        EXPECT_NEAR(rv.springs[i].lowLp.gain, 1 - F, 1e-12);
        EXPECT_NEAR(rv.springs[i].highGain, 0.6 * std::pow(0.5, 1.5), 1e-12);
        w += 1 / std::sqrt(1 - lowFb[i] * lowFb[i]);
    }
    EXPECT_NEAR(rv.springGain, 1 / w, 1e-5);
    EXPECT_NEAR(6000 * std::pow(0.282842712474619 / 0.28, 0.6), 6036, 1);

    Setting h = modeSetting(2);
    h.hold = true;
    r->coef(h, false);
    // Held: lossless loops with the damping open and the loop high-pass at 0.01 Hz;
    // the output normaliser stays where it was, so engaging hold is no level step.
    for (const auto& sp : rv.springs) {
        EXPECT_EQ(sp.lowFb, 1.0);
        EXPECT_EQ(sp.highFb, 1.0);
        EXPECT_EQ(sp.lowLp.pole, 0.0);
        EXPECT_EQ(sp.lowLp.gain, 1.0);
        EXPECT_NEAR(sp.loopHp.pole, std::exp(-2 * M_PI * 0.01 / 48000), 1e-15);
    }
    EXPECT_NEAR(rv.springGain, 1 / w, 1e-5);
    h.hold = false;
    r->coef(h, false);
    for (const auto& sp : rv.springs) EXPECT_NEAR(sp.loopHp.pole, std::exp(-2 * M_PI * 40 / 48000), 1e-15);
}

TEST(ReverbCoef, ModulatedRateAndDepth) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    r->designMode(4, modeSetting(4));
    EXPECT_NEAR(rv.modulated.depthTarget, 67.88, 0.005);
    const double b = 0.1 * std::sqrt(60.0);
    for (int k : {0, 15}) {
        double rate = b * (0.72 + 0.56 * k / 15.0);
        EXPECT_NEAR(rv.modulated.lfo(k).sw, std::sin(2 * M_PI * rate / 48000), 1e-15);
    }
}

TEST(ReverbCoef, MixAndOutputLaws) {
    const struct {
        double mix, wet, dry;
    } mixes[] = {{NaN, 0.5102040816326531, 1}, {-1, 0, 1}, {0, 0, 1},   {0.35, 0.25, 1},
                 {0.7, 1, 1},                  {0.85, 1, 0.5}, {1, 1, 0}, {3, 1, 0}};
    const struct {
        double output, gain;
    } outs[] = {{NaN, 1}, {-1, 0.1}, {0, 0.1}, {0.25, std::sqrt(0.1)}, {0.5, 1}, {1, 10}, {5, 10}};
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    for (const auto& c : mixes) {
        Setting s;
        s.mix = c.mix;
        r->coef(s, false);
        EXPECT_NEAR(rv.wet, c.wet, 1e-12) << c.mix;
        EXPECT_NEAR(rv.dry, c.dry, 1e-12) << c.mix;
    }
    for (const auto& c : outs) {
        Setting s;
        s.output = c.output;
        r->coef(s, false);
        EXPECT_NEAR(rv.outGain, c.gain, 1e-12) << c.output;
    }
}

TEST(ReverbCoef, OutputEqualiserCorners) {
    const struct {
        double fs, low, hi;
        double fHp, lowDb, fLp, hiDb;
    } cases[] = {
        {48000, 0.5, 0.5, 20, 0, 20000, 0},        {48000, 0, 1, 600, 0, 20000, 6},
        {48000, 0.25, 0.25, 109.54451150103323, 0, 5000, 0},
        {48000, 1, 0, 20, 6, 1250, 0},             {48000, NaN, NaN, 20, 0, 20000, 0},
        {2000, 0.5, 0.5, 20, 0, 900, 0},           {2000, 0.75, 0.75, 20, 3, 900, 3},
    };
    for (const auto& c : cases) {
        auto r = engine(c.fs);
        const zor::ReverbView rv(*r);
        Setting s;
        s.low = c.low;
        s.hi = c.hi;
        r->coef(s, false);
        const double P = 0.45 * c.fs;
        const zor::Biquad want[4] = {zor::highpass(c.fHp, c.fs), zor::lowShelf(std::min(200.0, P), c.lowDb, c.fs),
                                     zor::lowpass(c.fLp, c.fs), zor::highShelf(std::min(4000.0, P), c.hiDb, c.fs)};
        const zor::Biquad* got[4] = {rv.toneHp, rv.toneLow, rv.toneLp, rv.toneHigh};
        for (int j = 0; j < 4; ++j)
            for (int ch = 0; ch < 2; ++ch) {
                SCOPED_TRACE(testing::Message() << "fs " << c.fs << " low " << c.low << " hi " << c.hi << " j " << j);
                EXPECT_NEAR(got[j][ch].b0, want[j].b0, 1e-9);
                EXPECT_NEAR(got[j][ch].b1, want[j].b1, 1e-9);
                EXPECT_NEAR(got[j][ch].b2, want[j].b2, 1e-9);
                EXPECT_NEAR(got[j][ch].a1, want[j].a1, 1e-9);
                EXPECT_NEAR(got[j][ch].a2, want[j].a2, 1e-9);
            }
    }
}

// Every coefficient coef writes, flattened, for before/after comparisons.
std::vector<double> coefficients(const Reverb& r) {
    const zor::ReverbView rv(r);
    std::vector<double> v;
    for (const zor::Fdn* N : {&rv.hall, &rv.room, &rv.modulated, &rv.sparkle}) {
        for (int k = 0; k < 16; ++k)
            v.insert(v.end(), {N->gain(k), N->lowShelf(k).b0, N->lowShelf(k).b1, N->lowShelf(k).a1,
                               N->highShelf(k).b0, N->highShelf(k).b1, N->highShelf(k).a1, N->lfo(k).cw,
                               N->lfo(k).sw});
        v.insert(v.end(), {N->depthTarget, N->depth});
    }
    for (const auto& sp : rv.springs)
        v.insert(v.end(), {sp.lowFb, sp.highFb, sp.highGain, sp.lowLp.gain, sp.lowLp.pole});
    v.insert(v.end(), {rv.plate.decay, rv.plate.tank.damp, rv.plate.tank.bandwidth, rv.plate.shelf(0).b0,
                       rv.springGain, rv.erLevel, rv.shimmerGain, rv.dry, rv.wet, rv.outGain, rv.wetCal});
    for (int c = 0; c < 2; ++c)
        for (const zor::Biquad* q : {&rv.toneHp[c], &rv.toneLow[c], &rv.toneLp[c], &rv.toneHigh[c]})
            v.insert(v.end(), {q->b0, q->b1, q->b2, q->a1, q->a2});
    return v;
}

std::vector<double> toneMemories(const Reverb& r) {
    const zor::ReverbView rv(r);
    std::vector<double> v;
    for (int c = 0; c < 2; ++c)
        for (const zor::Biquad* q : {&rv.toneHp[c], &rv.toneLow[c], &rv.toneLp[c], &rv.toneHigh[c]})
            v.insert(v.end(), {q->s1, q->s2});
    return v;
}

bool sameSetting(const Setting& a, const Setting& b) {
    return a.mode == b.mode && a.decay == b.decay && a.mix == b.mix && a.output == b.output && a.low == b.low &&
           a.hi == b.hi && a.thing1 == b.thing1 && a.thing2 == b.thing2 && a.hold == b.hold;
}

TEST(ReverbCoef, RepeatedCallChangesNothingAndFirstSnapsDepth) {
    std::printf("noise seed 11\n");
    for (int m = 0; m < zor::NMODES; ++m) {
        auto r = engine(48000);
        Setting s = modeSetting(m);
        s.thing1 = 0.8;
        s.thing2 = 0.3;
        run(*r, noise(4000, 11), s);  // live filter memories, which coef must not touch
        s.decay = 0.3;
        r->coef(s, false);
        const std::vector<double> once = coefficients(*r), memories = toneMemories(*r);
        r->coef(s, false);
        EXPECT_EQ(coefficients(*r), once) << "mode " << m;
        EXPECT_EQ(toneMemories(*r), memories) << "mode " << m;
    }
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    Setting s;
    s.thing1 = 1;
    r->coef(s, false);
    EXPECT_EQ(rv.hall.depth, 0);  // left for the sample loop to glide
    EXPECT_NEAR(rv.hall.depthTarget, 38.4, 1e-12);
    r->coef(s, true);
    EXPECT_EQ(rv.hall.depth, rv.hall.depthTarget);
}

// ---------------------------------------------------------------- sample loop

TEST(ReverbLoop, EmptyFirstBlockInitialisesAndWritesNothing) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    Setting s = modeSetting(3);
    s.mix = 1;
    s.hold = true;
    float in = 1, outL = 42, outR = 43;
    r->process(&in, nullptr, &outL, &outR, 0, s);
    EXPECT_TRUE(rv.primed);
    EXPECT_EQ(rv.mode, 3);
    EXPECT_EQ(rv.current.mix, 1);
    EXPECT_EQ(rv.wet, 1);
    EXPECT_EQ(rv.dry, 0);
    EXPECT_EQ(rv.inGain, 0);
    EXPECT_EQ(rv.room.gain(0), 1);
    EXPECT_NEAR(rv.predelaySamples, 0.12 * 0.25 * 48000, 1e-9);
    EXPECT_EQ(outL, 42);
    EXPECT_EQ(outR, 43);
}

TEST(ReverbLoop, NonFiniteInputActsAsZero) {
    std::printf("noise seed 21\n");
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (zor::Simd level : {zor::Simd::Baseline, zor::bestSimd()})
    for (int m = 0; m < zor::NMODES; ++m) {
        std::vector<float> clean = noise(6000, 21), dirty = clean;
        for (size_t i = 100; i < clean.size(); i += 97) {
            clean[i] = 0;
            dirty[i] = bad[i % 3];
        }
        auto a = engine(48000, level), b = engine(48000, level);
        auto ra = run(*a, clean, modeSetting(m), &clean);
        auto rb = run(*b, dirty, modeSetting(m), &dirty);
        EXPECT_EQ(ra.first, rb.first) << "mode " << m;
        EXPECT_EQ(ra.second, rb.second) << "mode " << m;
    }
}

TEST(ReverbLoop, MonoInputFeedsBothSides) {
    std::printf("noise seed 22\n");
    const std::vector<float> x = noise(4000, 22);
    auto a = engine(48000), b = engine(48000);
    auto mono = run(*a, x, Setting{});
    auto both = run(*b, x, Setting{}, &x);
    EXPECT_EQ(mono.first, both.first);
    EXPECT_EQ(mono.second, both.second);

    Setting dryOnly;
    dryOnly.mix = 0;
    auto c = engine(48000);
    auto out = run(*c, x, dryOnly);
    EXPECT_EQ(out.first, x);
    EXPECT_EQ(out.second, x);
}

TEST(ReverbLoop, ClearAllThenSilenceGivesExactZeros) {
    std::printf("noise seed 23\n");
    for (int m = 0; m < zor::NMODES; ++m) {
        auto r = engine(48000);
        Setting s = modeSetting(m);
        s.mix = 1;
        s.thing1 = 1;
        run(*r, noise(8000, 23), s);
        r->clearAll();
        auto out = run(*r, std::vector<float>(8000, 0.0f), s);
        for (size_t i = 0; i < out.first.size(); ++i) {
            ASSERT_EQ(out.first[i], 0.0f) << "mode " << m << " sample " << i;
            ASSERT_EQ(out.second[i], 0.0f) << "mode " << m << " sample " << i;
        }
    }
}

TEST(ReverbLoop, ClearModeLeavesOtherModesMemories) {
    std::printf("noise seed 24\n");
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    const std::vector<float> x = noise(6000, 24);
    run(*r, x, modeSetting(0));
    run(*r, x, modeSetting(1));  // switches to Plate after the fade; Hall's memories stay
    ASSERT_EQ(rv.mode, 1);
    ASSERT_FALSE(allZero(rv.hall.line(0)));
    ASSERT_FALSE(allZero(rv.plate.store[zor::P_DEL0]));
    const std::vector<float> hallLine = rv.hall.line(5);
    const std::vector<float> pre = rv.predelay.buf;
    r->clearMode(1);
    EXPECT_TRUE(allZero(rv.plate.store[zor::P_DEL0]));
    EXPECT_TRUE(allZero(rv.plate.store[zor::P_MOD_R]));
    EXPECT_EQ(rv.plate.tank.feedback, 0);
    EXPECT_TRUE(allZero(rv.diffA[2].line));
    EXPECT_EQ(rv.hall.line(5), hallLine);
    EXPECT_EQ(rv.predelay.buf, pre);
    r->clearMode(0);
    EXPECT_TRUE(allZero(rv.hall.line(5)));
    EXPECT_EQ(rv.predelay.buf, pre);
}

TEST(ReverbLoop, ResetKeepsControlsCoefficientsPhasesAndGenerator) {
    std::printf("noise seed 25\n");
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    Setting s = modeSetting(5);
    s.decay = 0.3;
    s.thing1 = 0.7;
    s.hold = true;
    run(*r, noise(10000, 25), s);
    const Setting cur = rv.current, tgt = rv.target;
    const std::vector<double> coefs = coefficients(*r);
    const double c = rv.sparkle.lfo(3).c, sn = rv.sparkle.lfo(3).s;
    const uint32_t rng = rv.rng;
    ASSERT_NE(rng, 51109u);
    r->reset();
    EXPECT_TRUE(sameSetting(rv.current, cur));
    EXPECT_TRUE(sameSetting(rv.target, tgt));
    EXPECT_EQ(rv.mode, 5);
    EXPECT_EQ(coefficients(*r), coefs);
    EXPECT_EQ(rv.sparkle.lfo(3).c, c);
    EXPECT_EQ(rv.sparkle.lfo(3).s, sn);
    EXPECT_EQ(rv.rng, rng);
    EXPECT_FALSE(rv.primed);
    EXPECT_EQ(rv.tick, 0);
    EXPECT_TRUE(rv.dirty);
    EXPECT_EQ(rv.fadeGain, 1);
    EXPECT_EQ(rv.fadeDir, 0);
    EXPECT_EQ(rv.inGain, 1);
    EXPECT_TRUE(allZero(rv.sparkle.line(0)));
    EXPECT_TRUE(allZero(rv.predelay));
}

TEST(ReverbLoop, DecayStepSettlesExactlyAfterAboutAThirdOfASecond) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    Setting s;
    std::vector<float> in(16, 0.0f), l(16), rr(16);
    r->process(in.data(), nullptr, l.data(), rr.data(), 16, s);
    s.decay = 1.0;
    int blocks = 0;
    double prevGain = rv.hall.gain(0);
    int gainChanges = 0;
    while (rv.current.decay != 1.0 && blocks < 10000) {
        r->process(in.data(), nullptr, l.data(), rr.data(), 16, s);
        ++blocks;
        if (rv.hall.gain(0) != prevGain) ++gainChanges;
        prevGain = rv.hall.gain(0);
    }
    const double t = blocks * 16 / 48000.0;
    EXPECT_NEAR(t, std::log(5000.0) * 0.04, 0.004);
    EXPECT_EQ(gainChanges, blocks);  // coefficients follow at every tick until then
    EXPECT_NEAR(rv.hall.gain(0), std::pow(10.0, -3 * 1439 / (20.0 * 48000)), 1e-12);

    Setting tiny = s;
    tiny.decay = 1.0 - 5e-5;
    r->process(in.data(), nullptr, l.data(), rr.data(), 16, tiny);
    EXPECT_EQ(rv.current.decay, tiny.decay);
}

// Hall to Plate with noise at mix 0.5, against a twin at mix 1 that shows the wet path alone.
TEST(ReverbLoop, ModeChangeFadesOnlyTheWetSignal) {
    std::printf("noise seed 26\n");
    const std::vector<float> x = noise(24000, 26);
    auto a = engine(48000), b = engine(48000);
    Setting sa, sb;
    sb.mix = 1;
    std::vector<double> fade;
    std::vector<int32_t> modes;
    std::vector<float> la(x.size()), ra(x.size()), lb(x.size()), rb(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        if (i == 2000) sa.mode = sb.mode = 1;
        a->process(&x[i], nullptr, &la[i], &ra[i], 1, sa);
        b->process(&x[i], nullptr, &lb[i], &rb[i], 1, sb);
        fade.push_back(view(*a).fadeGain);
        modes.push_back(view(*a).mode);
    }
    size_t outStart = 0, sw = 0, inEnd = 0;
    for (size_t i = 1; i < fade.size(); ++i) {
        if (!outStart && fade[i] < 1) outStart = i;
        if (!sw && modes[i] == 1) sw = i;
        if (sw && !inEnd && fade[i] == 1) inEnd = i;
    }
    ASSERT_GT(outStart, 2000u);
    ASSERT_LE(outStart, 2016u);
    EXPECT_NEAR(double(sw - outStart), 480, 1);
    EXPECT_NEAR(double(inEnd - sw), 480, 1);
    for (size_t i = outStart; i < outStart + 479; ++i) EXPECT_NEAR(fade[i], 1 - (i - outStart + 1) / 480.0, 1e-9);
    // The cleared plate is silent until the first sound has crossed its tank to an output tap.
    EXPECT_NEAR(view(*a).predelaySamples, 0.25 * 0.25 * 48000, 30);
    for (size_t i = sw; i < sw + 400; ++i) ASSERT_EQ(la[i], x[i]) << i;
    // Dry path untouched: A minus its dry input is A's wet gain times B's output.
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR((la[i] - x[i]) / 0.5102040816326531, lb[i], 2e-6) << i;
        ASSERT_NEAR((ra[i] - x[i]) / 0.5102040816326531, rb[i], 2e-6) << i;
    }
}

TEST(ReverbLoop, RequestsDuringFadesRedirectOrWait) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    std::vector<float> in(1, 0.0f), l(1), rr(1);
    Setting s;
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i) r->process(in.data(), nullptr, l.data(), rr.data(), 1, s);
    };
    step(100);
    s.mode = 1;
    step(200);
    ASSERT_EQ(rv.fadeDir, -1);
    s.mode = 3;  // a new destination during the fade-out
    step(400);
    ASSERT_EQ(rv.mode, 3);
    ASSERT_EQ(rv.fadeDir, 1);
    s.mode = 2;  // waits for the fade-in to finish
    step(100);
    EXPECT_EQ(rv.fadeDir, 1);
    EXPECT_EQ(rv.mode, 3);
    step(500);
    EXPECT_EQ(rv.fadeDir, -1);
    step(1000);
    EXPECT_EQ(rv.mode, 2);
    EXPECT_EQ(rv.fadeDir, 0);

    // Back to the running mode during its fade-out: it is still cleared and restarted.
    s.mode = 0;
    step(300);
    s.mode = 2;
    step(1000);
    EXPECT_EQ(rv.mode, 2);
    EXPECT_EQ(rv.fadeDir, 0);
}

TEST(ReverbLoop, HoldRampsTheInputShut) {
    auto r = engine(48000);
    std::vector<float> in(1, 0.0f), l(1), rr(1);
    Setting s;
    r->process(in.data(), nullptr, l.data(), rr.data(), 1, s);
    s.hold = true;
    int n = 0;
    while (view(*r).inGain > 0 && n < 5000) {
        r->process(in.data(), nullptr, l.data(), rr.data(), 1, s);
        ++n;
    }
    EXPECT_NEAR(n, 960 + 16, 16);  // first tick takes the switch, then 20 ms
}

}  // namespace
