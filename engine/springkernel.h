// Three springs of one design over a run between control ticks, side by side:
// their per-sample filters, low loops and rattle loops run as the lanes of one
// vector; the rattle's diffusers, whose lines are longer than a run, four
// samples at a time. Compiled twice, for the SSE2 baseline and for AVX2 with
// FMA; the engine's kernel table picks one.
#pragma once
#include <cstdint>

#include "engine/spring.h"

namespace springrev {

// The longest low cascade the side-by-side form takes (its histories are
// gathered on the stack).
constexpr int32_t MAX_SIDE_STAGES = 255;

// The spring kernels of one instruction set.
struct SpringKernels {
    // Three springs that `runThree` found alike, over one run.
    void (*three)(Spring* s, const double* x, double (*out)[zor::RUN], int32_t n);
};

namespace sse2 {
extern const SpringKernels spring;
}
namespace avx2 {
extern const SpringKernels spring;
}

}  // namespace springrev
