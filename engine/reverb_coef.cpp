// Control positions become physical quantities here and nowhere else in the engine.
// Only coefficients are written; signal memories are left alone so that changes
// take effect without clicks.
#include <algorithm>
#include <cmath>

#include "engine/reverb.h"

namespace zor {

namespace {

// Coefficients only: the section keeps its memories.
void assign(Biquad& q, const Biquad& d) {
    q.b0 = d.b0;
    q.b1 = d.b1;
    q.b2 = d.b2;
    q.a1 = d.a1;
    q.a2 = d.a2;
}

// Line k's decay: its gain and its two shelves.
void setLoop(NetBlock& b, int k, const NetLoop& loop) {
    b.gain[k] = loop.gain;
    b.lb0[k] = loop.low.b0;
    b.lb1[k] = loop.low.b1;
    b.la1[k] = loop.low.a1;
    b.hb0[k] = loop.high.b0;
    b.hb1[k] = loop.high.b1;
    b.ha1[k] = loop.high.a1;
}

}  // namespace

void Reverb::coef(const Setting& s, bool first) {
    const Mode M = modeOf(mode);
    const DecayDesign d = decayDesign(M, s);

    if (Fdn* N = network(mode))
        coefNetwork(*N, s, d, first);
    else if (M == Mode::Plate) {
        plate.set(d.rt60, d.lowMult, d.hiMult, s.thing2, fs, s.hold);
        // A tank that starts cleared has nothing on its way in, nor a level to ramp.
        if (first) {
            plate.tank.feed = plate.tank.feedTarget;
            plate.tank.level = plate.tank.levelTarget;
        }
    } else
        coefSprings(s, d);

    coefTone(s);
    coefLevels(s, d.rt60);
}

void Reverb::coefNetwork(Fdn& N, const Setting& s, const DecayDesign& d, bool first) {
    const Mode M = modeOf(mode);
    NetBlock& b = N.net;
    for (int k = 0; k < 16; ++k) {
        // Held: every line keeps what it has, with flat shelves.
        const NetLoop held = {1, {1, 0, 0}, {1, 0, 0}};
        setLoop(b, k, s.hold ? held : networkLoop(M, b.len[k], d, fs));
    }

    const ModLaw mod = modulation(M, s);
    for (int k = 0; k < 16; ++k) {
        Osc o;
        o.setRate(lineRate(mod, k) * MOD_STEP, fs);
        b.ocw[k] = o.cw;
        b.osw[k] = o.sw;
    }
    // A held tail is read at whole samples: an interpolated read loses a little
    // treble on every pass, which a tail that circulates for minutes would hear.
    // The depth glides there, so the reads move without a click.
    N.depthTarget = s.hold ? 0.0 : mod.depth * fs;
    if (first) N.depth = N.depthTarget;
    N.feedTarget = s.hold ? 0.0 : 1.0;
    N.feedStep = 1 / (HOLD_RAMP_SECONDS * fs);
    if (first) N.feed = N.feedTarget;
}

void Reverb::coefSprings(const Setting& s, const DecayDesign& d) {
    const double h = 0.6 * std::pow(unit(s.thing2), 1.5);
    const double rattle = rattleSeconds(s.thing1);
    double wsum = 0;
    for (size_t i = 0; i < springs.size(); ++i) {
        springrev::Spring& sp = springs[i];
        const SpringLoop loop = springLoop(springParams.delay[i], d, rattle, fs, s.hold);
        sp.lowFb = loop.lowFb;
        sp.highFb = loop.highFb;
        sp.highGain = h;
        sp.lowLp.pole = loop.lpPole;
        sp.lowLp.gain = loop.lpGain;
        sp.loopHp.pole = loop.hpPole;
        wsum += loop.weight;
    }
    springGain = 1 / wsum;
}

void Reverb::coefTone(const Setting& s) {
    const double P = 0.45 * fs;
    const ToneEq e = toneEq(s);
    const Biquad hp = highpass(std::min(e.hpHz, P), fs);
    const Biquad ls = lowShelf(std::min(200.0, P), e.lowDb, fs);
    const Biquad lp = lowpass(std::min(e.lpHz, P), fs);
    const Biquad hs = highShelf(std::min(4000.0, P), e.hiDb, fs);
    for (int c = 0; c < 2; ++c) {
        assign(toneHp[c], hp);
        assign(toneLow[c], ls);
        assign(toneLp[c], lp);
        assign(toneHigh[c], hs);
    }
}

void Reverb::coefLevels(const Setting& s, double rt60) {
    const Mode M = modeOf(mode);
    if (M == Mode::Hall || M == Mode::Room) {
        erLevel = 2 * unit(s.thing2);
        shimmerGain = 0;
    } else {
        erLevel = 0;
        shimmerGain = (M == Mode::Sparkle && !s.hold) ? 0.9 * unit(s.thing1) : 0;
    }

    mixLaw(s.mix);

    const double o = s.output;
    double e = 0;
    if (std::isfinite(o)) e = o <= 0 ? -1 : (o >= 1 ? 1 : (o - 0.5) * 40 / 20);
    outGain = std::pow(10.0, e);

    wetCal = CAL[mode] * std::pow(std::sqrt(T60LO[mode] * T60HI[mode]) / rt60, 0.25);
}

// The wet and dry gains of Mix; a spare running in the background adds its
// wet signal to the running engine's output, which carries the dry one.
void Reverb::mixLaw(double x) {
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
    if (background) dry = 0;
}

}  // namespace zor
