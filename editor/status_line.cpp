#include "editor/status_line.h"

#include <cstdio>

namespace zorgui {

std::string statusText(double cpuLoad, double sampleRate, bool idle) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "CPU %.1f %% of one core \xC2\xB7 %.0f Hz%s", cpuLoad * 100, sampleRate,
                  idle ? " \xC2\xB7 idle (silent input)" : "");
    return buf;
}

}  // namespace zorgui
