// The octave shifter reads its line at two samples per sample, so whatever lies
// above a quarter of the sample rate would fold back below it. This low-pass
// keeps the shifter's input under that line: an inverse Chebyshev of sixth
// order, flat to within 0.7 dB up to an eighth of the sample rate (whose
// octave is then still below a quarter) and 66 dB down from a quarter up.
// Normalised to the sample rate, its coefficients are the same at every rate.
#pragma once
#include "engine/biquad.h"

namespace zor {

inline constexpr int GUARD_SECTIONS = 3;

void octaveGuard(Biquad (&section)[GUARD_SECTIONS]);

}  // namespace zor
