// Control positions become physical quantities here and nowhere else in the engine.
// Only coefficients are written; signal memories are left alone so that changes
// take effect without clicks.
#include <algorithm>
#include <cmath>

#include "engine/reverb.h"

namespace zor {

namespace {

struct ModLaw {
    double rate;   // Hz
    double depth;  // seconds
};

ModLaw modulation(int32_t m, const Setting& s) {
    switch (m) {
        case 0: return {0.45, 0.0008 * unit(s.thing1) * unit(s.thing1)};
        case 3: return {0.8, 0.00005};
        case 4: return {expMap(s.thing1, 0.1, 6), 0.004 * std::pow(unit(s.thing2), 1.5)};
        default: return {0.3, 0.0002};
    }
}

// Coefficients only: the section keeps its memories.
void assign(Biquad& q, const Biquad& d) {
    q.b0 = d.b0;
    q.b1 = d.b1;
    q.b2 = d.b2;
    q.a1 = d.a1;
    q.a2 = d.a2;
}

void setIdentity(Shelf& f) {
    f.b0 = 1;
    f.b1 = 0;
    f.a1 = 0;
}

}  // namespace

void Reverb::coef(const Setting& s, bool first) {
    ++coefGen;
    const int32_t M = mode;
    const double rt60 = expMap(s.decay, T60LO[M], T60HI[M]);
    const double rLow = lowRatio(s.low);
    const double rHigh = hiRatioMode(M, s);

    if (Fdn* N = network(M))
        coefNetwork(*N, s, rt60, rLow, rHigh, first);
    else if (M == 1)
        plate.set(rt60, rLow, rHigh, s.thing2, fs, s.hold);
    else
        coefSprings(s, rt60, rHigh);

    coefTone(s);
    coefLevels(s, rt60);
}

void Reverb::coefNetwork(Fdn& N, const Setting& s, double rt60, double rLow, double rHigh, bool first) {
    const int32_t M = mode;
    if (s.hold) {
        for (int k = 0; k < 16; ++k) {
            setIdentity(N.lowShelf[k]);
            setIdentity(N.highShelf[k]);
            N.gain[k] = 1;
        }
    } else {
        const double P = 0.45 * fs;
        const double o = std::tan(M_PI * std::min(P, XLOW[M]) / fs);
        const double t = std::tan(M_PI * std::min(P, XHIGH[M]) / fs);
        for (int k = 0; k < 16; ++k) {
            const double D = N.len[k];
            const double m = std::pow(10.0, -3 * D / (rt60 * fs));
            const double gL = std::pow(10.0, -3 * D / (rLow * rt60 * fs));
            const double gH = std::pow(10.0, -3 * D / (rHigh * rt60 * fs));
            N.gain[k] = m;
            const double q = gL / m;
            N.lowShelf[k].b0 = (1 + q * o) / (1 + o);
            N.lowShelf[k].b1 = (q * o - 1) / (1 + o);
            N.lowShelf[k].a1 = (o - 1) / (o + 1);
            const double p = gH / m;
            N.highShelf[k].b0 = (p + t) / (1 + t);
            N.highShelf[k].b1 = (t - p) / (1 + t);
            N.highShelf[k].a1 = (t - 1) / (t + 1);
        }
    }

    const ModLaw mod = modulation(M, s);
    for (int k = 0; k < 16; ++k) N.lfo[k].setRate(mod.rate * (0.72 + 0.56 * k / 15.0), fs);
    N.depthTarget = mod.depth * fs;
    if (first) N.depth = N.depthTarget;
}

void Reverb::coefSprings(const Setting& s, double rt60, double rHigh) {
    const double h = 0.6 * std::pow(unit(s.thing2), 1.5);
    const double v = std::pow(20.0, unit(s.thing1));
    double wsum = 0;
    for (size_t i = 0; i < springs.size(); ++i) {
        springrev::Spring& sp = springs[i];
        double w;
        double F;
        if (s.hold) {
            sp.lowFb = sp.highFb = 0.9995;
            F = std::exp(-2 * M_PI * 0.45);
            w = 31.626730190074568;
        } else {
            const double Ti = springParams.delay[i];
            const double g = std::pow(10.0, -3 * Ti / rt60);
            sp.lowFb = g;
            sp.highFb = std::pow(10.0, -3 * Ti / (0.25 * v));
            const double fd = std::min(6000 * std::pow(rHigh / 0.28, 0.6), 0.45 * fs);
            F = std::exp(-2 * M_PI * fd / fs);
            w = 1 / std::sqrt(1 - g * g);
        }
        sp.highGain = h;
        sp.lowLp.pole = F;
        sp.lowLp.gain = 1 - F;
        wsum += w;
    }
    springGain = 1 / wsum;
}

void Reverb::coefTone(const Setting& s) {
    const double P = 0.45 * fs;
    double fHp = 20, lowDb = 0, fLp = 20000, hiDb = 0;
    if (s.low < 0.5)
        fHp = 20 * std::pow(30.0, 2 * (0.5 - s.low));
    else if (s.low > 0.5)
        lowDb = 12 * (s.low - 0.5);
    if (s.hi < 0.5)
        fLp = 20000 * std::pow(0.0625, 2 * (0.5 - s.hi));
    else if (s.hi > 0.5)
        hiDb = 12 * (s.hi - 0.5);

    const Biquad hp = highpass(std::min(fHp, P), fs);
    const Biquad ls = lowShelf(std::min(200.0, P), lowDb, fs);
    const Biquad lp = lowpass(std::min(fLp, P), fs);
    const Biquad hs = highShelf(std::min(4000.0, P), hiDb, fs);
    for (int c = 0; c < 2; ++c) {
        assign(toneHp[c], hp);
        assign(toneLow[c], ls);
        assign(toneLp[c], lp);
        assign(toneHigh[c], hs);
    }
}

void Reverb::coefLevels(const Setting& s, double rt60) {
    const int32_t M = mode;
    if (M == 0 || M == 3) {
        erLevel = 2 * unit(s.thing2);
        shimmerGain = 0;
    } else {
        erLevel = 0;
        shimmerGain = (M == 5 && !s.hold) ? 0.9 * unit(s.thing1) : 0;
    }

    const double x = s.mix;
    if (!std::isfinite(x)) {
        wet = 0.5102040816326531;
        dry = 1;
    } else if (x <= 0) {
        wet = 0;
        dry = 1;
    } else if (x <= 0.7) {
        wet = (x / 0.7) * (x / 0.7);
        dry = 1;
    } else if (x < 1) {
        wet = 1;
        dry = (1 - x) / 0.3;
    } else {
        wet = 1;
        dry = 0;
    }

    const double o = s.output;
    double e = 0;
    if (std::isfinite(o)) e = o <= 0 ? -1 : (o >= 1 ? 1 : (o - 0.5) * 40 / 20);
    outGain = std::pow(10.0, e);

    wetCal = CAL[M] * std::pow(std::sqrt(T60LO[M] * T60HI[M]) / rt60, 0.25);
}

}  // namespace zor
