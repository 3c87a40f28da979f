// The decay times that a setting's running loops give each octave band, read
// the way a measurement reads them: the energy decay of the band (Schroeder
// backward integration of a flat-spectrum impulse response through the loop
// filters and the output equaliser), fitted from -5 to -35 dB. These are the
// figures the texts, the status band and the renderer show.
#pragma once

#include "engine/setting.h"

namespace zor {

// Octave-band reverberation time in seconds at rate fs; `centre` in Hz.
double bandDecay(const Setting& s, double fs, double centre);

// Bands as users read them: low = 125 and 250 Hz, mid = 500 Hz and 1 kHz,
// high = 4 and 8 kHz, each the mean of its two octaves.
struct ShownDecay {
    double low, mid, high;
};
ShownDecay shownDecay(const Setting& s, double fs);

// Figures that the tail's measured decay scatters around by more than a tenth:
// the spring's (one dispersive loop, its rattle beside it) and a Room's below
// half a second (a tail that short is a few passes through lines of 6 to 35 ms,
// and its octave T30 moves with the lines' lengths in samples, so with the
// rate, by 7 % and more either way). Their texts say "approx.".
bool approximate(const Setting& s, const ShownDecay& t);

// The rate that texts without a host context describe.
inline constexpr double TEXT_RATE = 48000;

}  // namespace zor
