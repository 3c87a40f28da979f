// The status line the editor shows: processing load, sample rate and whether
// the engine sleeps on silent input.
#pragma once
#include <string>

struct Plugin;

namespace zorgui {

// The whole line for a load fraction, a sample rate in Hz and the idle flag.
std::string statusText(double cpuLoad, double sampleRate, bool idle);

// One timer tick's worth of the instance's status strings (caller holds guiMutex):
// the load figure is refreshed every 15th tick, the rate and idle part at once.
void updateStatus(Plugin& pl);

}  // namespace zorgui
