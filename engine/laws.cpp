#include "engine/laws.h"

#include <algorithm>
#include <cmath>

#include "engine/setting.h"
#include "engine/spring.h"

namespace zor {

namespace {

struct Lcg {
    uint32_t x;
    double next() {
        x = 1664525u * x + 1013904223u;
        return (x >> 8) * (1.0 / 16777216.0);
    }
};

void normalise(double* g) {
    double e = 0;
    for (int m = 0; m < 18; ++m) e += g[m] * g[m];
    double k = 1 / std::sqrt(e);
    for (int m = 0; m < 18; ++m) g[m] *= k;
}

// Taps crowd towards t0 and decay by 2.2 nepers over the span, one tap per
// eighteenth of it, with random signs.
Early buildEarly(uint32_t seed, double t0, double T, double fs) {
    Early e;
    Lcg r{seed};
    for (int m = 0; m < 18; ++m) {
        double tL = t0 + T * std::pow((m + r.next()) / 18, 1.4);
        double tR = t0 + T * std::pow((m + r.next()) / 18, 1.4);
        e.delayL[m] = static_cast<int32_t>(std::max(1L, std::lround(fs * tL)));
        e.delayR[m] = static_cast<int32_t>(std::max(1L, std::lround(fs * tR)));
        e.gainL[m] = std::exp(-2.2 * (tL - t0) / T);
        if (r.next() < 0.5) e.gainL[m] = -e.gainL[m];
        e.gainR[m] = std::exp(-2.2 * (tR - t0) / T);
        if (r.next() < 0.5) e.gainR[m] = -e.gainR[m];
    }
    normalise(e.gainL);
    normalise(e.gainR);
    return e;
}

}  // namespace

int32_t clampMode(int32_t m) { return m < 0 ? 0 : (m > 5 ? 5 : m); }

double unit(double x) {
    if (!std::isfinite(x)) return 0.5;
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return x;
}

double expMap(double t, double lo, double hi) { return lo * std::pow(hi / lo, unit(t)); }

double lowRatio(double x) { return std::pow(2.0, 2.0 * (unit(x) - 0.5)); }

double hiRatioMode(int32_t mode, const Setting& s) {
    double r = 0.08 * std::pow(12.5, unit(s.hi));
    if (mode == index(Mode::Sparkle)) r *= std::pow(5.0, 2.0 * (unit(s.thing2) - 0.5));
    return r < 1 ? r : 1;
}

double designRt60(Mode m, const Setting& s) { return expMap(s.decay, T60LO[index(m)], T60HI[index(m)]); }

DecayDesign decayDesign(Mode m, const Setting& s) {
    return {designRt60(m, s), lowRatio(s.low), hiRatioMode(index(m), s)};
}

NetLoop networkLoop(Mode m, double len, const DecayDesign& d, double fs) {
    const double P = 0.45 * fs;
    const double o = std::tan(M_PI * std::min(P, XLOW[index(m)]) / fs);
    const double t = std::tan(M_PI * std::min(P, XHIGH[index(m)]) / fs);
    const double g = std::pow(10.0, -3 * len / (d.rt60 * fs));
    const double q = std::pow(10.0, -3 * len / (d.lowMult * d.rt60 * fs)) / g;
    const double p = std::pow(10.0, -3 * len / (d.hiMult * d.rt60 * fs)) / g;
    NetLoop n;
    n.gain = g;
    n.low.b0 = (1 + q * o) / (1 + o);
    n.low.b1 = (q * o - 1) / (1 + o);
    n.low.a1 = (o - 1) / (o + 1);
    n.high.b0 = (p + t) / (1 + t);
    n.high.b1 = (t - p) / (1 + t);
    n.high.a1 = (t - 1) / (t + 1);
    return n;
}

ModLaw modulation(Mode m, const Setting& s) {
    switch (m) {
        case Mode::Hall: return {0.45, 0.0008 * unit(s.thing1) * unit(s.thing1)};
        case Mode::Room: return {0.8, 0.00005};
        // The depth rises steeply: at 12 o'clock a tone spreads by about 8
        // cents either side, in tune on sustained chords; the top of the
        // knob keeps the full 4 ms chorus.
        case Mode::Modulated: return {expMap(s.thing1, 0.1, 6), 0.004 * std::pow(unit(s.thing2), 4.0)};
        default: return {0.3, 0.0002};
    }
}

double predelaySeconds(Mode m, double thing1) {
    const double c = unit(thing1);
    switch (m) {
        case Mode::Hall: return 0.02;
        case Mode::Plate: return 0.25 * c * c;
        case Mode::Room: return 0.12 * c * c;
        case Mode::Modulated: return 0.01;
        case Mode::Sparkle: return 0.02;
        default: return 0;
    }
}

ToneEq toneEq(const Setting& s) {
    ToneEq e{20, 0, 20000, 0};
    if (s.low < 0.5)
        e.hpHz = 20 * std::pow(30.0, 2 * (0.5 - s.low));
    else if (s.low > 0.5)
        e.lowDb = 12 * (s.low - 0.5);
    if (s.hi < 0.5)
        e.lpHz = 20000 * std::pow(0.0625, 2 * (0.5 - s.hi));
    else if (s.hi > 0.5)
        e.hiDb = 12 * (s.hi - 0.5);
    return e;
}

double rattleSeconds(double thing1) { return 0.25 * std::pow(20.0, unit(thing1)); }

namespace {

// A one-pole low-pass at the low loop's rate whose loss matches, at three
// quarters of that rate's Nyquist frequency (near the top of the chirp, whose
// ringing it tames), the one a pole at `full` has there at the full rate: the
// damping per pass keeps its law while the loop runs slower.
double lowRatePole(double full, double fs, double low) {
    const double f = 0.75 * 0.5 * low;
    const double c0 = std::cos(2 * M_PI * f / fs), c = std::cos(2 * M_PI * f / low);
    const double g2 = (1 - full) * (1 - full) / (1 - 2 * full * c0 + full * full);
    if (!(g2 < 1)) return 0;
    // (1 - p)^2 = g2 (1 - 2 p c + p^2), the root inside the unit circle.
    const double q = 1 - g2, r = 1 - g2 * c;
    return (r - std::sqrt(r * r - q * q)) / q;
}

}  // namespace

SpringLoop springLoop(double loop, const DecayDesign& d, double rattle, double fs, bool hold) {
    const double g = std::pow(10.0, -3 * loop / d.rt60);
    const double low = fs / springrev::downFactor(fs, springrev::Params{}.fc);
    SpringLoop r;
    r.weight = 1 / std::sqrt(1 - g * g);
    if (hold) {
        // Lossless loops: the damping opens and the high-pass drops to
        // 0.01 Hz. It still takes any constant offset out (its gain at 0 Hz
        // is 0), but its gain in the pass band, 2p/(1+p) for pole p, costs
        // every band per pass: 0.0006 dB at 1 Hz, 7 dB in ten minutes of
        // passes; at 0.01 Hz a hundredth of that.
        r.highFb = 1;
        r.lpPole = 0;
        r.lpGain = 1;
        r.hpPole = std::exp(-2 * M_PI * 0.01 / low);
        r.lowFb = 1 / springrev::passGain(r.hpPole);
    } else {
        r.highFb = std::pow(10.0, -3 * loop / rattle);
        const double fd = std::min(6000 * std::pow(d.hiMult / 0.28, 0.6), 0.45 * fs);
        r.lpPole = lowRatePole(std::exp(-2 * M_PI * fd / fs), fs, low);
        r.lpGain = 1 - r.lpPole;
        r.hpPole = std::exp(-2 * M_PI * SPRING_LOOP_CUT / low);
        r.lowFb = g / springrev::passGain(r.hpPole);
    }
    return r;
}

double tailSeconds(const Setting& s) {
    const Mode m = modeOf(s.mode);
    // The loops' slowest decay: the Decay law, stretched where Low lengthens
    // the bass (a Low cut never shortens the tail).
    double t = designRt60(m, s) * std::max(1.0, lowRatio(s.low));
    switch (m) {
        case Mode::Plate:
            // Modes whose round through the tank's all-passes is long lose
            // the round's damping and shelf less often: the slowest octave
            // runs up to 1.1 times the law (Decay 1), 1.03 at Decay 9.
            t *= 1.1;
            break;
        case Mode::Spring:
            // The all-passes that smear each echo make the loop up to 2.4
            // times longer near 4 kHz, and an octave there decays up to 1.75
            // times slower than the law at Decay 1, 1.45 at Decay 5: half as
            // long again and the time to spare cover it. The rattle loops
            // ring at their own decay, up to 5 s at any Decay.
            t *= 1.5;
            if (unit(s.thing2) > 0) t = std::max(t, rattleSeconds(s.thing1));
            break;
        case Mode::Modulated: {
            // Fast, deep swings lengthen the slowest octaves by up to 30 %:
            // the reads' excursion lengthens every pass, and the energy they
            // move down in frequency feeds the low octaves.
            const ModLaw mod = modulation(m, s);
            t *= 1 + 2 * (2 * M_PI * mod.depth * mod.rate) + mod.depth / 0.05;
            break;
        }
        case Mode::Sparkle: t *= 2; break;  // the shifter feeds its octave back into the loop
        default: break;
    }
    return predelaySeconds(m, s.thing1) + t + 0.3;
}

Early earlyTaps(Mode m, double fs) {
    return m == Mode::Room ? buildEarly(51729, 0.002, 0.043, fs) : buildEarly(388817, 0.008, 0.082, fs);
}

}  // namespace zor
