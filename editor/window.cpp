#include "editor/window.h"

#include <cairo/cairo-xlib.h>

#include <cmath>

#include "editor/gui.h"
#include "editor/panel_image.h"
#include "editor/xsafe.h"

namespace zorgui {

uint32_t heightFor(double width) { return static_cast<uint32_t>(std::lround(width * 900 / 2000)); }

double clampWidth(double width) {
    if (!(width > MIN_WIDTH)) return MIN_WIDTH;
    if (width >= MAX_WIDTH) return MAX_WIDTH;
    return width;
}

// Anything else (a window of 10000 x 10000 takes seconds to draw on the host's
// main thread) is refused.
bool sizeAllowed(uint32_t width, uint32_t height) {
    if (width < MIN_WIDTH || width > MAX_WIDTH) return false;
    const uint32_t h = heightFor(width);
    return height + 1 >= h && height <= h + 1;
}

bool live(Display* d) { return d && !xsafe::lost(d); }

Display* openDisplay() {
    xsafe::Guard inner;
    Display* d = XOpenDisplay(nullptr);
    if (d) xsafe::add(d);
    return d;
}

// Xlib turns every call on a lost connection into a no-op and calls no handler again.
void closeDisplay(Display*& d) {
    if (!d) return;
    xsafe::Guard inner;
    if (live(d)) XSync(d, False);
    xsafe::remove(d);
    XCloseDisplay(d);
    d = nullptr;
}

bool openWindow(Display* d, Gui& g, Window parent, int width, int height) {
    if (g.win) dropWindow(d, g);
    if (!live(d)) return false;
    g.width = width;
    g.height = height;
    g.dpy = d;
    g.parent = parent ? parent : RootWindow(d, DefaultScreen(d));

    XSetWindowAttributes attrs{};
    // No background: every pixel comes from a finished frame, so nothing flashes.
    attrs.background_pixmap = None;
    attrs.event_mask = EVENT_MASK;
    g.win = XCreateWindow(d, g.parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attrs);
    // A server found gone by any request of this call leaves no window to draw into.
    if (!live(d)) {
        g.win = 0;
        return false;
    }
    g.surface = cairo_xlib_surface_create(d, g.win, DefaultVisual(d, DefaultScreen(d)), width, height);
    // A failed decode leaves the panel without its picture rather than with missing pixels.
    if (!g.panel) g.panel = decodePanel();
    return true;
}

void dropWindow(Display* d, Gui& g) {
    if (g.surface) cairo_surface_destroy(g.surface);
    g.surface = nullptr;
    if (g.scaledPanel) cairo_surface_destroy(g.scaledPanel);
    g.scaledPanel = nullptr;
    g.scaledFor = 0;
    if (g.win && live(d)) XDestroyWindow(d, g.win);
    g.win = 0;
}

void resizeWindow(Display* d, Gui& g, int width, int height) {
    if (!g.win) return;
    g.width = width;
    g.height = height;
    if (!g.surface || !live(d)) return;
    XResizeWindow(d, g.win, static_cast<unsigned>(width), static_cast<unsigned>(height));
    cairo_xlib_surface_set_size(g.surface, width, height);
    g.present();
}

void showWindow(Display* d, Gui& g) {
    if (!live(d)) return;
    if (g.win && g.surface) {
        XMapWindow(d, g.win);
        XFlush(d);
    }
    if (g.surface && live(d)) g.present();
}

void hideWindow(Display* d, Gui& g) {
    if (!live(d) || !g.win) return;
    XUnmapWindow(d, g.win);
    XFlush(d);
}

}  // namespace zorgui
