/*
 * Maps control values to bounded numbers; the ratio laws pass theirs through `unit`, where NaN or
 * infinity becomes the middle, 0.5.
 */
#include "engine/setting.h"

#include <cmath>

namespace zor {

double unit(double x) {
    if (!std::isfinite(x)) return 0.5;
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return x;
}

int32_t clampMode(int32_t m) { return m < 0 ? 0 : (m > 5 ? 5 : m); }

double expMap(double t, double lo, double hi) { return lo * std::pow(hi / lo, unit(t)); }

double lowRatio(double x) { return std::pow(2.0, 2.0 * (unit(x) - 0.5)); }

double hiRatioMode(int32_t mode, const Setting& s) {
    // Runs from 0.08 at hi = 0 to 1 at hi = 1.
    double r = 0.08 * std::pow(12.5, unit(s.hi));
    if (mode == 5) r *= std::pow(5.0, 2.0 * (unit(s.thing2) - 0.5));
    return r < 1 ? r : 1;
}

}  // namespace zor
