#include "engine/measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "engine/biquad.h"

namespace zor {

double energy(const std::vector<double>& x, size_t from, size_t to) {
    to = std::min(to, x.size());
    double e = 0;
    for (size_t i = from; i < to; ++i) e += x[i] * x[i];
    return e;
}

std::vector<double> octaveBandSteep(const std::vector<double>& x, double fs, double centre) {
    using C = std::complex<double>;
    const double top = std::min(centre * std::sqrt(2.0), 0.499 * fs);
    const double bottom = centre / std::sqrt(2.0);
    // Prewarped edges; the analogue band-pass has centre w0 and width bw.
    const double k = 2 * fs;
    const double wl = k * std::tan(M_PI * bottom / fs), wh = k * std::tan(M_PI * top / fs);
    const double w0 = std::sqrt(wl * wh), bw = wh - wl;
    constexpr int N = 3;
    std::vector<Biquad> sections;
    for (int i = 0; i < N; ++i) {
        const C p = std::polar(1.0, M_PI * (2.0 * i + N + 1) / (2.0 * N));  // Butterworth prototype pole
        const C root = std::sqrt(p * p * bw * bw - 4 * w0 * w0);
        for (const C s : {(p * bw + root) / 2.0, (p * bw - root) / 2.0}) {
            if (s.imag() < 0) continue;  // one of each conjugate pair makes a section
            const C z = (k + s) / (k - s);
            Biquad q;
            q.b0 = 1, q.b1 = 0, q.b2 = -1;  // a zero at 0 Hz and one at Nyquist
            q.a1 = -2 * z.real();
            q.a2 = std::norm(z);
            sections.push_back(q);
        }
    }
    // Unity gain at the centre (geometric mean of the digital edges).
    const double wc = 2 * std::atan(w0 / k);
    double g = 1;
    for (const Biquad& q : sections) g *= std::abs(q.response(wc));
    for (Biquad& q : sections) {
        const double s = std::cbrt(1 / g);
        q.b0 *= s;
        q.b2 *= s;
    }
    std::vector<double> y(x);
    for (Biquad& q : sections)
        for (double& v : y) v = q.run(v);
    return y;
}

std::vector<double> envelope(const std::vector<double>* const* signals, int count) {
    size_t n = count > 0 ? signals[0]->size() : 0;
    for (int k = 1; k < count; ++k) n = std::min(n, signals[k]->size());
    std::vector<double> e(n, 0.0);
    for (int k = 0; k < count; ++k)
        for (size_t i = 0; i < n; ++i) e[i] += (*signals[k])[i] * (*signals[k])[i];
    for (double& v : e) v = std::sqrt(v);
    return e;
}

std::vector<double> stereoEnvelope(const std::vector<double>& a, const std::vector<double>& b) {
    const std::vector<double>* both[2] = {&a, &b};
    return envelope(both, 2);
}

double bandT30(const std::vector<double>* const* outputs, int count, double fs, double centre) {
    std::vector<std::vector<double>> bands;
    std::vector<const std::vector<double>*> each;
    bands.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        bands.push_back(octaveBandSteep(*outputs[k], fs, centre));
        each.push_back(&bands.back());
    }
    return rt60(envelope(each.data(), count), fs);
}

double bandT30(const std::vector<double>& left, const std::vector<double>& right, double fs, double centre) {
    const std::vector<double>* both[2] = {&left, &right};
    return bandT30(both, 2, fs, centre);
}

namespace {

// Backward integration of per-sample energies; a sum that is not positive (only
// possible once a noise floor has been subtracted) counts as -inf.
std::vector<double> decayCurveDb(const std::vector<double>& power) {
    std::vector<double> edc(power.size());
    double sum = 0;
    for (size_t i = power.size(); i-- > 0;) {
        sum += power[i];
        edc[i] = sum;
    }
    const double total = power.empty() ? 0 : edc[0];
    for (double& e : edc) e = e > 0 ? 10 * std::log10(e / total) : -std::numeric_limits<double>::infinity();
    return edc;
}

struct Useful {
    size_t length;
    double floor;  // mean square of the noise floor, 0 for a clean tail
};

// Integrating a tail that has sunk into a noise floor adds the floor's energy to every
// point of the curve and bends its end upwards (too long a decay); integrating past a
// cut-off end bends it downwards. The floor is taken as the mean square of the last
// tenth of the response and compared, in 10 ms windows, with the loudest window.
// When it is more than 80 dB down (a clean tail) the whole response is used.
// Otherwise integration stops at the first window after the loudest that is within
// 5 dB of the floor, and the floor's mean square is subtracted from every sample
// before integrating, which removes what remains of its contribution above the cut.
Useful usefulPart(const std::vector<double>& ir, double fs) {
    const size_t n = ir.size();
    const size_t win = std::max<size_t>(1, static_cast<size_t>(fs * 0.01));
    if (n < 10 * win) return {n, 0};
    const double floor = energy(ir, n - n / 10) / static_cast<double>(n / 10);
    std::vector<double> level;
    for (size_t i = 0; i + win <= n; i += win) level.push_back(energy(ir, i, i + win) / static_cast<double>(win));
    const size_t loudest = static_cast<size_t>(std::max_element(level.begin(), level.end()) - level.begin());
    if (floor <= level[loudest] * 1e-8) return {n, 0};
    for (size_t w = loudest; w < level.size(); ++w)
        if (level[w] <= floor * std::pow(10.0, 0.5)) return {w * win, floor};
    return {n, floor};
}

}  // namespace

std::vector<double> schroederDb(const std::vector<double>& ir) {
    std::vector<double> power(ir.size());
    for (size_t i = 0; i < ir.size(); ++i) power[i] = ir[i] * ir[i];
    return decayCurveDb(power);
}

double rt60(const std::vector<double>& ir, double fs, double fromDb, double toDb) {
    const Useful u = usefulPart(ir, fs);
    std::vector<double> power(u.length);
    for (size_t i = 0; i < u.length; ++i) power[i] = ir[i] * ir[i] - u.floor;
    const std::vector<double> edc = decayCurveDb(power);
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    bool reached = false;
    for (size_t i = 0; i < edc.size(); ++i) {
        if (edc[i] > fromDb) continue;
        if (edc[i] < toDb) {
            reached = true;
            break;
        }
        const double t = static_cast<double>(i) / fs;
        sx += t;
        sy += edc[i];
        sxx += t * t;
        sxy += t * edc[i];
        ++count;
    }
    if (!reached || count < 2) return std::numeric_limits<double>::quiet_NaN();
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return slope < 0 ? -60 / slope : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace zor
