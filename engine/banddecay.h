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

// The rate that texts without a host context describe.
inline constexpr double TEXT_RATE = 48000;

}  // namespace zor
