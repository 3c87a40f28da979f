#include "engine/octaveguard.h"

#include <cmath>
#include <complex>

namespace zor {

void octaveGuard(Biquad (&section)[GUARD_SECTIONS]) {
    using C = std::complex<double>;
    constexpr int N = 2 * GUARD_SECTIONS;
    constexpr double STOP_DB = 66;
    // Stopband edge at a quarter of the rate: tan(pi / 4) = 1 on the prewarped axis.
    const double eps = 1 / std::sqrt(std::pow(10.0, STOP_DB / 10) - 1);
    const double mu = std::asinh(1 / eps) / N;
    for (int k = 0; k < GUARD_SECTIONS; ++k) {
        const double theta = (2 * k + 1) * M_PI / (2 * N);
        const double zeroW = 1 / std::cos(theta);  // analogue zero at j * zeroW
        const C pole = 1.0 / C(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
        // Bilinear transform on the axis where tan(w / 2) = 1 is a quarter of the rate.
        const C zz = (1.0 + C(0, zeroW)) / (1.0 - C(0, zeroW));
        const C zp = (1.0 + pole) / (1.0 - pole);
        Biquad& q = section[k];
        q.b0 = 1;
        q.b1 = -2 * zz.real();
        q.b2 = 1;
        q.a1 = -2 * zp.real();
        q.a2 = std::norm(zp);
        // Unity gain at 0 Hz.
        const double g = (1 + q.a1 + q.a2) / (q.b0 + q.b1 + q.b2);
        q.b0 *= g;
        q.b1 *= g;
        q.b2 *= g;
        q.clear();
    }
}

}  // namespace zor
