/*
 * Detects the processor's instruction set once, on the first call of bestSimd, and holds the
 * chosen level that setSimdLevel changes.
 */
#include "engine/simd.h"

namespace zor {

namespace {
Simd detect() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? Simd::Avx2 : Simd::Baseline;
}
Simd chosen = bestSimd();
}  // namespace

Simd bestSimd() {
    static const Simd best = detect();
    return best;
}

Simd simdLevel() { return chosen; }

void setSimdLevel(Simd s) { chosen = s == Simd::Avx2 ? bestSimd() : Simd::Baseline; }

}  // namespace zor
