// The engine's time grain: controls move at control ticks, the block forms take
// runs of samples between them, and the few quantities that move per sample
// (pre-delay, modulation depth, plate excursion) follow one slow glide.
#pragma once
#include <cmath>
#include <cstdint>

namespace zor {

// Samples from one control tick to the next.
constexpr int32_t TICK = 16;
// Longest run a block form takes at once: two ticks, a whole number of
// four-sample groups.
constexpr int32_t RUN = 32;
// Time constant of the controls' smoothing, in seconds.
constexpr double CONTROL_SMOOTHING = 0.04;

// The controls' smoothing pole per control tick at rate fs.
inline double tickPole(double fs) { return std::exp(-TICK / (CONTROL_SMOOTHING * fs)); }

// The hold switch ramps the input out (and back in) over this.
constexpr double HOLD_RAMP_SECONDS = 0.02;

// Share of the remaining distance that a per-sample glide covers each sample.
constexpr double GLIDE_RATE = 0.0005;

// Internal linkage: the AVX2 kernels use these too, and their copies must not
// stand in for the baseline's.
static inline double glideStep(double x, double target) { return x + (target - x) * GLIDE_RATE; }

// A glide that lands on its target instead of creeping towards it for ever.
static inline void glideLanding(double& x, double target) {
    x = glideStep(x, target);
    if (__builtin_fabs(target - x) < 1e-6) x = target;
}

}  // namespace zor
