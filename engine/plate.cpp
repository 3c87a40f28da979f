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

int32_t scaled(double n, double scale) { return std::max<int32_t>(2, static_cast<int32_t>(std::round(n * scale))); }

void setAllpass(Allpass& ap, double refLen, double g, double scale, double margin) {
    ap.len = scaled(refLen, scale);
    ap.g = g;
    ap.line.init(ap.len + margin);
}

}  // namespace

void Plate::init(double fs) {
    scale = fs / REF_RATE;
    const double inLen[4] = {142, 107, 379, 277};
    const double inG[4] = {0.75, 0.75, 0.625, 0.625};
    for (int i = 0; i < 4; ++i) setAllpass(inAp[i], inLen[i], inG[i], scale, 4);
    excursion = excursionTarget = 16 * scale;
    setAllpass(modAp[0], 672, -0.7, scale, 2 * excursion + 8);
    setAllpass(modAp[1], 908, -0.7, scale, 2 * excursion + 8);
    setAllpass(decAp[0], REF_DEC[0], 0.5, scale, 4);
    setAllpass(decAp[1], REF_DEC[1], 0.5, scale, 4);

    for (int i = 0; i < 4; ++i) {
        delayLen[i] = scaled(REF_DELAY[i], scale);
        delay[i].init(delayLen[i]);
    }
    modLen[0] = modAp[0].len;
    modLen[1] = modAp[1].len;

    const double refTap[14] = {266, 2974, 1913, 1996, 1990, 187, 1066, 353, 3627, 1228, 2673, 2111, 335, 121};
    for (int i = 0; i < 14; ++i) tap[i] = scaled(refTap[i], scale);

    lfo[0].cw = std::cos(3.330088212805181 / fs);
    lfo[0].sw = std::sin(3.330088212805181 / fs);
    lfo[1].cw = std::cos(4.461061568097506 / fs);
    lfo[1].sw = std::sin(4.461061568097506 / fs);
    lfo[1].c = 0.26749882862458735;
    lfo[1].s = 0.963558185417193;

    bwState = 0;
    dampState[0] = dampState[1] = 0;
    shelf[0].s = shelf[1].s = 0;
    feedback = 0;
}

void Plate::set(double t60, double lowMult, double hiMult, double bright, double fs, bool hold) {
    decay = hold ? 1.0 : std::pow(10.0, MINUS_3_TAU / t60);

    // Lengths in seconds (a plate that was never given init has scale 1 and the
    // reference lengths, which is the same thing).
    const double second = 1 / (scale * REF_RATE);
    double lineSec[4], apSec[4];
    for (int i = 0; i < 4; ++i) lineSec[i] = delayLen[i] * second;
    for (int h = 0; h < 2; ++h) {
        apSec[h] = modLen[h] * second + 16 / REF_RATE;  // the modulated read's mean delay
        apSec[2 + h] = scaled(REF_DEC[h], scale) * second;
    }
    auto loss = [&](double seconds, double t) { return hold ? 1.0 : std::pow(10.0, -3 * seconds / t); };
    for (int i = 0; i < 4; ++i) {
        lineGain[i] = loss(lineSec[i], t60);
        apGain[i] = loss(apSec[i], t60);
    }
    // The taps keep their weights through hold, so that engaging it is no level step.
    for (int i = 0; i < 14; ++i) tapGain[i] = TAP_SIGN[i] * 0.6 * std::pow(10.0, -3 * (tap[i] + 1) * second / t60);
    excursionTarget = hold ? 0.0 : 16 * scale;

    const double limit = 0.49 * fs;
    double fd = hold ? limit : std::min(900 * std::pow(hiMult / 0.08, 1.3), limit);
    damp = fd >= limit - 1 ? 0.0 : std::exp(-2 * M_PI * fd / fs);

    double b = std::isfinite(bright) ? std::clamp(bright, 0.0, 1.0) : 0.5;
    double fb = 2500 * std::pow(8.0, b);
    bandwidth = fb >= 0.45 * fs ? 1.0 : 1 - std::exp(-2 * M_PI * std::min(fb, limit) / fs);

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
        shelf[h].b0 = b0;
        shelf[h].b1 = b1;
        shelf[h].a1 = a1;
    }
}

namespace {

// An all-pass whose internal read is scaled by k: the all-pass of a line that loses k per pass.
double lossyAllpass(Allpass& ap, double k, double x) {
    const double d = k * ap.line.read(ap.len);
    const double v = x + ap.g * d;
    ap.line.write(v);
    return d - ap.g * v;
}

}  // namespace

void Plate::step(double x, double& outL, double& outR) {
    const double D = damp;

    bwState += bandwidth * (x - bwState);
    double u = bwState;
    for (Allpass& ap : inAp) u = ap.run(u);

    const double s1 = lfo[0].next();
    const double s2 = lfo[1].next();
    glideLanding(excursion, excursionTarget);

    // Left half.
    {
        Allpass& ap = modAp[0];
        double m = apGain[0] * ap.line.readF(modLen[0] + (1 + s1) * excursion);
        double v = (u + lineGain[3] * feedback) + ap.g * m;
        ap.line.write(v);
        double a = m - ap.g * v;
        double r = delay[0].read(delayLen[0]);
        delay[0].write(a);
        dampState[0] = D * dampState[0] + (1 - D) * r;
        a = lossyAllpass(decAp[0], apGain[2], shelf[0].run(lineGain[0] * dampState[0]));
        double cross = delay[1].read(delayLen[1]);
        delay[1].write(a);
        u += lineGain[1] * cross;
    }
    // Right half, fed by the left half's output of this sample.
    {
        Allpass& ap = modAp[1];
        double m = apGain[1] * ap.line.readF(modLen[1] + (1 + s2) * excursion);
        double v = u + ap.g * m;
        ap.line.write(v);
        double a = m - ap.g * v;
        double r = delay[2].read(delayLen[2]);
        delay[2].write(a);
        dampState[1] = D * dampState[1] + (1 - D) * r;
        a = lossyAllpass(decAp[1], apGain[3], shelf[1].run(lineGain[2] * dampState[1]));
        feedback = delay[3].read(delayLen[3]);
        delay[3].write(a);
    }

    // Taps are read after this sample's writes, hence the extra sample of age.
    auto at = [&](const Line& l, int i) { return l.read(tap[i] + 1); };
    const Line* line[14] = {&delay[2], &delay[2], &decAp[1].line, &delay[3], &delay[0], &decAp[0].line, &delay[1],
                            &delay[0], &delay[0], &decAp[0].line, &delay[1], &delay[2], &decAp[1].line, &delay[3]};
    outL = tapGain[0] * at(*line[0], 0);
    for (int i = 1; i < 7; ++i) outL += tapGain[i] * at(*line[i], i);
    outR = tapGain[7] * at(*line[7], 7);
    for (int i = 8; i < 14; ++i) outR += tapGain[i] * at(*line[i], i);
}

bool Plate::fits(int32_t n) const {
    const int32_t shortest = std::min({inAp[0].len, inAp[1].len, inAp[2].len, inAp[3].len, decAp[0].len,
                                       decAp[1].len, delayLen[0], delayLen[1], delayLen[2], delayLen[3]});
    return n <= RUN && shortest >= n;
}

namespace {

PlateLine view(Line& l) { return {l.buf.data(), l.mask, l.pos}; }

}  // namespace

// Every line in the tank, the all-passes' included, is longer than a run, so
// each read within a run finds a sample written before it, and the loop from
// the right half back to the left (through the last delay) is known for the
// whole run at its start. Each stage can thus take the run at once.
void Plate::run(const Kernels& kernels, const double* x, double* outL, double* outR, int32_t n) {
    for (; n > RUN; n -= RUN, x += RUN, outL += RUN, outR += RUN)
        run(kernels, x, outL, outR, RUN);
    if (n < 1) return;
    Line* lines[P_LINES] = {&inAp[0].line, &inAp[1].line, &inAp[2].line, &inAp[3].line,
                            &modAp[0].line, &delay[0], &decAp[0].line, &delay[1],
                            &modAp[1].line, &delay[2], &decAp[1].line, &delay[3]};
    PlateBlock b;
    for (int k = 0; k < P_LINES; ++k) b.line[k] = view(*lines[k]);
    for (int k = 0; k < 4; ++k) {
        b.len[P_IN + k] = inAp[k].len;
        b.g[P_IN + k] = inAp[k].g;
    }
    for (int h = 0; h < 2; ++h) {
        const int k = h ? P_MOD_R : P_MOD_L;
        b.len[k] = modLen[h];
        b.g[k] = modAp[h].g;
        b.len[k + 1] = delayLen[2 * h];
        b.len[k + 2] = decAp[h].len;
        b.g[k + 2] = decAp[h].g;
        b.len[k + 3] = delayLen[2 * h + 1];
        b.b0[h] = shelf[h].b0;
        b.b1[h] = shelf[h].b1;
        b.a1[h] = shelf[h].a1;
        b.shelfState[h] = shelf[h].s;
        b.dampState[h] = dampState[h];
        b.c[h] = lfo[h].c;
        b.s[h] = lfo[h].s;
        b.cw[h] = lfo[h].cw;
        b.sw[h] = lfo[h].sw;
        b.count[h] = lfo[h].count;
    }
    b.tap = tap;
    b.tapGain = tapGain;
    b.bandwidth = bandwidth;
    for (int i = 0; i < 4; ++i) b.lineGain[i] = lineGain[i];
    b.k[P_MOD_L] = apGain[0];
    b.k[P_MOD_R] = apGain[1];
    b.k[P_DEC_L] = apGain[2];
    b.k[P_DEC_R] = apGain[3];
    b.damp = damp;
    b.excursion = excursion;
    b.excursionTarget = excursionTarget;
    b.bwState = bwState;
    b.feedback = feedback;

    kernels.plateRun(b, x, outL, outR, n);

    for (int k = 0; k < P_LINES; ++k) lines[k]->pos = b.line[k].pos;
    for (int h = 0; h < 2; ++h) {
        shelf[h].s = b.shelfState[h];
        dampState[h] = b.dampState[h];
        lfo[h].c = b.c[h];
        lfo[h].s = b.s[h];
        lfo[h].count = b.count[h];
    }
    bwState = b.bwState;
    feedback = b.feedback;
    excursion = b.excursion;
}

void Plate::clear() {
    for (Allpass& ap : inAp) ap.line.clear();
    for (Allpass& ap : modAp) ap.line.clear();
    for (Line& l : delay) l.clear();
    for (Allpass& ap : decAp) ap.line.clear();
    bwState = 0;
    dampState[0] = dampState[1] = 0;
    shelf[0].s = shelf[1].s = 0;
    feedback = 0;
}

}  // namespace zor
