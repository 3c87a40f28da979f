// One reverb spring: a low loop whose long cascade of all-passes smears every
// echo into a chirp, and above it a rattle loop fed through diffusing all-passes.
//
// The chirp lives below a frequency fc; the low loop runs at a rate `down`
// times lower, with fc near its Nyquist frequency, where plain first-order
// all-passes delay most. Band limits before and after it keep what lies above
// out: no folded input, no mirrored copies of the chirp above fc, and a
// `down`-th of the work.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/biquad.h"
#include "engine/run.h"

namespace zor {
struct Kernels;
}

namespace springrev {

// A cascade of equal first-order all-passes (a + z^-1) / (1 + a z^-1). Each
// stage needs only its last input and output: h[0] holds the cascade's last
// input, h[s] stage s's last output. A stage is a (x - y') + x': three
// operations, two where a multiply-add is fused.
struct Cascade {
    int32_t stages = 0;
    double a = 0;
    std::vector<double> h;

    // One sample through every stage.
    double step(double x) {
        double* p = h.data();
        for (int32_t s = 1; s <= stages; ++s) {
            const double y = a * (x - p[s]) + p[s - 1];
            p[s - 1] = x;
            x = y;
        }
        p[stages] = x;
        return x;
    }
};

// A cleared cascade of `stages` stages (none below 0).
Cascade cascade(int32_t stages, double a);

// How many samples the low loop's one takes: fs / 2fc, rounded (at least 1).
int32_t downFactor(double fs, double fc);

// The band limit around the low loop: an elliptic low-pass of eight poles
// (0.1 dB ripple to 0.9 of the low loop's Nyquist frequency, 70 dB down from
// 1.15 of it) as four sections at the full rate, unity gain at DC. With
// down = 1 there is nothing to limit and the sections pass their input as it is.
constexpr int BAND_SECTIONS = 4;
void bandLimit(double fs, int32_t down, zor::Biquad* q);

// A Schroeder all-pass over `len` samples: v = x + g v[-len], y = v[-len] - g v.
struct Diffuser {
    std::vector<double> line;
    int32_t len = 1, pos = 0;
    double g = 0;

    double step(double x) {
        const double t = line[static_cast<size_t>(pos)];
        const double v = x + g * t;
        line[static_cast<size_t>(pos)] = v;
        if (++pos == len) pos = 0;
        return t - g * v;
    }
};
constexpr int DIFFUSERS = 6;

struct Params {
    int32_t count = 3;
    double delay[3] = {0.033, 0.037, 0.041};
    double t60 = 2.75, fc = 4200;
    int32_t lowStages = 100;
    double lowA = 0.6, lowCut = 6000, loopCut = 40, inCut = 120, highLevel = 0.25, highT60 = 1.2;
    // The diffusers before the rattle loop (ms; each at least a run long) and
    // their gain, alike in every spring: the springs take the same input, and
    // their loops' lengths set them apart.
    double diffuse[DIFFUSERS] = {0.83, 1.27, 1.91, 2.63, 3.41, 4.57};
    double diffuseGain = 0.6;
};

struct OnePoleLp {
    double gain = 0, pole = 0, z = 0;
    double run(double x) { return z = gain * x + pole * z; }
};

// DC-blocking high-pass with its pole at `pole`.
struct OnePoleHp {
    double pole = 0, xp = 0, yp = 0;
    double run(double x) {
        double y = pole * (yp + x - xp);
        xp = x;
        yp = y;
        return y;
    }
};

// The pass-band gain of a OnePoleHp, 2p / (1 + p) (at the Nyquist frequency).
// At the low loop's rate its 40 Hz pole costs 0.14 dB a pass, which would
// shorten the tail by a fifth: the loop's feedback makes it up.
inline double passGain(double hpPole) { return 2 * hpPole / (1 + hpPole); }

struct Spring {
    // The low loop, at the low rate: its cascade, its line (lowLen of its
    // samples), its damping and loop high-pass (lowLp, loopHp, designed for
    // the low rate); `phase` counts the full-rate samples to its next one.
    int32_t down = 1, phase = 0;
    Cascade lowRun;
    std::vector<double> lowDelay;
    int32_t lowLen = 8, lowPos = 0;
    zor::Biquad bandIn[BAND_SECTIONS], bandOut[BAND_SECTIONS];
    // The rattle loop and the diffusers before it, at the full rate.
    Diffuser diff[DIFFUSERS];
    std::vector<double> highDelay;
    int32_t highLen = 8, highPos = 0;
    OnePoleLp lowLp, inLp;
    OnePoleHp loopHp, inHp, highHp;
    double lowFb = 0, highFb = 0, highGain = 0;

    void design(double fs, const Params& p, int index);
    double step(double x);
    // True when a run of n samples reads no delay-line sample written within it.
    bool fits(int32_t n) const { return n <= longestRun(); }
    int32_t longestRun() const;
    // n samples at once (n <= zor::RUN, `fits(n)`), with exactly the results of n calls of `step`.
    void run(const zor::Kernels& kernels, const double* x, double* out, int32_t n);
    void clear();
};

// Three springs s[0..2], all `fits(n)`, over one run: out[m] gets what n calls
// of s[m].step give. Springs of one design run side by side; with the AVX2
// kernels the results differ by the rounding of fused multiply-adds.
void runThree(const zor::Kernels& kernels, Spring* s, const double* x, double (*out)[zor::RUN], int32_t n);

}  // namespace springrev
