#include "engine/spring.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/kernels.h"

namespace springrev {

namespace {

int32_t nearest(double v) { return static_cast<int32_t>(std::round(v)); }

double pole(double f, double fs) { return std::exp(-2 * M_PI * f / fs); }

// Room for a few runs after the history, so that history is moved back to the
// front only every few runs.
constexpr int32_t RUNS_PER_SPAN = 4;
// Rows at SPAN hold stretches up to SPAN - RUNS_PER_SPAN * zor::RUN; a move comes
// within zor::RUN of the end, so its source and destination never overlap.
static_assert((2 * RUNS_PER_SPAN - 1) * zor::RUN >= SPAN);

// Every stage below reads its own output k samples back. Within a run, outputs
// at i - k are complete before output i is formed as long as a vector holds no
// more than k samples, which is why the width follows k. Each sample sees the
// same operations in the same order as `Cascade::step`, so the results are identical.
// Row s + 1 follows row s at a distance of `span` doubles.
struct Rows {
    double* x;  // stage 1's input at the run's first sample
    int32_t span, k, stages, n;
    double a;
};

// With k = 1 a stage needs only the last sample of its input and output, so the
// stages run one sample at a time with those in registers; of the inner rows
// only the last sample, the history of the next run, is stored.
template <int32_t S>
void singles(Rows r) {
    const int32_t stages = S > 0 ? S : r.stages;
    double h[S > 0 ? S + 1 : 1];
    double* last = r.x + r.n - 1;
    if constexpr (S > 0) {
        for (int32_t s = 0; s <= S; ++s) h[s] = r.x[s * r.span - 1];
        double* out = r.x + S * r.span;
        for (int32_t i = 0; i < r.n; ++i) {
            double x = r.x[i];
            for (int32_t s = 1; s <= S; ++s) {
                const double y = r.a * x + h[s - 1] - r.a * h[s];
                h[s - 1] = x;
                x = y;
            }
            h[S] = out[i] = x;
        }
        for (int32_t s = 1; s < S; ++s) last[s * r.span] = h[s];
    } else {
        double* x = r.x;
        for (int32_t s = 0; s < stages; ++s, x += r.span) {
            double* y = x + r.span;
            for (int32_t i = 0; i < r.n; ++i) y[i] = r.a * x[i] + x[i - 1] - r.a * y[i - 1];
        }
    }
}

void stagesSingles(Rows r) {
    if (r.stages == 8)
        singles<8>(r);
    else
        singles<0>(r);
}

void stagesPairs(Rows r) {
    const __m128d A = _mm_set1_pd(r.a);
    double* x = r.x;
    for (int32_t s = 0; s < r.stages; ++s, x += r.span) {
        double* y = x + r.span;
        int32_t i = 0;
        for (; i + 2 <= r.n; i += 2) {
            __m128d t = _mm_add_pd(_mm_mul_pd(A, _mm_loadu_pd(x + i)), _mm_loadu_pd(x + i - r.k));
            _mm_storeu_pd(y + i, _mm_sub_pd(t, _mm_mul_pd(A, _mm_loadu_pd(y + i - r.k))));
        }
        for (; i < r.n; ++i) y[i] = r.a * x[i] + x[i - r.k] - r.a * y[i - r.k];
    }
}

// Plain AVX: no fused multiply-add, so the rounding is that of the scalar stage.
// N > 0 fixes the run length (the usual full run), N = 0 takes r.n.
template <int32_t N>
__attribute__((target("avx"))) inline void quads(Rows r) {
    const __m256d A = _mm256_set1_pd(r.a);
    const int32_t n = N > 0 ? N : r.n, k = r.k;
    double* x = r.x;
    for (int32_t s = 0; s < r.stages; ++s, x += r.span) {
        double* y = x + r.span;
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            __m256d t = _mm256_add_pd(_mm256_mul_pd(A, _mm256_loadu_pd(x + i)), _mm256_loadu_pd(x + i - k));
            _mm256_storeu_pd(y + i, _mm256_sub_pd(t, _mm256_mul_pd(A, _mm256_loadu_pd(y + i - k))));
        }
        for (; i < n; ++i) y[i] = r.a * x[i] + x[i - k] - r.a * y[i - k];
    }
}

__attribute__((target("avx"))) void stagesQuads(Rows r) {
    if (r.n == zor::RUN)
        quads<zor::RUN>(r);
    else
        quads<0>(r);
}

// Moves the history back to the front of the rows when n more samples would not fit.
void makeRoom(Cascade& c, int32_t n) {
    if (c.at + n <= c.span) return;
    // Forward copies: the destination never lies after its source.
    for (int32_t s = 0; s <= c.stages; ++s) {
        double* row = c.row(s);
        for (int32_t j = 0; j < c.k; ++j) row[j] = row[c.at - c.k + j];
    }
    c.at = c.k;
}

// Runs x[0, n) through the cascade; returns the last stage's output for the run.
const double* runCascade(Cascade& c, const double* x, int32_t n, bool quads) {
    const int32_t k = c.k, span = c.span;
    makeRoom(c, n);
    double* in = c.rows.data() + c.at;
    for (int32_t i = 0; i < n; ++i) in[i] = x[i];
    const Rows r{in, span, k, c.stages, n, c.a};
    if (k >= 4 && quads)
        stagesQuads(r);
    else if (k >= 2)
        stagesPairs(r);
    else
        stagesSingles(r);
    c.at += n;
    return in + static_cast<size_t>(c.stages) * span;
}

// Writes a run into a circular line at pos, wrapping once at most (n <= len).
void writeRun(std::vector<double>& line, int32_t pos, const double* v, int32_t n) {
    const int32_t first = std::min(n, static_cast<int32_t>(line.size()) - pos);
    double* d = line.data();
    for (int32_t i = 0; i < first; ++i) d[pos + i] = v[i];
    for (int32_t i = first; i < n; ++i) d[i - first] = v[i];
}

}  // namespace

Cascade cascade(int32_t stages, int32_t k, double a) {
    Cascade c;
    c.k = k;
    c.a = a;
    c.stages = std::max(0, stages);
    // The side-by-side form wants rows at the fixed distance; very long stretches need more.
    c.span = std::max(SPAN, k + RUNS_PER_SPAN * zor::RUN);
    c.at = k;
    c.rows.assign(static_cast<size_t>(c.stages + 1) * c.span, 0.0);
    return c;
}

double Cascade::step(double x) {
    makeRoom(*this, 1);
    double* p = rows.data() + at++;
    *p = x;
    for (int32_t s = 0; s < stages; ++s, p += span) p[span] = x = a * x + p[-k] - a * p[span - k];
    return x;
}

void Spring::design(double fs, const Params& p, int index) {
    const int32_t k = std::max(1, nearest(fs / (2 * p.fc)));
    const int32_t lowStages = std::max(0, p.lowStages);
    const int32_t highStages = p.highStages > 0 ? static_cast<int32_t>(p.highStages) : 0;
    lowRun = cascade(lowStages, k, p.lowA);
    highRun = cascade(highStages, 1, p.highA);

    // The cascades' group delay at 0 Hz is taken off the delay so that each loop lasts T.
    const double t = p.delay[index];
    lowLen = std::max(8, nearest(fs * t - k * lowStages * (1 - p.lowA) / (1 + p.lowA)));
    highLen = std::max(8, nearest(fs * t - highStages * (1 - p.highA) / (1 + p.highA)));
    lowDelay.assign(static_cast<size_t>(lowLen), 0.0);
    highDelay.assign(static_cast<size_t>(highLen), 0.0);
    lowPos = highPos = 0;

    lowFb = std::pow(10.0, -3 * t / p.t60);
    highFb = std::pow(10.0, -3 * t / p.highT60);
    highGain = p.highLevel;

    lowLp = {1 - pole(p.lowCut, fs), pole(p.lowCut, fs), 0};
    inLp = {1 - pole(p.fc, fs), pole(p.fc, fs), 0};
    loopHp = {pole(p.loopCut, fs), 0, 0};
    inHp = {pole(p.inCut, fs), 0, 0};
    highHp = {pole(p.fc, fs), 0, 0};
}

double Spring::step(double x) {
    const double h = inHp.run(x);

    const double d1 = lowDelay[lowPos];
    double m = inLp.run(h) + lowFb * loopHp.run(lowLp.run(d1));
    m = lowRun.step(m);
    lowDelay[lowPos] = m;
    if (++lowPos == lowLen) lowPos = 0;

    const double o = highHp.run(h);
    const double d2 = highDelay[highPos];
    double u = o + highFb * d2;
    u = highRun.step(u);
    highDelay[highPos] = u;
    if (++highPos == highLen) highPos = 0;

    return d1 + highGain * d2;
}

// Each loop's delay is at least as long as the run, so every delay-line sample
// read in the run was written before it: the loop inputs for the whole run are
// known first, then each cascade stage runs over the run, and last the run's
// outputs go into the lines.
void Spring::run(const zor::Kernels& kernels, const double* x, double* out, int32_t n) {
    double m[zor::RUN], u[zor::RUN], d1[zor::RUN], d2[zor::RUN];
    OnePoleHp ih = inHp, lh = loopHp, hh = highHp;
    OnePoleLp il = inLp, ll = lowLp;
    int32_t lp = lowPos, hp = highPos;
    for (int32_t i = 0; i < n; ++i) {
        const double h = ih.run(x[i]);
        d1[i] = lowDelay[static_cast<size_t>(lp)];
        m[i] = il.run(h) + lowFb * lh.run(ll.run(d1[i]));
        d2[i] = highDelay[static_cast<size_t>(hp)];
        u[i] = hh.run(h) + highFb * d2[i];
        if (++lp == lowLen) lp = 0;
        if (++hp == highLen) hp = 0;
    }
    inHp = ih, loopHp = lh, highHp = hh, inLp = il, lowLp = ll;

    writeRun(lowDelay, lowPos, runCascade(lowRun, m, n, kernels.spring->quads), n);
    writeRun(highDelay, highPos, runCascade(highRun, u, n, kernels.spring->quads), n);
    lowPos = lp;
    highPos = hp;
    for (int32_t i = 0; i < n; ++i) out[i] = d1[i] + highGain * d2[i];
}

namespace {

// The side-by-side form wants one design: equal cascades, a low stretch of at
// least a vector's four samples, and rows at the fixed distance.
bool alike(const Spring* s) {
    const Cascade &l = s[0].lowRun, &h = s[0].highRun;
    if (l.k < 4 || l.span != SPAN || h.k != 1 || h.stages != HIGH_STAGES) return false;
    for (int m = 1; m < 3; ++m) {
        const Cascade &lm = s[m].lowRun, &hm = s[m].highRun;
        if (lm.k != l.k || lm.span != SPAN || lm.stages != l.stages || lm.a != l.a || hm.k != 1 ||
            hm.stages != HIGH_STAGES || hm.a != h.a)
            return false;
    }
    return true;
}

}  // namespace

void runThree(const zor::Kernels& kernels, Spring* s, const double* x, double (*out)[zor::RUN], int32_t n) {
    if (!alike(s)) {
        for (int m = 0; m < 3; ++m) s[m].run(kernels, x, out[m], n);
        return;
    }
    kernels.spring->three(s, x, out, n);
}

void Spring::clear() {
    std::fill(lowDelay.begin(), lowDelay.end(), 0.0);
    std::fill(highDelay.begin(), highDelay.end(), 0.0);
    lowPos = highPos = 0;
    for (Cascade* c : {&lowRun, &highRun}) {
        std::fill(c->rows.begin(), c->rows.end(), 0.0);
        c->at = c->k;
    }
    lowLp.z = inLp.z = 0;
    for (OnePoleHp* f : {&loopHp, &inHp, &highHp}) f->xp = f->yp = 0;
}

}  // namespace springrev
