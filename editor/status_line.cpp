/*
 * Formats the load, rate and idle state into one line and decides at each tick whether the shown
 * copy is replaced.
 */
#include "editor/status_line.h"

#include <cstdio>

namespace zorgui {

std::string statusText(double cpuLoad, double sampleRate, bool idle) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "CPU %.1f %% of one core \xC2\xB7 %.0f Hz%s", cpuLoad * 100, sampleRate,
                  idle ? " \xC2\xB7 idle (silent input)" : "");
    return buf;
}

void refreshStatus(std::string& line, std::string& tail, int& ticks, double cpuLoad, double sampleRate, bool idle) {
    std::string text = statusText(cpuLoad, sampleRate, idle);
    // The first separator follows the load, so the tail leaves the load out: a changed load alone
    // does not force an update.
    const size_t at = text.find(" \xC2\xB7 ");
    std::string now = at == std::string::npos ? std::string() : text.substr(at);
    if (++ticks > 14 || now != tail || line.empty()) {
        ticks = 0;
        tail = std::move(now);
        line = std::move(text);
    }
}

}  // namespace zorgui
