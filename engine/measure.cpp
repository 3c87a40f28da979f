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

namespace {

// The band filter's three sections (see octaveBandSteep).
constexpr int STEEP = 3;
void steepSections(double fs, double centre, Biquad* sections) {
    using C = std::complex<double>;
    const double top = std::min(centre * std::sqrt(2.0), 0.499 * fs);
    const double bottom = centre / std::sqrt(2.0);
    // Prewarped edges; the analogue band-pass has centre w0 and width bw.
    const double k = 2 * fs;
    const double wl = k * std::tan(M_PI * bottom / fs), wh = k * std::tan(M_PI * top / fs);
    const double w0 = std::sqrt(wl * wh), bw = wh - wl;
    constexpr int N = STEEP;
    int made = 0;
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
            if (made < STEEP) sections[made++] = q;
        }
    }
    // Unity gain at the centre (geometric mean of the digital edges).
    const double wc = 2 * std::atan(w0 / k);
    double g = 1;
    for (int i = 0; i < made; ++i) g *= std::abs(sections[i].response(wc));
    for (int i = 0; i < made; ++i) {
        const double s = std::cbrt(1 / g);
        sections[i].b0 *= s;
        sections[i].b2 *= s;
    }
}

}  // namespace

std::vector<double> octaveBandSteep(const std::vector<double>& x, double fs, double centre) {
    Biquad sections[STEEP];
    steepSections(fs, centre, sections);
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

double energyOf(const double* x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += x[i] * x[i];
    return e;
}

// Integrating a tail that has sunk into a noise floor adds the floor's energy to every
// point of the curve and bends its end upwards (too long a decay); integrating past a
// cut-off end bends it downwards. The floor is taken as the mean square of the last
// tenth of the response and compared, in 10 ms windows, with the loudest window.
// When it is more than 80 dB down (a clean tail) the whole response is used.
// Otherwise integration stops at the first window after the loudest that is within
// 5 dB of the floor, and the floor's mean square is subtracted from every sample
// before integrating, which removes what remains of its contribution above the cut.
Useful usefulPart(const double* ir, size_t n, double fs) {
    const size_t win = std::max<size_t>(1, static_cast<size_t>(fs * 0.01));
    if (n < 10 * win) return {n, 0};
    const double floor = energyOf(ir, n - n / 10, n) / static_cast<double>(n / 10);
    std::vector<double> level;
    for (size_t i = 0; i + win <= n; i += win) level.push_back(energyOf(ir, i, i + win) / static_cast<double>(win));
    const size_t loudest = static_cast<size_t>(std::max_element(level.begin(), level.end()) - level.begin());
    if (floor <= level[loudest] * 1e-8) return {n, 0};
    for (size_t w = loudest; w < level.size(); ++w)
        if (level[w] <= floor * std::pow(10.0, 0.5)) return {w * win, floor};
    return {n, floor};
}

// rt60 over n samples at ir, the decay curve's energies written to edc (n
// of them; ir itself will do). Its decibels are taken only as far as the fit
// reads them: a band's tail is rendered to some 60 dB down, and the logarithms
// past toDb were most of the work.
double fitDecay(const double* ir, size_t n, double fs, double fromDb, double toDb, double* edc) {
    const Useful u = usefulPart(ir, n, fs);
    double sum = 0;
    for (size_t i = u.length; i-- > 0;) {
        sum += ir[i] * ir[i] - u.floor;
        edc[i] = sum;
    }
    const double total = u.length == 0 ? 0 : edc[0];
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    bool reached = false;
    for (size_t i = 0; i < u.length; ++i) {
        const double db = edc[i] > 0 ? 10 * std::log10(edc[i] / total) : -std::numeric_limits<double>::infinity();
        if (db > fromDb) continue;
        if (db < toDb) {
            reached = true;
            break;
        }
        const double t = static_cast<double>(i) / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    if (!reached || count < 2) return std::numeric_limits<double>::quiet_NaN();
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return slope < 0 ? -60 / slope : std::numeric_limits<double>::quiet_NaN();
}

// Four outputs' samples side by side: the outputs run through a band's
// filter together, each in its own lane, with the very arithmetic of one
// run alone.
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
constexpr int LANES = 4;

struct LaneBiquad {
    Lanes b0, b1, b2, a1, a2, s1, s2;

    void run(Lanes& v) {
        const Lanes x = v, y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        v = y;
    }
};

// Adds the band energies of `used` outputs (at most LANES) to env (to
// nothing unless `add`), in the outputs' order, as envelope() sums them; a
// lane without an output adds nothing.
template <typename Sample>
__attribute__((always_inline)) inline void bandEnergy(const Biquad* sections, const Sample* const* x, int used,
                                                      bool add, size_t n, double* env) {
    LaneBiquad q[STEEP];
    for (int j = 0; j < STEEP; ++j) {
        const Biquad& o = sections[j];
        q[j] = {Lanes{} + o.b0, Lanes{} + o.b1, Lanes{} + o.b2, Lanes{} + o.a1, Lanes{} + o.a2, Lanes{}, Lanes{}};
    }
    if (used == LANES) {
        for (size_t i = 0; i < n; ++i) {
            Lanes v = {double(x[0][i]), double(x[1][i]), double(x[2][i]), double(x[3][i])};
            for (LaneBiquad& s : q) s.run(v);
            env[i] = (add ? env[i] : 0.0) + v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        Lanes v{};
        for (int l = 0; l < used; ++l) v[l] = x[l][i];
        for (LaneBiquad& s : q) s.run(v);
        double e = add ? env[i] : 0.0;
        for (int l = 0; l < used; ++l) e += v[l] * v[l];
        env[i] = e;
    }
}

// AVX where the processor has it: four lanes in one instruction, and without
// fused multiply-adds the same roundings as one output run alone. One copy per
// sample type and instruction set, chosen at run time rather than by an
// indirect function, whose resolver runs before sanitizer runtimes start.
__attribute__((target("avx"))) void floatBandEnergyAvx(const Biquad* sections, const float* const* x, int used,
                                                       bool add, size_t n, double* env) {
    bandEnergy(sections, x, used, add, n, env);
}
__attribute__((target("avx"))) void doubleBandEnergyAvx(const Biquad* sections, const double* const* x, int used,
                                                        bool add, size_t n, double* env) {
    bandEnergy(sections, x, used, add, n, env);
}
bool hasAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
void addBandEnergy(const Biquad* sections, const float* const* x, int used, bool add, size_t n, double* env) {
    if (hasAvx())
        floatBandEnergyAvx(sections, x, used, add, n, env);
    else
        bandEnergy(sections, x, used, add, n, env);
}
void addBandEnergy(const Biquad* sections, const double* const* x, int used, bool add, size_t n, double* env) {
    if (hasAvx())
        doubleBandEnergyAvx(sections, x, used, add, n, env);
    else
        bandEnergy(sections, x, used, add, n, env);
}

}  // namespace

std::vector<double> schroederDb(const std::vector<double>& ir) {
    std::vector<double> power(ir.size());
    for (size_t i = 0; i < ir.size(); ++i) power[i] = ir[i] * ir[i];
    return decayCurveDb(power);
}

double rt60(const std::vector<double>& ir, double fs, double fromDb, double toDb) {
    std::vector<double> edc(ir.size());
    return fitDecay(ir.data(), ir.size(), fs, fromDb, toDb, edc.data());
}

namespace {

// The bands' T30 of `count` outputs of n samples each.
template <typename Sample>
void bandsOf(const Sample* const* outputs, int count, size_t n, double fs, const double* centres, int bands,
             double* t30) {
    std::vector<double> env(n);
    for (int b = 0; b < bands; ++b) {
        Biquad sections[STEEP];
        steepSections(fs, centres[b], sections);
        for (int first = 0; first < count; first += LANES) {
            const Sample* x[LANES];
            const int used = std::min(LANES, count - first);
            for (int l = 0; l < used; ++l) x[l] = outputs[first + l];
            addBandEnergy(sections, x, used, first > 0, n, env.data());
        }
        for (double& v : env) v = std::sqrt(v);
        t30[b] = fitDecay(env.data(), n, fs, -5, -35, env.data());
    }
}

// The outputs' data and their shortest length.
template <typename Sample>
size_t shortest(const std::vector<Sample>* const* outputs, int count, const Sample** data) {
    size_t n = count > 0 ? outputs[0]->size() : 0;
    for (int k = 0; k < count; ++k) {
        n = std::min(n, outputs[k]->size());
        data[k] = outputs[k]->data();
    }
    return n;
}

}  // namespace

void bandT30(const std::vector<float>* const* outputs, int count, double fs, const double* centres, int bands,
             double* t30) {
    std::vector<const float*> data(static_cast<size_t>(std::max(count, 0)));
    const size_t n = shortest(outputs, count, data.data());
    bandsOf(data.data(), count, n, fs, centres, bands, t30);
}

double bandT30(const std::vector<double>* const* outputs, int count, double fs, double centre) {
    std::vector<const double*> data(static_cast<size_t>(std::max(count, 0)));
    const size_t n = shortest(outputs, count, data.data());
    double t;
    bandsOf(data.data(), count, n, fs, &centre, 1, &t);
    return t;
}

double bandT30(const std::vector<double>& left, const std::vector<double>& right, double fs, double centre) {
    const std::vector<double>* both[2] = {&left, &right};
    return bandT30(both, 2, fs, centre);
}

}  // namespace zor
