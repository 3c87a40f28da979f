// The sample loop and the three kinds of voice. Coefficients change only at
// control ticks and mode switches; per sample there is arithmetic on
// preallocated memory.
#include <algorithm>
#include <cmath>

#include "engine/reverb.h"

namespace zor {

namespace {

// One smoothing step; true when the value moved.
inline bool glide(double& cur, double tgt, double a) {
    if (cur == tgt) return false;
    double v = cur + (tgt - cur) * (1 - a);
    cur = std::fabs(v - tgt) < 1e-4 ? tgt : v;
    return true;
}

inline double finite(double x) { return std::isfinite(x) ? x : 0.0; }

inline double nextRandom(uint32_t& rng) {
    rng = 1664525u * rng + 1013904223u;
    return (rng >> 8) * (1.0 / 16777216.0);
}

}  // namespace

double Reverb::predelayTarget() const { return predelaySeconds(modeOf(mode), current.thing1); }

bool Reverb::controlTick(double a) {
    bool changed = false;
    // Held, the tail keeps the Decay it had: its calibration and the plate's
    // taps follow Decay, and a held tail should not move with the knob. At
    // release the Decay glides to the knob as any control does.
    if (!current.hold) changed |= glide(current.decay, target.decay, a);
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
    if (changed || dirty) {
        dirty = false;
        coef(current, false);
        return true;
    }
    return false;
}

// True when a control tick would find nothing to do: every control has
// reached its target and no recomputation is pending. Within a block this
// can only end at a tick, so it holds for a whole run once it holds at the
// run's start. (A mode change is not the tick's business: see changeRun.)
bool Reverb::quiet() const {
    return !dirty && target.hold == current.hold &&
           (current.decay == target.decay || current.hold) && current.mix == target.mix &&
           current.output == target.output && current.low == target.low && current.hi == target.hi &&
           current.thing1 == target.thing1 && current.thing2 == target.thing2;
}

// Pre-delays of a sample or two are skipped rather than interpolated.
double Reverb::delayedInput(double x) const {
    return predelaySamples > 2 ? predelay.readF(predelaySamples) : x;
}

// Two half-overlapping grains read the recent past at double speed: an octave
// up. `feed` holds the shifter's input for each of the run's n samples; `out`
// gets what it adds to the network's intake. The run is filtered and written
// whole before the grains read it (their reads lie at least a sample back),
// so a run of any length gives what n runs of one sample give.
void Reverb::shifterRun(const double* feed, double* out, int32_t n) {
    double y[RUN];
    // The four sections run side by side, each a sample behind the one before
    // it: section k takes what section k - 1 gave at the previous sample
    // (shimmerStage), so the four work at once, two to a register, with the
    // operations of Biquad::run. The shifter hears its input three samples later.
    static_assert(GUARD_SECTIONS == 3);
    typedef double v2 __attribute__((vector_size(16)));
    Biquad &h = shimmerHp, &g0 = shimmerGuard[0], &g1 = shimmerGuard[1], &g2 = shimmerGuard[2];
    const v2 b0l = {h.b0, g0.b0}, b1l = {h.b1, g0.b1}, b2l = {h.b2, g0.b2}, a1l = {h.a1, g0.a1}, a2l = {h.a2, g0.a2};
    const v2 b0h = {g1.b0, g2.b0}, b1h = {g1.b1, g2.b1}, b2h = {g1.b2, g2.b2}, a1h = {g1.a1, g2.a1}, a2h = {g1.a2, g2.a2};
    v2 s1l = {h.s1, g0.s1}, s2l = {h.s2, g0.s2}, s1h = {g1.s1, g2.s1}, s2h = {g1.s2, g2.s2};
    double o0 = shimmerStage[0], o1 = shimmerStage[1], o2 = shimmerStage[2];
    for (int32_t j = 0; j < n; ++j) {
        const v2 il = {feed[j], o0}, ih = {o1, o2};
        const v2 yl = b0l * il + s1l, yh = b0h * ih + s1h;
        s1l = b1l * il - a1l * yl + s2l;
        s1h = b1h * ih - a1h * yh + s2h;
        s2l = b2l * il - a2l * yl;
        s2h = b2h * ih - a2h * yh;
        o0 = yl[0];
        o1 = yl[1];
        o2 = yh[0];
        y[j] = yh[1];
    }
    h.s1 = s1l[0], g0.s1 = s1l[1], g1.s1 = s1h[0], g2.s1 = s1h[1];
    h.s2 = s2l[0], g0.s2 = s2l[1], g1.s2 = s2h[0], g2.s2 = s2h[1];
    shimmerStage[0] = o0, shimmerStage[1] = o1, shimmerStage[2] = o2;
    float* buf = shimmer.buf.data();
    const int32_t mask = shimmer.mask, p0 = shimmer.pos;
    // Narrowed as lineWrite narrows: with flush-to-zero set the conversion
    // does it, without it tiny values are stored as 0 here.
    if (ftzDazSet()) {
        for (int32_t j = 0; j < n; ++j) buf[(p0 + j) & mask] = static_cast<float>(y[j]);
    } else {
        for (int32_t j = 0; j < n; ++j) buf[(p0 + j) & mask] = std::fabs(y[j]) > 1e-15 ? static_cast<float>(y[j]) : 0.0f;
    }
    shimmer.pos = (p0 + n) & mask;

    // The grains' level is bounded by a gain that follows the peak of their
    // sum smoothly, not by bending each sample: the loop stays linear, so a
    // hot input gives octaves and nothing between them.
    const int32_t W = grain, H = W / 2;
    const double g = shimmerGain, rel = shimmerRelease, k = shimmerSmooth;
    double env = shimmerEnv, gain = shimmerLevel;
    for (int32_t j = 0; j < n;) {
        if (phase == 0) jitterA = static_cast<int32_t>(nextRandom(rng) * 0.4 * W);
        if (phase == H) jitterB = static_cast<int32_t>(nextRandom(rng) * 0.4 * W);
        // Up to the next grain boundary: both reads move on by two samples a sample.
        const int32_t len = std::min(n - j, (phase < H ? H : W) - phase);
        const int32_t q0 = phase < H ? phase + H : phase - H;
        // The sample written at run position j has age 1.
        const int32_t a0 = p0 + j + 1 - (W + jitterA - phase);
        const int32_t b0 = p0 + j + 1 - (W + jitterB - q0);
        const double* wa = window.data() + phase;
        const double* wb = window.data() + q0;
        for (int32_t i = 0; i < len; ++i) {
            const double s = wa[i] * buf[(a0 + 2 * i) & mask] + wb[i] * buf[(b0 + 2 * i) & mask];
            env = std::max(std::fabs(s), env * rel);
            const double want = env * g > SHIMMER_PEAK ? SHIMMER_PEAK / env : g;
            gain += (want - gain) * k;
            out[j + i] = std::clamp(gain * s, -1.0, 1.0);
        }
        j += len;
        phase += len;
        if (phase == W) phase = 0;
    }
    shimmerEnv = env;
    shimmerLevel = gain;
}

// The run's input with the input gain settled and no wrap of the pre-delay line.
void Reverb::inputRun(const float* inL, const float* inR, int32_t n, double* xL, double* xR, double* x) {
    kernels->net->inputRun(inL, inR, n, inGain, xL, xR, x, predelay.buf.data() + predelay.pos);
    predelay.pos = (predelay.pos + n) & predelay.mask;
}

// Finite input samples, the hold ramp and the mono sum, sample by sample.
void Reverb::rampedInput(const float* inL, const float* inR, int32_t n, double* xL, double* xR, double* x) {
    const double inStep = 1 / (HOLD_RAMP_SECONDS * fs);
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

// A run in a network mode.
void Reverb::runNetworkBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                             double pdTarget, const double* fade) {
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
    if (is(Mode::Hall))
        for (Allpass& ap : hallDiff) {
            if (ap.len >= n)
                K.allpassRun({ap.line.buf.data(), ap.line.mask, &ap.line.pos, ap.len, ap.g}, b.d, n);
            else
                for (int32_t j = 0; j < n; ++j) b.d[j] = ap.run(b.d[j]);
        }
    if (N.feed != 1 || N.feedTarget != 1) {
        for (int32_t j = 0; j < n; ++j) b.d[j] *= N.nextFeed();
    }
    if (is(Mode::Room))
        for (int32_t j = 0; j < n; ++j) b.d[j] = roomBell.run(b.d[j]);
    if (erLevel > 0) {
        const auto early = K.earlyRun;
        // The pre-delay glides one way only, so its whole samples are all
        // alike when the first and the last are.
        const bool steady = erAt[0] == erAt[n - 1];
        early({predelay.buf.data(), predelay.mask, predelay.pos, E.delayL, E.gainL, 18, steady}, erAt, n, eL);
        early({predelay.buf.data(), predelay.mask, predelay.pos, E.delayR, E.gainR, 18, steady}, erAt, n, eR);
        double* e[2] = {eL, eR};
        for (int c = 0; c < 2; ++c)
            for (Allpass& ap : earlyDiff[c]) {
                if (ap.len >= n)
                    K.allpassRun({ap.line.buf.data(), ap.line.mask, &ap.line.pos, ap.len, ap.g}, e[c], n);
                else
                    for (int32_t j = 0; j < n; ++j) e[c][j] = ap.run(e[c][j]);
            }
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
        // The shifter hears the network's mono output a sample late.
        double feed[RUN], add[RUN];
        feed[0] = shimmerFeed;
        for (int32_t j = 1; j < n; ++j) feed[j] = 0.25 * b.sum[j - 1];
        shimmerFeed = 0.25 * b.sum[n - 1];
        shifterRun(feed, add, n);
        for (int32_t j = 0; j < n; ++j) b.d[j] += add[j];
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
    outputRun(xL, xR, wL, wR, outL, outR, n, fade);
}

// The wet signal at the sample loop's gain, wetCal times the sample's
// cross-fade gain, then the equaliser at gain 1. Only mode changes come here.
void Reverb::fadedOutputRun(const double* xL, const double* xR, const double* wL, const double* wR, float* oL,
                            float* oR, int32_t n, const double* fade) {
    double fL[RUN], fR[RUN];
    for (int32_t j = 0; j < n; ++j) {
        const double g = wetCal * fade[j];
        fL[j] = wL[j] * g;
        fR[j] = wR[j] * g;
    }
    const ToneRun t = {{{&toneHp[0], &toneHp[1]}, {&toneLow[0], &toneLow[1]}, {&toneLp[0], &toneLp[1]},
                        {&toneHigh[0], &toneHigh[1]}},
                       1, dry, wet, outGain, &ceiling};
    kernels->net->toneRun(t, xL, xR, fL, fR, oL, oR, n);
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
void Reverb::processVoice(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                          const Setting& s, const double* gain) {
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
        runBlock(inL + i, inR ? inR + i : nullptr, outL + i, outR + i, len, pdTarget, gain ? gain + i : nullptr);
        i += len;
    }
}

void Reverb::process(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                     const Setting& s) {
    changeRun(inL, inR, outL, outR, n, s, &Reverb::processVoice);
}

// A run between control ticks: the mode's voice in runs as long as it takes at once.
void Reverb::runBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n, double pdTarget,
                      const double* gain) {
    for (int32_t i = 0; i < n;) {
        const int32_t len = std::min(n - i, runLimit[mode]);
        const float* r = inR ? inR + i : nullptr;
        const double* g = gain ? gain + i : nullptr;
        if (is(Mode::Plate))
            runPlateBlock(inL + i, r, outL + i, outR + i, len, pdTarget, g);
        else if (is(Mode::Spring))
            runSpringBlock(inL + i, r, outL + i, outR + i, len, pdTarget, g);
        else
            runNetworkBlock(inL + i, r, outL + i, outR + i, len, pdTarget, g);
        i += len;
    }
}

// The longest run mode m's voice takes at once: no line of it may be read
// within a run at a sample written in the same run. Only at rates of a few
// kHz is that shorter than RUN.
int32_t Reverb::voiceRun(int32_t m) {
    if (m == index(Mode::Plate)) return plate.longestRun();
    if (m == index(Mode::Spring)) {
        int32_t n = RUN;
        for (const auto& sp : springs) n = std::min(n, sp.longestRun());
        return n;
    }
    // The network's first line is its shortest; the run's reads lie at least
    // its length back, and a run of one sample reads before it writes.
    return std::clamp<int32_t>(static_cast<int32_t>(network(m)->net.len[0]) - 1, 1, RUN);
}

}  // namespace zor
