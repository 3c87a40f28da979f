// Plate and Spring over the samples between two control ticks. Their
// coefficients hold still for the run, so each voice takes the run at once;
// the arithmetic per sample is that of the sample loop, in the same order.
#include <algorithm>
#include <cmath>

#include "engine/reverb.h"

namespace zor {

// Input gain, the mono sum and the pre-delay line, sample by sample as in the
// sample loop; with `delayed`, also the pre-delayed input.
void Reverb::voiceInput(const float* inL, const float* inR, int32_t n, double pdTarget, double* xL, double* xR,
                        double* x, double* delayed) {
    const double inStep = 1 / (0.02 * fs);
    const double inTarget = current.hold ? 0.0 : 1.0;
    for (int32_t j = 0; j < n; ++j) {
        rampInput(inTarget, inStep);
        xL[j] = std::isfinite(inL[j]) ? double(inL[j]) : 0.0;
        xR[j] = inR ? (std::isfinite(inR[j]) ? double(inR[j]) : 0.0) : xL[j];
        x[j] = (xL[j] + xR[j]) * 0.5 * inGain;
        predelaySamples += (pdTarget - predelaySamples) * 0.0005;
        predelay.write(x[j]);
        if (delayed) delayed[j] = delayedInput(x[j]);
    }
}

// The middle spring is shared by both sides.
void Reverb::runSpringBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                            double pdTarget) {
    double xL[springrev::MAX_RUN], xR[springrev::MAX_RUN], x[springrev::MAX_RUN];
    double s[3][springrev::MAX_RUN];
    voiceInput(inL, inR, n, pdTarget, xL, xR, x, nullptr);
    for (int m = 0; m < 3; ++m) springs[static_cast<size_t>(m)].run(x, s[m], n);
    const double g = 1.6 * springGain;
    for (int32_t j = 0; j < n; ++j)
        outputStage(xL[j], xR[j], g * (s[0][j] + 0.5 * s[1][j]), g * (0.5 * s[1][j] + s[2][j]), outL[j], outR[j]);
}

void Reverb::runPlateBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                           double pdTarget) {
    double xL[16], xR[16], x[16], d[16], wL[16], wR[16];
    voiceInput(inL, inR, n, pdTarget, xL, xR, x, d);
    plate.run(d, wL, wR, n);
    for (int32_t j = 0; j < n; ++j) outputStage(xL[j], xR[j], wL[j], wR[j], outL[j], outR[j]);
}

bool Reverb::runVoiceBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                           double pdTarget) {
    if (fadeDir != 0 || n > springrev::MAX_RUN) return false;
    if (mode == 2 && std::all_of(springs.begin(), springs.end(), [n](const auto& sp) { return sp.fits(n); })) {
        runSpringBlock(inL, inR, outL, outR, n, pdTarget);
        return true;
    }
    if (mode == 1 && plate.fits(n)) {
        runPlateBlock(inL, inR, outL, outR, n, pdTarget);
        return true;
    }
    return false;
}

}  // namespace zor
