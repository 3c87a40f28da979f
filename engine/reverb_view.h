// A running engine seen from outside, read-only: its controls, its voices,
// the stages around them and its levels, for tests that check designs and
// state. The references follow the engine as it runs.
#pragma once
#include "engine/reverb.h"

namespace zor {

struct ReverbView {
    explicit ReverbView(const Reverb& r)
        : mode(r.mode), current(r.current), target(r.target), primed(r.primed), tick(r.tick),
          dirty(r.dirty), changing(r.changing), primeLeft(r.primeLeft), fadePos(r.fadePos), fadeLen(r.fadeLen), inGain(r.inGain), hall(r.hall), room(r.room),
          modulated(r.modulated), sparkle(r.sparkle), plate(r.plate), springs(r.springs), springGain(r.springGain),
          predelay(r.predelay), predelaySamples(r.predelaySamples), diffA(r.diffA), diffB(r.diffB),
          early1(r.early1), early2(r.early2), shimmer(r.shimmer), grain(r.grain), phase(r.phase),
          jitterB(r.jitterB), rng(r.rng), toneHp(r.toneHp), toneLow(r.toneLow), toneLp(r.toneLp),
          toneHigh(r.toneHigh), dry(r.dry), wet(r.wet), outGain(r.outGain), wetCal(r.wetCal), erLevel(r.erLevel),
          shimmerGain(r.shimmerGain), engine(r) {}

    // The running mode and the controls.
    const int32_t& mode;
    const Setting& current;
    const Setting& target;
    const bool& primed;
    const int32_t& tick;
    const bool& dirty;
    const bool& changing;
    const int32_t& primeLeft;
    const int32_t& fadePos;
    const int32_t& fadeLen;
    const double& inGain;

    // The voices.
    const Fdn& hall;
    const Fdn& room;
    const Fdn& modulated;
    const Fdn& sparkle;
    const Plate& plate;
    const std::vector<springrev::Spring>& springs;
    const double& springGain;

    // The stages around the voices.
    const Line& predelay;
    const double& predelaySamples;
    const Allpass (&diffA)[4];
    const Allpass (&diffB)[4];
    const Early& early1;
    const Early& early2;
    const Line& shimmer;
    const int32_t& grain;
    const int32_t& phase;
    const int32_t& jitterB;
    const uint32_t& rng;
    const Biquad (&toneHp)[2];
    const Biquad (&toneLow)[2];
    const Biquad (&toneLp)[2];
    const Biquad (&toneHigh)[2];

    // The levels.
    const double& dry;
    const double& wet;
    const double& outGain;
    const double& wetCal;
    const double& erLevel;
    const double& shimmerGain;

    // The engine a mode change runs the new mode in.
    const Reverb& spare() const { return *engine.spare; }

    // The network of a network mode; null otherwise.
    const Fdn* network(int32_t m) const { return engine.network(m); }

private:
    const Reverb& engine;
};

inline ReverbView view(const Reverb& r) { return ReverbView(r); }

}  // namespace zor
