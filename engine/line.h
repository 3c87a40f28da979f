// Power-of-two circular delay line of float samples. Ages count from the most
// recent write: the sample just written has age 1.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <xmmintrin.h>

namespace zor {

// The line's rules on a bare buffer (size mask + 1, next write at pos), for
// voices that keep their lines' positions beside their other state.

// No denormal may circulate in a loop. With flush-to-zero and
// denormals-are-zero set (as the plug-in runs its blocks) the narrowing to
// float and every later read see to that, and the kernels store the sample as
// it narrows; on a thread without them tiny values are stored as 0 by hand.
// The flags are asked only for a tiny value, so the rule costs nothing else.
inline bool ftzDazSet() { return (_mm_getcsr() & 0x8040u) == 0x8040u; }
inline void lineWrite(float* buf, int32_t mask, int32_t& pos, double x) {
    buf[pos] = std::fabs(x) > 1e-15 || ftzDazSet() ? static_cast<float>(x) : 0.0f;
    pos = (pos + 1) & mask;
}

inline double lineRead(const float* buf, int32_t mask, int32_t pos, int32_t n) { return buf[(pos - n) & mask]; }

// Four-point Lagrange interpolation; valid for 2 <= d <= size - 3.
inline double lineReadF(const float* buf, int32_t mask, int32_t pos, double d) {
    double a = d - 1;
    int32_t i = static_cast<int32_t>(a);
    double f = a - i;
    double y0 = buf[(pos - i) & mask];
    double y1 = buf[(pos - i - 1) & mask];
    double y2 = buf[(pos - i - 2) & mask];
    double y3 = buf[(pos - i - 3) & mask];
    double fm1 = f - 1, fm2 = f - 2, fp1 = f + 1;
    return -f * fm1 * fm2 * (1.0 / 6) * y0 + fp1 * fm1 * fm2 * 0.5 * y1
           - fp1 * f * fm2 * 0.5 * y2 + fp1 * f * fm1 * (1.0 / 6) * y3;
}

// The samples a line of at least len needs: a power of two, at least 16.
inline int32_t lineSize(double len) {
    int64_t n = static_cast<int64_t>(len + 8);
    int64_t size = 16;
    while (size < n) size *= 2;
    return static_cast<int32_t>(size);
}

struct Line {
    std::vector<float> buf;
    int32_t mask = 0;
    int32_t pos = 0;

    void init(double len) {
        const int32_t size = lineSize(len);
        buf.assign(static_cast<size_t>(size), 0.0f);
        mask = size - 1;
        pos = 0;
    }

    void clear() {
        std::fill(buf.begin(), buf.end(), 0.0f);
        pos = 0;
    }

    void write(double x) { lineWrite(buf.data(), mask, pos, x); }
    double read(int32_t n) const { return lineRead(buf.data(), mask, pos, n); }
    double readF(double d) const { return lineReadF(buf.data(), mask, pos, d); }
};

}  // namespace zor
