#include "editor/xsafe.h"

#include <vector>

namespace xsafe {

Reg& reg() {
    static Reg r;
    return r;
}

int& depth() {
    thread_local int d = 0;
    return d;
}

Handler& prevH() {
    thread_local Handler h = nullptr;
    return h;
}

// Process-wide, as the handler it saves is; the host's main thread is the one
// that arms the guards. (A second thread-local here shifts the test programs'
// thread-local layout into a LeakSanitizer crash at exit with GCC 12.)
IOHandler& prevIO() {
    static IOHandler h = nullptr;
    return h;
}

namespace {

bool registered(Display* display) {
    std::lock_guard<std::mutex> lock(reg().mutex);
    return reg().displays.count(display) != 0;
}

// Called by Xlib after the I/O error handler returned; returning from here lets
// the failing call return too. Xlib then flags the connection and makes every
// later call on it return at once, without calling a handler again.
void onLost(Display* display, void*) {
    std::lock_guard<std::mutex> lock(reg().mutex);
    reg().lost.insert(display);
}

}  // namespace

int onError(Display* display, XErrorEvent* event) {
    if (registered(display)) return 0;
    Handler prev = prevH();
    if (prev && prev != &onError) return prev(display, event);
    return 0;
}

// Xlib's default I/O error handler ends the process before the connection's
// exit handler runs, so the trap must answer for its own connections here.
int onIOError(Display* display) {
    if (registered(display)) return 0;
    IOHandler prev = prevIO();
    if (prev && prev != &onIOError) return prev(display);
    return 0;
}

void add(Display* display) {
    XSetIOErrorExitHandler(display, &onLost, nullptr);
    std::lock_guard<std::mutex> lock(reg().mutex);
    reg().displays.insert(display);
}

void remove(Display* display) {
    std::lock_guard<std::mutex> lock(reg().mutex);
    reg().displays.erase(display);
    reg().lost.erase(display);
}

bool lost(Display* display) {
    std::lock_guard<std::mutex> lock(reg().mutex);
    return reg().lost.count(display) != 0;
}

Guard::Guard() {
    if (depth()++ != 0) return;
    Handler was = XSetErrorHandler(&onError);
    prevH() = was == &onError ? nullptr : was;
    IOHandler wasIO = XSetIOErrorHandler(&onIOError);
    prevIO() = wasIO == &onIOError ? nullptr : wasIO;
}

Guard::~Guard() {
    if (--depth() != 0) return;
    std::vector<Display*> displays;
    {
        std::lock_guard<std::mutex> lock(reg().mutex);
        for (Display* d : reg().displays)
            if (!reg().lost.count(d)) displays.push_back(d);
    }
    // Errors still in flight for requests made under the guard must arrive
    // while onError is installed; a server lost meanwhile is caught too.
    for (Display* d : displays) XSync(d, False);
    Handler current = XSetErrorHandler(prevH());
    if (current != &onError) XSetErrorHandler(current);
    prevH() = nullptr;
    IOHandler currentIO = XSetIOErrorHandler(prevIO());
    if (currentIO != &onIOError) XSetIOErrorHandler(currentIO);
    prevIO() = nullptr;
}

}  // namespace xsafe
