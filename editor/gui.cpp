#include "editor/gui.h"

#include <cairo/cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/geometry.h"
#include "editor/window.h"
#include "editor/xsafe.h"

namespace zorgui {

namespace {

// Shift or Ctrl: drags and wheel notches move a tenth as far.
constexpr unsigned FINE_MASK = ShiftMask | ControlMask;
constexpr double FINE = 0.1;

}  // namespace

Gui::~Gui() {
    if (surface) cairo_surface_destroy(surface);
    if (scaledPanel) cairo_surface_destroy(scaledPanel);
    if (panel) cairo_surface_destroy(panel);
}

int Gui::hitKnob(double x, double y) const {
    double s = width / 2000.0;
    double px = x / s, py = y / s;
    for (int i = 0; i < 7; ++i) {
        double dx = px - ZORKNOB[i].cx, dy = py - ZORKNOB[i].cy, r = 1.3 * ZORKNOB[i].r;
        if (dx * dx + dy * dy <= r * r) return i;
    }
    return -1;
}

int Gui::hitBtn(double x, double y) const {
    double s = width / 2000.0;
    double px = x / s, py = y / s;
    for (int i = 0; i < 7; ++i) {
        const BtnPos& b = ZORBTN[i];
        if (std::fabs(px - b.cx) <= b.w / 2 + 3 && std::fabs(py - b.cy) <= b.h / 2 + 3) return 40 + i;
    }
    for (int i = 0; i < 7; ++i) {
        double dx = px - ZORLED[i].cx, dy = py - ZORLED[i].cy;
        if (dx * dx + dy * dy <= 144) return 40 + i;
    }
    return -1;
}

void Gui::clickBtn(int b) {
    if (b <= 5)
        set(0, b);
    else
        set(8, get(8) <= 0.5 ? 1.0 : 0.0);
}

void Gui::setKnob(int k, double v, bool detent) {
    double value;
    if (v >= 10) {
        value = 10;
    } else if (v <= 0) {
        value = 0;
    } else {
        value = std::round(100 * v) / 100;
        // A detent at 12 o'clock, so the neutral setting is easy to find again.
        if (detent && std::fabs(value - 5) < 0.08) value = 5;
    }
    set(KPARAM[k], value);
}

bool Gui::handle(const XEvent& ev) {
    if (win == 0) return false;
    if (ev.type == DestroyNotify) {
        if (ev.xdestroywindow.window != win) return false;
        if (surface) cairo_surface_destroy(surface);
        surface = nullptr;
        win = 0;
        return false;
    }
    // The keyboard map changed (another layout): the field's next key is read with the new one.
    if (ev.type == MappingNotify) {
        XMappingEvent m = ev.xmapping;
        XRefreshKeyboardMapping(&m);
        return false;
    }
    if (ev.xany.window != win) return false;

    switch (ev.type) {
    case ButtonPress: {
        const XButtonEvent& b = ev.xbutton;
        double x = b.x, y = b.y, t = b.time / 1000.0;
        if (b.button == Button1) {
            if (!keyboard && !saveOpen) takeKeyboard();
            // An open preset menu or name field takes the click wherever it lands.
            if (int id = hitPreset(x, y); menuOpen || saveOpen || id >= 0) {
                clickPreset(id);
                return true;
            }
            int k = hitKnob(x, y);
            if (k >= 0) {
                if (k == lastClickKnob && t - lastClickTime < 0.35) {
                    setKnob(k, 5);
                } else {
                    drag = k;
                    dragY = y;
                    dragValue = get(KPARAM[k]);
                    dragLastY = y;
                    dragFine = (b.state & FINE_MASK) != 0;
                    if (gesture) gesture(KPARAM[k], true);
                }
                hot = true;
                lastClickTime = t;
                lastClickKnob = k;
                return true;
            }
            int btn = hitBtn(x, y);
            if (btn < 0) return false;
            clickBtn(btn - 40);
            return true;
        }
        if (b.button == Button4 || b.button == Button5) {
            double dir = b.button == Button4 ? 1 : -1;
            if (menuOpen) {
                if (hitPreset(x, y) >= 0) scrollUser(b.button == Button4 ? -3 : 3);
                return true;
            }
            int k = hitKnob(x, y);
            if (k >= 0) {
                const bool fine = (b.state & FINE_MASK) != 0;
                setKnob(k, get(KPARAM[k]) + 0.2 * dir * (fine ? FINE : 1), !fine);
                return true;
            }
            int btn = hitBtn(x, y);
            if (btn >= 40 && btn <= 45) {
                // Wheel up moves towards the first mode, as the list reads upwards.
                long m = std::lround(get(0)) - static_cast<long>(dir);
                set(0, static_cast<double>(m < 0 ? 0 : (m > 5 ? 5 : m)));
            }
            return true;
        }
        return false;
    }
    case ButtonRelease:
        if (ev.xbutton.button == Button1 && drag >= 0) {
            if (gesture) gesture(KPARAM[drag], false);
            drag = -1;
            return true;
        }
        return false;
    case MotionNotify: {
        double x = ev.xmotion.x, y = ev.xmotion.y;
        if (drag >= 0) {
            // A modifier pressed or let go mid-drag takes the new rate from the
            // last place the knob was set at, so the knob does not jump.
            const bool fine = (ev.xmotion.state & FINE_MASK) != 0;
            if (fine != dragFine) {
                dragFine = fine;
                dragValue = get(KPARAM[drag]);
                dragY = dragLastY;
            }
            dragLastY = y;
            setKnob(drag, dragValue + (dragY - y) * 10 / 250 / (width / 2000.0) * (fine ? FINE : 1), !fine);
            return true;
        }
        const int preset = hitPreset(x, y);
        const bool presetMoved = preset != presetHover;
        presetHover = preset;
        int id = hitKnob(x, y);
        if (id < 0) id = hitBtn(x, y);
        hot = id >= 0;
        if (id == hover) return presetMoved;
        hover = id;
        return true;
    }
    case LeaveNotify: {
        int old = hover;
        hover = -1;
        if (drag < 0) hot = false;
        const bool presetWas = presetHover >= 0;
        presetHover = -1;
        return old >= 0 || presetWas;
    }
    case KeyPress:
    case KeyRelease:
        return keyEvent(ev.xkey);
    case FocusIn:
    case FocusOut:
        // The pointer's own focus changes say nothing about the keyboard.
        if (ev.xfocus.detail == NotifyPointer) return false;
        keyboard = ev.type == FocusIn;
        if (!saveOpen) return false;
        saveFocused = keyboard;
        return true;
    case Expose:
        return true;
    case ConfigureNotify: {
        if (!followsWindow || !surface) return false;
        const int w = ev.xconfigure.width, h = ev.xconfigure.height;
        // The widest panel that fits the window; what is left over shows the ground colour.
        const int fit = static_cast<int>(clampWidth(std::min<double>(w, h * 2000.0 / 900), scale));
        cairo_xlib_surface_set_size(surface, w, h);
        width = fit;
        height = h;
        return true;
    }
    default:
        return false;
    }
}

std::string Gui::frameKey() const {
    char buf[512];
    int n = 0;
    auto put = [&](int w) {
        if (w > 0) n += w;
        if (n > 511) n = 511;
    };
    for (int i = 0; i < 9; ++i) {
        double g = get(i);
        if (n <= 510) put(std::snprintf(buf + n, sizeof buf - n, "%.4g|", g));
    }
    if (n <= 510) put(std::snprintf(buf + n, sizeof buf - n, "%d|%d|%d|%d", drag, hover, hot ? 1 : 0, width));
    std::string key(buf, n);
    if (status) key += status();
    key += presetKey();
    return key;
}

void Gui::pump() {
    if (!dpy) return;
    bool redraw = false;
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (handle(ev)) redraw = true;
    }
    // XPending is where a vanished server shows first; nothing is drawn for it.
    if (win == 0 || xsafe::lost(dpy)) return;
    if (presetNoteTicks > 0) --presetNoteTicks;
    std::string key = frameKey();
    if (!redraw && key == drawnKey) return;
    drawnKey = std::move(key);
    if (surface) present();
}

void Gui::present() {
    // A context in error draws nothing more, and the frame would stay blank:
    // should text (or anything) still put it there, the frame is drawn again
    // with every text in plain ASCII, the one thing the font code always takes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        plainText() = attempt > 0;
        cairo_t* cr = cairo_create(surface);
        cairo_push_group(cr);
        drawTo(cr);
        cairo_pop_group_to_source(cr);
        const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        if (drawn) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
        }
        cairo_destroy(cr);
        plainText() = false;
        if (drawn) break;
    }
    cairo_surface_flush(surface);
    if (dpy) XFlush(dpy);
}

}  // namespace zorgui
