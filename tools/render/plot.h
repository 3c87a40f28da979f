// A picture of an impulse response: the energy decay curve of each octave band
// above, a time-frequency energy map below.
#pragma once
#include <string>

#include "tools/render/ir.h"

namespace zr {

bool plotIr(const Ir& ir, const std::string& path, std::string& error);

}  // namespace zr
