// Plate and Spring over a run between two control ticks. Their coefficients
// hold still for the run, so each voice takes the run at once; the arithmetic
// per sample is that of the sample loop, in the same order.
#include <algorithm>
#include <cmath>

#include "engine/reverb.h"

namespace zor {

// The middle spring is shared by both sides.
void Reverb::runSpringBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                            double pdTarget, const double* fade) {
    double xL[RUN], xR[RUN], x[RUN];
    double s[3][RUN];
    double wL[RUN], wR[RUN];
    inputStage(inL, inR, n, pdTarget, xL, xR, x, nullptr, nullptr);
    springrev::runThree(*kernels, springs.data(), x, s, n);
    const double g = 1.6 * springGain;
    for (int32_t j = 0; j < n; ++j) {
        wL[j] = g * (s[0][j] + 0.5 * s[1][j]);
        wR[j] = g * (0.5 * s[1][j] + s[2][j]);
    }
    outputRun(xL, xR, wL, wR, outL, outR, n, fade);
}

void Reverb::runPlateBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                           double pdTarget, const double* fade) {
    double xL[RUN], xR[RUN], x[RUN], d[RUN], wL[RUN], wR[RUN];
    inputStage(inL, inR, n, pdTarget, xL, xR, x, d, nullptr);
    plate.run(*kernels, d, wL, wR, n);
    outputRun(xL, xR, wL, wR, outL, outR, n, fade);
}

}  // namespace zor
