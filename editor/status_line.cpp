#include "editor/status_line.h"

#include <cstdio>

#include "shell/plugin.h"

namespace zorgui {

namespace {
constexpr const char* SEP = " \xC2\xB7 ";
}

std::string statusText(double cpuLoad, double sampleRate, bool idle) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "CPU %.1f %% of one core \xC2\xB7 %.0f Hz%s", cpuLoad * 100, sampleRate,
                  idle ? " \xC2\xB7 idle (silent input)" : "");
    return buf;
}

void updateStatus(Plugin& pl) {
    std::string text = statusText(pl.cpuLoad.load(), pl.sampleRate, pl.idle.load());
    size_t at = text.find(SEP);
    std::string tail = at == std::string::npos ? std::string() : text.substr(at);
    // The load figure would flicker at the timer rate; rate and idle changes show at once.
    if (++pl.statusTicks > 14 || tail != pl.statusTail || pl.statusLine.empty()) {
        pl.statusTicks = 0;
        pl.statusTail = std::move(tail);
        pl.statusLine = std::move(text);
    }
}

}  // namespace zorgui
