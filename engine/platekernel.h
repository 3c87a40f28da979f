// The plate tank over a run of samples between control ticks, stage by stage:
// every line in the tank is longer than a run, so each stage can take the
// whole run at once. Compiled twice, for the SSE2 baseline and for AVX2 with
// FMA. The block is the plate's state itself, in plain fields, so that the AVX2
// build uses no inline function that baseline code might share.
#pragma once
#include <cstdint>

#include "engine/run.h"

namespace zor {

struct PlateLine {
    float* buf;
    int32_t mask;
    int32_t pos;
};

// Lines in signal order: four input diffusers, then each half's modulated
// all-pass, first delay, decay all-pass and second delay.
enum PlateLineIndex { P_IN = 0, P_MOD_L = 4, P_DEL0, P_DEC_L, P_DEL1, P_MOD_R, P_DEL2, P_DEC_R, P_DEL3, P_LINES };

struct PlateBlock {
    PlateLine line[P_LINES];
    int32_t len[P_LINES];  // the read age of each line (modulated all-passes: base length)
    double g[P_LINES];     // all-pass coefficients (0 for the plain delays)
    int32_t tap[14];       // the fourteen output taps
    double tapGain[14];    // and their weights
    double k[P_LINES];     // the tank all-passes' internal loss per pass
    double lineGain[4];    // the long delays' loss per pass, in the plate's `delay` order
    double bandwidth, damp, excursion, excursionTarget;
    // The tank's intake after the input diffusers: at hold it ramps to 0, so
    // that what was still on its way in (pre-delay, diffusers) does not pile
    // up in a tank that no longer loses.
    double feed, feedTarget, feedStep;
    double bwState, dampState[2], feedback;
    double b0[2], b1[2], a1[2], shelfState[2];  // the low shelves
    double c[2], s[2], cw[2], sw[2];  // the two oscillators
    int32_t count[2];
};

// The plate kernels of one instruction set.
struct PlateKernels {
    // The tank over n samples (n <= RUN, every line at least n long).
    void (*run)(PlateBlock& b, const double* x, double* outL, double* outR, int n);
};

// One sample of the intake's ramp: at most feedStep towards its target.
// Internal linkage, like the glides: the AVX2 kernels use it too.
static inline void feedNext(PlateBlock& b) {
    if (b.feed < b.feedTarget)
        b.feed = b.feed + b.feedStep < b.feedTarget ? b.feed + b.feedStep : b.feedTarget;
    else if (b.feed > b.feedTarget)
        b.feed = b.feed - b.feedStep > b.feedTarget ? b.feed - b.feedStep : b.feedTarget;
}

namespace sse2 {
extern const PlateKernels plate;
}
namespace avx2 {
extern const PlateKernels plate;
}

}  // namespace zor
