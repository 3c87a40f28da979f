// Analytic model of how much decay energy a setting gives each frequency: the
// mode's loop gains and damping plus the output equaliser, evaluated on the unit
// circle. It never runs the engine, so the editor can redraw it for free.
#pragma once
#include <cstdint>

#include "engine/setting.h"

namespace zor {

// out[i] = level at freqs[i] in dB relative to 1 kHz; frequencies above 0.49 fs
// read as 0.49 fs, and zero, negative or non-finite ones give -600.
void toneCurve(const Setting& s, double fs, const double* freqs, int32_t n, double* out);

}  // namespace zor
