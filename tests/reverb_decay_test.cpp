// The decay the plug-in shows is the decay it makes: the figures of the Decay
// text and the status band against octave-band T30 of the engine's own wet
// impulse responses (Schroeder integration, -5 to -35 dB), over a table of
// settings per mode and a seeded random set, at 44.1, 48 and 96 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/banddecay.h"
#include "engine/reverb.h"
#include "support/analysis.h"

namespace {

using zor::Setting;

constexpr double BANDS[6] = {125, 250, 500, 1000, 4000, 8000};

// The left wet impulse response, long enough for the slowest band to fall well past -35 dB.
std::vector<double> wetImpulse(const Setting& s, double fs, double longest) {
    zor::Reverb r;
    r.setup(fs);
    const size_t n = static_cast<size_t>((0.8 * longest + 0.6) * fs);
    std::vector<float> x(n, 0.0f), l(n), rr(n);
    x[0] = 1;
    for (size_t i = 0; i < n; i += 512) {
        const int32_t m = static_cast<int32_t>(std::min<size_t>(512, n - i));
        r.process(x.data() + i, nullptr, l.data() + i, rr.data() + i, m, s);
    }
    return {l.begin(), l.end()};
}

struct Tolerance {
    double mid, midBand, low, high;  // relative
};

// Mid (mean of 500 Hz and 1 kHz) 5 %, each of those bands 8 %, low 8 %, high 10 %;
// Spring, which says "approx.", 15 % throughout.
Tolerance toleranceFor(int32_t mode) {
    if (mode == 2) return {0.15, 0.15, 0.15, 0.15};
    return {0.05, 0.08, 0.08, 0.10};
}

struct Result {
    double shown[6], measured[6];
    bool pass;
};

Result measure(const Setting& s, double fs) {
    Result r{};
    double longest = 0;
    for (int b = 0; b < 6; ++b) {
        r.shown[b] = zor::bandDecay(s, fs, BANDS[b]);
        longest = std::max(longest, r.shown[b]);
    }
    const std::vector<double> ir = wetImpulse(s, fs, longest);
    for (int b = 0; b < 6; ++b) r.measured[b] = zortest::bandT30(ir, fs, BANDS[b]);
    return r;
}

double err(double got, double want) { return got / want - 1; }

// Checks one setting against the tolerances and prints its rows; false on a miss.
bool check(const Setting& s, double fs, const char* label) {
    const Result r = measure(s, fs);
    const Tolerance t = toleranceFor(zor::clampMode(s.mode));
    const zor::ShownDecay shown = zor::shownDecay(s, fs);
    const double low = 0.5 * (r.measured[0] + r.measured[1]);
    const double mid = 0.5 * (r.measured[2] + r.measured[3]);
    const double high = 0.5 * (r.measured[4] + r.measured[5]);
    const bool okLow = std::fabs(err(low, shown.low)) <= t.low;
    const bool okMid = std::fabs(err(mid, shown.mid)) <= t.mid;
    // Each mid octave against its own figure: at the Low and Hi extremes the
    // decay shelves bend the 500 Hz and 1 kHz octaves apart, and the figure of
    // each is what the renderer prints.
    const bool ok500 = std::fabs(err(r.measured[2], r.shown[2])) <= t.midBand;
    const bool ok1k = std::fabs(err(r.measured[3], r.shown[3])) <= t.midBand;
    const bool okHigh = std::fabs(err(high, shown.high)) <= t.high;
    std::printf("%-9s %5.0f %-5s d%.2f l%.2f h%.2f t%.2f/%.2f | low %6.3f %6.3f %+6.1f%%%s | mid %6.3f %6.3f %+6.1f%%%s "
                "(500 %+6.1f%%%s, 1k %+6.1f%%%s) | high %6.3f %6.3f %+6.1f%%%s\n",
                zor::MODE_NAME[zor::clampMode(s.mode)], fs, label, s.decay, s.low, s.hi, s.thing1, s.thing2, shown.low,
                low, 100 * err(low, shown.low), okLow ? "" : " !", shown.mid, mid, 100 * err(mid, shown.mid),
                okMid ? "" : " !", 100 * err(r.measured[2], r.shown[2]), ok500 ? "" : " !",
                100 * err(r.measured[3], r.shown[3]), ok1k ? "" : " !", shown.high, high, 100 * err(high, shown.high),
                okHigh ? "" : " !");
    return okLow && okMid && ok500 && ok1k && okHigh;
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
    std::printf("\nshown vs measured T30 (s), per band pair; '!' marks a band outside its tolerance\n");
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

}  // namespace
