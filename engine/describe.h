// One-line texts in physical units for a control, read in the context of the
// whole setting. Used by the parameter value texts and the editor's status band.
#pragma once
#include <cstdint>

#include "engine/setting.h"

namespace zor {

// which: 0 Decay, 1 Mix, 2 Output, 3 Low, 4 Hi, 5 Thing 1, anything else Thing 2.
// Writes at most size - 1 characters plus a terminator (nothing when buf is null
// or size <= 0) and returns the length of the complete text, like snprintf.
int32_t describe(const Setting& s, int32_t which, char* buf, int32_t size);

// The one figure of that text that says what the knob sets, as the text prints
// it with its unit: "3.21 s", "-6.0 dB", "40 ms", "51 %", "x1.00". It is the
// first figure that starts a word, passing over one after "at " (where a shelf
// sits) and, for Mix, the dry share before the reverb's. Empty when the text
// has none. Returns and writes like describe.
int32_t describeFigure(const Setting& s, int32_t which, char* buf, int32_t size);

}  // namespace zor
