// A mode change: the new mode starts in the spare engine, fed the same input
// from the request on, silent while it primes; then the two cross-fade at
// equal power (the two voices are uncorrelated, so their energies add) and
// the engines swap, so that the running one is always this one.
#include <algorithm>
#include <cmath>

#include "engine/reverb.h"

namespace zor {

namespace {

// The longest piece a change runs both engines over at once.
constexpr int32_t PIECE = 256;

}  // namespace

void Reverb::startChange(int32_t m) {
    Reverb& b = *spare;
    b.mode = m;
    b.current = current;
    b.target = target;
    b.primed = true;
    b.tick = tick;
    b.dirty = false;
    b.inGain = inGain;
    b.background = true;
    b.clearMode(m);
    // The new voice hears what this one heard: its pre-delay and early
    // reflections read the same history at once.
    std::copy(predelay.buf.begin(), predelay.buf.end(), b.predelay.buf.begin());
    b.predelay.pos = predelay.pos;
    b.coef(b.current, true);
    b.predelaySamples = b.predelayTarget() * fs;
    const double rt60 = decayDesign(modeOf(m), current).rt60;
    const double prime = std::clamp(b.predelayTarget() + PRIME_SHARE * rt60, PRIME_MIN_SECONDS, PRIME_MAX_SECONDS);
    primeLeft = std::max<int32_t>(1, static_cast<int32_t>(std::lround(prime * fs)));
    fadePos = 0;
    fadeLen = std::max<int32_t>(1, static_cast<int32_t>(std::lround(CROSSFADE_SECONDS * fs)));
    changing = true;
}

// The spare becomes this engine, and this one the spare. Moving a set-up
// engine into an empty one takes its memory along, so nothing is allocated
// or freed.
void Reverb::finishChange() {
    std::unique_ptr<Reverb> s = std::move(spare), t = std::move(scratch);
    *t = std::move(*this);
    *this = std::move(*s);
    *s = std::move(*t);
    spare = std::move(s);
    scratch = std::move(t);
    changing = false;
    background = false;
    mixLaw(current.mix);
}

void Reverb::changeRun(const float* inL, const float* inR, float* outL, float* outR, int32_t n, const Setting& s,
                       Voice voice) {
    if (!spare || !primed) {
        (this->*voice)(inL, inR, outL, outR, n, s, nullptr);
        return;
    }
    const int32_t want = clampMode(s.mode);
    for (int32_t i = 0; i < n;) {
        if (!changing) {
            if (want == mode) {
                (this->*voice)(inL + i, inR ? inR + i : nullptr, outL + i, outR + i, n - i, s, nullptr);
                return;
            }
            startChange(want);
        } else if (primeLeft > 0 && want != spare->mode) {
            // A new request before the fade has begun: the change goes there
            // instead, or is called off.
            if (want == mode) {
                changing = false;
                continue;
            }
            startChange(want);
        }
        const bool priming = primeLeft > 0;
        const int32_t len = std::min({n - i, PIECE, priming ? primeLeft : fadeLen - fadePos});
        double gOld[PIECE], gNew[PIECE];
        float nL[PIECE], nR[PIECE];
        if (priming) {
            std::fill(gNew, gNew + len, 0.0);
        } else {
            const double w = 0.5 * M_PI / fadeLen;
            for (int32_t j = 0; j < len; ++j) {
                const double a = w * (fadePos + j + 1);
                gOld[j] = std::cos(a);
                gNew[j] = std::sin(a);
            }
        }
        const float* r = inR ? inR + i : nullptr;
        (this->*voice)(inL + i, r, outL + i, outR + i, len, s, priming ? nullptr : gOld);
        (spare.get()->*voice)(inL + i, r, nL, nR, len, s, gNew);
        for (int32_t j = 0; j < len; ++j) {
            outL[i + j] += nL[j];
            outR[i + j] += nR[j];
        }
        i += len;
        if (priming) {
            primeLeft -= len;
        } else if ((fadePos += len) >= fadeLen) {
            finishChange();
        }
    }
}

}  // namespace zor
