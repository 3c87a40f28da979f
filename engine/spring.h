// One reverb spring: a low loop whose long cascade of stretched all-passes smears
// every echo into a chirp, and a high loop with a short cascade of plain ones.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/run.h"

namespace zor {
struct Kernels;
}

namespace springrev {

// A cascade of equal stretched first-order all-passes (a + z^-k) / (1 + a z^-k),
// laid out for runs of samples: row s holds the signal after stage s (row 0 the
// input), with `k` samples of history before the write position `at`. Stage s
// reads row s-1 as its input history and row s as its output history, so each
// signal is stored once. The sample loop and the block forms both work on it.
struct Cascade {
    int32_t k = 1, stages = 0, span = 0, at = 0;
    double a = 0;
    std::vector<double> rows;

    double* row(int32_t s) { return rows.data() + static_cast<size_t>(s) * span; }
    const double* row(int32_t s) const { return rows.data() + static_cast<size_t>(s) * span; }
    // One sample through every stage.
    double step(double x);
};

// A cleared cascade of `stages` stages (none below 0).
Cascade cascade(int32_t stages, int32_t k, double a);

struct Params {
    int32_t count = 3;
    double delay[3] = {0.033, 0.037, 0.041};
    double t60 = 2.75, fc = 4200;
    int32_t lowStages = 100;
    double lowA = 0.6, lowCut = 6000, loopCut = 40, inCut = 120, highLevel = 0.25, highT60 = 1.2, highStages = 8,
           highA = -0.35;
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

struct Spring {
    Cascade lowRun, highRun;  // the low loop's long cascade, the high loop's short one
    std::vector<double> lowDelay;
    int32_t lowLen = 8, lowPos = 0;
    std::vector<double> highDelay;
    int32_t highLen = 8, highPos = 0;
    OnePoleLp lowLp, inLp;
    OnePoleHp loopHp, inHp, highHp;
    double lowFb = 0, highFb = 0, highGain = 0;

    void design(double fs, const Params& p, int index);
    double step(double x);
    // True when a run of n samples reads no delay-line sample written within it.
    bool fits(int32_t n) const { return n <= longestRun(); }
    int32_t longestRun() const { return std::min({lowLen, highLen, zor::RUN}); }
    // n samples at once (n <= zor::RUN, `fits(n)`), with exactly the results of n calls of `step`.
    void run(const zor::Kernels& kernels, const double* x, double* out, int32_t n);
    void clear();
};

// Three springs s[0..2], all `fits(n)`, over one run: out[m] gets what n calls
// of s[m].step give. Springs of one design run side by side; with the AVX2
// kernels the results differ by the rounding of fused multiply-adds.
void runThree(const zor::Kernels& kernels, Spring* s, const double* x, double (*out)[zor::RUN], int32_t n);

}  // namespace springrev
