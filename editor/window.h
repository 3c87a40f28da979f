// The editor's window in a host's window, whatever the plug-in format: its own
// X connection, the child window with its surface, its sizes, and a safe close
// when the server has gone. Every call expects an xsafe::Guard on the stack.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>

namespace zorgui {

struct Gui;

// Widths the editor draws at on a screen of scale 1 (96 dots per inch); the
// height follows at 900 for 2000. The default fits a 1366 x 768 screen with a
// host's window around it; at the minimum every letter is 9 pixels high. A
// screen of scale 2 doubles all three.
inline constexpr double DEFAULT_WIDTH = 1000;
inline constexpr double MIN_WIDTH = 960;
inline constexpr double MAX_WIDTH = 2600;
// The scales taken: a host's smaller figure would make the letters too small to
// read, a larger one the window too large to draw in time.
inline constexpr double MIN_SCALE = 1, MAX_SCALE = 3;

// The events the editor's window selects; the name field adds key and focus events while it is open.
inline constexpr long EVENT_MASK =
    ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask | ExposureMask | StructureNotifyMask;

uint32_t heightFor(double width);
// The scale taken for what a host or the screen asks; 1 for nothing usable.
double usableScale(double asked);
// The nearest width the editor draws at on a screen of that scale.
double clampWidth(double width, double scale = 1);
// The sizes clampWidth and heightFor give, a pixel of height either way allowed
// for a host that keeps the aspect ratio with its own rounding.
bool sizeAllowed(uint32_t width, uint32_t height, double scale = 1);
// The screen's scale from the X resource Xft.dpi (96 is 1), 0 when it has none.
double screenScale(Display* d);

// An open connection whose server is still there. Once the server is gone the
// editor draws nothing and makes no request; the connection only gets closed.
bool live(Display* d);

// A new connection registered with xsafe, or null.
Display* openDisplay();
// A lost connection is closed without a request; d is null afterwards.
void closeDisplay(Display*& d);

// Creates g's window (not mapped) of width x height in parent (the root window
// for 0) on d, with its surface and the panel picture. False when the server
// went away on the way; g then has no window.
bool openWindow(Display* d, Gui& g, Window parent, int width, int height);
// Surface, scaled picture and window go; the decoded picture stays for the next window.
void dropWindow(Display* d, Gui& g);
// New size of an open window, drawn at once.
void resizeWindow(Display* d, Gui& g, int width, int height);
void showWindow(Display* d, Gui& g);
void hideWindow(Display* d, Gui& g);

}  // namespace zorgui
