// Delay lengths of the feedback delay networks, shared by the engine's setup and
// the tone-curve model so that both describe the same network.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/setting.h"

namespace zor {

inline bool isPrime(int64_t n) {
    if (n < 2) return false;
    for (int64_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// The prime nearest to v, the larger one on a tie; v itself if none is within 999.
inline int64_t nearestPrime(int64_t v) {
    for (int64_t d = 0; d <= 999; ++d) {
        if (isPrime(v + d)) return v + d;
        if (isPrime(v - d)) return v - d;
    }
    return v;
}

// Line k (0..15) of mode m's network at rate fs, spaced geometrically over FDN_MS[m].
inline int64_t fdnLength(int32_t m, int k, double fs) {
    const MsRange r = FDN_MS[m];
    double v = std::pow(r.max / r.min, k / 15.0) * r.min * 0.001 * fs;
    return nearestPrime(std::llround(v));
}

}  // namespace zor
