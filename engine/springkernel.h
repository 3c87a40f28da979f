// Three springs of one design over a run between control ticks, side by side:
// their per-sample filters and short high cascades run as the lanes of one
// vector, their long low cascades four samples at a time, stage after stage
// with the signal kept in registers. Compiled twice, for the SSE2 baseline and
// for AVX2 with FMA; the engine's kernel table picks one.
#pragma once
#include <cstdint>

#include "engine/spring.h"

namespace springrev {

// Distance between the rows of a low cascade that the side-by-side form takes;
// fixed, so that the stages' addresses are constant offsets. Not a power of
// two, so that the rows do not all fall into the same cache sets.
constexpr int32_t SPAN = 200;
// Stages of the high cascade that the side-by-side form takes.
constexpr int32_t HIGH_STAGES = 8;

// The spring kernels of one instruction set.
struct SpringKernels {
    // Three springs that `runThree` found alike, over one run.
    void (*three)(Spring* s, const double* x, double (*out)[zor::RUN], int32_t n);
    // A single spring's cascades may go four stages at a time where they are long enough.
    bool quads;
};

namespace sse2 {
extern const SpringKernels spring;
}
namespace avx2 {
extern const SpringKernels spring;
}

}  // namespace springrev
