// The status line the editor shows: processing load, sample rate and whether
// the engine sleeps on silent input.
#pragma once
#include <string>

namespace zorgui {

// The whole line for a load fraction, a sample rate in Hz and the idle flag.
std::string statusText(double cpuLoad, double sampleRate, bool idle);

}  // namespace zorgui
