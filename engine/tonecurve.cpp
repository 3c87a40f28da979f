#include "engine/tonecurve.h"

#include <algorithm>
#include <cmath>

#include "engine/biquad.h"
#include "engine/plate.h"
#include "engine/primes.h"
#include "engine/shelf.h"

namespace zor {

namespace {

constexpr int LINES = 16;
// 1 / (1 - b^2) at b = 0.999999: the energy of a loop that (almost) never decays.
constexpr double MAX_ENERGY = 500000.24998021673;

struct Model {
    double fs;
    int32_t mode;
    Biquad eq[4];
    // Network modes: loop gain and decay shelves of each line.
    double gain[LINES];
    Shelf lowShelf[LINES], highShelf[LINES];
    // Plate: one damping pass, one decay gain and one shelf per half round.
    double damp = 0, decay = 0;
    Shelf plateShelf;
};

// The engine's output equaliser, rebuilt from the raw Low and Hi positions.
void buildEq(Model& md, const Setting& s) {
    const double fs = md.fs, p = 0.45 * fs;
    double hp = s.low < 0.5 ? 20 * std::pow(30.0, 2 * (0.5 - s.low)) : 20;
    double lowDb = s.low > 0.5 ? 12 * (s.low - 0.5) : 0;
    double lp = s.hi < 0.5 ? 20000 * std::pow(0.0625, 2 * (0.5 - s.hi)) : 20000;
    double hiDb = s.hi > 0.5 ? 12 * (s.hi - 0.5) : 0;
    md.eq[0] = highpass(std::min(hp, p), fs);
    md.eq[1] = lowShelf(std::min(200.0, p), lowDb, fs);
    md.eq[2] = lowpass(std::min(lp, p), fs);
    md.eq[3] = highShelf(std::min(4000.0, p), hiDb, fs);
}

void buildNetwork(Model& md, double t60, double lowMult, double hiMult) {
    const double fs = md.fs;
    const double o = std::tan(M_PI * std::min(0.45 * fs, XLOW[md.mode]) / fs);
    const double t = std::tan(M_PI * std::min(0.45 * fs, XHIGH[md.mode]) / fs);
    for (int i = 0; i < LINES; ++i) {
        double d = static_cast<double>(fdnLength(md.mode, i, fs));
        double g = std::pow(10.0, -3 * d / (fs * t60));
        double q = std::pow(10.0, -3 * d / (fs * t60 * lowMult)) / g;
        double r = std::pow(10.0, -3 * d / (fs * t60 * hiMult)) / g;
        md.gain[i] = g;
        md.lowShelf[i] = {(1 + q * o) / (1 + o), (q * o - 1) / (1 + o), (o - 1) / (o + 1)};
        md.highShelf[i] = {(r + t) / (1 + t), (t - r) / (1 + t), (t - 1) / (t + 1)};
    }
}

double energyDb(double b) {
    double e = b > 0.999999 ? MAX_ENERGY : 1 / (1 - b * b);
    return 10 * std::log10(e);
}

double decayDb(const Model& md, double f, double w) {
    if (md.mode == 2) {
        double lo = (f / 120) * (f / 120), hi = (f / 4200) * (f / 4200);
        return 10 * std::log10(lo / (1 + lo) / (1 + hi * hi));
    }
    double b;
    if (md.mode == 1) {
        std::complex<double> z1 = std::polar(1.0, -w);
        b = std::abs((1 - md.damp) / (1.0 - md.damp * z1)) * md.decay * std::abs(md.plateShelf.response(w));
    } else {
        double sum = 0;
        for (int i = 0; i < LINES; ++i)
            sum += md.gain[i] * std::abs(md.lowShelf[i].response(w)) * std::abs(md.highShelf[i].response(w));
        b = sum * (1.0 / LINES);
    }
    return energyDb(b);
}

double level(const Model& md, double f) {
    const double w = 2 * M_PI * f / md.fs;
    std::complex<double> eq = 1;
    for (const Biquad& q : md.eq) eq *= q.response(w);
    return decayDb(md, f, w) + 20 * std::log10(std::abs(eq) + 1e-30);
}

}  // namespace

void toneCurve(const Setting& s, double fs, const double* freqs, int32_t n, double* out) {
    if (!freqs || !out || n <= 0) return;
    // A rate that is not a positive finite number has no curve; reading it as one
    // would also send the prime search after absurd line lengths.
    if (!(std::isfinite(fs) && fs > 0)) {
        std::fill(out, out + n, -600.0);
        return;
    }
    Model md;
    md.fs = fs;
    md.mode = clampMode(s.mode);
    const double t60 = expMap(s.decay, T60LO[md.mode], T60HI[md.mode]);
    const double lowMult = lowRatio(s.low), hiMult = hiRatioMode(md.mode, s);
    buildEq(md, s);
    if (md.mode == 1) {
        // A tank that is never initialised: set() only computes coefficients.
        Plate plate;
        plate.set(t60, lowMult, hiMult, s.thing2, fs, false);
        md.damp = plate.damp;
        md.decay = plate.decay;
        md.plateShelf = plate.shelf[0];
    } else if (md.mode != 2) {
        buildNetwork(md, t60, lowMult, hiMult);
    }

    const double ref = level(md, 1000);
    const double top = 0.49 * fs;
    for (int32_t i = 0; i < n; ++i) {
        double f = freqs[i];
        out[i] = std::isfinite(f) && f > 0 ? level(md, std::min(f, top)) - ref : -600;
    }
}

}  // namespace zor
