// The editor window through the loaded plug-in: the host's gui and timer calls
// against a real X server, real pointer input through XTest, screenshots of the
// host window, and the status line the timer keeps.
#include <gtest/gtest.h>

#include "host/host.h"
#include "shell/plugin.h"
// After gtest and the CLAP headers: Xlib defines macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo/cairo.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "editor/geometry.h"
#include "editor/gui.h"
#include "editor/lower.h"
#include "editor/window.h"
#include "engine/banddecay.h"
#include "core/setting_of.h"
#include "editor/status_line.h"
#include "support/xvfb.h"

namespace {

using zortest::openFds;
using zortest::privateX;

const std::string DOT = "\xC2\xB7";

int xErrors = 0;
int countError(Display*, XErrorEvent*) {
    ++xErrors;
    return 0;
}

// The test's own X connection, playing the host's side of the window system.
struct HostX : testing::Test {
    Display* d = nullptr;
    std::vector<Window> windows;

    void SetUp() override {
        ASSERT_TRUE(privateX());
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        XSetErrorHandler(countError);
        xErrors = 0;
    }
    void TearDown() override {
        if (!d) return;
        for (Window w : windows) XDestroyWindow(d, w);
        XSync(d, False);
        XCloseDisplay(d);
    }

    Window parentWindow(int w = 2000, int h = 900) {
        Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 0, 0x203040);
        XMapRaised(d, win);
        XSync(d, False);
        windows.push_back(win);
        return win;
    }
    std::vector<Window> children(Window w) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(d, w, &root, &parent, &kids, &n)) out.assign(kids, kids + n);
        if (kids) XFree(kids);
        return out;
    }
    XWindowAttributes attrs(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(d, w, &a);
        return a;
    }
    // Lets the server deliver what the test's requests caused to the plug-in's connection.
    void settle() {
        XSync(d, False);
        usleep(20000);
    }
    // Pointer actions in window coordinates of w.
    void moveTo(Window w, int x, int y) {
        int rx, ry;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, 0);
        settle();
    }
    void button(bool press, unsigned which = 1) {
        XTestFakeButtonEvent(d, which, press, 0);
        settle();
    }
    void key(KeySym sym, bool press) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press, 0);
        settle();
    }
    // A click at a point of the panel picture, in an editor 1400 pixels wide (see Editor::open).
    void clickPanel(Window w, double px, double py) {
        moveTo(w, static_cast<int>(std::lround(px * 0.7)), static_cast<int>(std::lround(py * 0.7)));
        button(true);
        button(false);
    }
};

// One instance with its editor, driven the way a host drives it.
struct Editor {
    zt::Instance inst;
    const clap_plugin_gui* gui = zt::gui(inst.plugin);

    Plugin* pl() { return static_cast<Plugin*>(inst.plugin->plugin_data); }
    bool parent(Window w) {
        clap_window cw{};
        cw.api = CLAP_WINDOW_API_X11;
        cw.x11 = w;
        return gui->set_parent(inst.plugin, &cw);
    }
    // At 1400 pixels wide unless told otherwise (0: the editor's own default),
    // as a host that remembers a size gives it before the window exists.
    bool open(Window w, uint32_t width = 1400) {
        if (!gui->create(inst.plugin, CLAP_WINDOW_API_X11, false)) return false;
        if (width && !gui->set_size(inst.plugin, width, zorgui::heightFor(width))) return false;
        return parent(w) && gui->show(inst.plugin);
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) zt::fireTimers(inst.host);
    }
    std::vector<zt::OutputEvents::Rec> flush() {
        zt::InputEvents in;
        zt::OutputEvents out;
        inst.flush(in, &out);
        return out.recs();
    }
};

TEST(WindowApi, AnswersOnlyEmbeddedX11) {
    struct Case {
        const char* api;
        bool floating;
        bool yes;
    };
    const Case cases[] = {{"x11", false, true}, {"x11", true, false}, {"cocoa", false, false},
                          {"win32", false, false}, {"wayland", false, false}};
    ASSERT_TRUE(privateX());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.api << (c.floating ? " floating" : " embedded"));
        Editor e;
        ASSERT_NE(e.gui, nullptr);
        EXPECT_EQ(e.gui->is_api_supported(e.inst.plugin, c.api, c.floating), c.yes);
        EXPECT_EQ(e.gui->create(e.inst.plugin, c.api, c.floating), c.yes);
        EXPECT_EQ(e.inst.host.timers.size(), c.yes ? 1u : 0u);
        if (c.yes) {
            EXPECT_EQ(e.inst.host.timers[0].periodMs, 33u);
            uint32_t w = 0, h = 0;
            EXPECT_TRUE(e.gui->get_size(e.inst.plugin, &w, &h));
            EXPECT_EQ(w, 1000u);
            EXPECT_EQ(h, 450u);
            e.gui->destroy(e.inst.plugin);
        }
    }
    Editor e;
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(e.gui->get_preferred_api(e.inst.plugin, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_TRUE(e.gui->can_resize(e.inst.plugin));
    EXPECT_TRUE(e.gui->set_scale(e.inst.plugin, 2.0));
    clap_gui_resize_hints hints{};
    EXPECT_TRUE(e.gui->get_resize_hints(e.inst.plugin, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 2000u);
    EXPECT_EQ(hints.aspect_ratio_height, 900u);
    EXPECT_FALSE(e.gui->show(e.inst.plugin));  // no editor yet
    EXPECT_FALSE(e.gui->hide(e.inst.plugin));
    EXPECT_FALSE(e.parent(0));
}

TEST(WindowApi, AdjustSizeKeepsWidthInRangeAndHeightToAspect) {
    struct Case {
        uint32_t w, h, wantW, wantH;
    };
    const Case cases[] = {{500, 500, 960, 432},   {3000, 10, 2600, 1170}, {1601, 1, 1601, 720},
                          {700, 9999, 960, 432},  {2600, 0, 2600, 1170},  {1400, 630, 1400, 630},
                          {0, 0, 960, 432},       {1999, 5, 1999, 900},   {960, 432, 960, 432}};
    Editor e;
    for (const Case& c : cases) {
        uint32_t w = c.w, h = c.h;
        EXPECT_TRUE(e.gui->adjust_size(e.inst.plugin, &w, &h));
        EXPECT_EQ(w, c.wantW) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << " x " << c.h;
    }
}

TEST_F(HostX, HostSequenceFromCreateToInstanceDestroy) {
    const int fds = openFds();
    Window host = parentWindow();
    auto e = std::make_unique<Editor>();
    zt::Host& h = e->inst.host;

    ASSERT_TRUE(e->gui->create(e->inst.plugin, "x11", false));
    EXPECT_EQ(openFds(), fds + 1) << "one X connection of the editor's own";
    Display* conn = e->pl()->display;
    ASSERT_TRUE(e->gui->set_size(e->inst.plugin, 1000, 450));
    EXPECT_TRUE(children(host).empty()) << "no window before set_parent";
    ASSERT_TRUE(e->parent(host));
    ASSERT_EQ(children(host).size(), 1u);
    Window win = children(host)[0];
    XWindowAttributes a = attrs(win);
    EXPECT_EQ(a.width, 1000);
    EXPECT_EQ(a.height, 450);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.map_state, IsUnmapped);

    ASSERT_TRUE(e->gui->show(e->inst.plugin));
    XSync(d, False);
    EXPECT_EQ(attrs(win).map_state, IsViewable);
    EXPECT_EQ(zt::fireTimers(h), 1);
    e->tick(5);
    ASSERT_TRUE(e->gui->hide(e->inst.plugin));
    XSync(d, False);
    EXPECT_EQ(attrs(win).map_state, IsUnmapped);

    e->gui->destroy(e->inst.plugin);
    EXPECT_TRUE(children(host).empty());
    EXPECT_TRUE(h.timers.empty());
    EXPECT_EQ(h.unregisterCalls, 1);
    EXPECT_EQ(openFds(), fds + 1) << "the connection outlives the editor";

    ASSERT_TRUE(e->gui->create(e->inst.plugin, "x11", false));
    EXPECT_EQ(h.registerCalls, 2);
    EXPECT_EQ(h.timers.size(), 1u);
    EXPECT_EQ(openFds(), fds + 1) << "the second editor reuses the connection";
    EXPECT_EQ(e->pl()->display, conn);
    uint32_t w = 0, ht = 0;
    e->gui->get_size(e->inst.plugin, &w, &ht);
    EXPECT_EQ(w, 1000u) << "the stored size survives the editor";
    EXPECT_EQ(ht, 450u);
    ASSERT_TRUE(e->parent(host));
    ASSERT_TRUE(e->gui->show(e->inst.plugin));
    e->tick(2);
    e->gui->destroy(e->inst.plugin);
    e.reset();
    EXPECT_EQ(openFds(), fds);
    EXPECT_EQ(xErrors, 0);
    EXPECT_EQ(XSetErrorHandler(countError), countError) << "the host's error handler is back in place";
}

TEST_F(HostX, HostWithoutWorkingTimerStillGetsAnEditor) {
    struct Case {
        const char* what;
        bool offer, refuse;
    };
    for (Case c : {Case{"no timer-support", false, false}, Case{"register_timer refused", true, true}}) {
        SCOPED_TRACE(c.what);
        Window host = parentWindow();
        Editor e;
        e.inst.host.offerTimer = c.offer;
        e.inst.host.refuseTimer = c.refuse;
        ASSERT_TRUE(e.open(host));
        EXPECT_EQ(e.inst.host.registerCalls, c.offer ? 1 : 0);
        EXPECT_EQ(e.pl()->timerId, CLAP_INVALID_ID);
        XSync(d, False);
        EXPECT_EQ(attrs(children(host).at(0)).map_state, IsViewable);
        e.gui->destroy(e.inst.plugin);
        EXPECT_EQ(e.inst.host.unregisterCalls, 0);
    }
}

TEST_F(HostX, SetParentAgainReplacesTheWindowAndKeepsThePicture) {
    Window first = parentWindow(), second = parentWindow();
    Editor e;
    ASSERT_TRUE(e.open(first));
    ASSERT_EQ(children(first).size(), 1u);
    Window old = children(first)[0];
    cairo_surface_t* picture = e.pl()->gui->panel;
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(picture), PANEL_W);
    EXPECT_EQ(cairo_image_surface_get_height(picture), PANEL_H);

    struct Step {
        Window parent;
        const char* what;
    };
    for (Step s : {Step{first, "same parent"}, Step{second, "another parent"}}) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(e.parent(s.parent));
        XSync(d, False);
        std::vector<Window> now = children(s.parent);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_NE(now[0], old);
        if (s.parent != first) {
            EXPECT_TRUE(children(first).empty());
        }
        EXPECT_EQ(attrs(now[0]).map_state, IsUnmapped);
        EXPECT_EQ(e.pl()->gui->panel, picture) << "picture decoded again";
        old = now[0];
    }
    EXPECT_TRUE(e.gui->show(e.inst.plugin));
    e.tick(2);
    XSync(d, False);
    EXPECT_EQ(attrs(old).map_state, IsViewable);
}

TEST_F(HostX, InstanceDestroyReleasesEditorTimerAndConnection) {
    struct Case {
        const char* what;
        bool closeEditorFirst;
    };
    for (Case c : {Case{"editor open", false}, Case{"editor closed earlier", true}}) {
        SCOPED_TRACE(c.what);
        const int fds = openFds();
        Window host = parentWindow();
        auto e = std::make_unique<Editor>();
        ASSERT_TRUE(e->open(host));
        e->tick(3);
        if (c.closeEditorFirst) e->gui->destroy(e->inst.plugin);
        EXPECT_EQ(openFds(), fds + 1);
        zt::Host& h = e->inst.host;
        e->inst.destroy();
        XSync(d, False);
        EXPECT_TRUE(children(host).empty());
        EXPECT_TRUE(h.timers.empty());
        EXPECT_EQ(h.unregisterCalls, 1);
        EXPECT_EQ(h.unregisterUnknown, 0);
        EXPECT_EQ(openFds(), fds) << "the X connection is closed";
    }
}

TEST_F(HostX, NoXServerRefusesThenRecovers) {
    const std::string display = std::getenv("DISPLAY");
    Editor e;
    setenv("DISPLAY", ":987", 1);
    EXPECT_FALSE(e.gui->create(e.inst.plugin, "x11", false));
    EXPECT_EQ(e.inst.host.registerCalls, 0);
    EXPECT_FALSE(e.gui->show(e.inst.plugin));
    setenv("DISPLAY", display.c_str(), 1);
    Window host = parentWindow();
    ASSERT_TRUE(e.open(host));
    EXPECT_EQ(e.inst.host.timers.size(), 1u);
    XSync(d, False);
    EXPECT_EQ(children(host).size(), 1u);
}

TEST_F(HostX, HostDestroyingTheParentFirstIsHarmless) {
    for (bool tickFirst : {true, false}) {
        SCOPED_TRACE(tickFirst ? "timer ticks after the parent is gone" : "no tick in between");
        Window host = parentWindow();
        Editor e;
        ASSERT_TRUE(e.open(host));
        e.tick(2);
        XDestroyWindow(d, host);
        windows.pop_back();
        settle();
        if (tickFirst) {
            e.tick(3);
            EXPECT_EQ(e.pl()->gui->win, 0u) << "the pump forgets a window destroyed from outside";
        }
        EXPECT_TRUE(e.gui->hide(e.inst.plugin));
        EXPECT_TRUE(e.gui->show(e.inst.plugin));
        EXPECT_TRUE(e.gui->set_size(e.inst.plugin, 2000, 900));
        e.tick(2);
        // The editor can still move into a new window.
        Window again = parentWindow();
        ASSERT_TRUE(e.parent(again));
        EXPECT_TRUE(e.gui->show(e.inst.plugin));
        XSync(d, False);
        ASSERT_EQ(children(again).size(), 1u);
        EXPECT_EQ(attrs(children(again)[0]).width, 2000);
        e.gui->destroy(e.inst.plugin);
        e.tick(1);
    }
    EXPECT_EQ(xErrors, 0) << "errors of the plug-in's connection never reach the host's handler";
}

// Decay knob centre in a 1400-wide window: its panel pixels x 0.7.
const int DECAY_X = static_cast<int>(std::lround(ZORKNOB[0].cx * 0.7)),
          DECAY_Y = static_cast<int>(std::lround(ZORKNOB[0].cy * 0.7));

TEST_F(HostX, DragOnDecayIsOneGestureAndFollowsTheDragLaw) {
    struct Case {
        int up;  // window pixels, negative = down
        double want;
    };
    // 250 panel pixels (175 window pixels at 1400) cover the whole 0..10 range; one
    // pixel stays in the detent at 5, which is no change at all.
    const Case cases[] = {{35, 7.0}, {88, 10.0}, {-35, 3.0}, {-200, 0.0}, {1, 5.0}, {2, 5.11}};
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << "drag " << c.up << " px up");
        Window host = parentWindow();
        Editor e;
        ASSERT_TRUE(e.open(host));
        e.tick();
        Window win = children(host).at(0);
        moveTo(win, DECAY_X, DECAY_Y);
        e.tick();
        button(true);
        e.tick();
        moveTo(win, DECAY_X + 5, DECAY_Y - c.up / 2);
        e.tick();
        moveTo(win, DECAY_X + 9, DECAY_Y - c.up);
        e.tick();
        button(false);
        e.tick();

        EXPECT_GT(e.inst.host.requestFlush.load(), 0);
        std::vector<zt::OutputEvents::Rec> recs = e.flush();
        ASSERT_GE(recs.size(), c.want == 5.0 ? 2u : 3u);
        EXPECT_EQ(recs.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(recs.back().type, CLAP_EVENT_PARAM_GESTURE_END);
        for (size_t i = 0; i < recs.size(); ++i) {
            EXPECT_EQ(recs[i].param, 1u) << "event " << i;
            if (i > 0 && i + 1 < recs.size()) {
                EXPECT_EQ(recs[i].type, CLAP_EVENT_PARAM_VALUE) << "event " << i;
            }
        }
        if (recs.size() > 2) {
            EXPECT_DOUBLE_EQ(recs[recs.size() - 2].value, c.want);
        }
        EXPECT_DOUBLE_EQ(e.inst.get(1), c.want);
        for (clap_id other : {0u, 2u, 3u, 8u}) EXPECT_EQ(e.inst.get(other), other == 0 || other == 8 ? 0.0 : 5.0);
        // The window leaves the pointer's path before the next case.
        e.gui->destroy(e.inst.plugin);
        XDestroyWindow(d, host);
        windows.pop_back();
        settle();
    }
}

// Shift or Ctrl held moves a tenth as far, in a drag and on the wheel; a
// modifier pressed or let go mid-drag changes the rate without a jump, and
// fine steps pass over the detent at 5.
TEST_F(HostX, ShiftOrCtrlMovesDecayATenthAsFar) {
    struct Leg {
        KeySym mod;  // NoSymbol: none
        int up;      // window pixels; 35 is 2.0 of the knob at 1400 wide
    };
    struct Case {
        const char* name;
        std::vector<Leg> drag;  // one drag, leg by leg
        int notches;            // then wheel notches up (negative: down) with the last leg's modifier
        double want;
        bool doubleClick = false;  // then a double click with that modifier held
    };
    const Case cases[] = {
        {"plain drag", {{NoSymbol, 35}}, 0, 7.0},
        {"shift drag", {{XK_Shift_L, 35}}, 0, 5.2},
        {"ctrl drag down", {{XK_Control_L, -35}}, 0, 4.8},
        {"shift drag off the detent", {{XK_Shift_L, 1}}, 0, 5.01},
        // 20 plain pixels are 1.14: 6.14, then 0.2 fine, then 1.14 again.
        {"shift pressed and let go mid-drag", {{NoSymbol, 20}, {XK_Shift_L, 35}, {NoSymbol, 20}}, 0, 7.48},
        {"plain wheel", {}, 1, 5.2},
        {"shift wheel", {{XK_Shift_L, 0}}, 1, 5.02},
        {"ctrl wheel down twice", {{XK_Control_L, 0}}, -2, 4.96},
        {"shift double-click still resets", {{XK_Shift_L, 0}}, 3, 5.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window host = parentWindow();
        Editor e;
        ASSERT_TRUE(e.open(host));
        e.tick();
        Window win = children(host).at(0);
        moveTo(win, DECAY_X, DECAY_Y);
        e.tick();
        int y = DECAY_Y;
        KeySym held = NoSymbol;
        auto hold = [&](KeySym mod) {
            if (held != NoSymbol && held != mod) key(held, false);
            if (mod != NoSymbol && held != mod) key(mod, true);
            held = mod;
        };
        const bool drags = !c.drag.empty() && c.notches == 0;
        if (drags) {
            hold(c.drag.front().mod);
            button(true);
            e.tick();
            for (const Leg& leg : c.drag) {
                hold(leg.mod);
                // Two motions a leg, as a hand gives many.
                moveTo(win, DECAY_X, y - leg.up / 2);
                e.tick();
                y -= leg.up;
                moveTo(win, DECAY_X, y);
                e.tick();
            }
            button(false);
            e.tick();
        } else {
            hold(c.drag.empty() ? NoSymbol : c.drag.front().mod);
            for (int i = 0; i < std::abs(c.notches); ++i) {
                button(true, c.notches > 0 ? 4 : 5);
                button(false, c.notches > 0 ? 4 : 5);
                e.tick();
            }
            if (c.doubleClick) {
                EXPECT_NEAR(e.inst.get(1), 5.06, 1e-9);
                for (int i = 0; i < 2; ++i) {
                    button(true);
                    button(false);
                }
                e.tick();
            }
        }
        hold(NoSymbol);
        EXPECT_NEAR(e.inst.get(1), c.want, 1e-9);
        e.gui->destroy(e.inst.plugin);
        XDestroyWindow(d, host);
        windows.pop_back();
        settle();
    }
}

// A click gives the editor the keyboard: the arrow and page keys step the knob
// under the pointer (a tenth as far with Shift or Ctrl), keys it has no use for
// reach the host's window, and Escape gives the keyboard back to the window
// that had it, after which the keys are the host's alone.
TEST_F(HostX, KeyboardFocusStepsTheKnobUnderThePointerAndPassesOtherKeysOn) {
    Window host = parentWindow();
    XSelectInput(d, host, KeyPressMask);
    XSetInputFocus(d, host, RevertToParent, CurrentTime);
    Editor e;
    ASSERT_TRUE(e.open(host));
    e.tick();
    Window win = children(host).at(0);
    auto focus = [&] {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(d, &f, &revert);
        return f;
    };
    // Key presses that reached the host's window, with their key codes.
    auto hostKeys = [&] {
        XSync(d, False);
        std::vector<unsigned> codes;
        XEvent ev;
        while (XCheckTypedWindowEvent(d, host, KeyPress, &ev)) codes.push_back(ev.xkey.keycode);
        return codes;
    };
    auto press = [&](KeySym sym, KeySym mod = NoSymbol) {
        if (mod != NoSymbol) key(mod, true);
        key(sym, true);
        key(sym, false);
        if (mod != NoSymbol) key(mod, false);
        e.tick();
    };
    const auto at = [](const KnobPos& k) {
        return std::pair{static_cast<int>(std::lround(k.cx * 0.7)), static_cast<int>(std::lround(k.cy * 0.7))};
    };
    ASSERT_EQ(focus(), host);
    hostKeys();

    // A click on an empty part of the panel takes the keyboard and changes nothing.
    moveTo(win, static_cast<int>(1000 * 0.7), static_cast<int>(20 * 0.7));
    button(true);
    button(false);
    e.tick();
    EXPECT_EQ(focus(), win);
    EXPECT_TRUE(e.flush().empty());

    struct Step {
        int knob;  // the knob under the pointer, -1 none
        KeySym sym, mod;
        clap_id param;
        double want;
    };
    const Step steps[] = {
        {0, XK_Up, NoSymbol, 1, 5.1},
        {0, XK_Up, XK_Shift_L, 1, 5.11},
        {0, XK_Down, NoSymbol, 1, 5.0},  // a whole step stops at the detent at 5, as the wheel does
        {0, XK_Page_Up, NoSymbol, 1, 6.0},
        {0, XK_Page_Down, NoSymbol, 1, 5.0},
        {0, XK_Down, XK_Control_L, 1, 4.99},  // a fine step passes it
        {1, XK_Page_Down, NoSymbol, 2, 4.0},
        {6, XK_Page_Up, NoSymbol, 7, 6.0},
        {-1, XK_Up, NoSymbol, 1, 4.99},  // over no knob the key is the host's
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "knob " << st.knob << " key " << XKeysymToString(st.sym));
        if (st.knob >= 0) {
            auto [x, y] = at(ZORKNOB[st.knob]);
            moveTo(win, x, y);
        } else {
            moveTo(win, static_cast<int>(1000 * 0.7), static_cast<int>(20 * 0.7));
        }
        e.tick();
        press(st.sym, st.mod);
        EXPECT_NEAR(e.inst.get(st.param), st.want, 1e-9);
        // The modifier, which the editor does not use alone, goes on; the step key does not.
        std::vector<unsigned> passed = hostKeys(), want;
        if (st.mod != NoSymbol) want.push_back(XKeysymToKeycode(d, st.mod));
        if (st.knob < 0) want.push_back(XKeysymToKeycode(d, st.sym));
        EXPECT_EQ(passed, want);
    }
    // Keys the editor has no use for go on to the host's window; the keyboard stays.
    auto [dx, dy] = at(ZORKNOB[0]);
    moveTo(win, dx, dy);
    for (KeySym sym : {XK_space, XK_x, XK_F5}) {
        SCOPED_TRACE(XKeysymToString(sym));
        press(sym);
        EXPECT_EQ(hostKeys(), std::vector<unsigned>{XKeysymToKeycode(d, sym)});
        EXPECT_EQ(focus(), win);
    }
    EXPECT_NEAR(e.inst.get(1), 4.99, 1e-9);

    // Escape gives the keyboard back; the arrows are then the host's.
    press(XK_Escape);
    EXPECT_EQ(focus(), host);
    EXPECT_TRUE(hostKeys().empty()) << "Escape itself is the editor's";
    press(XK_Up);
    EXPECT_NEAR(e.inst.get(1), 4.99, 1e-9);
    EXPECT_EQ(hostKeys(), std::vector<unsigned>{XKeysymToKeycode(d, XK_Up)});
    // Another click takes it again.
    button(true);
    button(false);
    e.tick();
    EXPECT_EQ(focus(), win);
    e.flush();
    e.gui->destroy(e.inst.plugin);
    XSync(d, False);
    EXPECT_EQ(focus(), host) << "an editor closed with the keyboard gives it back";
}

TEST_F(HostX, ClicksOnModeAndHoldButtons) {
    struct Click {
        double px, py;  // panel pixels
        clap_id param;
        double want;
    };
    const Click clicks[] = {
        {ZORBTN[1].cx, ZORBTN[1].cy, 0, 1},  // Plate
        {ZORBTN[5].cx, ZORBTN[5].cy, 0, 5},  // Sparkle
        {ZORLED[3].cx, ZORLED[3].cy, 0, 3},  // the Room LED belongs to the Room button
        {ZORBTN[6].cx, ZORBTN[6].cy, 8, 1},  // hold on
        {ZORBTN[6].cx, ZORBTN[6].cy, 8, 0},  // hold off
    };
    Window host = parentWindow();
    Editor e;
    ASSERT_TRUE(e.open(host));
    e.tick();
    Window win = children(host).at(0);
    for (const Click& c : clicks) {
        SCOPED_TRACE(testing::Message() << "click at panel (" << c.px << ", " << c.py << ")");
        moveTo(win, static_cast<int>(std::lround(c.px * 0.7)), static_cast<int>(std::lround(c.py * 0.7)));
        button(true);
        button(false);
        e.tick();
        std::vector<zt::OutputEvents::Rec> recs = e.flush();
        ASSERT_EQ(recs.size(), 3u);
        EXPECT_EQ(recs[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(recs[1].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(recs[2].type, CLAP_EVENT_PARAM_GESTURE_END);
        for (const auto& r : recs) EXPECT_EQ(r.param, c.param);
        EXPECT_EQ(recs[1].value, c.want);
        EXPECT_EQ(e.inst.get(c.param), c.want);
    }
}

// A click that changes Mode changes what the other knobs' texts say. The host
// hears of it on its main thread, never from inside the editor's event
// handling: a host may rebuild its views, and close this editor, when told to
// rescan. The tick that handled the click tells it, once the editor is done
// with its events (some hosts never answer request_callback).
TEST_F(HostX, ModeClickTellsTheHostOutsideTheEditorsOwnHandling) {
    Window host = parentWindow();
    Editor e;
    ASSERT_TRUE(e.open(host));
    e.tick();
    bool closed = false;
    e.inst.host.onRescan = [&](uint32_t flags) {
        EXPECT_FALSE(closed);
        if (flags & CLAP_PARAM_RESCAN_TEXT) e.gui->destroy(e.inst.plugin);
        closed = true;
    };
    clickPanel(children(host).at(0), ZORLED[3].cx, ZORLED[3].cy);  // Room
    e.tick();
    EXPECT_EQ(e.inst.get(0), 3.0);
    EXPECT_EQ(e.inst.host.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_TEXT});
    EXPECT_TRUE(closed);
    // The callback the edit asked for finds nothing left to tell.
    EXPECT_EQ(e.inst.host.requestCallback.load(), 1);
    e.inst.plugin->on_main_thread(e.inst.plugin);
    e.tick(3);
    EXPECT_EQ(e.inst.host.rescans.size(), 1u);
    char buf[256];
    ASSERT_TRUE(zt::params(e.inst.plugin)->value_to_text(e.inst.plugin, 6, 5, buf, sizeof buf));
    EXPECT_NE(std::string(buf).find("PRE-DELAY"), std::string::npos) << buf;
}

// The same click in Qtractor, which rebuilds its parameter dialog, and closes
// this editor, on a rescan with the text flag alone: while the editor is
// open it hears the values flag with it, and re-reads the values instead.
TEST_F(HostX, ModeClickInAHostThatRebuildsOnTextRescan) {
    Window host = parentWindow();
    Editor e;
    e.inst.host.clap.name = "qtractorClapPlugin";
    ASSERT_TRUE(e.open(host));
    e.tick();
    clickPanel(children(host).at(0), ZORLED[3].cx, ZORLED[3].cy);  // Room
    e.tick();
    EXPECT_EQ(e.inst.get(0), 3.0);
    EXPECT_EQ(e.inst.host.rescans,
              std::vector<uint32_t>{CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_VALUES});
    // With the editor closed, texts changed by the host are told as texts.
    e.gui->destroy(e.inst.plugin);
    zt::InputEvents in;
    in.value(0, 5);
    e.inst.flush(in);
    e.inst.plugin->on_main_thread(e.inst.plugin);
    EXPECT_EQ(e.inst.host.rescans.back(), uint32_t(CLAP_PARAM_RESCAN_TEXT));
}

TEST_F(HostX, ClosingTheEditorMidDragEndsTheGesture) {
    Window host = parentWindow();
    Editor e;
    ASSERT_TRUE(e.open(host));
    e.tick();
    Window win = children(host).at(0);
    moveTo(win, DECAY_X, DECAY_Y);
    button(true);
    e.tick();
    moveTo(win, DECAY_X, DECAY_Y - 35);
    e.tick();
    std::vector<zt::OutputEvents::Rec> recs = e.flush();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(recs[1].type, CLAP_EVENT_PARAM_VALUE);

    const int asked = e.inst.host.requestFlush.load();
    e.gui->destroy(e.inst.plugin);
    EXPECT_EQ(e.inst.host.requestFlush.load(), asked + 1);
    recs = e.flush();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(recs[0].param, 1u);
    button(false);  // leave the server's pointer as it was
    EXPECT_TRUE(e.flush().empty()) << "the release reaches no editor";
}

// The host window's pixels as a cairo image, written as a PNG into the build folder.
cairo_surface_t* grab(Display* d, Window w, int width, int height, const char* name) {
    XImage* img = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) row[x] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xffffff;
    }
    XDestroyImage(img);
    cairo_surface_mark_dirty(s);
    std::string dir = std::string(ZOR_BUILD_DIR) + "/screens";
    mkdir(dir.c_str(), 0755);
    cairo_surface_write_to_png(s, (dir + "/" + name).c_str());
    return s;
}

uint32_t pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    return row[x] & 0xffffff;
}

// Distinct colours in a coarse sample: a painted panel has many, an empty window one.
size_t colours(cairo_surface_t* s, int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> seen;
    for (int y = y0; y < y1; y += 7)
        for (int x = x0; x < x1; x += 7) {
            uint32_t p = pixel(s, x, y);
            if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
        }
    return seen.size();
}

TEST_F(HostX, ScreenshotsAtDefaultAndResizedWidth) {
    const uint32_t BACKGROUND = 0x203040;
    Window host = parentWindow(2000, 900);
    Editor e;
    ASSERT_TRUE(e.open(host, 0));
    e.tick(3);
    XSync(d, False);
    cairo_surface_t* small = grab(d, host, 2000, 900, "editor-1000.png");
    ASSERT_NE(small, nullptr);
    EXPECT_GT(colours(small, 0, 0, 1000, 150), 50u) << "panel strip";
    EXPECT_GT(colours(small, 0, 150, 1000, 450), 5u) << "status band and graph";
    EXPECT_EQ(pixel(small, 1100, 300), BACKGROUND) << "the host window outside the editor";
    EXPECT_EQ(pixel(small, 500, 500), BACKGROUND);

    ASSERT_TRUE(e.gui->set_size(e.inst.plugin, 2000, 900));
    e.tick(3);
    XSync(d, False);
    cairo_surface_t* big = grab(d, host, 2000, 900, "editor-2000.png");
    ASSERT_NE(big, nullptr);
    EXPECT_GT(colours(big, 1000, 0, 2000, 300), 20u) << "the panel strip now reaches the right edge";
    EXPECT_NE(pixel(big, 1100, 300), BACKGROUND);
    EXPECT_NE(pixel(big, 1990, 890), BACKGROUND);
    Window win = children(host).at(0);
    EXPECT_EQ(attrs(win).width, 2000);
    EXPECT_EQ(attrs(win).height, 900);
    cairo_surface_destroy(small);
    cairo_surface_destroy(big);
}

// Height in pixels of the ink of a text in a box of the screenshot: the rows
// holding a pixel at least half way from the box's ground (its median luma)
// to the ink's luma, from the first to the last.
int inkHeight(cairo_surface_t* shot, int x0, int y0, int x1, int y1, double inkLuma) {
    auto luma = [&](int x, int y) {
        const uint32_t p = pixel(shot, x, y);
        return 0.299 * (p >> 16 & 0xff) + 0.587 * (p >> 8 & 0xff) + 0.114 * (p & 0xff);
    };
    std::vector<double> all;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) all.push_back(luma(x, y));
    std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
    const double ground = all[all.size() / 2], half = (ground + inkLuma) / 2;
    int first = -1, last = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (inkLuma > ground ? luma(x, y) >= half : luma(x, y) <= half) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// The editor's sizes follow the screen's scale: the host's set_scale, else the
// X server's Xft.dpi, else 1. At the smallest size of scales 1, 1.5 and 2 every
// kind of text (the picture's headings and knob names, the values, the Thing
// names, a pressed button, the band's mode line and version, the graph's axis)
// is measured on the screen: its capitals or digits are at least 9 pixels
// high times the scale.
TEST_F(HostX, SizesFollowTheScaleAndTextStaysReadableAtTheSmallest) {
    struct Case {
        const char* name;
        const char* xftDpi;  // the server's resource, null for none
        double hostScale;    // 0: the host says nothing
        uint32_t defaultW, defaultH, minW, minH;
    };
    const Case cases[] = {
        {"no scale", nullptr, 0, 1000, 450, 960, 432},
        {"host 1.5", nullptr, 1.5, 1500, 675, 1440, 648},
        {"host 2", nullptr, 2, 2000, 900, 1920, 864},
        {"server 144 dpi", "144", 0, 1500, 675, 1440, 648},
        {"server 192 dpi, host 1", "192", 1, 1000, 450, 960, 432},
        {"host 0.5 is read as 1", nullptr, 0.5, 1000, 450, 960, 432},
    };
    const Atom resources = XInternAtom(d, "RESOURCE_MANAGER", False);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xftDpi) {
            const std::string text = std::string("Xft.dpi:\t") + c.xftDpi + "\n";
            XChangeProperty(d, DefaultRootWindow(d), resources, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<int>(text.size()));
        } else {
            XDeleteProperty(d, DefaultRootWindow(d), resources);
        }
        XSync(d, False);
        Window host = parentWindow(2000, 900);
        Editor e;
        ASSERT_TRUE(e.gui->create(e.inst.plugin, CLAP_WINDOW_API_X11, false));
        if (c.hostScale > 0) EXPECT_TRUE(e.gui->set_scale(e.inst.plugin, c.hostScale));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(e.gui->get_size(e.inst.plugin, &w, &h));
        EXPECT_EQ(w, c.defaultW);
        EXPECT_EQ(h, c.defaultH);
        uint32_t mw = 1, mh = 1;
        ASSERT_TRUE(e.gui->adjust_size(e.inst.plugin, &mw, &mh));
        EXPECT_EQ(mw, c.minW);
        EXPECT_EQ(mh, c.minH);
        EXPECT_FALSE(e.gui->set_size(e.inst.plugin, c.minW - 1, zorgui::heightFor(c.minW - 1)));
        ASSERT_TRUE(e.gui->set_size(e.inst.plugin, mw, mh));
        ASSERT_TRUE(e.parent(host) && e.gui->show(e.inst.plugin));
        e.tick(3);
        XSync(d, False);
        const double scale = c.minW / zorgui::MIN_WIDTH;
        cairo_surface_t* shot = grab(d, host, static_cast<int>(mw), static_cast<int>(mh),
                                     ("smallest-" + std::to_string(mw) + ".png").c_str());
        ASSERT_NE(shot, nullptr);
        const double p = mw / PANEL_W, b = mw / BAND_W, band = PANEL_H * p, graph = band + BAND_H * b;
        struct Spot {
            const char* what;
            double x0, y0, x1, y1;  // screen pixels
            double ink;             // the text's luma
        };
        const KnobPos k0 = ZORKNOB[0], k5 = ZORKNOB[5];
        const BtnPos hall = ZORBTN[0];
        const double axisX = zorgui::graphX(125);
        const Spot spots[] = {
            {"heading REVERB", 640 * p, (HEADING_Y - 26) * p, 800 * p, (HEADING_Y + 2) * p, 168},
            {"knob name DECAY", (k0.cx - 60) * p, (LABEL_Y - 26) * p, (k0.cx + 60) * p, (LABEL_Y + 2) * p, 226},
            {"value under Decay", (k0.cx - 65) * p, (VALUE_Y - 26) * p, (k0.cx + 65) * p, (VALUE_Y + 1) * p, 228},
            {"Thing name", (k5.cx - 130) * p, (THING_Y - 26) * p, (k5.cx + 130) * p, (THING_Y + 1) * p, 170},
            {"pressed HALL", (hall.cx - 55) * p, (hall.cy - 16) * p, (hall.cx + 55) * p, (hall.cy + 12) * p, 34},
            {"mode line", 16 * b, band + 30 * b, 100 * b, band + 55 * b, 221},
            {"version", 16 * b, band + 2 * b, 150 * b, band + 25 * b, 111},
            {"graph axis 125", (axisX - 30) * b, graph + (zorgui::PLOT_B + 4) * b, (axisX + 30) * b,
             graph + (zorgui::PLOT_B + 25) * b, 157},
        };
        for (const Spot& sp : spots) {
            const int height = inkHeight(shot, static_cast<int>(sp.x0), static_cast<int>(sp.y0), static_cast<int>(sp.x1),
                                         static_cast<int>(sp.y1), sp.ink);
            std::printf("%-24s %-18s %2d px\n", c.name, sp.what, height);
            EXPECT_GE(height, std::floor(9 * scale)) << sp.what;
            EXPECT_LE(height, std::ceil(14 * scale)) << sp.what << ": the box holds one line of text";
        }
        cairo_surface_destroy(shot);
        e.gui->destroy(e.inst.plugin);
    }
    XDeleteProperty(d, DefaultRootWindow(d), resources);
    XSync(d, False);
}

// The figure a host reads in a knob's value text ("5.00: DECAY 3.21 s mid ..."):
// the first number that starts a word and has a unit or is a ratio, passing
// over a shelf's place ("at 200 Hz"); Mix's is the reverb share after the dry one.
std::string figureOf(std::string text, clap_id param) {
    if (param == 2) text = text.substr(text.find("reverb"));
    static const std::regex fig(R"((^|[ ])(x\d+(\.\d+)?|[-+]?\d+(\.\d+)? ?(ms|s|kHz|Hz|dB|%)))");
    std::smatch m;
    std::string rest = text.substr(text.find(':') == std::string::npos ? 0 : text.find(':') + 1);
    while (std::regex_search(rest, m, fig)) {
        const std::string before = m.prefix().str() + m[1].str();
        if (before.size() < 3 || before.compare(before.size() - 3, 3, "at ") != 0) return m[2].str();
        rest = m.suffix().str();
    }
    return {};
}

// Pixels of a text in the panel's value font, centred on cx by its ink with
// its baseline at y, at panel scale 1: true where the ink is at least half on.
std::vector<bool> textMask(const std::string& text, double cx, double y, int x0, int y0, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 26);
    // What cairo's X surfaces take when the server names no Xft settings.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, cx - x0 - e.x_bearing - e.width / 2, y - y0);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<bool> mask(w * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            mask[j * w + i] = cairo_image_surface_get_data(s)[j * cairo_image_surface_get_stride(s) + i] >= 128;
    cairo_surface_destroy(s);
    return mask;
}

// Pixels of the screenshot at least half way from the panel's ground (the
// region's median) to the value ink's green, 226: the coverage textMask marks.
std::vector<bool> inkMask(cairo_surface_t* shot, int x0, int y0, int w, int h) {
    std::vector<int> green(w * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) green[j * w + i] = (pixel(shot, x0 + i, y0 + j) >> 8) & 0xff;
    std::vector<int> sorted = green;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int half = (sorted[sorted.size() / 2] + 226 + 1) / 2;
    std::vector<bool> mask(w * h);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = green[i] >= half;
    return mask;
}

int differ(const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// Every knob shows under it, in every mode, the figure its value text names,
// compared pixel by pixel with that figure drawn in the panel's value font.
TEST_F(HostX, EveryKnobShowsTheFigureOfItsValueText) {
    // The value row at panel scale 1: from above the capitals to below the descenders.
    constexpr int W = 130, Y0 = static_cast<int>(VALUE_Y) - 24, H = 32;
    const unsigned seed = 3201;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(0, 1000);
    Window host = parentWindow(2000, 900);
    Editor e;
    ASSERT_TRUE(e.open(host));
    ASSERT_TRUE(e.gui->set_size(e.inst.plugin, 2000, 900));
    const auto* params = e.inst.ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    for (int mode = 0; mode < 6; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        ASSERT_TRUE(e.inst.set(0, mode));
        // Default positions first, then random ones (two decimals, as the knobs step).
        for (int round = 0; round < 2; ++round) {
            for (clap_id p = 1; p <= 7; ++p) ASSERT_TRUE(e.inst.set(p, round == 0 ? 5.0 : step(rng) / 100.0));
            e.tick(2);
            XSync(d, False);
            cairo_surface_t* shot =
                grab(d, host, 2000, static_cast<int>(PANEL_H), ("values-mode" + std::to_string(mode) + ".png").c_str());
            ASSERT_NE(shot, nullptr);
            for (int k = 0; k < 7; ++k) {
                char text[256] = {};
                ASSERT_TRUE(params->value_to_text(e.inst.plugin, k + 1, e.inst.get(k + 1), text, sizeof text));
                const std::string want = figureOf(text, k + 1);
                SCOPED_TRACE(testing::Message() << "knob " << k << ": \"" << text << "\" shows \"" << want << "\"");
                ASSERT_FALSE(want.empty());
                const double cx = ZORKNOB[k].cx;
                const int x0 = static_cast<int>(cx) - W / 2;
                const std::vector<bool> drawn = inkMask(shot, x0, Y0, W, H);
                const std::vector<bool> wanted = textMask(want, cx, VALUE_Y, x0, Y0, W, H);
                int ink = 0;
                for (bool b : wanted) ink += b;
                EXPECT_GT(ink, 40);
                EXPECT_LE(differ(drawn, wanted), ink / 10) << "ink " << ink;
                // The comparison tells one digit from another.
                std::string other = want;
                const size_t digit = other.find_last_of("0123456789");
                other[digit] = other[digit] == '1' ? '4' : '1';
                const int off = differ(drawn, textMask(other, cx, VALUE_Y, x0, Y0, W, H));
                EXPECT_GT(off, ink / 10) << other;
            }
            cairo_surface_destroy(shot);
        }
    }
}

TEST(StatusLine, TextForLoadRateAndIdle) {
    struct Case {
        double load, rate;
        bool idle;
        std::string want;
    };
    const Case cases[] = {
        {0.0, 48000, true, "CPU 0.0 % of one core " + DOT + " 48000 Hz " + DOT + " idle (silent input)"},
        {0.0123, 44100, false, "CPU 1.2 % of one core " + DOT + " 44100 Hz"},
        {1.5, 96000, false, "CPU 150.0 % of one core " + DOT + " 96000 Hz"},
        {0.00049, 22050.4, false, "CPU 0.0 % of one core " + DOT + " 22050 Hz"},
    };
    for (const Case& c : cases) EXPECT_EQ(zorgui::statusText(c.load, c.rate, c.idle), c.want);
    // An absurd figure is cut to the buffer instead of overrunning it.
    EXPECT_EQ(zorgui::statusText(1e200, 48000, false).size(), 159u);
}

TEST_F(HostX, TimerKeepsTheStatusLine) {
    Editor e;
    ASSERT_TRUE(e.gui->create(e.inst.plugin, "x11", false));
    Plugin* pl = e.pl();
    ASSERT_TRUE(e.inst.activate(48000, 1, 480));
    ASSERT_TRUE(e.inst.start());
    zt::Stereo in(480), out;
    for (int i = 0; i < 200; ++i) e.inst.process(in, out);
    ASSERT_TRUE(pl->idle.load()) << "the engine sleeps after two seconds of silence";
    e.tick();
    const std::string idleLine = "CPU 0.0 % of one core " + DOT + " 48000 Hz " + DOT + " idle (silent input)";
    EXPECT_EQ(pl->statusLine, idleLine);

    // A new load figure waits for the 15th tick.
    pl->cpuLoad.store(0.123);
    for (int i = 1; i <= 15; ++i) {
        e.tick();
        EXPECT_EQ(pl->statusLine, i < 15 ? idleLine : "CPU 12.3 % of one core " + DOT + " 48000 Hz " + DOT +
                                                          " idle (silent input)")
            << "tick " << i;
    }
    // Waking up shows at the next tick.
    in.l[0] = in.r[0] = 0.5f;
    e.inst.process(in, out);
    ASSERT_FALSE(pl->idle.load());
    e.tick();
    const std::string awake = pl->statusLine;
    EXPECT_EQ(awake.rfind("CPU ", 0), 0u);
    EXPECT_EQ(awake.substr(awake.size() - (DOT.size() + 10)), " " + DOT + " 48000 Hz") << awake;
}

}  // namespace

namespace {

// The graph's points are the decay times the figures are made of, octave by
// octave, and its bars the three figures of the status band: found on the
// screen (the blue dots and the gold bars, in their columns) and read back
// through the axis, in every mode at defaults and at seeded random settings.
TEST_F(HostX, DecayGraphDrawsTheModelsOctavesAndTheThreeFigures) {
    const unsigned seed = 3202;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(0, 1000);
    Window host = parentWindow(2000, 900);
    Editor e;
    ASSERT_TRUE(e.open(host, 2000));
    const double k = 2000 / BAND_W, top = (PANEL_H * 2000 / PANEL_W) + BAND_H * k;
    // The centre of the run of pixels near `want` in a screen column of the plot.
    auto runCentre = [&](cairo_surface_t* shot, double bandX, uint32_t want) {
        const int x = static_cast<int>(std::lround(bandX * k));
        int first = -1, last = -1;
        for (int y = static_cast<int>(top + zorgui::PLOT_T * k) - 8; y <= static_cast<int>(top + zorgui::PLOT_B * k) + 8; ++y) {
            const uint32_t p = pixel(shot, x, y);
            int dist = 0;
            for (int sh : {0, 8, 16}) dist = std::max(dist, std::abs(int(p >> sh & 0xff) - int(want >> sh & 0xff)));
            if (dist > 40) continue;
            if (first < 0) first = y;
            last = y;
        }
        return first < 0 ? -1.0 : (first + last) / 2.0 + 0.5;
    };
    for (int mode = 0; mode < 6; ++mode) {
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(e.inst.set(0, mode));
            for (clap_id p : {1u, 4u, 5u, 6u, 7u}) ASSERT_TRUE(e.inst.set(p, round == 0 ? 5.0 : step(rng) / 100.0));
            e.tick(2);
            XSync(d, False);
            cairo_surface_t* shot = grab(d, host, 2000, 900, ("decay-graph-" + std::to_string(mode) + ".png").c_str());
            ASSERT_NE(shot, nullptr);
            const zor::Setting s = zor::settingOf([&](int i) { return e.inst.get(static_cast<clap_id>(i)); });
            double t[6], longest = 0;
            for (int i = 0; i < 6; ++i) longest = std::max(longest, t[i] = zor::bandDecay(s, zor::TEXT_RATE, zorgui::DECAY_OCTAVES[i]));
            const zor::ShownDecay shown = zor::shownDecay(s, zor::TEXT_RATE);
            const zorgui::DecayAxis axis = zorgui::decayAxis(std::max({longest, shown.low, shown.mid, shown.high}));
            const double perPixel = axis.top / ((zorgui::PLOT_B - zorgui::PLOT_T) * k);
            auto seconds = [&](double y) { return (top + zorgui::PLOT_B * k - y) * perPixel; };
            SCOPED_TRACE(testing::Message() << "mode " << mode << (round ? " random" : " defaults") << ", axis to "
                                            << axis.top << " s");
            for (int i = 0; i < 6; ++i) {
                const double y = runCentre(shot, zorgui::graphX(zorgui::DECAY_OCTAVES[i]), 0x4da3ff);
                ASSERT_GE(y, 0) << "no point at " << zorgui::DECAY_OCTAVES[i] << " Hz";
                EXPECT_NEAR(seconds(y), t[i], 1.5 * perPixel) << zorgui::DECAY_OCTAVES[i] << " Hz";
            }
            const double figure[3] = {shown.low, shown.mid, shown.high};
            for (int f = 0; f < 3; ++f) {
                const double y = runCentre(shot, zorgui::graphX(zorgui::DECAY_OCTAVES[2 * f]) - 8, 0xd6b266);
                ASSERT_GE(y, 0) << "no bar for figure " << f;
                EXPECT_NEAR(seconds(y), figure[f], 1.5 * perPixel) << "figure " << f;
            }
            cairo_surface_destroy(shot);
        }
    }
}

}  // namespace
