/*
 * Turns a corner frequency, and for shelves and bells a gain in dB, into the coefficients of one
 * second-order section. The cuts and shelves share corner(), while peaking() works out its own
 * terms because it takes q. Each result is divided by its a0 and starts with zeroed delay state,
 * so assigning a new design over a running filter clears its memory.
 */
#include "engine/biquad.h"

#include <cmath>

namespace zor {

namespace {
struct Corner {
    double cw, alpha;
};
Corner corner(double f, double fs) {
    double w = 2 * M_PI * f / fs;
    // This is sin(w) / (2Q) at Q = 1/sqrt2.
    return {std::cos(w), std::sin(w) / 1.4142};
}
}  // namespace

Biquad highpass(double f, double fs) {
    auto [cw, al] = corner(f, fs);
    double a0 = 1 + al;
    Biquad q;
    q.b0 = q.b2 = (1 + cw) / (2 * a0);
    q.b1 = -(1 + cw) / a0;
    q.a1 = -2 * cw / a0;
    q.a2 = (1 - al) / a0;
    return q;
}

Biquad lowpass(double f, double fs) {
    auto [cw, al] = corner(f, fs);
    double a0 = 1 + al;
    Biquad q;
    q.b0 = q.b2 = (1 - cw) / (2 * a0);
    q.b1 = (1 - cw) / a0;
    q.a1 = -2 * cw / a0;
    q.a2 = (1 - al) / a0;
    return q;
}

Biquad lowShelf(double f, double dB, double fs) {
    auto [cw, al] = corner(f, fs);
    // A is the square root of the linear gain: +6 dB gives A = 1.41 and a gain of A * A, about 2,
    // at 0 Hz.
    double A = std::pow(10.0, dB / 40), be = 2 * std::sqrt(A) * al;
    double a0 = (A + 1) + (A - 1) * cw + be;
    Biquad q;
    q.b0 = A * ((A + 1) - (A - 1) * cw + be) / a0;
    q.b1 = 2 * A * ((A - 1) - (A + 1) * cw) / a0;
    q.b2 = A * ((A + 1) - (A - 1) * cw - be) / a0;
    q.a1 = -2 * ((A - 1) + (A + 1) * cw) / a0;
    q.a2 = ((A + 1) + (A - 1) * cw - be) / a0;
    return q;
}

Biquad highShelf(double f, double dB, double fs) {
    auto [cw, al] = corner(f, fs);
    double A = std::pow(10.0, dB / 40), be = 2 * std::sqrt(A) * al;
    double a0 = (A + 1) - (A - 1) * cw + be;
    Biquad q;
    q.b0 = A * ((A + 1) + (A - 1) * cw + be) / a0;
    q.b1 = -2 * A * ((A - 1) + (A + 1) * cw) / a0;
    q.b2 = A * ((A + 1) + (A - 1) * cw - be) / a0;
    q.a1 = 2 * ((A - 1) - (A + 1) * cw) / a0;
    q.a2 = ((A + 1) - (A - 1) * cw - be) / a0;
    return q;
}

Biquad peaking(double f, double dB, double q, double fs) {
    const double w = 2 * M_PI * f / fs, cw = std::cos(w), al = std::sin(w) / (2 * q);
    // Negating dB swaps numerator and denominator, so a cut undoes the equal boost.
    const double A = std::pow(10.0, dB / 40), a0 = 1 + al / A;
    Biquad r;
    r.b0 = (1 + al * A) / a0;
    r.b1 = -2 * cw / a0;
    r.b2 = (1 - al * A) / a0;
    r.a1 = -2 * cw / a0;
    r.a2 = (1 - al / A) / a0;
    return r;
}

}  // namespace zor
