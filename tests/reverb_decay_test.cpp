// The decay the plug-in shows is the decay it makes: the figures of the Decay
// text and the status band against octave-band T30 of the engine's own wet
// impulse responses (both outputs' band energies, Schroeder integration, -5 to
// -35 dB), over a table of settings per mode and a seeded random set, at 44.1,
// 48 and 96 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/banddecay.h"
#include "engine/reverb.h"
#include "analysis/analysis.h"

namespace {

using zor::Setting;

constexpr double BANDS[6] = {125, 250, 500, 1000, 4000, 8000};

// The wet impulse response (both outputs), long enough for the slowest band to
// fall well past -35 dB. The impulse comes after `lead` seconds of silence and
// runs in blocks of `block` frames, a time and a block size other than the
// figures' own renders use, so that a figure read from the engine's response
// has to hold for the reverb as it runs, not for one render of it.
struct Take {
    double lead = 0.37;
    size_t block = 100;
};
struct Stereo {
    std::vector<double> l, r;
};
Stereo wetImpulse(const Setting& s, double fs, double longest, Take take) {
    zor::Reverb r;
    r.setup(fs);
    const size_t lead = static_cast<size_t>(take.lead * fs);
    const size_t n = lead + static_cast<size_t>((1.2 * longest + 0.6) * fs);
    std::vector<float> x(n, 0.0f), l(n), rr(n);
    x[lead] = 1;
    for (size_t i = 0; i < n; i += take.block) {
        const int32_t m = static_cast<int32_t>(std::min(take.block, n - i));
        r.process(x.data() + i, nullptr, l.data() + i, rr.data() + i, m, s);
    }
    return {{l.begin() + lead, l.end()}, {rr.begin() + lead, rr.end()}};
}

struct Tolerance {
    double mid, midBand, low, high;  // relative
};

// Mid (mean of 500 Hz and 1 kHz) 5 %, each of those bands 8 %, low 8 %, high 10 %;
// figures whose text says "approx." (the spring's), 15 % throughout.
Tolerance toleranceFor(const Setting& s) {
    if (zor::approximate(s)) return {0.15, 0.15, 0.15, 0.15};
    return {0.05, 0.08, 0.08, 0.10};
}

struct Result {
    double shown[6], measured[6];
    bool pass;
};

Result measure(const Setting& s, double fs, Take take) {
    Result r{};
    double longest = 0;
    for (int b = 0; b < 6; ++b) {
        r.shown[b] = zor::bandDecay(s, fs, BANDS[b]);
        longest = std::max(longest, r.shown[b]);
    }
    const Stereo ir = wetImpulse(s, fs, longest, take);
    for (int b = 0; b < 6; ++b) r.measured[b] = zortest::bandT30(ir.l, ir.r, fs, BANDS[b]);
    return r;
}

double err(double got, double want) { return got / want - 1; }

// Checks one setting against the tolerances and prints its rows; false on a
// miss. `highError`, if given, receives the high figure's relative error.
bool check(const Setting& s, double fs, const char* label, Take take = {}, double* highError = nullptr) {
    const Result r = measure(s, fs, take);
    const Tolerance t = toleranceFor(s);
    const zor::ShownDecay shown = zor::shownDecay(s, fs);
    const double low = 0.5 * (r.measured[0] + r.measured[1]);
    const double mid = 0.5 * (r.measured[2] + r.measured[3]);
    const double high = 0.5 * (r.measured[4] + r.measured[5]);
    bool pass = true;
    // '!' a miss.
    auto mark = [&](double got, double want, double tol) -> const char* {
        if (std::fabs(err(got, want)) <= tol) return "";
        pass = false;
        return " !";
    };
    // Each mid octave against its own figure: at the Low and Hi extremes the
    // decay shelves bend the 500 Hz and 1 kHz octaves apart, and the figure of
    // each is what the renderer prints.
    const char* mLow = mark(low, shown.low, t.low);
    const char* mMid = mark(mid, shown.mid, t.mid);
    const char* m500 = mark(r.measured[2], r.shown[2], t.midBand);
    const char* m1k = mark(r.measured[3], r.shown[3], t.midBand);
    const char* mHigh = mark(high, shown.high, t.high);
    if (highError) *highError = err(high, shown.high);
    std::printf("%-9s %5.0f %-5s d%.2f l%.2f h%.2f t%.2f/%.2f | low %6.3f %6.3f %+6.1f%%%s | mid %6.3f %6.3f %+6.1f%%%s "
                "(500 %+6.1f%%%s, 1k %+6.1f%%%s) | high %6.3f %6.3f %+6.1f%%%s\n",
                zor::MODE_NAME[zor::clampMode(s.mode)], fs, label, s.decay, s.low, s.hi, s.thing1, s.thing2, shown.low,
                low, 100 * err(low, shown.low), mLow, shown.mid, mid, 100 * err(mid, shown.mid), mMid,
                100 * err(r.measured[2], r.shown[2]), m500, 100 * err(r.measured[3], r.shown[3]), m1k, shown.high, high,
                100 * err(high, shown.high), mHigh);
    return pass;
}

Setting knobs(int32_t mode, double decay, double low, double hi, double t1 = 0.5, double t2 = 0.5) {
    Setting s;
    s.mode = mode;
    s.mix = 1;
    s.decay = decay;
    s.low = low;
    s.hi = hi;
    s.thing1 = t1;
    s.thing2 = t2;
    return s;
}

void header() {
    std::printf("\nshown vs measured T30 (s), per band pair; '!' outside its tolerance (15 %% where the text says approx.)\n");
}

class ShownDecay : public testing::TestWithParam<int32_t> {};

// Decay 1, 5 and 9 with Low and Hi at the middle, the Low and Hi extremes at
// Decay 3 and 7, and the Thing controls at both ends.
TEST_P(ShownDecay, MatchesTheMeasuredBandsOverTheKnobs) {
    const int32_t m = GetParam();
    header();
    const Setting table[] = {
        knobs(m, 0.1, 0.5, 0.5), knobs(m, 0.5, 0.5, 0.5), knobs(m, 0.9, 0.5, 0.5),
        knobs(m, 0.3, 0, 1),     knobs(m, 0.3, 1, 0),     knobs(m, 0.7, 1, 1),
        knobs(m, 0.7, 0, 0),     knobs(m, 0.5, 0.5, 0.5, 0, 0), knobs(m, 0.5, 0.5, 0.5, 1, 1),
    };
    int misses = 0;
    for (const Setting& s : table) misses += !check(s, 48000, "table");
    EXPECT_EQ(misses, 0) << zor::MODE_NAME[m];
}

INSTANTIATE_TEST_SUITE_P(Modes, ShownDecay, testing::Range(0, 6),
                         [](const testing::TestParamInfo<int32_t>& i) { return std::string(zor::MODE_NAME[i.param]); });

// Random settings over Decay 1 to 9, Low and Hi 0 to 10 and the Thing controls,
// at the three rates.
TEST(ShownDecayRandom, MatchesTheMeasuredBands) {
    const uint32_t seed = 1807;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0, 1), dec(0.1, 0.9);
    header();
    int misses = 0;
    const double rates[3] = {44100, 48000, 96000};
    for (int k = 0; k < 12; ++k) {
        const int32_t m = static_cast<int32_t>(rng() % zor::NMODES);
        const double d = dec(rng), lo = pos(rng), hi = pos(rng), t1 = pos(rng), t2 = pos(rng);
        misses += !check(knobs(m, d, lo, hi, t1, t2), rates[k % 3], "rand");
    }
    EXPECT_EQ(misses, 0);
}

// Tails a pass or two long: a Room below half a second (a few passes through
// its lines) and a Plate below about 1.2 s (a pass or two through its tank),
// whose octaves' decay moves with the phase of the modulation that an impulse
// meets. Random settings over Decay 1 to 5 (Room) and 1 to 3.5 (Plate), each
// impulse at a random time and in blocks of a random size, at the three rates,
// to the full tolerances.
TEST(ShownDecayRandom, ShortTailsHoldWhereverTheImpulseLands) {
    const uint32_t seed = 2417;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0, 1), lead(0, 2);
    const size_t blocks[] = {32, 64, 100, 256, 480, 512};
    header();
    int misses = 0;
    const double rates[3] = {44100, 48000, 96000};
    for (int k = 0; k < 24; ++k) {
        const bool room = k % 2 == 0;
        const double d = room ? 0.1 + 0.4 * pos(rng) : 0.1 + 0.25 * pos(rng);
        const double lo = pos(rng), hi = pos(rng), t1 = pos(rng), t2 = pos(rng);
        const Take take{lead(rng), blocks[rng() % 6]};
        const Setting s = knobs(room ? 3 : 1, d, lo, hi, t1, t2);
        ASSERT_FALSE(zor::approximate(s));
        misses += !check(s, rates[k % 3], "short", take);
    }
    EXPECT_EQ(misses, 0);
}

// Where the treble is damped hardest, the decay times of a tail's parts
// spread most at 4 and 8 kHz, and a figure that treats them wrongly leans to
// one side. Besides each setting's tolerance, the high figure's mean error
// over such a set must stay within 5 %.
struct Knobs {
    double d, lo, hi, t1, t2, fs;
};
void checkDamped(int32_t mode, const std::vector<Knobs>& cases) {
    header();
    int misses = 0;
    double sum = 0;
    for (const Knobs& c : cases) {
        double high = 0;
        misses += !check(knobs(mode, c.d, c.lo, c.hi, c.t1, c.t2), c.fs, "damp", {}, &high);
        sum += high;
    }
    const double mean = sum / static_cast<double>(cases.size());
    std::printf("mean error of the high figure: %+.1f %%\n", 100 * mean);
    EXPECT_EQ(misses, 0);
    EXPECT_LT(std::fabs(mean), 0.05);
}

// Sparkle with Hi low and Thing 2 low (which cuts its high ratio down to a
// fifth): its sixteen lines' own decay times part most. Taken as separate
// decays they held the figure 6 to 9 % long (mean -7.2 % here), settings that
// missed the 10 % tolerance when the impulse landed elsewhere.
TEST(ShownDecayDamped, SparkleWithTheTrebleCutHardest) {
    checkDamped(5, {{0.51, 0.59, 0.05, 0.14, 0.06, 44100},
                    {0.53, 0.11, 0.12, 0.22, 0.13, 48000},
                    {0.31, 0.87, 0.06, 0.16, 0.01, 48000},
                    {0.46, 0.18, 0.01, 0.29, 0.02, 44100},
                    {0.15, 0.83, 0.06, 0.05, 0.06, 48000},
                    {0.53, 0.24, 0.08, 0.40, 0.18, 48000}});
}

// A long Plate with Hi low: its all-passes stretch some modes' rounds to
// 1.4 times the mean, and those outlast the rest once the damping takes a
// round's share. As one round of the mean time the figure ran short: Decay 9,
// Low 10, Hi 0, Thing 2 0 at 44.1 kHz measured 10.9 % longer (mean +8.1 %).
TEST(ShownDecayDamped, LongPlateWithTheTrebleCut) {
    checkDamped(1, {{0.90, 1.00, 0.00, 0.50, 0.00, 44100},
                    {0.90, 0.00, 0.00, 0.50, 0.00, 96000},
                    {0.85, 0.70, 0.05, 0.20, 0.30, 48000},
                    {0.75, 0.30, 0.10, 0.80, 1.00, 48000},
                    {0.65, 0.90, 0.00, 0.00, 0.10, 44100},
                    {0.55, 0.50, 0.15, 0.60, 0.60, 96000}});
}

// Modulated with its reads swinging fast and deep (Thing 1 and 2 near 10):
// each pass through a line moves the tail's energy by up to 19 % in
// frequency, so the slow octaves feed the quick ones, most of all with Low
// or Hi at an end. Figures that left that out missed here by up to 54 % (low,
// Decay 9, Low 0, Hi 10), 13 % (mid) and 19 % (high, Low 10, Hi 0).
TEST(ShownDecayDrift, ModulatedWithTheReadsSwingingFastAndDeep) {
    header();
    const Knobs cases[] = {
        {0.9, 0, 1, 1, 1, 44100},   {0.9, 1, 0, 1, 1, 44100},     {0.7, 0, 0, 1, 1, 48000},
        {0.5, 0, 1, 1, 0.7, 96000}, {0.2, 0, 0, 1, 1, 44100},     {0.9, 0, 1, 0.8, 0.8, 48000},
    };
    int misses = 0;
    for (const Knobs& c : cases) misses += !check(knobs(4, c.d, c.lo, c.hi, c.t1, c.t2), c.fs, "swing");
    EXPECT_EQ(misses, 0);
}

// ---------------------------------------------------------------- hold

// Levels (dB) around engaging hold, each a 50 ms window's mean power: just
// before it, just after the hold ramp (20 ms), settled (200 to 250 ms after),
// and just after the ramp in the same run with the input stopped but no hold.
struct HoldLevels {
    double before, afterRamp, settled, unheld;
};

// Seeded noise (the seed printed by the caller) through a fresh engine at fs,
// n samples rounded up to whole blocks of 480: before each block, `script(i, s)`
// sets the controls for the block starting at sample i and says whether the
// noise comes in. Returns the left output.
template <class Script>
std::vector<double> scripted(Setting s, double fs, size_t n, uint32_t seed, Script script) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    zor::Reverb r;
    r.setup(fs);
    const size_t block = 480;
    std::vector<float> x(block), l(block), rr(block);
    std::vector<double> out((n + block - 1) / block * block);
    for (size_t i = 0; i < out.size(); i += block) {
        const bool noise = script(i, s);
        for (float& v : x) v = noise ? d(gen) : 0.0f;
        r.process(x.data(), nullptr, l.data(), rr.data(), static_cast<int32_t>(block), s);
        for (size_t j = 0; j < block; ++j) out[i + j] = l[j];
    }
    return out;
}

// Where the hold tests engage hold: 1.5 s in, at a block's start.
size_t holdStart(double fs) { return static_cast<size_t>(1.5 * fs) / 480 * 480; }

// Mean power in dB of v over [from, from + len).
double levelDb(const std::vector<double>& v, size_t from, size_t len) {
    return 10 * std::log10(zortest::energy(v, from, from + len) / static_cast<double>(len) + 1e-30);
}

// Noise for 1.5 s, then hold for `seconds` (with `hold` false: the input
// stops without hold). Returns the left output.
std::vector<double> heldTail(int32_t mode, double fs, double seconds, bool hold = true) {
    Setting s;
    s.mode = mode;
    s.mix = 1;
    const size_t holdAt = holdStart(fs);
    return scripted(s, fs, holdAt + static_cast<size_t>(seconds * fs) / 480 * 480, 77, [&](size_t i, Setting& c) {
        c.hold = hold && i >= holdAt;
        return i < holdAt;
    });
}

HoldLevels holdLevels(int32_t mode, double fs, const std::vector<double>& held) {
    const size_t holdAt = holdStart(fs);
    const std::vector<double> unheld = heldTail(mode, fs, 0.3, false);
    const size_t w = static_cast<size_t>(0.05 * fs), ramp = static_cast<size_t>(zor::HOLD_RAMP_SECONDS * fs);
    return {levelDb(held, holdAt - w, w), levelDb(held, holdAt + ramp, w),
            levelDb(held, holdAt + static_cast<size_t>(0.2 * fs), w), levelDb(unheld, holdAt + ramp, w)};
}

// Every octave band from 125 Hz to 8 kHz keeps its level for a minute, within
// 1 dB in every mode. Engaging hold is no level step: just after the ramp the
// held tail is no quieter than the same tail with the input stopped and no
// hold, or than the level before hold less the tail's own decay over the ramp
// (less 0.5 dB), and neither then nor settled louder than before hold by more
// than 1 dB (a noise-fed tail's 50 ms levels scatter by a few tenths of a dB).
TEST(Hold, EveryBandHoldsForAMinute) {
    const double fs = 48000, seconds = 60;
    const double centres[7] = {125, 250, 500, 1000, 2000, 4000, 8000};
    std::printf("\nhold: largest band level change over 2 s windows, 1 s to 60 s after engaging hold (dB)\n");
    std::printf("%-10s %7s %7s %7s %7s %7s %7s %7s | against before hold (dB): after ramp, settled, no hold\n",
                "mode", "125", "250", "500", "1k", "2k", "4k", "8k");
    for (int32_t m = 0; m < zor::NMODES; ++m) {
        const std::vector<double> out = heldTail(m, fs, seconds);
        const HoldLevels lv = holdLevels(m, fs, out);
        const size_t holdAt = holdStart(fs);
        std::printf("%-10s", zor::MODE_NAME[m]);
        bool finite = true;
        for (double v : out) finite = finite && std::isfinite(v);
        EXPECT_TRUE(finite) << zor::MODE_NAME[m];
        for (double c : centres) {
            const std::vector<double> band = zortest::octaveBandSteep(out, fs, c);
            // Levels against the first second's: a held tail is a fixed set of
            // modes, whose beating moves a band's level a little from window to window.
            double first = 0, worst = 0, lo = 1e9;
            const size_t sec = static_cast<size_t>(2 * fs);
            for (size_t a = holdAt + sec / 2; a + sec <= out.size(); a += sec) {
                const double db = levelDb(band, a, sec);
                if (a == holdAt + sec / 2) first = db;
                worst = std::fabs(db - first) > std::fabs(worst) ? db - first : worst;
                lo = std::min(lo, db);
            }
            std::printf(" %+7.2f", worst);
            EXPECT_LE(std::fabs(worst), 1.0) << zor::MODE_NAME[m] << " band " << c;
            EXPECT_GT(lo, -80) << zor::MODE_NAME[m] << " band " << c;
        }
        std::printf(" | %+6.2f %+6.2f %+6.2f\n", lv.afterRamp - lv.before, lv.settled - lv.before,
                    lv.unheld - lv.before);
        // The tail's own decay over the ramp and the 50 ms window: 60 dB x 0.07 s / T60.
        const double ownDecay = 60 * 0.07 / zor::shownDecay(Setting{m}, fs).mid;
        EXPECT_GT(lv.afterRamp, std::min(lv.unheld, lv.before - ownDecay) - 0.5) << zor::MODE_NAME[m];
        EXPECT_LT(lv.afterRamp, lv.before + 1.0) << zor::MODE_NAME[m];
        EXPECT_LT(lv.settled, lv.before + 1.0) << zor::MODE_NAME[m];
    }
}

// The plate at short and long Decay: held, its tank's energy evens out over
// the loop, louder at the taps by up to 1.5 dB unless they are made up for it
// (measured 0 to 200 ms, 200 to 400 ms and 1 to 3 s after engaging hold,
// against the 200 ms before; 200 ms windows of the noise-fed tail scatter by
// about 0.5 dB). Released with the same noise coming in again, the plate is
// back at its level before hold within 3 s (2 s windows against the second before hold).
TEST(Hold, PlateKeepsItsLevelAtEveryDecay) {
    const struct {
        double fs, decay;
    } cases[] = {{48000, 0.1}, {48000, 0.5}, {48000, 0.9}, {96000, 0.3}, {44100, 0.7}};
    std::printf("plate held against before hold (dB): 0-0.2 s, 0.2-0.4 s, 1-3 s held; 3-5 s after release\n");
    const uint32_t seed = 78;
    std::printf("seed %u\n", seed);
    for (const auto& c : cases) {
        Setting s;
        s.mode = 1;
        s.mix = 1;
        s.decay = c.decay;
        const size_t holdAt = holdStart(c.fs), releaseAt = holdAt + static_cast<size_t>(3 * c.fs) / 480 * 480;
        const std::vector<double> out =
            scripted(s, c.fs, releaseAt + static_cast<size_t>(5 * c.fs), seed, [&](size_t i, Setting& k) {
                k.hold = i >= holdAt && i < releaseAt;
                return !k.hold;
            });
        const size_t w = static_cast<size_t>(0.2 * c.fs);
        const double before = levelDb(out, holdAt - w, w);
        const double held[3] = {levelDb(out, holdAt, w) - before, levelDb(out, holdAt + w, w) - before,
                                levelDb(out, holdAt + 5 * w, 10 * w) - before};
        const double released = levelDb(out, releaseAt + 15 * w, 10 * w) - levelDb(out, holdAt - 5 * w, 5 * w);
        std::printf("fs %6.0f decay %.1f: %+6.2f %+6.2f %+6.2f | %+6.2f\n", c.fs, c.decay, held[0], held[1], held[2],
                    released);
        for (double v : held) EXPECT_LT(std::fabs(v), 0.75) << c.fs << " decay " << c.decay;
        EXPECT_LT(std::fabs(released), 0.5) << c.fs << " decay " << c.decay;
    }
}

// A Decay moved while held leaves the held tail's level alone in every mode
// (the tail's calibration and the plate's taps follow Decay): the second after
// the move against the 200 ms before it, within 0.5 dB.
TEST(Hold, DecayMovedWhileHeldLeavesTheTail) {
    const double fs = 48000;
    const size_t holdAt = holdStart(fs), moveAt = holdAt + 24000, n = moveAt + 72000;
    const uint32_t seed = 79;
    std::printf("seed %u\n", seed);
    for (double moved : {0.1, 0.9})
        for (int32_t m = 0; m < zor::NMODES; ++m) {
            Setting s;
            s.mode = m;
            s.mix = 1;
            const std::vector<double> out = scripted(s, fs, n, seed, [&](size_t i, Setting& k) {
                k.hold = i >= holdAt;
                if (i == moveAt) k.decay = moved;
                return !k.hold;
            });
            const double change = levelDb(out, moveAt + 24000, 48000) - levelDb(out, moveAt - 9600, 9600);
            std::printf("Decay to %.1f while held, %-10s %+6.2f dB\n", moved, zor::MODE_NAME[m], change);
            EXPECT_LT(std::fabs(change), 0.5) << zor::MODE_NAME[m] << " Decay " << moved;
        }
}

// Held tails stay bounded and finite at every rate; ZOR_TEST_LONG=1 holds for
// ten minutes instead of twenty seconds.
TEST(Hold, BoundedAndFiniteAtEveryRate) {
    const bool longRun = std::getenv("ZOR_TEST_LONG") != nullptr;
    const double seconds = longRun ? 600 : 20;
    std::printf("held for %.0f s\n", seconds);
    for (double fs : {44100.0, 96000.0, 48000.0}) {
        if (!longRun && fs == 48000) continue;  // the minute above covers 48 kHz
        for (int32_t m = 0; m < zor::NMODES; ++m) {
            const std::vector<double> out = heldTail(m, fs, seconds);
            double peak = 0, lastPeak = 0;
            bool finite = true;
            const size_t tail = out.size() - static_cast<size_t>(fs);
            for (size_t i = 0; i < out.size(); ++i) {
                finite = finite && std::isfinite(out[i]);
                peak = std::max(peak, std::fabs(out[i]));
                if (i >= tail) lastPeak = std::max(lastPeak, std::fabs(out[i]));
            }
            std::printf("fs %6.0f %-10s peak %.3f, last second's peak %.3f\n", fs, zor::MODE_NAME[m], peak, lastPeak);
            EXPECT_TRUE(finite);
            EXPECT_LT(peak, 4.0);
            EXPECT_GT(lastPeak, 0.01) << "a held tail should still sound";
        }
    }
}

// ---------------------------------------------------------------- shimmer

// Sparkle's wet output for the input x (after a second of settling, one second is returned).
std::vector<double> sparkleOut(const std::vector<float>& x, double fs, double level) {
    zor::Reverb r;
    r.setup(fs);
    Setting s;
    s.mode = 5;
    s.mix = 1;
    s.thing1 = level;
    std::vector<double> out(x.size());
    std::vector<float> l(512), rr(512);
    for (size_t i = 0; i < x.size(); i += 512) {
        const int32_t m = static_cast<int32_t>(std::min<size_t>(512, x.size() - i));
        r.process(x.data() + i, nullptr, l.data(), rr.data(), m, s);
        for (int32_t j = 0; j < m; ++j) out[i + j] = l[j];
    }
    return out;
}

// The shifter's input filter: flat within 1 dB up to an eighth of the rate (so
// an octave up to a quarter keeps its level), 60 dB down and more from a quarter up.
TEST(Sparkle, GuardPassesTheOctaveAndStopsTheFold) {
    zor::Biquad q[zor::GUARD_SECTIONS];
    zor::octaveGuard(q);
    double passWorst = 0, stopWorst = -400;
    for (double f = 0; f <= 0.5; f += 0.0005) {
        std::complex<double> h = 1;
        for (const zor::Biquad& b : q) h *= b.response(2 * M_PI * f);
        const double db = 20 * std::log10(std::abs(h) + 1e-30);
        if (f <= 0.125) passWorst = std::max(passWorst, std::fabs(db));
        if (f >= 0.25) stopWorst = std::max(stopWorst, db);
    }
    std::printf("guard: passband within %.2f dB up to fs/8, stopband at most %.1f dB from fs/4\n", passWorst, stopWorst);
    EXPECT_LT(passWorst, 1.0);
    EXPECT_LT(stopWorst, -60);
}

// Power within +-width Hz of f, over the last 2^16 samples.
double linePower(const std::vector<double>& y, double fs, double f, double width) {
    const int bits = 16;
    const size_t n = size_t(1) << bits;
    const std::vector<double> tail(y.end() - static_cast<std::ptrdiff_t>(n), y.end());
    const std::vector<double> p = zortest::powerSpectrum(tail, bits);
    double sum = 0;
    const double bin = fs / static_cast<double>(n);
    for (size_t i = static_cast<size_t>(std::max(1.0, (f - width) / bin)); i <= static_cast<size_t>((f + width) / bin) && i < p.size(); ++i)
        sum += p[i];
    return sum;
}

// The octave-up path shifts only what lies below a quarter of the rate: for
// sines up to 20 kHz (40 kHz at 96 kHz), every component the loop's octaves
// would fold back stays 60 dB under the input's line, while the octave of a
// sine below an eighth of the rate keeps its level.
TEST(Sparkle, OctavesDoNotFoldBack) {
    struct Case {
        double fs, f;
    };
    const Case cases[] = {{44100, 7000}, {44100, 12000}, {44100, 15000}, {44100, 20000}, {48000, 9000},
                          {48000, 13000}, {48000, 15000}, {48000, 20000}, {96000, 30000}, {96000, 40000}};
    std::printf("\nSparkle: strongest folded octave against the input line (dB)\n");
    for (const Case& c : cases) {
        const size_t n = static_cast<size_t>(2 * c.fs);
        std::vector<float> x(n);
        for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * c.f * static_cast<double>(i) / c.fs));
        for (double level : {0.5, 1.0}) {
            const std::vector<double> y = sparkleOut(x, c.fs, level);
            const double line = linePower(y, c.fs, c.f, 30);
            double worst = -400, worstAt = 0;
            // Octaves 2f, 4f, 8f ... that lie above Nyquist land at their folded frequency.
            for (double k = 2; k <= 64; k *= 2) {
                if (k * c.f <= 0.5 * c.fs) continue;
                double g = std::fmod(k * c.f, c.fs);
                if (g > 0.5 * c.fs) g = c.fs - g;
                if (std::fabs(g - c.f) < 200) continue;  // lands on the input's own line
                const double db = 10 * std::log10(linePower(y, c.fs, g, 30) / line + 1e-30);
                if (db > worst) worst = db, worstAt = g;
            }
            std::printf("fs %6.0f  sine %6.0f Hz  level %.1f: %7.1f dB at %6.0f Hz\n", c.fs, c.f, level, worst, worstAt);
            EXPECT_LT(worst, -60) << c.fs << " " << c.f << " level " << level;
        }
    }
}

// A sweep over the top of the band, where every octave would fold (13 to 22 kHz
// at 48 kHz, faded in): nothing comes back between 3 and 9 kHz, where only the
// folded octaves of the sweep's top could land, within 60 dB of the sweep's band.
TEST(Sparkle, SweepLeavesNoFoldedCopies) {
    const double fs = 48000;
    const int bits = 17;
    const size_t n = size_t(1) << bits;
    std::vector<float> x(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double f = 13000 * std::pow(22000.0 / 13000, t);
        phase += 2 * M_PI * f / fs;
        const double fade = std::min(1.0, static_cast<double>(i) / (0.02 * fs));
        x[i] = static_cast<float>(0.25 * fade * std::sin(phase));
    }
    const std::vector<double> p = zortest::powerSpectrum(sparkleOut(x, fs, 1.0), bits);
    auto band = [&](double lo, double hi) {
        double e = 0;
        for (size_t i = static_cast<size_t>(lo / fs * n); i < static_cast<size_t>(hi / fs * n); ++i) e += p[i];
        return e;
    };
    const double own = band(13000, 22000), folded = band(3000, 9000);
    const double db = 10 * std::log10(folded / own + 1e-30);
    std::printf("\nSparkle sweep 13-22 kHz at 48 kHz: 3-9 kHz holds %.1f dB of the sweep band's energy\n", db);
    EXPECT_LT(db, -60);
}

}  // namespace
