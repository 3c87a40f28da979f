// The sixteen-line network over a run of samples between control ticks.
// Every line is longer than the run, so within it no read depends on a write
// of the same run: the line reads, the filters and the writes each go over the
// whole run. Compiled twice, for the SSE2 baseline and for AVX2 with FMA.
#pragma once
#include <cstdint>

#include "engine/biquad.h"
#include "engine/run.h"

namespace zor {

constexpr int EARLY_TAPS = 18;

// A safety limiter on the wet signal after the equaliser: a gain that drops
// at once to keep either side's peak at the ceiling and recovers towards 1
// with a time constant of a second. A sustained sine on a resonance of a long
// decay with Low and Hi up can otherwise build to +35 dBFS; music at sane
// levels never reaches it, and at gain 1 a run below the ceiling passes
// untouched (the block form skips it then).
constexpr double WET_CEILING = 14.125375446227544;  // +23 dBFS
constexpr double WET_CEILING_RELEASE_SECONDS = 1.0;
struct WetCeiling {
    double gain = 1;
    double recover = 1.0000208335;  // per sample, set with the rate
    // One sample of both sides.
    void run(double& l, double& r) {
        const double m = __builtin_fmax(__builtin_fabs(l), __builtin_fabs(r));
        if (m * gain > WET_CEILING)
            gain = WET_CEILING / m;
        else
            gain = __builtin_fmin(1.0, gain * recover);
        l *= gain;
        r *= gain;
    }
};

// The lines' oscillators turn once every MOD_STEP samples; between two turns
// each line's swing moves on a straight line. A sine of at most 6 Hz sampled
// this often strays from its chord by under 1e-5 of its depth, so a read's
// path is the sine's as far as any ear goes, at a sixteenth of the turns.
constexpr int32_t MOD_STEP = 16;

struct NetBlock {
    int n = 0;  // samples in the run, 1..RUN
    int interp = 1;  // 1: every sample reads interpolated, 0: none does, -1: mixed
    float* buf[16];
    int32_t mask[16];
    int32_t pos[16];
    double len[16];
    double lb0[16], lb1[16], la1[16], hb0[16], hb1[16], ha1[16], gain[16];
    double ls[16], hs[16];
    // Each line's oscillator at its next turn (oc, os), the swing at its last
    // turn (op), one turn's rotation (ocw, osw), the turns since the last
    // renormalisation and the samples since the last turn.
    double oc[16], os[16], ocw[16], osw[16];
    double op[16];
    int32_t count = 0;
    int32_t phase = 0;
    double depth[RUN];  // modulation depth per sample
    double d[RUN];      // network input per sample
    double r[16][RUN];  // line outputs, line by line
    double sL[RUN], sR[RUN], sum[RUN];
};

// Early reflections of a run: out[j] = sum over the taps of the line's sample
// of age b[j] + delay[m] times gain[m], seen from the write position of sample
// j (posEnd is the position after the run's last write).
struct EarlyTaps {
    const float* buf;
    int32_t mask;
    int32_t posEnd;
    const int32_t* delay;
    const double* gain;
    int taps;  // at most EARLY_TAPS
    bool steady = false;  // b is the same for every sample of the run
};

// A Schroeder all-pass over a run no longer than its delay, in place on x.
struct AllpassRun {
    float* buf;
    int32_t mask;
    int32_t* pos;
    int32_t len;
    double g;
};

// The output equaliser's four sections, each for both sides, the wet
// signal's ceiling, and the mix.
struct ToneRun {
    Biquad* q[4][2];
    double g;  // wet gain before the equaliser
    double dry, wet, outGain;
    WetCeiling* ceiling;
};

// The network kernels of one instruction set.
struct NetKernels {
    // Finite input samples (others are 0), their mono sum at gain g, and the
    // sum as a line's floats at out (its write rule).
    void (*inputRun)(const float* inL, const float* inR, int n, double g, double* xL, double* xR, double* x,
                     float* out);
    void (*toneRun)(const ToneRun& t, const double* xL, const double* xR, const double* wL, const double* wR,
                    float* oL, float* oR, int n);
    // Four-point Lagrange reads over a run: sample j reads at p0 + j less the
    // integer part of A[j], with fraction A[j] less that part (Line::readF
    // after the sample's write, with A = delay - 1). Nothing written after
    // sample j may lie within the reach of its read.
    void (*readRun)(const float* buf, int32_t mask, int32_t p0, const double* A, double* r, int n);
    void (*allpassRun)(const AllpassRun& a, double* x, int n);
    void (*netRead)(NetBlock& b);
    void (*netWrite)(NetBlock& b);
    void (*earlyRun)(const EarlyTaps& e, const int32_t* b, int n, double* out);
};

namespace sse2 {
extern const NetKernels net;
}
namespace avx2 {
extern const NetKernels net;
}

}  // namespace zor
