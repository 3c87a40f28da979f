// The engine's hot kernels for one instruction set: a table chosen once when
// the engine is set up, so that no call site asks which set it runs on.
#pragma once

#include "engine/netkernel.h"
#include "engine/platekernel.h"
#include "engine/springkernel.h"

namespace zor {

enum class Simd { Baseline, Avx2 };

struct Kernels {
    Simd level;
    const NetKernels* net;
    const PlateKernels* plate;
    const springrev::SpringKernels* spring;
};

// AVX2 with FMA when the processor has both, else the SSE2 baseline.
Simd bestSimd();
// The table for an instruction set; never one the processor lacks.
const Kernels& kernelsFor(Simd s);
inline const Kernels& bestKernels() { return kernelsFor(bestSimd()); }

}  // namespace zor
