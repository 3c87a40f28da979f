// The status line the editor shows: processing load, sample rate and whether
// the engine sleeps on silent input.
#pragma once
#include <string>

namespace zorgui {

// The whole line for a load fraction, a sample rate in Hz and the idle flag.
std::string statusText(double cpuLoad, double sampleRate, bool idle);

// What the status band shows and when it changes, kept by whoever owns the
// editor and refreshed once per timer tick.
struct StatusBand {
    std::string line;
    std::string tail;  // the rate and idle part of line
    int ticks = 0;
};

// One tick: the load figure would flicker at the timer rate, so it is taken
// every 15th tick; rate and idle changes show at once.
void refreshStatus(std::string& line, std::string& tail, int& ticks, double cpuLoad, double sampleRate, bool idle);
inline void refreshStatus(StatusBand& b, double cpuLoad, double sampleRate, bool idle) {
    refreshStatus(b.line, b.tail, b.ticks, cpuLoad, sampleRate, idle);
}

}  // namespace zorgui
