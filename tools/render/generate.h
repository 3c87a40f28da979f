// A short test sample: clicks, plucked notes and a chord, then a rest so the
// reverb can be heard on its own.
#pragma once
#include <string>

namespace zr {

bool writeSample(const std::string& path, double rate, std::string& error);

}  // namespace zr
