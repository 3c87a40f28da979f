// Flush-to-zero and denormals-are-zero while the plug-in processes: the decaying
// tail would otherwise run into subnormal numbers, which cost a hundred times
// more on x86.
#pragma once
#include <xmmintrin.h>

namespace zor {

inline constexpr unsigned FTZ_DAZ = 0x8040;

// Both flags for the block, the host's mode restored on every way out. Writing
// MXCSR is slow, so a host that already runs with both flags set is left alone.
struct FpMode {
    unsigned saved = _mm_getcsr();
    bool set = (saved & FTZ_DAZ) != FTZ_DAZ;
    FpMode() {
        if (set) _mm_setcsr(saved | FTZ_DAZ);
    }
    ~FpMode() {
        if (set) _mm_setcsr(saved);
    }
    FpMode(const FpMode&) = delete;
    FpMode& operator=(const FpMode&) = delete;
};

}  // namespace zor
