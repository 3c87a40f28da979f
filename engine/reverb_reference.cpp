// The engine's loop written sample by sample, exactly in the order of the
// algorithm: the reference that the block-wise `process` is checked against.
// Only tests and benchmarks call it, so it stays out of the plug-in's link.
#include <algorithm>
#include <cmath>

#include "engine/reverb.h"

namespace zor {

void Reverb::processReference(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                              const Setting& s) {
    const double a = tickPole(fs);
    const double fadeInc = 1 / (0.01 * fs);
    const double inStep = 1 / (0.02 * fs);

    beginBlock(s);
    if (n < 1) return;

    double pdTarget = predelayTarget() * fs;
    for (int32_t i = 0; i < n; ++i) {
        if (tick + 1 >= TICK) {
            tick = 0;
            controlTick(a);
            pdTarget = predelayTarget() * fs;
        } else {
            ++tick;
        }

        if (fadeStep(fadeInc)) pdTarget = predelayTarget() * fs;

        const double inTarget = current.hold ? 0.0 : 1.0;
        rampInput(inTarget, inStep);

        const double xL = std::isfinite(inL[i]) ? double(inL[i]) : 0.0;
        const double xR = inR ? (std::isfinite(inR[i]) ? double(inR[i]) : 0.0) : xL;
        const double x = (xL + xR) * 0.5 * inGain;

        predelaySamples = glideStep(predelaySamples, pdTarget);
        predelay.write(x);

        double wL = 0, wR = 0;
        switch (mode) {
            case 1: runPlate(x, wL, wR); break;
            case 2: runSprings(x, wL, wR); break;
            default: runNetwork(*network(mode), x, wL, wR); break;
        }

        const double g = wetCal * fadeGain;
        wL *= g;
        wR *= g;
        wL = toneHigh[0].run(toneLp[0].run(toneLow[0].run(toneHp[0].run(wL))));
        wR = toneHigh[1].run(toneLp[1].run(toneLow[1].run(toneHp[1].run(wR))));
        outL[i] = static_cast<float>((xL * dry + wL * wet) * outGain);
        outR[i] = static_cast<float>((xR * dry + wR * wet) * outGain);
    }
}

}  // namespace zor
