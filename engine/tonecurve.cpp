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
// The engine's output equaliser, rebuilt from the raw Low and Hi positions.
void buildEq(Model& md, const Setting& s) {
    const double fs = md.fs, p = 0.45 * fs;
    const ToneEq e = toneEq(s);
    md.eq[0] = highpass(std::min(e.hpHz, p), fs);
    md.eq[1] = lowShelf(std::min(200.0, p), e.lowDb, fs);
    md.eq[2] = lowpass(std::min(e.lpHz, p), fs);
    md.eq[3] = highShelf(std::min(4000.0, p), e.hiDb, fs);
}

void buildNetwork(Model& md, const DecayDesign& d) {
    for (int i = 0; i < LINES; ++i) {
        const NetLoop n = networkLoop(static_cast<Mode>(md.mode), static_cast<double>(fdnLength(md.mode, i, md.fs)), d, md.fs);
        md.gain[i] = n.gain;
        md.lowShelf[i] = n.low;
        md.highShelf[i] = n.high;
    }
}

double energyDb(double b) {
    double e = b > 0.999999 ? MAX_ENERGY : 1 / (1 - b * b);
    return 10 * std::log10(e);
}

double decayDb(const Model& md, double f, double w) {
    if (md.mode == index(Mode::Spring)) {
        double lo = (f / 120) * (f / 120), hi = (f / 4200) * (f / 4200);
        return 10 * std::log10(lo / (1 + lo) / (1 + hi * hi));
    }
    double b;
    if (md.mode == index(Mode::Plate)) {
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
    const DecayDesign d = decayDesign(static_cast<Mode>(md.mode), s);
    buildEq(md, s);
    if (md.mode == index(Mode::Plate)) {
        // A tank that is never initialised: set() only computes coefficients.
        Plate plate;
        plate.set(d.rt60, d.lowMult, d.hiMult, s.thing2, fs, false);
        md.damp = plate.tank.damp;
        md.decay = plate.decay;
        md.plateShelf = plate.shelf(0);
    } else if (md.mode != index(Mode::Spring)) {
        buildNetwork(md, d);
    }

    const double ref = level(md, 1000);
    const double top = 0.49 * fs;
    for (int32_t i = 0; i < n; ++i) {
        double f = freqs[i];
        out[i] = std::isfinite(f) && f > 0 ? level(md, std::min(f, top)) - ref : -600;
    }
}

}  // namespace zor
