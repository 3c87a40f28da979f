// Second-order section in transposed direct form II, a0 normalised to 1.
#pragma once
#include <complex>

namespace zor {

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;

    double run(double x) {
        double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clear() { s1 = s2 = 0; }

    std::complex<double> response(double w) const {
        std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
};

// Audio-equaliser-cookbook designs (Q 1/sqrt2, shelf slope 1). Corner frequencies
// are limited to 0.45 fs by the callers.
Biquad highpass(double f, double fs);
Biquad lowpass(double f, double fs);
Biquad lowShelf(double f, double dB, double fs);
Biquad highShelf(double f, double dB, double fs);
// A bell of dB at f, q its centre over its bandwidth.
Biquad peaking(double f, double dB, double q, double fs);

}  // namespace zor
