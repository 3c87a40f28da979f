/*
 * Probes the processor once, on the first bestSimd() call, and hands out one of two constant
 * kernel tables by reference.
 */
#include "engine/kernels.h"

namespace zor {

namespace {

Simd detect() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? Simd::Avx2 : Simd::Baseline;
}

const Kernels BASELINE = {Simd::Baseline, &sse2::net, &sse2::plate, &springrev::sse2::spring};
const Kernels WIDE = {Simd::Avx2, &avx2::net, &avx2::plate, &springrev::avx2::spring};

}  // namespace

Simd bestSimd() {
    static const Simd best = detect();
    return best;
}

// Asking for Avx2 on a processor without it yields BASELINE.
const Kernels& kernelsFor(Simd s) { return s == Simd::Avx2 && bestSimd() == Simd::Avx2 ? WIDE : BASELINE; }

}  // namespace zor
