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

int onError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard<std::mutex> lock(reg().mutex);
        if (reg().displays.count(display)) return 0;
    }
    Handler prev = prevH();
    if (prev && prev != &onError) return prev(display, event);
    return 0;
}

Guard::Guard() {
    if (depth()++ != 0) return;
    Handler was = XSetErrorHandler(&onError);
    prevH() = was == &onError ? nullptr : was;
}

Guard::~Guard() {
    if (--depth() != 0) return;
    std::vector<Display*> displays;
    {
        std::lock_guard<std::mutex> lock(reg().mutex);
        displays.assign(reg().displays.begin(), reg().displays.end());
    }
    // Errors still in flight for requests made under the guard must arrive
    // while onError is installed.
    for (Display* d : displays) XSync(d, False);
    Handler current = XSetErrorHandler(prevH());
    if (current != &onError) XSetErrorHandler(current);
    prevH() = nullptr;
}

}  // namespace xsafe
