// The sample loop and the three kinds of voice. Coefficients change only at
// control ticks and mode switches; per sample there is arithmetic on
// preallocated memory, plus the shifter's tanh.
#include <algorithm>
#include <cmath>

#include "engine/reverb.h"

namespace zor {

namespace {

constexpr double SIGMA[16] = {1, 1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1};

// Unnormalised Walsh-Hadamard transform in Sylvester order.
inline void hadamard16(double* f) {
    for (int dist = 1; dist < 16; dist *= 2)
        for (int j = 0; j < 16; j += 2 * dist)
            for (int i = j; i < j + dist; ++i) {
                double a = f[i], b = f[i + dist];
                f[i] = a + b;
                f[i + dist] = a - b;
            }
}

// One smoothing step; true when the value moved.
inline bool glide(double& cur, double tgt, double a) {
    if (cur == tgt) return false;
    double v = cur + (tgt - cur) * (1 - a);
    cur = std::fabs(v - tgt) < 1e-4 ? tgt : v;
    return true;
}

// One sample of the sixteen oscillators (Osc::next each; they advance together,
// so they share one renormalisation count).
inline void netOscillators(NetBlock& b) {
    for (int k = 0; k < 16; ++k) {
        const double nc = b.oc[k] * b.ocw[k] - b.os[k] * b.osw[k];
        const double ns = b.os[k] * b.ocw[k] + b.oc[k] * b.osw[k];
        b.oc[k] = nc;
        b.os[k] = ns;
    }
    if (++b.count > 255) {
        b.count = 0;
        for (int k = 0; k < 16; ++k) {
            const double m = 1 / std::sqrt(b.oc[k] * b.oc[k] + b.os[k] * b.os[k]);
            b.oc[k] *= m;
            b.os[k] *= m;
        }
    }
}

inline double finite(double x) { return std::isfinite(x) ? x : 0.0; }

// The whole samples of pre-delay that the early reflections' taps start from.
inline int32_t earlyBase(double predelay) { return predelay > 1 ? static_cast<int32_t>(predelay) : 1; }

// tanh by its continued fraction to the seventh power (within 1e-8 up to |x| = 2
// and 1e-4 up to the clamp), for the shifter's feedback bound: a tenth of the
// work of the library's tanh, on every sample of Sparkle.
inline double tanhFast(double x) {
    if (x >= 4.97) return 1;
    if (x <= -4.97) return -1;
    const double x2 = x * x;
    return x * (135135 + x2 * (17325 + x2 * (378 + x2))) / (135135 + x2 * (62370 + x2 * (3150 + 28 * x2)));
}

inline double nextRandom(uint32_t& rng) {
    rng = 1664525u * rng + 1013904223u;
    return (rng >> 8) * (1.0 / 16777216.0);
}

}  // namespace

double Reverb::predelayTarget() const { return predelaySeconds(modeOf(mode), current.thing1); }

bool Reverb::controlTick(double a) {
    bool changed = false;
    changed |= glide(current.decay, target.decay, a);
    changed |= glide(current.mix, target.mix, a);
    changed |= glide(current.output, target.output, a);
    changed |= glide(current.low, target.low, a);
    changed |= glide(current.hi, target.hi, a);
    changed |= glide(current.thing1, target.thing1, a);
    changed |= glide(current.thing2, target.thing2, a);
    if (target.hold != current.hold) {
        current.hold = target.hold;
        changed = true;
    }
    if (target.mode != mode && fadeDir == 0) fadeDir = -1;
    if (changed || dirty) {
        dirty = false;
        coef(current, false);
        return true;
    }
    return false;
}

// True when a control tick would find nothing to do: every control has
// reached its target, no mode change or fade is under way and no
// recomputation is pending. Within a block this can only end at a tick, so
// it holds for a whole run once it holds at the run's start.
bool Reverb::quiet() const {
    return !dirty && fadeDir == 0 && target.mode == mode && target.hold == current.hold &&
           current.decay == target.decay && current.mix == target.mix && current.output == target.output &&
           current.low == target.low && current.hi == target.hi && current.thing1 == target.thing1 &&
           current.thing2 == target.thing2;
}

bool Reverb::fadeStep(double step) {
    bool switched = false;
    if (fadeDir < 0 && fadeGain <= 0) {
        switched = true;
        mode = target.mode;
        clearMode(mode);
        coef(current, true);
        predelaySamples = predelayTarget() * fs;
        fadeDir = 1;
    }
    if (fadeDir != 0) {
        fadeGain += fadeDir * step;
        if (fadeGain >= 1) {
            fadeGain = 1;
            fadeDir = 0;
        } else if (fadeGain < 0) {
            fadeGain = 0;
        }
    }
    return switched;
}

// Pre-delays of a sample or two are skipped rather than interpolated.
double Reverb::delayedInput(double x) const {
    return predelaySamples > 2 ? predelay.readF(predelaySamples) : x;
}

// Two half-overlapping grains read the recent past at double speed: an octave up.
double Reverb::runShifter() {
    double y = shimmerHp.run(shimmerFeed);
    for (Biquad& q : shimmerGuard) y = q.run(y);
    shimmer.write(y);
    const int32_t W = grain, H = W / 2;
    if (phase == 0) jitterA = static_cast<int32_t>(nextRandom(rng) * 0.4 * W);
    if (phase == H) jitterB = static_cast<int32_t>(nextRandom(rng) * 0.4 * W);
    int32_t q = phase + H;
    if (q >= W) q -= W;
    const double wA = window[phase];
    const double wB = window[q];
    const double rA = shimmer.read(W + jitterA - phase);
    const double rB = shimmer.read(W + jitterB - q);
    if (++phase == W) phase = 0;
    return 0.5 * tanhFast(2 * shimmerGain * (wA * rA + wB * rB));
}

void Reverb::earlyReflections(const Early& e, double& wL, double& wR) const {
    const int32_t b = earlyBase(predelaySamples);
    double sL = 0, sR = 0;
    for (int m = 0; m < 18; ++m) {
        sL += predelay.read(b + e.delayL[m]) * e.gainL[m];
        sR += predelay.read(b + e.delayR[m]) * e.gainR[m];
    }
    wL += 0.5 * erLevel * sL;
    wR += 0.5 * erLevel * sR;
}

void Reverb::runNetwork(Fdn& N, double x, double& wL, double& wR) {
    double d = delayedInput(x);
    Allpass* diff = is(Mode::Room) ? diffB : diffA;
    for (int i = 0; i < 4; ++i) d = diff[i].run(d);
    if (is(Mode::Sparkle)) d += runShifter();

    glideLanding(N.depth, N.depthTarget);
    const double depth = N.depth;
    NetBlock& b = N.net;
    double out[16], f[16];
    netOscillators(b);
    for (int k = 0; k < 16; ++k) {
        const double r = depth > 0.01 ? lineReadF(b.buf[k], b.mask[k], b.pos[k], b.len[k] + depth * (1 + b.os[k]))
                                      : lineRead(b.buf[k], b.mask[k], b.pos[k], static_cast<int32_t>(b.len[k]));
        out[k] = r;
        const double y = b.lb0[k] * r + b.ls[k];
        b.ls[k] = b.lb1[k] * r - b.la1[k] * y;
        const double z = b.hb0[k] * y + b.hs[k];
        b.hs[k] = b.hb1[k] * y - b.ha1[k] * z;
        f[k] = b.gain[k] * z;
    }
    hadamard16(f);
    const double v = 0.25 * d;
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
    const double s0 = springs[0].step(x);
    const double s1 = springs[1].step(x);
    const double s2 = springs[2].step(x);
    wL = 1.6 * springGain * (s0 + 0.5 * s1);
    wR = 1.6 * springGain * (0.5 * s1 + s2);
}

// Samples one at a time: during mode fades, and for the voices without a block form.
void Reverb::runSamples(const float* inL, const float* inR, float* outL, float* outR, int32_t n, double& pdTarget) {
    const double fadeInc = 1 / (0.01 * fs);
    const double inStep = 1 / (0.02 * fs);
    for (int32_t i = 0; i < n; ++i) {
        if (fadeStep(fadeInc)) pdTarget = predelayTarget() * fs;
        const double inTarget = current.hold ? 0.0 : 1.0;
        rampInput(inTarget, inStep);

        const double xL = finite(inL[i]);
        const double xR = inR ? finite(inR[i]) : xL;
        const double x = (xL + xR) * 0.5 * inGain;
        predelaySamples = glideStep(predelaySamples, pdTarget);
        predelay.write(x);

        double wL = 0, wR = 0;
        switch (mode) {
            case 1: runPlate(x, wL, wR); break;
            case 2: runSprings(x, wL, wR); break;
            default: runNetwork(*network(mode), x, wL, wR); break;
        }
        outputStage(xL, xR, wL, wR, outL[i], outR[i]);
    }
}

void Reverb::outputStage(double xL, double xR, double wL, double wR, float& oL, float& oR) {
    const double g = wetCal * fadeGain;
    wL *= g;
    wR *= g;
    wL = toneHigh[0].run(toneLp[0].run(toneLow[0].run(toneHp[0].run(wL))));
    wR = toneHigh[1].run(toneLp[1].run(toneLow[1].run(toneHp[1].run(wR))));
    oL = static_cast<float>((xL * dry + wL * wet) * outGain);
    oR = static_cast<float>((xR * dry + wR * wet) * outGain);
}

// The run's input with the input gain settled and no wrap of the pre-delay line.
void Reverb::inputRun(const float* inL, const float* inR, int32_t n, double* xL, double* xR, double* x) {
    kernels->net->inputRun(inL, inR, n, inGain, xL, xR, x, predelay.buf.data() + predelay.pos);
    predelay.pos = (predelay.pos + n) & predelay.mask;
}

// Finite input samples, the hold ramp and the mono sum, sample by sample.
void Reverb::rampedInput(const float* inL, const float* inR, int32_t n, double* xL, double* xR, double* x) {
    const double inStep = 1 / (0.02 * fs);
    const double inTarget = current.hold ? 0.0 : 1.0;
    for (int32_t j = 0; j < n; ++j) {
        rampInput(inTarget, inStep);
        xL[j] = finite(inL[j]);
        xR[j] = inR ? finite(inR[j]) : xL[j];
        x[j] = (xL[j] + xR[j]) * 0.5 * inGain;
    }
}

// The run's input: finite samples, the hold ramp, the mono sum `x` into the
// pre-delay line and, with `delayed`, the pre-delayed input; with `erAt`, the
// whole part of each sample's pre-delay for the early reflections.
void Reverb::inputStage(const float* inL, const float* inR, int32_t n, double pdTarget, double* xL, double* xR,
                        double* x, double* delayed, int32_t* erAt) {
    // The pre-delay moves toward its target only, so when even the farther of
    // the two keeps a run's reads clear of the run's writes, the whole run is
    // written first and read after.
    if (std::max(predelaySamples, pdTarget) + RUN + 4 < predelay.mask) {
        const int32_t p0 = predelay.pos + 1;
        double P[RUN], A[RUN];
        bool far = true;
        if (inGain == (current.hold ? 0.0 : 1.0) && predelay.pos + n <= predelay.mask) {
            inputRun(inL, inR, n, xL, xR, x);
        } else {
            rampedInput(inL, inR, n, xL, xR, x);
            for (int32_t j = 0; j < n; ++j) predelay.write(x[j]);
        }
        if (glideStep(predelaySamples, pdTarget) == predelaySamples) {
            // Settled: a glide step that changes nothing changes nothing ever
            // after (the glide stops a few ulps short of its target).
            const double p = predelaySamples;
            far = p > 2;
            for (int32_t j = 0; j < n; ++j) {
                P[j] = p;
                A[j] = p - 1;
            }
            if (erAt) std::fill(erAt, erAt + n, earlyBase(p));
        } else {
            for (int32_t j = 0; j < n; ++j) {
                predelaySamples = glideStep(predelaySamples, pdTarget);
                P[j] = predelaySamples;
                A[j] = predelaySamples - 1;
                far &= predelaySamples > 2;
                if (erAt) erAt[j] = earlyBase(predelaySamples);
            }
        }
        if (!delayed) return;
        kernels->net->readRun(predelay.buf.data(), predelay.mask, p0, A, delayed, n);
        if (!far)
            for (int32_t j = 0; j < n; ++j)
                if (!(P[j] > 2)) delayed[j] = x[j];
    } else {
        // A pre-delay this long for its line: each sample written before it is read.
        rampedInput(inL, inR, n, xL, xR, x);
        for (int32_t j = 0; j < n; ++j) {
            predelaySamples = glideStep(predelaySamples, pdTarget);
            predelay.write(x[j]);
            if (delayed) delayed[j] = delayedInput(x[j]);
            if (erAt) erAt[j] = earlyBase(predelaySamples);
        }
    }
}

// A run between control ticks in a network mode, with no fade under way.
void Reverb::runNetworkBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                             double pdTarget) {
    Fdn& N = *network(mode);
    NetBlock& b = N.net;
    Allpass* diff = is(Mode::Room) ? diffB : diffA;
    const Early& E = is(Mode::Room) ? early2 : early1;
    double xL[RUN], xR[RUN], x[RUN], eL[RUN], eR[RUN];
    int32_t erAt[RUN];

    const NetKernels& K = *kernels->net;
    inputStage(inL, inR, n, pdTarget, xL, xR, x, b.d, erAt);
    for (int i = 0; i < 4; ++i) {
        Allpass& ap = diff[i];
        if (ap.len >= n) {
            K.allpassRun({ap.line.buf.data(), ap.line.mask, &ap.line.pos, ap.len, ap.g}, b.d, n);
        } else {
            for (int32_t j = 0; j < n; ++j) b.d[j] = ap.run(b.d[j]);
        }
    }
    if (erLevel > 0) {
        const auto early = K.earlyRun;
        bool steady = true;
        for (int32_t j = 1; j < n; ++j) steady &= erAt[j] == erAt[0];
        early({predelay.buf.data(), predelay.mask, predelay.pos, E.delayL, E.gainL, 18, steady}, erAt, n, eL);
        early({predelay.buf.data(), predelay.mask, predelay.pos, E.delayR, E.gainR, 18, steady}, erAt, n, eR);
    }

    int interp = 0;
    if (N.depth == N.depthTarget) {
        std::fill(b.depth, b.depth + n, N.depth);
        interp = N.depth > 0.01 ? n : 0;
    } else {
        for (int32_t j = 0; j < n; ++j) {
            glideLanding(N.depth, N.depthTarget);
            b.depth[j] = N.depth;
            interp += N.depth > 0.01;
        }
    }
    b.n = n;
    b.interp = interp == n ? 1 : interp == 0 ? 0 : -1;

    K.netRead(b);
    if (is(Mode::Sparkle)) {
        for (int32_t j = 0; j < n; ++j) {
            b.d[j] += runShifter();
            shimmerFeed = 0.25 * b.sum[j];
        }
    }
    K.netWrite(b);

    double wL[RUN], wR[RUN];
    if (erLevel > 0) {
        const double k = 0.5 * erLevel;
        for (int32_t j = 0; j < n; ++j) {
            wL[j] = 0.25 * b.sL[j] + eL[j] * k;
            wR[j] = 0.25 * b.sR[j] + eR[j] * k;
        }
    } else {
        for (int32_t j = 0; j < n; ++j) {
            wL[j] = 0.25 * b.sL[j] + 0.0;
            wR[j] = 0.25 * b.sR[j] + 0.0;
        }
    }
    outputRun(xL, xR, wL, wR, outL, outR, n);
}

// The output equaliser section by section over the run, both sides at once.
void Reverb::outputRun(const double* xL, const double* xR, const double* wL, const double* wR, float* oL,
                       float* oR, int32_t n) {
    const ToneRun t = {{{&toneHp[0], &toneHp[1]}, {&toneLow[0], &toneLow[1]}, {&toneLp[0], &toneLp[1]},
                        {&toneHigh[0], &toneHigh[1]}},
                       wetCal * fadeGain, dry, wet, outGain};
    kernels->net->toneRun(t, xL, xR, wL, wR, oL, oR, n);
}

// Takes over the caller's setting; the first block after a reset starts at it
// without gliding from whatever came before.
void Reverb::beginBlock(const Setting& s) {
    target = s;
    target.mode = clampMode(s.mode);
    if (!primed) {
        current = target;
        mode = target.mode;
        primed = true;
        inGain = current.hold ? 0 : 1;
        coef(current, true);
        predelaySamples = predelayTarget() * fs;
    }
}

// Runs from one control tick to the next: coefficients are constant within a
// run, so the voices that have a block form work on the whole run at once.
void Reverb::process(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                     const Setting& s) {
    beginBlock(s);
    if (n < 1) return;

    double pdTarget = predelayTarget() * fs;
    for (int32_t i = 0; i < n;) {
        int32_t len;
        if (quiet()) {
            // The ticks within this run could change nothing, so the run
            // need not stop at them: host blocks are not cut at the tick phase,
            // and the voices take longer runs than a tick's.
            len = std::min<int32_t>(RUN, n - i);
            tick = (tick + len) & (TICK - 1);
        } else if (tick == TICK - 1) {
            len = std::min<int32_t>(TICK, n - i);
            tick = static_cast<int32_t>(len - 1);
            controlTick(controlPole);
            pdTarget = predelayTarget() * fs;
        } else {
            len = std::min<int32_t>(TICK - 1 - tick, n - i);
            tick += len;
        }
        const float* r = inR ? inR + i : nullptr;
        // The shortest line must outlast the run, which holds for any rate above a few kHz.
        const bool lanes = network(mode) && fadeDir == 0 && network(mode)->net.len[0] > RUN;
        if (lanes) {
            runNetworkBlock(inL + i, r, outL + i, outR + i, len, pdTarget);
        } else {
            if (!runVoiceBlock(inL + i, r, outL + i, outR + i, len, pdTarget))
                runSamples(inL + i, r, outL + i, outR + i, len, pdTarget);
        }
        i += len;
    }
}

}  // namespace zor
