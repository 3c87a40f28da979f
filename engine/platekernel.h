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
    // and their weights: the taps are summed in float, the precision of the
    // output, eight samples to a vector
    float tapGain[14];
    double k[P_LINES];     // the tank all-passes' internal loss per pass
    double lineGain[4];    // the long delays' loss per pass, in the plate's `delay` order
    double bandwidth, damp, excursion, excursionTarget;
    // The tank's intake after the input diffusers: at hold it ramps to 0, so
    // that what was still on its way in (pre-delay, diffusers) does not pile
    // up in a tank that no longer loses.
    double feed, feedTarget, feedStep;
    // The taps' level: held, the tank's stored energy evens out over its loop
    // and the taps would read more than before; this takes them back to the
    // level at the moment of hold, and hands the tail back after release.
    double level, levelTarget, levelStep;
    double bwState, dampState[2], feedback;
    double b0[2], b1[2], a1[2], shelfState[2];  // the low shelves
    // The two oscillators: the phasors, their rotation per sample, and per
    // MOD_SPAN samples, the step they take; `count` is in samples.
    double c[2], s[2], cw[2], sw[2], cwSpan[2], swSpan[2];
    int32_t count[2];
    // The modulated reads' positions move in straight lines between the
    // oscillators' steps: from `modFrom` to `modTo` over the span, `modPhase`
    // samples into it.
    double modFrom[2], modTo[2], modSlope[2];
    int32_t modPhase;
};

// The oscillators step once per this many samples. The sway is below 1 Hz and
// at most a few dozen samples deep: a straight line over 32 samples strays from
// the sine by less than a ten-thousandth of a sample at 44.1 kHz and up.
constexpr int32_t MOD_SPAN = 32;

// The plate kernels of one instruction set.
struct PlateKernels {
    // The tank over n samples (n <= RUN, every line at least n long).
    void (*run)(PlateBlock& b, const double* x, double* outL, double* outR, int n);
};

// One sample of a linear ramp (the intake's, the taps' level): at most step
// towards its target. Internal linkage, like the glides: the AVX2 kernels use it too.
static inline void rampNext(double& x, double target, double step) {
    if (x < target)
        x = x + step < target ? x + step : target;
    else if (x > target)
        x = x - step > target ? x - step : target;
}

// A product kept apart from the sum it feeds, where the build could fuse them,
// so that the oscillators hold the same numbers in every build.
static inline double unfused(double v) {
#ifdef __FMA__
    asm("" : "+x"(v));
#endif
    return v;
}

// The oscillators' step over one span, the excursion's glide over it, and the
// modulated reads' next line: positions as Line::readF takes them (the delay).
static inline void modulationNext(PlateBlock& b, int32_t lenL, int32_t lenR) {
    for (int h = 0; h < 2; ++h) {
        const double c = b.c[h], s = b.s[h];
        b.c[h] = unfused(c * b.cwSpan[h]) - unfused(s * b.swSpan[h]);
        b.s[h] = unfused(s * b.cwSpan[h]) + unfused(c * b.swSpan[h]);
        b.count[h] += MOD_SPAN;
        if (b.count[h] > 255) {
            b.count[h] = 0;
            const double q = 1 / __builtin_sqrt(unfused(b.c[h] * b.c[h]) + unfused(b.s[h] * b.s[h]));
            b.c[h] *= q;
            b.s[h] *= q;
        }
    }
    if (b.excursion != b.excursionTarget)
        for (int i = 0; i < MOD_SPAN; ++i) glideLanding(b.excursion, b.excursionTarget);
    const double len[2] = {double(lenL), double(lenR)};
    for (int h = 0; h < 2; ++h) {
        const double to = len[h] + unfused((1 + b.s[h]) * b.excursion);
        b.modFrom[h] = b.modTo[h];
        b.modTo[h] = to;
        b.modSlope[h] = (to - b.modFrom[h]) * (1.0 / MOD_SPAN);
    }
}

// The modulated read's position of half h, p samples into the span (0 <= p < MOD_SPAN).
static inline double modulationAt(const PlateBlock& b, int h, int32_t p) {
    return b.modFrom[h] + unfused(b.modSlope[h] * double(p + 1));
}

namespace sse2 {
extern const PlateKernels plate;
}
namespace avx2 {
extern const PlateKernels plate;
}

}  // namespace zor
