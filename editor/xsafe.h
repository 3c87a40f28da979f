// Containment of X errors. Xlib's default handlers end the process, and the
// host may own the handlers; while a Guard is alive, protocol errors on the
// editor's own connections are swallowed, and so is the loss of their server,
// which marks the connection lost instead of ending the host. Errors on other
// connections go to whoever had the handler before.
#pragma once
#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace xsafe {

using Handler = int (*)(Display*, XErrorEvent*);
using IOHandler = int (*)(Display*);

struct Reg {
    std::mutex mutex;
    std::set<Display*> displays;
    std::set<Display*> lost;  // registered displays whose server went away
};

Reg& reg();
int& depth();
Handler& prevH();
IOHandler& prevIO();

int onError(Display* display, XErrorEvent* event);
int onIOError(Display* display);

// Registration of a connection the editor opened, and its removal before it is
// closed. Registering also gives the connection an exit handler of its own, so
// that a lost server marks it lost and Xlib returns instead of ending the process.
void add(Display* display);
void remove(Display* display);
// True once the connection's server is gone: the connection must not be used
// for anything but XCloseDisplay.
bool lost(Display* display);

// Only the outermost guard of a thread installs, synchronises and restores.
struct Guard {
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

}  // namespace xsafe
