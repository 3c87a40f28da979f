// Which instruction set the engine's hot kernels use. The plug-in picks the
// best one the processor has; tests and benchmarks may force the baseline.
#pragma once

namespace zor {

enum class Simd { Baseline, Avx2 };

// AVX2 with FMA when the processor has both, else the SSE2 baseline.
Simd bestSimd();
Simd simdLevel();
// Never asks for more than the processor has.
void setSimdLevel(Simd s);

}  // namespace zor
