#include "engine/spring.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/kernels.h"

namespace springrev {

namespace {

int32_t nearest(double v) { return static_cast<int32_t>(std::round(v)); }

double pole(double f, double fs) { return std::exp(-2 * M_PI * f / fs); }

// The analog elliptic low-pass of eight poles, pass band edge at 1 rad/s
// (0.1 dB ripple), stop band 70 dB down from 1.278 rad/s: per section the
// zero's frequency and the pole pair's real and imaginary parts.
constexpr double PROTOTYPE[BAND_SECTIONS][3] = {
    {1.2932749686883251, -0.036985803885990161, 1.0207664924955815},
    {1.4431258910787548, -0.13000801981230528, 0.93238655605116694},
    {1.9839050369436471, -0.26630797140121082, 0.70427912557752015},
    {5.2924634323536495, -0.39895795268095929, 0.27417149041243993},
};
// Where the pass band ends, as a part of the low loop's Nyquist frequency.
constexpr double PASS_EDGE = 0.95;

}  // namespace

Cascade cascade(int32_t stages, double a) {
    Cascade c;
    c.a = a;
    c.stages = std::max(0, stages);
    c.h.assign(static_cast<size_t>(c.stages + 1), 0.0);
    return c;
}

int32_t downFactor(double fs, double fc) { return std::max(1, nearest(fs / (2 * fc))); }

void bandLimit(double fs, int32_t down, zor::Biquad* q) {
    for (int i = 0; i < BAND_SECTIONS; ++i) q[i] = zor::Biquad{};
    if (down <= 1) return;
    // Bilinear transform, the pass band edge pre-warped to its place.
    const double c = std::tan(M_PI * PASS_EDGE * 0.5 * fs / down / fs);
    for (int i = 0; i < BAND_SECTIONS; ++i) {
        const double wz = c * PROTOTYPE[i][0], sr = c * PROTOTYPE[i][1], si = c * PROTOTYPE[i][2];
        const double z2 = wz * wz, p2 = sr * sr + si * si;
        const double a0 = 1 - 2 * sr + p2;
        // (s^2 + wz^2) / (s^2 - 2 sr s + |p|^2), scaled to unity gain at DC.
        const double g = p2 / z2 / a0;
        q[i].b0 = g * (1 + z2);
        q[i].b1 = g * 2 * (z2 - 1);
        q[i].b2 = g * (1 + z2);
        q[i].a1 = (2 * p2 - 2) / a0;
        q[i].a2 = (1 + 2 * sr + p2) / a0;
    }
}

void Spring::design(double fs, const Params& p, int index) {
    down = downFactor(fs, p.fc);
    phase = 0;
    const double low = fs / down;
    const int32_t lowStages = std::max(0, p.lowStages);
    lowRun = cascade(lowStages, p.lowA);
    bandLimit(fs, down, bandIn);
    bandLimit(fs, down, bandOut);
    // The low line's samples come back `down` times as often: the gain of
    // the filling-in after it.
    for (double* b : {&bandOut[0].b0, &bandOut[0].b1, &bandOut[0].b2}) *b *= down;

    // The cascade's group delay at 0 Hz is taken off the delay so that each
    // loop lasts T. The diffusers smear what goes into the rattle loop, which
    // then circles undisturbed: in the loop their delays, four times their
    // lengths at some frequencies, a quarter at others, would spread its decay.
    const double t = p.delay[index];
    lowLen = std::max(8, nearest(low * t - lowStages * (1 - p.lowA) / (1 + p.lowA)));
    for (int i = 0; i < DIFFUSERS; ++i) {
        Diffuser& d = diff[i];
        d.len = std::max(zor::RUN, nearest(p.diffuse[i] * 0.001 * fs));
        d.g = p.diffuseGain;
        d.line.assign(static_cast<size_t>(d.len), 0.0);
        d.pos = 0;
    }
    highLen = std::max(8, nearest(fs * t));
    lowDelay.assign(static_cast<size_t>(lowLen), 0.0);
    highDelay.assign(static_cast<size_t>(highLen), 0.0);
    lowPos = highPos = 0;

    lowLp = {1 - pole(p.lowCut, low), pole(p.lowCut, low), 0};
    inLp = {1 - pole(p.fc, fs), pole(p.fc, fs), 0};
    loopHp = {pole(p.loopCut, low), 0, 0};

    lowFb = std::pow(10.0, -3 * t / p.t60) / passGain(loopHp.pole);
    highFb = std::pow(10.0, -3 * t / p.highT60);
    highGain = p.highLevel;
    inHp = {pole(p.inCut, fs), 0, 0};
    highHp = {pole(p.fc, fs), 0, 0};
}

int32_t Spring::longestRun() const {
    int32_t n = std::min({lowLen * down, highLen, zor::RUN});
    for (const Diffuser& d : diff) n = std::min(n, d.len);
    return std::max(n, 1);
}

double Spring::step(double x) {
    const double h = inHp.run(x);

    double b = inLp.run(h);
    for (zor::Biquad& q : bandIn) b = q.run(b);
    double d1 = 0;
    if (phase == 0) {
        d1 = lowDelay[static_cast<size_t>(lowPos)];
        double m = b + lowFb * loopHp.run(lowLp.run(d1));
        m = lowRun.step(m);
        lowDelay[static_cast<size_t>(lowPos)] = m;
        if (++lowPos == lowLen) lowPos = 0;
    }
    if (++phase == down) phase = 0;
    for (zor::Biquad& q : bandOut) d1 = q.run(d1);

    double o = highHp.run(h);
    for (Diffuser& d : diff) o = d.step(o);
    const double d2 = highDelay[static_cast<size_t>(highPos)];
    const double u = o + highFb * d2;
    highDelay[static_cast<size_t>(highPos)] = u;
    if (++highPos == highLen) highPos = 0;

    return d1 + highGain * d2;
}

void Spring::run(const zor::Kernels&, const double* x, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = step(x[i]);
}

namespace {

// The side-by-side form wants one design: the same low rate and phase, equal
// cascades (not too long), band limits and diffusers of the same rate (their
// coefficients follow from it), and the same input so far, which leaves the
// input's band limits and the diffusers in the same state: those run once
// for all three (the last section's state and the diffusers' place stand for it).
bool alike(const Spring* s) {
    if (s[0].lowRun.stages > MAX_SIDE_STAGES) return false;
    constexpr int L = BAND_SECTIONS - 1;
    for (int m = 1; m < 3; ++m)
        if (s[m].down != s[0].down || s[m].phase != s[0].phase || s[m].lowRun.stages != s[0].lowRun.stages ||
            s[m].lowRun.a != s[0].lowRun.a || s[m].bandIn[0].b0 != s[0].bandIn[0].b0 ||
            s[m].bandOut[0].b0 != s[0].bandOut[0].b0 || s[m].bandIn[L].s1 != s[0].bandIn[L].s1 ||
            s[m].diff[0].pos != s[0].diff[0].pos || s[m].diff[0].len != s[0].diff[0].len ||
            s[m].diff[0].g != s[0].diff[0].g)
            return false;
    return true;
}

}  // namespace

void runThree(const zor::Kernels& kernels, Spring* s, const double* x, double (*out)[zor::RUN], int32_t n) {
    if (!alike(s)) {
        for (int m = 0; m < 3; ++m) s[m].run(kernels, x, out[m], n);
        return;
    }
    kernels.spring->three(s, x, out, n);
}

void Spring::clear() {
    std::fill(lowDelay.begin(), lowDelay.end(), 0.0);
    std::fill(highDelay.begin(), highDelay.end(), 0.0);
    lowPos = highPos = 0;
    phase = 0;
    std::fill(lowRun.h.begin(), lowRun.h.end(), 0.0);
    for (Diffuser& d : diff) {
        std::fill(d.line.begin(), d.line.end(), 0.0);
        d.pos = 0;
    }
    for (zor::Biquad* q : {bandIn, bandOut})
        for (int i = 0; i < BAND_SECTIONS; ++i) q[i].clear();
    lowLp.z = inLp.z = 0;
    for (OnePoleHp* f : {&loopHp, &inHp, &highHp}) f->xp = f->yp = 0;
}

}  // namespace springrev
