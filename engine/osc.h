// Quadrature oscillator: a unit phasor rotated once per sample, renormalised
// every 256 samples to stop its length from drifting.
#pragma once
#include <cmath>
#include <cstdint>

namespace zor {

// One rotation of the phasor (c, s) by (cw, sw), renormalised on every 256th.
inline double oscNext(double& c, double& s, double cw, double sw, int32_t& count) {
    double nc = c * cw - s * sw;
    double ns = s * cw + c * sw;
    c = nc;
    s = ns;
    if (++count > 255) {
        count = 0;
        double k = 1 / std::sqrt(c * c + s * s);
        c *= k;
        s *= k;
    }
    return s;
}

struct Osc {
    double c = 1, s = 0;
    double cw = 1, sw = 0;
    int32_t count = 0;

    void setRate(double hz, double fs) {
        double w = 2 * M_PI * hz / fs;
        cw = std::cos(w);
        sw = std::sin(w);
    }

    double next() { return oscNext(c, s, cw, sw, count); }
};

}  // namespace zor
