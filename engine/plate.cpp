#include "engine/plate.h"

#include <algorithm>
#include <cmath>

#include "engine/platekernel.h"
#include "engine/kernels.h"

namespace zor {

namespace {

constexpr double REF_RATE = PLATE_RATE;
// -3 x (tank loop length at the reference rate / reference rate / four decay gains per round).
constexpr double MINUS_3_TAU = -0.5440593394039178;
constexpr double REF_DELAY[4] = {4453, 3720, 4217, 3163};
constexpr double REF_DEC[2] = {1800, 2656};
constexpr double TAP_SIGN[14] = {1, 1, -1, 1, -1, -1, -1, 1, 1, -1, 1, -1, -1, -1};

constexpr double REF_IN[4] = {142, 107, 379, 277};
constexpr double REF_MOD[2] = {672, 908};
constexpr int32_t REF_TAP[14] = {266, 2974, 1913, 1996, 1990, 187, 1066, 353, 3627, 1228, 2673, 2111, 335, 121};

// The lines of the fourteen taps: seven for the left output, seven for the right.
constexpr int TAP_LINE[14] = {P_DEL2, P_DEL2, P_DEC_R, P_DEL3, P_DEL0, P_DEC_L, P_DEL1,
                              P_DEL0, P_DEL0, P_DEC_L, P_DEL1, P_DEL2, P_DEC_R, P_DEL3};

int32_t scaled(double n, double scale) { return std::max<int32_t>(2, static_cast<int32_t>(std::round(n * scale))); }

}  // namespace

// The design at the reference rate, before `init` gives the tank its lines.
PlateBlock Plate::referenceTank() {
    PlateBlock b = {};
    const double inG[4] = {0.75, 0.75, 0.625, 0.625};
    for (int i = 0; i < 4; ++i) {
        b.len[P_IN + i] = static_cast<int32_t>(REF_IN[i]);
        b.g[P_IN + i] = inG[i];
        b.len[P_DELAY[i]] = static_cast<int32_t>(REF_DELAY[i]);
        b.k[P_TANK_AP[i]] = 1;
        b.lineGain[i] = 0.5;
    }
    for (int h = 0; h < 2; ++h) {
        b.len[h ? P_MOD_R : P_MOD_L] = static_cast<int32_t>(REF_MOD[h]);
        b.g[h ? P_MOD_R : P_MOD_L] = -0.7;
        b.len[h ? P_DEC_R : P_DEC_L] = static_cast<int32_t>(REF_DEC[h]);
        b.g[h ? P_DEC_R : P_DEC_L] = 0.5;
        b.b0[h] = 1;
        b.c[h] = b.cw[h] = b.cwSpan[h] = 1;
        b.modFrom[h] = b.modTo[h] = REF_MOD[h] + 16;
    }
    for (int i = 0; i < 14; ++i) {
        b.tap[i] = REF_TAP[i];
        b.tapGain[i] = static_cast<float>(TAP_SIGN[i] * 0.6);
    }
    b.damp = 0.0005;
    b.bandwidth = 0.9995;
    b.excursion = b.excursionTarget = 16;
    b.feed = b.feedTarget = 1;
    b.feedStep = 1;
    b.level = b.levelTarget = 1;
    b.levelStep = 1;
    return b;
}

// Line k at len samples (and `margin` more to read from), empty.
void Plate::makeLine(int k, int32_t len, double margin) {
    tank.len[k] = len;
    const int32_t size = lineSize(len + margin);
    store[k].assign(static_cast<size_t>(size), 0.0f);
    tank.line[k] = {store[k].data(), size - 1, 0};
}

void Plate::init(double fs) {
    scale = fs / REF_RATE;
    PlateBlock& b = tank;
    b.excursion = b.excursionTarget = 16 * scale;
    for (int i = 0; i < 4; ++i) {
        makeLine(P_IN + i, scaled(REF_IN[i], scale), 4);
        makeLine(P_DELAY[i], scaled(REF_DELAY[i], scale), 0);
    }
    for (int h = 0; h < 2; ++h) {
        makeLine(h ? P_MOD_R : P_MOD_L, scaled(REF_MOD[h], scale), 2 * b.excursion + 8);
        makeLine(h ? P_DEC_R : P_DEC_L, scaled(REF_DEC[h], scale), 4);
    }
    for (int i = 0; i < 14; ++i) b.tap[i] = scaled(REF_TAP[i], scale);

    const double w[2] = {3.330088212805181 / fs, 4.461061568097506 / fs};
    for (int h = 0; h < 2; ++h) {
        b.cw[h] = std::cos(w[h]);
        b.sw[h] = std::sin(w[h]);
        b.cwSpan[h] = std::cos(MOD_SPAN * w[h]);
        b.swSpan[h] = std::sin(MOD_SPAN * w[h]);
    }
    restartModulation();

    b.bwState = 0;
    b.dampState[0] = b.dampState[1] = 0;
    b.shelfState[0] = b.shelfState[1] = 0;
    b.feedback = 0;
    b.level = b.levelTarget = 1;
    held = false;
}

void Plate::set(double t60, double lowMult, double hiMult, double bright, double fs, bool hold) {
    PlateBlock& b = tank;
    decay = hold ? 1.0 : std::pow(10.0, MINUS_3_TAU / t60);

    // Lengths in seconds (a plate that was never given init has scale 1 and the
    // reference lengths, which is the same thing).
    const double second = 1 / (scale * REF_RATE);
    double lineSec[4], apSec[4];
    for (int i = 0; i < 4; ++i) lineSec[i] = b.len[P_DELAY[i]] * second;
    for (int h = 0; h < 2; ++h) {
        apSec[h] = b.len[h ? P_MOD_R : P_MOD_L] * second + 16 / REF_RATE;  // the modulated read's mean delay
        apSec[2 + h] = b.len[h ? P_DEC_R : P_DEC_L] * second;
    }
    auto loss = [&](double seconds, double t) { return hold ? 1.0 : std::pow(10.0, -3 * seconds / t); };
    for (int i = 0; i < 4; ++i) {
        b.lineGain[i] = loss(lineSec[i], t60);
        b.k[P_TANK_AP[i]] = loss(apSec[i], t60);
    }
    // The taps keep their weights through hold, so that engaging it is no level step.
    for (int i = 0; i < 14; ++i)
        b.tapGain[i] = static_cast<float>(TAP_SIGN[i] * 0.6 * std::pow(10.0, -3 * (b.tap[i] + 1) * second / t60));
    b.excursionTarget = hold ? 0.0 : 16 * scale;
    // The intake closes over the input's own hold ramp.
    b.feedTarget = hold ? 0.0 : 1.0;
    b.feedStep = 1 / (HOLD_RAMP_SECONDS * fs);
    // The taps' make-up, measured once as hold engages and ramped in with it;
    // at release it goes back over one round of the loop, the time the losses
    // take to shape the tank's energy along the halves again.
    if (hold != held) {
        b.levelTarget = hold ? heldLevel() : 1.0;
        const double seconds = hold ? HOLD_RAMP_SECONDS : PLATE_LOOP / PLATE_RATE;
        b.levelStep = std::max(std::fabs(b.levelTarget - b.level), 1e-9) / (seconds * fs);
        held = hold;
    }

    const double limit = 0.49 * fs;
    double fd = hold ? limit : std::min(900 * std::pow(hiMult / 0.08, 1.3), limit);
    b.damp = fd >= limit - 1 ? 0.0 : std::exp(-2 * M_PI * fd / fs);

    const double br = std::isfinite(bright) ? std::clamp(bright, 0.0, 1.0) : 0.5;
    double fb = 2500 * std::pow(8.0, br);
    b.bandwidth = fb >= 0.45 * fs ? 1.0 : 1 - std::exp(-2 * M_PI * std::min(fb, limit) / fs);

    for (int h = 0; h < 2; ++h) {
        double b0 = 1, b1 = 0, a1 = 0;
        if (!hold) {
            // Gain T at DC and 1 at Nyquist: with the losses of the half's
            // lines, low frequencies fall by 60 dB in t60 * lowMult.
            const double half = lineSec[2 * h] + lineSec[2 * h + 1] + apSec[h] + apSec[2 + h];
            const double t = loss(half, t60 * lowMult) / loss(half, t60);
            const double v = std::tan(M_PI * std::min(300.0, 0.45 * fs) / fs);
            b0 = (1 + t * v) / (1 + v);
            b1 = (t * v - 1) / (1 + v);
            a1 = (v - 1) / (v + 1);
        }
        b.b0[h] = b0;
        b.b1[h] = b1;
        b.a1[h] = a1;
    }
}

// Before hold the taps read their own lines, which the losses along each half
// leave quieter than the halves' heads, where the input enters (most of all the
// untapped modulated all-passes). Held, the tank loses nothing: its energy
// circulates and evens out over the whole loop, so that each point of it
// passes the loop's mean power. The gain that keeps the taps at the level they
// had is the root of the ratio of the two. An all-pass of gain g stores its
// throughput's power over 1 - g^2 in its line (and its energy is the line's
// sum of squares times 1 - g^2); a tap in an all-pass reads that line.
double Plate::heldLevel() const {
    const PlateBlock& b = tank;
    constexpr int LOOP[8] = {P_MOD_L, P_DEL0, P_DEC_L, P_DEL1, P_MOD_R, P_DEL2, P_DEC_R, P_DEL3};
    double meanSquare[P_LINES] = {}, weight[P_LINES] = {};
    double energy = 0, length = 0;
    for (int k : LOOP) {
        const PlateLine& l = b.line[k];
        if (!l.buf) return 1;  // a design never given its lines
        // The last len samples written, in at most two spans of the ring.
        const int32_t from = (l.pos - b.len[k]) & l.mask;
        const int32_t first = std::min(b.len[k], l.mask + 1 - from);
        double sum = 0;
        for (int32_t i = 0; i < first; ++i) sum += double(l.buf[from + i]) * l.buf[from + i];
        for (int32_t i = 0; i < b.len[k] - first; ++i) sum += double(l.buf[i]) * l.buf[i];
        meanSquare[k] = sum / b.len[k];
        weight[k] = 1 - b.g[k] * b.g[k];
        energy += weight[k] * sum;
        length += b.len[k];
    }
    const double mean = energy / length;
    double before = 0, after = 0;
    for (int i = 0; i < 14; ++i) {
        const double w = b.tapGain[i] * b.tapGain[i];
        before += w * meanSquare[TAP_LINE[i]];
        after += w * mean / weight[TAP_LINE[i]];
    }
    // An empty tank (or one nearly so) has no level to keep.
    if (!(before > 1e-20 && after > 1e-20)) return 1;
    return std::clamp(std::sqrt(before / after), 0.5, 2.0);
}

namespace {

// Allpass::run on line k of the tank, its internal read scaled by the loss k.
double allpass(PlateBlock& b, int k, double x, double loss = 1) {
    PlateLine& l = b.line[k];
    const double d = loss * lineRead(l.buf, l.mask, l.pos, b.len[k]);
    const double v = x + b.g[k] * d;
    lineWrite(l.buf, l.mask, l.pos, v);
    return d - b.g[k] * v;
}

// A plain delay of line k: x goes in, the read at its length comes out.
double delay(PlateBlock& b, int k, double x) {
    PlateLine& l = b.line[k];
    const double r = lineRead(l.buf, l.mask, l.pos, b.len[k]);
    lineWrite(l.buf, l.mask, l.pos, x);
    return r;
}

// One half of the tank from its input u: the modulated all-pass (read at
// position `at`), the first delay, the damping, the low shelf, the decay
// all-pass; returns what goes into the half's second delay.
double half(PlateBlock& b, int h, double u, double at) {
    const int k = h ? P_MOD_R : P_MOD_L;
    PlateLine& l = b.line[k];
    const double m = b.k[k] * lineReadF(l.buf, l.mask, l.pos, at);
    const double v = u + b.g[k] * m;
    lineWrite(l.buf, l.mask, l.pos, v);
    const double r = delay(b, k + 1, m - b.g[k] * v);
    b.dampState[h] = b.damp * b.dampState[h] + (1 - b.damp) * r;
    const double w = b.lineGain[2 * h] * b.dampState[h];
    const double y = b.b0[h] * w + b.shelfState[h];
    b.shelfState[h] = b.b1[h] * w - b.a1[h] * y;
    return allpass(b, k + 2, y, b.k[k + 2]);
}

}  // namespace

void Plate::step(double x, double& outL, double& outR) {
    PlateBlock& b = tank;
    b.bwState += b.bandwidth * (x - b.bwState);
    double u = b.bwState;
    for (int k = P_IN; k < P_IN + 4; ++k) u = allpass(b, k, u);
    if (b.feed != 1 || b.feedTarget != 1) {
        rampNext(b.feed, b.feedTarget, b.feedStep);
        u *= b.feed;
    }

    if (b.modPhase == 0) modulationNext(b, b.len[P_MOD_L], b.len[P_MOD_R]);
    const double atL = modulationAt(b, 0, b.modPhase), atR = modulationAt(b, 1, b.modPhase);
    b.modPhase = (b.modPhase + 1) & (MOD_SPAN - 1);

    // The left half, then the right half fed by the left half's output of this sample.
    const double left = half(b, 0, u + b.lineGain[3] * b.feedback, atL);
    u += b.lineGain[1] * delay(b, P_DEL1, left);
    const double right = half(b, 1, u, atR);
    b.feedback = delay(b, P_DEL3, right);

    // Taps are read after this sample's writes, hence the extra sample of age.
    auto at = [&](int i) {
        const PlateLine& l = b.line[TAP_LINE[i]];
        return b.tapGain[i] * static_cast<float>(lineRead(l.buf, l.mask, l.pos, b.tap[i] + 1));
    };
    float sumL = at(0), sumR = at(7);
    for (int i = 1; i < 7; ++i) sumL += at(i);
    for (int i = 8; i < 14; ++i) sumR += at(i);
    outL = sumL;
    outR = sumR;
    if (b.level != 1 || b.levelTarget != 1) {
        rampNext(b.level, b.levelTarget, b.levelStep);
        outL *= b.level;
        outR *= b.level;
    }
}

int32_t Plate::longestRun() const {
    const int32_t* len = tank.len;
    const int32_t shortest = std::min({len[P_IN], len[P_IN + 1], len[P_IN + 2], len[P_IN + 3], len[P_DEC_L],
                                       len[P_DEC_R], len[P_DEL0], len[P_DEL1], len[P_DEL2], len[P_DEL3]});
    return std::min(RUN, shortest);
}

// Every line in the tank, the all-passes' included, is longer than a run, so
// each read within a run finds a sample written before it, and the loop from
// the right half back to the left (through the last delay) is known for the
// whole run at its start. Each stage can thus take the run at once.
void Plate::run(const Kernels& kernels, const double* x, double* outL, double* outR, int32_t n) {
    for (; n > RUN; n -= RUN, x += RUN, outL += RUN, outR += RUN) kernels.plate->run(tank, x, outL, outR, RUN);
    if (n > 0) kernels.plate->run(tank, x, outL, outR, n);
}

void Plate::restartModulation() {
    tank.c[0] = 1;
    tank.s[0] = 0;
    tank.c[1] = 0.26749882862458735;
    tank.s[1] = 0.963558185417193;
    tank.count[0] = tank.count[1] = 0;
    tank.excursion = 16 * scale;
    for (int h = 0; h < 2; ++h)
        tank.modFrom[h] = tank.modTo[h] = tank.len[h ? P_MOD_R : P_MOD_L] + (1 + tank.s[h]) * tank.excursion;
    tank.modPhase = 0;
}

// The oscillators keep their phases.
void Plate::clear() {
    for (int k = 0; k < P_LINES; ++k) {
        std::fill(store[k].begin(), store[k].end(), 0.0f);
        tank.line[k].pos = 0;
    }
    tank.bwState = 0;
    tank.dampState[0] = tank.dampState[1] = 0;
    tank.shelfState[0] = tank.shelfState[1] = 0;
    tank.feedback = 0;
    // An empty tank has no level to keep.
    tank.level = tank.levelTarget = 1;
    held = false;
}

}  // namespace zor
