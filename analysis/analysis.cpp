/*
 * Turns signals into figures: an octave band, a decay time, a correlation and a power spectrum. No
 * function here keeps state between calls. powerSpectrum windows its input and hands it to fft,
 * while edt leaves the line fit to rt60.
 */
#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/biquad.h"

namespace zortest {

std::vector<double> octaveBand(const std::vector<double>& x, double fs, double centre) {
    const double w = 2 * M_PI * centre / fs;
    const double alpha = std::sin(w) / (2 * std::sqrt(2.0));
    const double a0 = 1 + alpha;
    zor::Biquad q;
    q.b0 = alpha / a0;
    q.b1 = 0;
    q.b2 = -alpha / a0;
    q.a1 = -2 * std::cos(w) / a0;
    q.a2 = (1 - alpha) / a0;
    // Copied before any sample runs, so the second section starts from the same state as the
    // first.
    zor::Biquad q2 = q;
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = q2.run(q.run(x[i]));
    return y;
}

double edt(const std::vector<double>& ir, double fs) { return rt60(ir, fs, 0, -10); }

double correlation(const std::vector<double>& a, const std::vector<double>& b, size_t from, size_t to) {
    // A start at or past the clamped end leaves all three sums at zero, and the result is 0.
    to = std::min({to, a.size(), b.size()});
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < to; ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // j is i with its bits reversed: for n = 8, i = 1 gives j = 4. The i < j test swaps each pair
    // once; a second swap would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> t = 1;
            for (size_t k = 0; k < len / 2; ++k, t *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

std::vector<double> powerSpectrum(const std::vector<double>& y, int bits) {
    // y must hold at least n samples, since the loop below reads y[0] to y[n - 1].
    const size_t n = size_t(1) << bits;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = y[i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
    fft(a);
    std::vector<double> p(n / 2);
    for (size_t i = 0; i < n / 2; ++i) p[i] = std::norm(a[i]);
    return p;
}

}  // namespace zortest
