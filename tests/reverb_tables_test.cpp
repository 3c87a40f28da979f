// Reverb engine: what setup builds, what coef computes, and the sample loop's
// control behaviour (first block, input conditioning, clearing, smoothing, fades).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numeric>
#include <algorithm>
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

// The rates every design is checked at: the two common ones and a high one.
constexpr double RATES[] = {44100, 48000, 96000};
constexpr int NETWORK_MODES[] = {0, 3, 4, 5};

// A length designed in time, at rate fs, against the same time at 48 kHz:
// the two agree within rounding to whole samples at each rate.
void expectSameTime(double len, double len48, double fs, double slack, const char* what) {
    EXPECT_NEAR(len, len48 * fs / 48000, slack * (0.5 + 0.5 * fs / 48000)) << what << " at " << fs;
}

// Lines with a common factor share resonances; lines within a few per cent of each
// other pile up echoes at one time. Both at every rate, in the same times in ms, and
// with room in every line for the deepest modulated read and its interpolation window.
TEST(ReverbSetup, NetworkLinesAreCoprimeSpreadScaledAndHoldTheirReads) {
    auto ref = engine(48000);
    for (double fs : RATES) {
        auto r = engine(fs);
        const zor::ReverbView rv(*r), rv48(*ref);
        for (int m : NETWORK_MODES) {
            SCOPED_TRACE(testing::Message() << zor::MODE_NAME[m] << " at " << fs);
            Setting deepest = modeSetting(m);
            deepest.thing1 = deepest.thing2 = 1;
            r->designMode(m, deepest);
            const zor::Fdn& N = *rv.network(m);
            std::vector<int64_t> len;
            for (int k = 0; k < 16; ++k) len.push_back(static_cast<int64_t>(N.len(k)));
            for (int i = 0; i < 16; ++i)
                for (int j = i + 1; j < 16; ++j) {
                    EXPECT_EQ(std::gcd(len[i], len[j]), 1) << "lines " << i << ", " << j;
                    const double ratio = double(std::max(len[i], len[j])) / double(std::min(len[i], len[j]));
                    EXPECT_GE(ratio, 1.05) << "lines " << i << ", " << j;
                }
            for (int k = 0; k < 16; ++k) {
                // Each length is the prime nearest its time; below 12000 samples
                // primes are at most 36 apart, so that is within 18 samples at each rate.
                const double len48 = rv48.network(m)->len(k);
                EXPECT_NEAR(N.len(k) / fs, len48 / 48000, 18 / fs + 18 / 48000.0) << "line " << k;
                // Reads reach len + 2 depth; the interpolation needs 3 more samples.
                EXPECT_GT(N.depthTarget, 0);
                EXPECT_LE(N.len(k) + 2 * N.depthTarget, double(N.line(k).size()) - 3) << "line " << k;
            }
        }
    }
}

// Each diffuser is an all-pass: an impulse comes out with its energy whole and
// dies away. Within a chain no two lengths are close; all scale with the rate.
TEST(ReverbSetup, DiffusersAreAllPassSpreadAndScaled) {
    auto ref = engine(48000);
    for (double fs : RATES) {
        auto r = engine(fs);
        const zor::ReverbView rv(*r), rv48(*ref);
        for (const auto* chain : {&rv.diffA, &rv.diffB}) {
            const zor::Allpass* d = *chain;
            const zor::Allpass* d48 = chain == &rv.diffA ? rv48.diffA : rv48.diffB;
            for (int i = 0; i < 4; ++i) {
                expectSameTime(d[i].len, d48[i].len, fs, 1, "diffuser");
                for (int j = i + 1; j < 4; ++j)
                    EXPECT_GE(double(std::max(d[i].len, d[j].len)) / std::min(d[i].len, d[j].len), 1.2)
                        << fs << " diffusers " << i << ", " << j;
                zor::Allpass a = d[i];
                double e = 0, late = 0, largest = 0;
                const int n = 200 * a.len;
                for (int t = 0; t < n; ++t) {
                    const double y = a.run(t == 0 ? 1 : 0);
                    e += y * y;
                    largest = std::max(largest, y * y);
                    if (t >= n - a.len) late += y * y;
                }
                EXPECT_NEAR(e, 1, 1e-6) << fs << " diffuser " << i;  // the line holds floats
                EXPECT_LT(late, 1e-12) << fs << " diffuser " << i;
                // Spread over many echoes: not a plain delay, nor a plain sign flip.
                EXPECT_LT(largest, 0.6) << fs << " diffuser " << i;
            }
        }
    }
}

// The shifter's grain lasts the same time at every rate and its reads (a grain plus
// up to 40 % jitter back) stay inside its line; the pre-delay line holds the longest
// pre-delay of any mode plus the latest early reflection.
TEST(ReverbSetup, ShifterAndPreDelayHoldTheirReadsAtEveryRate) {
    auto ref = engine(48000);
    for (double fs : RATES) {
        auto r = engine(fs);
        const zor::ReverbView rv(*r);
        expectSameTime(rv.grain, view(*ref).grain, fs, 2, "grain");
        EXPECT_EQ(rv.phase, 0);
        EXPECT_LT(1.4 * rv.grain, double(rv.shimmer.buf.size())) << fs;
        // The second grain's first offset is one the jitter could give.
        EXPECT_GE(rv.jitterB, 0) << fs;
        EXPECT_LT(rv.jitterB, 0.4 * rv.grain) << fs;
        double longest = 0;
        for (int m = 0; m < zor::NMODES; ++m)
            longest = std::max(longest, zor::predelaySeconds(zor::modeOf(m), 1.0) * fs);
        int32_t latest = 0;
        for (const zor::Early* e : {&rv.early1, &rv.early2})
            for (int m = 0; m < 18; ++m) latest = std::max({latest, e->delayL[m], e->delayR[m]});
        EXPECT_LT(longest + latest + 2, double(rv.predelay.buf.size())) << fs;
    }
}

// The lines' oscillators start spread around the circle, so the lines' delays do not
// all swing together; every network starts them alike.
TEST(ReverbSetup, OscillatorsStartSpread) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    for (int m : NETWORK_MODES) {
        const zor::Fdn& N = *rv.network(m);
        double sc = 0, ss = 0;
        for (int k = 0; k < 16; ++k) {
            const zor::Osc o = N.lfo(k);
            EXPECT_NEAR(o.c * o.c + o.s * o.s, 1, 1e-12);
            sc += o.c;
            ss += o.s;
            for (int j = 0; j < k; ++j) {
                const double apart = std::acos(std::clamp(o.c * N.lfo(j).c + o.s * N.lfo(j).s, -1.0, 1.0));
                EXPECT_GT(apart, 2 * M_PI / 180) << zor::MODE_NAME[m] << " lines " << j << ", " << k;
            }
            EXPECT_EQ(o.c, rv.hall.lfo(k).c) << zor::MODE_NAME[m];
            EXPECT_EQ(o.s, rv.hall.lfo(k).s) << zor::MODE_NAME[m];
        }
        EXPECT_LT(std::hypot(sc, ss) / 16, 0.1) << zor::MODE_NAME[m];
    }
}

// Each pattern: taps in time order within the first 100 ms, fading, with both signs,
// unit energy per side, the same times at every rate, and left and right different.
TEST(ReverbSetup, EarlyReflectionPatterns) {
    auto ref = engine(48000);
    for (double fs : RATES) {
        auto r = engine(fs);
        const zor::ReverbView rv(*r), rv48(*ref);
        const zor::Early* patterns[2] = {&rv.early1, &rv.early2};
        const zor::Early* patterns48[2] = {&rv48.early1, &rv48.early2};
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(testing::Message() << "pattern " << p << " at " << fs);
            const zor::Early& e = *patterns[p];
            for (int side = 0; side < 2; ++side) {
                const int32_t* d = side ? e.delayR : e.delayL;
                const double* g = side ? e.gainR : e.gainL;
                const int32_t* d48 = side ? patterns48[p]->delayR : patterns48[p]->delayL;
                double energy = 0;
                int negative = 0;
                for (int m = 0; m < 18; ++m) {
                    EXPECT_GE(d[m], 1);
                    EXPECT_LE(d[m], 0.1 * fs);
                    expectSameTime(d[m], d48[m], fs, 1, "tap");
                    if (m) {
                        EXPECT_GE(d[m], d[m - 1]) << "tap " << m;
                        EXPECT_LE(std::fabs(g[m]), std::fabs(g[m - 1])) << "tap " << m;
                    }
                    energy += g[m] * g[m];
                    negative += g[m] < 0;
                }
                EXPECT_NEAR(energy, 1, 1e-12);
                EXPECT_GT(negative, 2);
                EXPECT_LT(negative, 16);
            }
            // Left against right as tap trains: a few taps may meet, most do not.
            double corr = 0;
            int same = 0;
            for (int a = 0; a < 18; ++a)
                for (int b = 0; b < 18; ++b)
                    if (e.delayL[a] == e.delayR[b]) corr += e.gainL[a] * e.gainR[b], ++same;
            EXPECT_LE(same, 3);
            EXPECT_LT(std::fabs(corr), 0.5);
        }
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

// Decay time of a loop of `len` samples that keeps `gain` of its signal per pass.
double loopRt60(double gain, double len, double fs) { return -3 * len / (fs * std::log10(gain)); }

// Every line's loop loses per pass what the Decay law's time asks for its length:
// the gain alone for the middle band, gain and low shelf at DC for the low time,
// gain and high shelf at Nyquist for the high time; nowhere does a loop gain.
TEST(ReverbCoef, NetworkLoopsDecayAsTheDecayLawSays) {
    const struct {
        double decay, low, hi;
    } settings[] = {{0, 0.5, 0.5}, {0.5, 0.5, 0.5}, {1, 0.5, 0.5}, {0.3, 0, 1}, {0.7, 1, 0}, {0.5, 0.8, 0.2}};
    for (double fs : RATES) {
        auto r = engine(fs);
        const zor::ReverbView rv(*r);
        for (int m : NETWORK_MODES)
            for (const auto& c : settings) {
                Setting s = modeSetting(m);
                s.decay = c.decay;
                s.low = c.low;
                s.hi = c.hi;
                r->designMode(m, s);
                const zor::DecayDesign d = zor::decayDesign(zor::modeOf(m), s);
                const zor::Fdn& N = *rv.network(m);
                for (int k = 0; k < 16; ++k) {
                    SCOPED_TRACE(testing::Message() << zor::MODE_NAME[m] << " at " << fs << " decay " << c.decay
                                                    << " low " << c.low << " hi " << c.hi << " line " << k);
                    auto loop = [&](double w) {
                        return N.gain(k) * std::abs(N.lowShelf(k).response(w) * N.highShelf(k).response(w));
                    };
                    EXPECT_NEAR(loopRt60(N.gain(k), N.len(k), fs), d.rt60, 1e-9 * d.rt60);
                    EXPECT_NEAR(loopRt60(loop(0), N.len(k), fs), d.lowMult * d.rt60, 1e-9 * d.rt60);
                    EXPECT_NEAR(loopRt60(loop(M_PI), N.len(k), fs), d.hiMult * d.rt60, 1e-9 * d.rt60);
                    double most = 0;
                    for (double f = 10; f < 0.5 * fs; f *= 1.1) most = std::max(most, loop(2 * M_PI * f / fs));
                    EXPECT_LT(most, 1);
                }
            }
    }
}

// The wet level follows the mode's calibration at the middle Decay and falls as the
// quarter power of the decay time, so a longer tail does not come out louder.
TEST(ReverbCoef, WetCalibrationFollowsTheDecayTime) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    for (int m = 0; m < zor::NMODES; ++m) {
        double product = 0;
        for (double decay : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            Setting s = modeSetting(m);
            s.decay = decay;
            r->designMode(m, s);
            const double rt60 = zor::designRt60(zor::modeOf(m), s);
            if (decay == 0.5) {
                EXPECT_NEAR(rv.wetCal, Reverb::CAL[m], 1e-12) << zor::MODE_NAME[m];
            }
            if (product == 0) product = rv.wetCal * std::pow(rt60, 0.25);
            EXPECT_NEAR(rv.wetCal * std::pow(rt60, 0.25), product, 1e-12 * product) << zor::MODE_NAME[m] << decay;
        }
    }
}

TEST(ReverbCoef, LevelsAtTheMiddleSetting) {
    auto r = engine(48000);
    const zor::ReverbView rv(*r);
    r->coef(Setting{}, true);
    EXPECT_EQ(rv.erLevel, 1);
    EXPECT_EQ(rv.shimmerGain, 0);
    EXPECT_EQ(rv.dry, 1);
    EXPECT_DOUBLE_EQ(rv.wet, 0.5102040816326531);
    EXPECT_EQ(rv.outGain, 1);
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

// Each spring's loop (its delay and the cascade's delay at low frequencies) loses per
// pass what the Decay law's time asks; the normaliser brings the three loops' summed
// steady-state power gain to one; the damping opens as Hi rises and the rattle's
// level rises with its control.
TEST(ReverbCoef, SpringLoopsAndNormaliser) {
    for (double fs : RATES) {
        auto r = engine(fs);
        const zor::ReverbView rv(*r);
        double lastCorner = 0, lastRattle = -1;
        for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            SCOPED_TRACE(testing::Message() << fs << " setting " << v);
            Setting s = modeSetting(2);
            s.decay = v;
            s.hi = v;
            s.thing2 = v;
            r->designMode(2, s);
            const double rt60 = zor::designRt60(zor::Mode::Spring, s);
            double w = 0;
            for (const auto& sp : rv.springs) {
                const auto& c = sp.lowRun;
                const double pass = sp.down * (sp.lowLen + c.stages * (1 - c.a) / (1 + c.a));
                // The loop high-pass's pass-band loss is made up in the feedback.
                const double gain = sp.lowFb * springrev::passGain(sp.loopHp.pole);
                EXPECT_NEAR(loopRt60(gain, pass, fs), rt60, 2e-3 * rt60);
                EXPECT_LT(gain, 1);
                EXPECT_NEAR(sp.lowLp.gain + sp.lowLp.pole, 1, 1e-15);  // unit gain at DC
                EXPECT_EQ(sp.lowLp.pole, rv.springs[0].lowLp.pole);
                EXPECT_EQ(sp.highGain, rv.springs[0].highGain);
                w += 1 / std::sqrt(1 - gain * gain);
            }
            EXPECT_NEAR(rv.springGain * w, 1, 1e-4);
            // (The loop's filters run at its own rate.)
            const double corner = -std::log(rv.springs[0].lowLp.pole) * fs / rv.springs[0].down / (2 * M_PI);
            EXPECT_GE(corner, lastCorner);
            EXPECT_LE(corner, 0.45 * fs + 1e-6);
            lastCorner = corner;
            EXPECT_GT(rv.springs[0].highGain, lastRattle);
            lastRattle = rv.springs[0].highGain;
            if (v == 0) {
                EXPECT_EQ(lastRattle, 0);
            }
        }

        const double springGain = rv.springGain;
        Setting h = modeSetting(2);
        h.decay = 1;
        h.hold = true;
        r->coef(h, false);
        // Held: lossless loops with the damping open and the loop high-pass far lower (its
        // pass-band loss on every pass would sink a tail held for minutes); the output
        // normaliser stays where it was, so engaging hold is no level step.
        double heldPole = 0;
        for (const auto& sp : rv.springs) {
            EXPECT_NEAR(sp.lowFb * springrev::passGain(sp.loopHp.pole), 1.0, 1e-15);
            EXPECT_EQ(sp.highFb, 1.0);
            EXPECT_EQ(sp.lowLp.pole, 0.0);
            EXPECT_EQ(sp.lowLp.gain, 1.0);
            heldPole = sp.loopHp.pole;
        }
        EXPECT_EQ(rv.springGain, springGain);
        h.hold = false;
        r->coef(h, false);
        for (const auto& sp : rv.springs) {
            const double low = fs / sp.down;
            const double heldHz = -std::log(heldPole) * low / (2 * M_PI), hz = -std::log(sp.loopHp.pole) * low / (2 * M_PI);
            EXPECT_LT(heldHz, 0.1 * hz) << fs;
            EXPECT_LT(heldHz, 0.1) << fs;
            EXPECT_GT(hz, 10) << fs;  // a constant offset cannot circulate
        }
    }
}

// Every network's lines sway at distinct rates spread around its mode's modulation
// rate, and its depth is the same time at every rate; the depth rises with the
// control that sets it (Hall's Modulation, Modulated's Mod depth).
TEST(ReverbCoef, NetworkModulationRatesAndDepth) {
    auto ref = engine(48000);
    for (double fs : RATES) {
        auto r = engine(fs);
        const zor::ReverbView rv(*r);
        for (int m : NETWORK_MODES) {
            double lastDepth = -1;
            for (double v : {0.0, 0.5, 1.0}) {
                SCOPED_TRACE(testing::Message() << zor::MODE_NAME[m] << " at " << fs << " controls at " << v);
                Setting s = modeSetting(m);
                s.thing1 = s.thing2 = v;
                r->designMode(m, s);
                ref->designMode(m, s);
                const zor::Fdn& N = *rv.network(m);
                const double rate = zor::modulation(zor::modeOf(m), s).rate;
                std::vector<double> hz;
                // An oscillator turns once every MOD_STEP samples.
                for (int k = 0; k < 16; ++k) hz.push_back(std::asin(N.lfo(k).sw) * fs / (2 * M_PI * zor::MOD_STEP));
                std::sort(hz.begin(), hz.end());
                for (int k = 0; k < 16; ++k) {
                    EXPECT_GE(hz[k], 0.7 * rate);
                    EXPECT_LE(hz[k], 1.3 * rate);
                    if (k) {
                        EXPECT_GT(hz[k] - hz[k - 1], 1e-3 * rate);
                    }
                }
                EXPECT_GT(hz[15] / hz[0], 1.5);
                EXPECT_NEAR(N.depthTarget / fs, view(*ref).network(m)->depthTarget / 48000, 1e-12);
                if (m == 0 || m == 4) {
                    EXPECT_GT(N.depthTarget, lastDepth);
                }
                lastDepth = N.depthTarget;
            }
        }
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
    EXPECT_GT(rv.hall.depthTarget, 0);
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
    EXPECT_NEAR(rv.predelaySamples, zor::predelaySeconds(zor::Mode::Room, s.thing1) * 48000, 1e-9);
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
    const std::vector<float> x = noise(24000, 24);
    // A change runs the new mode in the other engine and then swaps them, so
    // Hall, Plate, Spring leaves this engine with Hall's memories and Spring's.
    run(*r, x, modeSetting(0));
    run(*r, x, modeSetting(1));
    run(*r, x, modeSetting(2));
    ASSERT_EQ(rv.mode, 2);
    ASSERT_FALSE(rv.changing);
    ASSERT_FALSE(allZero(rv.hall.line(0)));
    auto springZero = [&] {
        for (const auto& sp : rv.springs)
            for (double v : sp.lowDelay)
                if (v != 0) return false;
        return true;
    };
    ASSERT_FALSE(springZero());
    const std::vector<float> hallLine = rv.hall.line(5);
    const std::vector<float> pre = rv.predelay.buf;
    r->clearMode(2);
    EXPECT_TRUE(springZero());
    EXPECT_TRUE(allZero(rv.diffA[2].line));
    EXPECT_EQ(rv.hall.line(5), hallLine);
    EXPECT_EQ(rv.predelay.buf, pre);
    r->clearMode(0);
    EXPECT_TRUE(allZero(rv.hall.line(5)));
    EXPECT_EQ(rv.predelay.buf, pre);
}

// A reset keeps what the controls set, and starts everything that runs on its
// own (the oscillators, the shifter's random grains) where a new engine starts
// it, so that the output after it is a new engine's.
TEST(ReverbLoop, ResetKeepsControlsAndCoefficientsAndRestartsPhasesAndGenerator) {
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
    auto fresh = engine(48000);
    const zor::ReverbView fv(*fresh);
    const double c = fv.sparkle.lfo(3).c, sn = fv.sparkle.lfo(3).s;
    ASSERT_NE(rv.sparkle.lfo(3).c, c);
    ASSERT_NE(rv.rng, fv.rng);
    r->reset();
    EXPECT_TRUE(sameSetting(rv.current, cur));
    EXPECT_TRUE(sameSetting(rv.target, tgt));
    EXPECT_EQ(rv.mode, 5);
    EXPECT_EQ(coefficients(*r), coefs);
    EXPECT_EQ(rv.sparkle.lfo(3).c, c);
    EXPECT_EQ(rv.sparkle.lfo(3).s, sn);
    EXPECT_EQ(rv.sparkle.lfo(3).count, 0);
    EXPECT_EQ(rv.plate.lfo(1).c, fv.plate.lfo(1).c);
    EXPECT_EQ(rv.plate.lfo(1).s, fv.plate.lfo(1).s);
    EXPECT_EQ(rv.rng, fv.rng);
    EXPECT_FALSE(rv.primed);
    EXPECT_EQ(rv.tick, 0);
    EXPECT_TRUE(rv.dirty);
    EXPECT_FALSE(rv.changing);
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
    // Settled on the longest decay's loop gain.
    EXPECT_NEAR(loopRt60(rv.hall.gain(0), rv.hall.len(0), 48000), zor::designRt60(zor::Mode::Hall, s), 1e-9);

    Setting tiny = s;
    tiny.decay = 1.0 - 5e-5;
    r->process(in.data(), nullptr, l.data(), rr.data(), 16, tiny);
    EXPECT_EQ(rv.current.decay, tiny.decay);
}

// Hall to Plate with noise at mix 0.5, against a twin at mix 1 that shows the
// wet path alone and one that stays in Hall.
TEST(ReverbLoop, ModeChangePrimesThenCrossFadesOnlyTheWetSignal) {
    std::printf("noise seed 26\n");
    const std::vector<float> x = noise(30000, 26);
    auto a = engine(48000), b = engine(48000), c = engine(48000);
    Setting sa, sb, sc;
    sb.mix = 1;
    std::vector<int32_t> modes;
    std::vector<bool> changing;
    std::vector<float> la(x.size()), ra(x.size()), lb(x.size()), rb(x.size()), lc(x.size()), rc(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        if (i == 2000) sa.mode = sb.mode = 1;
        a->process(&x[i], nullptr, &la[i], &ra[i], 1, sa);
        b->process(&x[i], nullptr, &lb[i], &rb[i], 1, sb);
        c->process(&x[i], nullptr, &lc[i], &rc[i], 1, sc);
        modes.push_back(view(*a).mode);
        changing.push_back(view(*a).changing);
    }
    const size_t start = size_t(std::find(changing.begin(), changing.end(), true) - changing.begin());
    const size_t sw = size_t(std::find(modes.begin(), modes.end(), 1) - modes.begin());
    EXPECT_EQ(start, 2000u);
    // Primed for the plate's pre-delay and a twentieth of its decay time, then 40 ms of cross-fade.
    const double prime = std::clamp(zor::predelaySeconds(zor::Mode::Plate, 0.5) +
                                        zor::PRIME_SHARE * zor::decayDesign(zor::Mode::Plate, sa).rt60,
                                    zor::PRIME_MIN_SECONDS, zor::PRIME_MAX_SECONDS);
    EXPECT_NEAR(double(sw - start), std::lround(prime * 48000) + 1920, 1);
    EXPECT_FALSE(changing[sw]);
    EXPECT_TRUE(changing[sw - 1]);
    // While the plate primes, Hall goes on exactly as if nothing had been asked.
    const size_t fade = sw - 1920;
    for (size_t i = 0; i < fade; ++i) {
        ASSERT_EQ(la[i], lc[i]) << i;
        ASSERT_EQ(ra[i], rc[i]) << i;
    }
    // Then Hall leaves: by the end of the fade the output differs from Hall's.
    double differs = 0;
    for (size_t i = sw; i < sw + 480; ++i) differs += std::fabs(la[i] - lc[i]);
    EXPECT_GT(differs, 0.01);
    // Dry path untouched: A minus its dry input is A's wet gain times B's output.
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR((la[i] - x[i]) / 0.5102040816326531, lb[i], 2e-6) << i;
        ASSERT_NEAR((ra[i] - x[i]) / 0.5102040816326531, rb[i], 2e-6) << i;
    }
}

TEST(ReverbLoop, RequestsDuringAChangeRedirectOrWait) {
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
    ASSERT_TRUE(rv.changing);
    ASSERT_GT(rv.primeLeft, 0);
    EXPECT_EQ(view(rv.spare()).mode, 1);
    s.mode = 3;  // a new destination while the new voice primes
    step(1);
    EXPECT_EQ(view(rv.spare()).mode, 3);
    EXPECT_EQ(rv.mode, 0);
    s.mode = 0;  // back to the running mode before the fade: called off
    step(1);
    EXPECT_FALSE(rv.changing);
    EXPECT_EQ(rv.mode, 0);
    s.mode = 3;
    while (rv.primeLeft > 0) step(1);
    step(100);
    s.mode = 2;  // during the cross-fade: waits for it to finish
    step(1);
    EXPECT_EQ(view(rv.spare()).mode, 3);
    while (rv.mode == 0) step(1);
    EXPECT_EQ(rv.mode, 3);
    step(1);
    EXPECT_TRUE(rv.changing);
    EXPECT_EQ(view(rv.spare()).mode, 2);
    while (rv.changing) step(1);
    EXPECT_EQ(rv.mode, 2);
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
