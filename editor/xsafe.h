// Containment of X protocol errors. Xlib's default error handler ends the
// process, and the host may own the handler; while a Guard is alive, errors on
// the editor's own connections are swallowed and the rest go to whoever had the
// handler before.
#pragma once
#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace xsafe {

using Handler = int (*)(Display*, XErrorEvent*);

struct Reg {
    std::mutex mutex;
    std::set<Display*> displays;
};

Reg& reg();
int& depth();
Handler& prevH();

int onError(Display* display, XErrorEvent* event);

// Only the outermost guard of a thread installs, synchronises and restores.
struct Guard {
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

}  // namespace xsafe
