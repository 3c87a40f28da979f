#include "editor/window.h"

#include <X11/Xresource.h>
#include <cairo/cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editor/gui.h"
#include "editor/panel_image.h"
#include "editor/xsafe.h"

namespace zorgui {

uint32_t heightFor(double width) { return static_cast<uint32_t>(std::lround(width * 900 / 2000)); }

double usableScale(double asked) {
    if (!std::isfinite(asked) || asked <= 0) return 1;
    return std::clamp(asked, MIN_SCALE, MAX_SCALE);
}

double clampWidth(double width, double scale) {
    scale = usableScale(scale);
    // Whole pixels, so that a width the editor gives comes back unchanged.
    const double lo = std::ceil(MIN_WIDTH * scale), hi = std::floor(MAX_WIDTH * scale);
    if (!(width > lo)) return lo;
    if (width >= hi) return hi;
    return std::floor(width);
}

// Anything else (a window of 10000 x 10000 takes seconds to draw on the host's
// main thread) is refused.
bool sizeAllowed(uint32_t width, uint32_t height, double scale) {
    if (clampWidth(width, scale) != width) return false;
    const uint32_t h = heightFor(width);
    return height + 1 >= h && height <= h + 1;
}

bool live(Display* d) { return d && !xsafe::lost(d); }

double screenScale(Display* d) {
    if (!live(d)) return 0;
    const char* resources = XResourceManagerString(d);
    if (!resources) return 0;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) return 0;
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) dpi = std::strtod(value.addr, nullptr);
    XrmDestroyDatabase(db);
    return std::isfinite(dpi) && dpi > 0 ? dpi / 96 : 0;
}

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
    // A window that goes with the keyboard would leave it to the server's revert rules.
    if (g.keyboard && live(d)) g.giveKeyboardBack();
    g.keyboard = false;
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
    if (g.keyboard) g.giveKeyboardBack();
    XUnmapWindow(d, g.win);
    XFlush(d);
}

}  // namespace zorgui
