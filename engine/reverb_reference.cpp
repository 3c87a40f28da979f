// The engine's loop written sample by sample, exactly in the order of the
// algorithm: the reference that the block-wise `process` is checked against.
// The voices step through the same state the block forms run on. Only tests
// and benchmarks call it, so it stays out of the plug-in's link.
#include <algorithm>
#include <cmath>

#include "engine/reverb.h"

namespace zor {

namespace {

// Signs with which the input enters the lines, minus where bit 2 of k is set. They are orthogonal
// to the output signs in runNetwork (bit 0 left, bit 1 right) and sum to zero.
constexpr double SIGMA[16] = {1, 1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1};

// Unnormalised Walsh-Hadamard transform in Sylvester order.
inline void hadamard16(double* f) {
    // Butterflies 1, 2, 4 and 8 apart, in place. Sixteen ones come out as 16 followed by zeros:
    // energy grows sixteenfold, which the caller's factor 0.25 takes back.
    for (int dist = 1; dist < 16; dist *= 2)
        for (int j = 0; j < 16; j += 2 * dist)
            for (int i = j; i < j + dist; ++i) {
                double a = f[i], b = f[i + dist];
                f[i] = a + b;
                f[i + dist] = a - b;
            }
}

// One sample of the lines' swings: every MOD_STEP samples the sixteen
// oscillators turn (Osc::next each; they turn together, so they share one
// renormalisation count).
inline void netOscillators(NetBlock& b) {
    if (++b.phase < MOD_STEP) return;
    b.phase = 0;
    // The old sine stays in op, so that reads can interpolate from op to os until the next turn.
    for (int k = 0; k < 16; ++k) b.op[k] = b.os[k];
    for (int k = 0; k < 16; ++k) {
        const double nc = b.oc[k] * b.ocw[k] - b.os[k] * b.osw[k];
        const double ns = b.os[k] * b.ocw[k] + b.oc[k] * b.osw[k];
        b.oc[k] = nc;
        b.os[k] = ns;
    }
    // Rounding slowly moves the radius off 1; every 256th turn scales each pair back.
    if (++b.count > 255) {
        b.count = 0;
        for (int k = 0; k < 16; ++k) {
            const double m = 1 / std::sqrt(b.oc[k] * b.oc[k] + b.os[k] * b.os[k]);
            b.oc[k] *= m;
            b.os[k] *= m;
        }
    }
}

}  // namespace

void Reverb::earlyReflections(const Early& e, double& wL, double& wR) {
    const int32_t b = earlyBase(predelaySamples);
    double sL = 0, sR = 0;
    for (int m = 0; m < 18; ++m) {
        sL += predelay.read(b + e.delayL[m]) * e.gainL[m];
        sR += predelay.read(b + e.delayR[m]) * e.gainR[m];
    }
    for (Allpass& ap : earlyDiff[0]) sL = ap.run(sL);
    for (Allpass& ap : earlyDiff[1]) sR = ap.run(sR);
    wL += 0.5 * erLevel * sL;
    wR += 0.5 * erLevel * sR;
}

void Reverb::runNetwork(Fdn& N, double x, double& wL, double& wR) {
    double d = delayedInput(x);
    Allpass* diff = is(Mode::Room) ? diffB : diffA;
    for (int i = 0; i < 4; ++i) d = diff[i].run(d);
    if (is(Mode::Hall))
        for (Allpass& ap : hallDiff) d = ap.run(d);
    if (N.feed != 1 || N.feedTarget != 1) d *= N.nextFeed();
    if (is(Mode::Room)) d = roomBell.run(d);
    if (is(Mode::Sparkle)) {
        double add;
        // shimmerFeed still holds the lines' sum from the sample before, as this sample's is
        // formed further down.
        shifterRun(&shimmerFeed, &add, 1);
        d += add;
    }

    glideLanding(N.depth, N.depthTarget);
    const double depth = N.depth;
    NetBlock& b = N.net;
    double out[16], f[16];
    // w runs from 0 to just below 1 between turns; at phase 0 the swing is exactly op, so it stays
    // continuous across a turn.
    const double w = b.phase * (1.0 / MOD_STEP);
    for (int k = 0; k < 16; ++k) {
        const double swing = b.op[k] + (b.os[k] - b.op[k]) * w;
        // With the swing between -1 and 1 the offset lies between 0 and 2 * depth, so the read is
        // never nearer than the line's length. At a depth of 0.01 or less it falls on whole
        // samples.
        const double r = depth > 0.01 ? lineReadF(b.buf[k], b.mask[k], b.pos[k], b.len[k] + depth * (1 + swing))
                                      : lineRead(b.buf[k], b.mask[k], b.pos[k], static_cast<int32_t>(b.len[k]));
        out[k] = r;
        const double y = b.lb0[k] * r + b.ls[k];
        b.ls[k] = b.lb1[k] * r - b.la1[k] * y;
        const double z = b.hb0[k] * y + b.hs[k];
        b.hs[k] = b.hb1[k] * y - b.ha1[k] * z;
        f[k] = b.gain[k] * z;
    }
    netOscillators(b);
    hadamard16(f);
    const double v = 0.25 * d;
    // Writes wait until all sixteen lines are read, since the transform mixes them all. The first
    // 0.25 is 1 / sqrt(16), with which the transform neither adds nor loses energy in the loop.
    for (int k = 0; k < 16; ++k) lineWrite(b.buf[k], b.mask[k], b.pos[k], 0.25 * f[k] + SIGMA[k] * v);

    double sL = 0, sR = 0;
    for (int k = 0; k < 16; ++k) {
        sL += (k & 1) ? -out[k] : out[k];
        sR += (k & 2) ? -out[k] : out[k];
    }
    wL = 0.25 * sL;
    wR = 0.25 * sR;

    if (is(Mode::Sparkle)) {
        double sum = 0;
        for (int k = 0; k < 16; ++k) sum += out[k];
        shimmerFeed = 0.25 * sum;
    }
    if (erLevel > 0) earlyReflections(is(Mode::Room) ? early2 : early1, wL, wR);
}

void Reverb::runPlate(double x, double& wL, double& wR) { plate.step(delayedInput(x), wL, wR); }

// The middle spring is shared by both sides.
void Reverb::runSprings(double x, double& wL, double& wR) {
    // The springs take the input without the pre-delay, and each steps just once per sample
    // because step moves its state.
    const double s0 = springs[0].step(x);
    const double s1 = springs[1].step(x);
    const double s2 = springs[2].step(x);
    wL = 1.6 * springGain * (s0 + 0.5 * s1);
    wR = 1.6 * springGain * (0.5 * s1 + s2);
}

void Reverb::processReference(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                              const Setting& s) {
    changeRun(inL, inR, outL, outR, n, s, &Reverb::referenceVoice);
}

void Reverb::referenceVoice(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                            const Setting& s, const double* gain) {
    const double a = tickPole(fs);
    const double inStep = 1 / (HOLD_RAMP_SECONDS * fs);

    // Comes before the empty-run return, so a call with n = 0 still passes its setting on.
    beginBlock(s);
    if (n < 1) return;

    double pdTarget = predelayTarget() * fs;
    for (int32_t i = 0; i < n; ++i) {
        // tick carries over from call to call: from 0, fifteen samples count up and the sixteenth
        // runs controlTick, wherever the blocks divide.
        if (tick + 1 >= TICK) {
            tick = 0;
            controlTick(a);
            pdTarget = predelayTarget() * fs;
        } else {
            ++tick;
        }

        const double inTarget = current.hold ? 0.0 : 1.0;
        rampInput(inTarget, inStep);

        // A NaN or infinity would stay in the feedback loops, so it enters as silence.
        const double xL = std::isfinite(inL[i]) ? double(inL[i]) : 0.0;
        const double xR = inR ? (std::isfinite(inR[i]) ? double(inR[i]) : 0.0) : xL;
        // inGain acts on the voices' input, not on the dry path: hold silences what feeds the tail
        // while xL and xR still reach the output.
        const double x = (xL + xR) * 0.5 * inGain;

        predelaySamples = glideStep(predelaySamples, pdTarget);
        predelay.write(x);

        double wL = 0, wR = 0;
        switch (mode) {
            // Plate and springs have no Fdn; network gives null for them, so they must not reach
            // the default's dereference.
            case 1: runPlate(x, wL, wR); break;
            case 2: runSprings(x, wL, wR); break;
            default: runNetwork(*network(mode), x, wL, wR); break;
        }

        const double g = gain ? wetCal * gain[i] : wetCal;
        wL *= g;
        wR *= g;
        wL = toneHigh[0].run(toneLp[0].run(toneLow[0].run(toneHp[0].run(wL))));
        wR = toneHigh[1].run(toneLp[1].run(toneLow[1].run(toneHp[1].run(wR))));
        ceiling.run(wL, wR);
        outL[i] = static_cast<float>((xL * dry + wL * wet) * outGain);
        outR[i] = static_cast<float>((xR * dry + wR * wet) * outGain);
    }
}

}  // namespace zor
