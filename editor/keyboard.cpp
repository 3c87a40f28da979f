// The editor and the keyboard. A click gives the editor the X keyboard focus:
// the arrow and page keys then step the knob under the pointer, the name field
// takes what is typed while it is open, Escape gives the keyboard back, and
// every key the editor has no use for goes on to the window that had the
// keyboard before (or the host's window the editor sits in), so that a host's
// own keys still work while the editor has the focus.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "editor/geometry.h"
#include "editor/gui.h"
#include "editor/window.h"

namespace zorgui {

namespace {

// A window that can be handed the keyboard: None and PointerRoot are not.
bool realWindow(Window w) { return w != None && w != PointerRoot; }

KeySym symOf(const XKeyEvent& key) {
    XKeyEvent copy = key;
    char buf[8];
    KeySym ks = NoSymbol;
    XLookupString(&copy, buf, sizeof buf, &ks, nullptr);
    return ks;
}

}  // namespace

void Gui::takeKeyboard() {
    if (!dpy || !win) return;
    Window now = 0;
    int revert = 0;
    XGetInputFocus(dpy, &now, &revert);
    if (now != win) {
        focusBefore = now;
        revertBefore = revert;
    }
    XSelectInput(dpy, win, EVENT_MASK | KeyPressMask | KeyReleaseMask | FocusChangeMask);
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    keyboard = true;
}

void Gui::giveKeyboardBack() {
    keyboard = false;
    if (!dpy || !win) return;
    XSelectInput(dpy, win, EVENT_MASK);
    Window now = 0;
    int revert = 0;
    XGetInputFocus(dpy, &now, &revert);
    // None would leave the keyboard with nobody at all.
    if (now == win)
        XSetInputFocus(dpy, realWindow(focusBefore) && focusBefore != win ? focusBefore : PointerRoot, revertBefore,
                       CurrentTime);
}

void Gui::passKey(const XKeyEvent& key) {
    if (!dpy || !win) return;
    const Window to = realWindow(focusBefore) && focusBefore != win ? focusBefore : parent;
    if (!realWindow(to) || to == win) return;
    XEvent ev{};
    ev.xkey = key;
    ev.xkey.window = to;
    ev.xkey.subwindow = None;
    ev.xkey.send_event = True;
    XSendEvent(dpy, to, True, key.type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(dpy);
}

bool Gui::keyEvent(const XKeyEvent& key) {
    if (saveOpen) return key.type == KeyPress && saveKey(key);
    const KeySym ks = symOf(key);
    const bool fine = (key.state & (ShiftMask | ControlMask)) != 0;
    double step = 0;
    if (ks == XK_Up || ks == XK_KP_Up) step = fine ? 0.01 : 0.1;
    if (ks == XK_Down || ks == XK_KP_Down) step = fine ? -0.01 : -0.1;
    if (ks == XK_Page_Up || ks == XK_KP_Page_Up) step = 1;
    if (ks == XK_Page_Down || ks == XK_KP_Page_Down) step = -1;
    const int knob = drag >= 0 ? drag : hover;
    if (step != 0 && knob >= 0 && knob <= 6) {
        if (key.type == KeyPress) setKnob(knob, get(KPARAM[knob]) + step, !fine);
        return key.type == KeyPress;
    }
    if (ks == XK_Escape) {
        if (key.type == KeyPress) giveKeyboardBack();
        return false;
    }
    passKey(key);
    return false;
}

}  // namespace zorgui
