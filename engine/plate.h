// Figure-eight plate tank: input band-limiting, four input diffusers and two
// cross-coupled halves, each with a modulated all-pass, two long delays, a damping
// low-pass, a low shelf and a second all-pass. Lengths are given at 29761 Hz and
// scaled to the running rate.
#pragma once
#include <cstdint>

#include "engine/allpass.h"
#include "engine/line.h"
#include "engine/osc.h"
#include "engine/platekernel.h"
#include "engine/shelf.h"

namespace zor {

struct Kernels;

// The tank's loop, both halves, in samples at the rate its lengths are given for.
inline constexpr double PLATE_LOOP = 21589;
inline constexpr double PLATE_RATE = 29761;

struct Plate {
    double scale = 1;
    Allpass inAp[4];
    Allpass modAp[2];
    Line delay[4];  // left first, left second, right first, right second
    Allpass decAp[2];
    double damp = 0.0005;
    double bandwidth = 0.9995;
    double decay = 0.5;  // the tank's gain per quarter round (the loop over four), for the tone curve
    // Every line of the tank loses by its own length: the four long delays'
    // reads and the four tank all-passes' internal reads are scaled by the
    // per-sample decay raised to their length, so that whatever circulates,
    // in an all-pass or in the loop, dies away at the same rate.
    double lineGain[4] = {0.5, 0.5, 0.5, 0.5};  // long delays, in `delay` order
    double apGain[4] = {1, 1, 1, 1};            // modAp left, right, decAp left, right
    double bwState = 0;
    double dampState[2] = {0, 0};
    Shelf shelf[2];
    Osc lfo[2];
    double excursion = 16;
    // A held tail is read at whole samples (an interpolated read loses a little
    // treble on every pass); the excursion glides to this, so without a click.
    double excursionTarget = 16;
    int32_t delayLen[4] = {4453, 3720, 4217, 3163};
    int32_t modLen[2] = {672, 908};
    double feedback = 0;
    int32_t tap[14] = {266, 2974, 1913, 1996, 1990, 187, 1066, 353, 3627, 1228, 2673, 2111, 335, 121};
    // Each tap's sign and level, and the loss of the part of its line that the
    // tap skips: without it the deep taps of a short decay stand out of the
    // early tail and make it fall faster than the Decay time.
    double tapGain[14] = {0.6, 0.6, -0.6, 0.6, -0.6, -0.6, -0.6, 0.6, 0.6, -0.6, 0.6, -0.6, -0.6, -0.6};

    void init(double fs);
    void set(double t60, double lowMult, double hiMult, double bright, double fs, bool hold);
    void step(double x, double& outL, double& outR);
    // n samples at once, with exactly the results of n calls of `step` when
    // `fits(n)`; more than RUN go in runs of RUN.
    void run(const Kernels& kernels, const double* x, double* outL, double* outR, int32_t n);
    // True when every line read within a run of n samples was written before it.
    bool fits(int32_t n) const;
    void clear();
};

}  // namespace zor
