// First-order section in transposed direct form II: (b0 + b1 z^-1) / (1 + a1 z^-1).
#pragma once
#include <complex>

namespace zor {

struct Shelf {
    double b0 = 1, b1 = 0, a1 = 0;
    double s = 0;

    double run(double x) {
        double y = b0 * x + s;
        s = b1 * x - a1 * y;
        return y;
    }

    // Response at the normalised angular frequency w (radians per sample).
    std::complex<double> response(double w) const {
        std::complex<double> z1 = std::polar(1.0, -w);
        return (b0 + b1 * z1) / (1.0 + a1 * z1);
    }
};

}  // namespace zor
