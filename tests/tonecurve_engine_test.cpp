// The editor's tone curve is a model; this checks it against the engine itself:
// octave-band energy of the rendered impulse response, relative to the 1 kHz
// band, against the curve at the band centres, for the network modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/reverb.h"
#include "engine/tonecurve.h"
#include "analysis/analysis.h"

namespace {

constexpr double FS = 48000;
constexpr double BANDS[] = {63, 125, 250, 500, 1000, 2000, 4000, 8000};
constexpr int NB = sizeof BANDS / sizeof BANDS[0];
constexpr int KHZ = 4;

// Decay position giving a mid-band RT60 of `seconds` in `mode`, so every case
// renders about the same short tail.
double decayFor(int mode, double seconds) {
    return std::log(seconds / zor::T60LO[mode]) / std::log(zor::T60HI[mode] / zor::T60LO[mode]);
}

struct Band {
    double engine[NB];
    double curve[NB];  // at the band centre
    double seen[NB];   // through the same octave filter as the engine
};

// The curve as the octave filter sees it: its power averaged with the filter's
// power response as weight. An octave filter's skirts fall only 12 dB per
// octave, so on a steep curve (Low at 0) the neighbouring octaves leak in and
// a point value would not be comparable.
constexpr int NF = 480;

double gridFreq(int k) { return 10 * std::pow(2350.0, (k + 0.5) / NF); }

// Power response of each octave filter on the grid, times the width each
// log-spaced point stands for (proportional to f). Computed once.
const std::vector<double>& bandWeights() {
    static const std::vector<double> w = [] {
        constexpr int TAPS = 4096;  // the 63 Hz filter has rung down by > 100 dB
        std::vector<double> unit(TAPS, 0.0), out(NB * NF);
        unit[0] = 1;
        for (int i = 0; i < NB; ++i) {
            std::vector<double> h = zortest::octaveBand(unit, FS, BANDS[i]);
            for (int k = 0; k < NF; ++k) {
                double re = 0, im = 0, f = gridFreq(k), step = 2 * M_PI * f / FS;
                for (int t = 0; t < TAPS; ++t) {
                    re += h[t] * std::cos(step * t);
                    im -= h[t] * std::sin(step * t);
                }
                out[i * NF + k] = (re * re + im * im) * f;
            }
        }
        return out;
    }();
    return w;
}

void seenThroughBands(const zor::Setting& s, double* seen) {
    std::vector<double> f(NF), level(NF);
    for (int k = 0; k < NF; ++k) f[k] = gridFreq(k);
    zor::toneCurve(s, FS, f.data(), NF, level.data());
    const std::vector<double>& w = bandWeights();
    for (int i = 0; i < NB; ++i) {
        double num = 0, den = 0;
        for (int k = 0; k < NF; ++k) {
            num += w[i * NF + k] * std::pow(10.0, level[k] / 10);
            den += w[i * NF + k];
        }
        seen[i] = 10 * std::log10(num / den);
    }
    const double ref = seen[KHZ];
    for (int i = 0; i < NB; ++i) seen[i] -= ref;
}

Band measure(const zor::Setting& s) {
    const double mid = zor::expMap(s.decay, zor::T60LO[s.mode], zor::T60HI[s.mode]);
    const double longest = mid * std::max({1.0, zor::lowRatio(s.low), zor::hiRatioMode(s.mode, s)});
    const int n = static_cast<int>(1.5 * longest * FS);

    zor::Reverb rev;
    rev.setup(FS);
    std::vector<float> in(n, 0.0f), outL(n), outR(n);
    in[0] = 1;
    const int block = 256;
    for (int at = 0; at < n; at += block) {
        int len = std::min(block, n - at);
        rev.process(&in[at], &in[at], &outL[at], &outR[at], len, s);
    }
    std::vector<double> l(outL.begin(), outL.end()), r(outR.begin(), outR.end());

    // A band's energy grows with its width (constant Q: wider upwards); divide
    // by the filter's own impulse energy to get energy per unit bandwidth,
    // which is what the curve gives at a point.
    std::vector<double> unit(n, 0.0);
    unit[0] = 1;
    Band b;
    for (int i = 0; i < NB; ++i) {
        double e = zortest::energy(zortest::octaveBand(l, FS, BANDS[i])) +
                   zortest::energy(zortest::octaveBand(r, FS, BANDS[i]));
        b.engine[i] = 10 * std::log10(e / zortest::energy(zortest::octaveBand(unit, FS, BANDS[i])));
    }
    zor::toneCurve(s, FS, BANDS, NB, b.curve);
    seenThroughBands(s, b.seen);
    const double ref = b.engine[KHZ];
    for (double& e : b.engine) e -= ref;
    return b;
}

// Tolerances, from the measured worst cases (printed below): the networks alone
// follow the curve within about 0.8 dB. Hall and Room also add early
// reflections, which the curve leaves out; they put a ripple of up to about
// 2.6 dB into the 63 Hz and the top bands. Room's lines (6 to 35 ms) leave only
// a handful of modes in the 63 Hz octave, whose energy lands about 3 dB above
// the model's average, with or without early reflections.
constexpr double NETWORK_DB = 1.5;
constexpr double WITH_EARLY_DB = 3.5;
constexpr double SPARSE_BASS_DB = 4;

TEST(ToneCurveAgainstEngine, OctaveBandsFollowTheCurve) {
    struct Case {
        const char* name;
        int mode;
        double low, hi, thing2;
        double tolerance;
    };
    const Case cases[] = {
        {"Hall", 0, 0.5, 0.5, 0.5, WITH_EARLY_DB},
        {"Hall low 0 hi 1", 0, 0, 1, 0.5, WITH_EARLY_DB},
        {"Hall low 1 hi 0", 0, 1, 0, 0.5, WITH_EARLY_DB},
        {"Hall no early", 0, 0.5, 0.5, 0, NETWORK_DB},
        {"Hall low 1 hi 0 no early", 0, 1, 0, 0, NETWORK_DB},
        {"Room", 3, 0.5, 0.5, 0.5, WITH_EARLY_DB},
        {"Room low 0 hi 1", 3, 0, 1, 0.5, WITH_EARLY_DB},
        {"Room low 1 hi 0", 3, 1, 0, 0.5, WITH_EARLY_DB},
        {"Room no early", 3, 0.5, 0.5, 0, NETWORK_DB},
        {"Room low 1 hi 0 no early", 3, 1, 0, 0, NETWORK_DB},
        {"Modulated", 4, 0.5, 0.5, 0.5, NETWORK_DB},
        {"Modulated low 0 hi 1", 4, 0, 1, 0.5, NETWORK_DB},
        {"Modulated low 1 hi 0", 4, 1, 0, 0.5, NETWORK_DB},
        {"Sparkle", 5, 0.5, 0.5, 0.5, NETWORK_DB},
        {"Sparkle low 0 hi 1", 5, 0, 1, 0.5, NETWORK_DB},
        {"Sparkle low 1 hi 0", 5, 1, 0, 0.5, NETWORK_DB},
    };
    std::printf("%-26s", "band (Hz)  centre/seen/engine dB");
    for (double f : BANDS) std::printf(" %20.0f", f);
    std::printf("\n");
    double worst = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::Setting s;
        s.mode = c.mode;
        s.decay = decayFor(c.mode, 1.2);
        s.mix = 1;
        s.low = c.low;
        s.hi = c.hi;
        s.thing2 = c.thing2;
        if (c.mode == 5) s.thing1 = 0;  // no shifter: the curve does not model it
        Band b = measure(s);
        std::printf("%-26s", c.name);
        for (int i = 0; i < NB; ++i) std::printf(" %6.1f/%6.1f/%6.1f", b.curve[i], b.seen[i], b.engine[i]);
        std::printf("\n");
        for (int i = 0; i < NB; ++i) {
            double d = std::fabs(b.seen[i] - b.engine[i]);
            worst = std::max(worst, d);
            EXPECT_LE(d, c.mode == 3 && i == 0 ? SPARSE_BASS_DB : c.tolerance) << BANDS[i] << " Hz: curve " << b.seen[i] << " dB, engine " << b.engine[i];
        }
    }
    std::printf("largest difference %.2f dB\n", worst);
}

}  // namespace
