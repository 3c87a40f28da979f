// The decay times that a setting's running loops give each octave band, read
// the way a measurement reads them: the energy decay of the band (Schroeder
// backward integration of a flat-spectrum impulse response through the loop
// filters and the output equaliser), fitted from -5 to -35 dB. These are the
// figures the texts, the status band and the renderer show. Tails too short
// to have settled into their loops (a Room's below about half a second, a
// Plate's below about 1.2 s) are measured instead, from the engine's own
// impulse responses (see banddecay.cpp).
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
// the spring's (one dispersive loop, its rattle beside it). Its texts say
// "approx.".
bool approximate(const Setting& s);

// The rate that texts without a host context describe.
inline constexpr double TEXT_RATE = 48000;

}  // namespace zor
