// The editor's window in a host's window, whatever the plug-in format: its own
// X connection, the child window with its surface, its sizes, and a safe close
// when the server has gone. Every call expects an xsafe::Guard on the stack.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>

namespace zorgui {

struct Gui;

// Widths the editor draws at; the height follows at 900 for 2000.
inline constexpr double MIN_WIDTH = 700;
inline constexpr double MAX_WIDTH = 2600;

// The events the editor's window selects; the name field adds key and focus events while it is open.
inline constexpr long EVENT_MASK =
    ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask | ExposureMask | StructureNotifyMask;

uint32_t heightFor(double width);
// The nearest width the editor draws at.
double clampWidth(double width);
// The sizes clampWidth and heightFor give, a pixel of height either way allowed
// for a host that keeps the aspect ratio with its own rounding.
bool sizeAllowed(uint32_t width, uint32_t height);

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
