// Editor calls in orders no careful host makes, and an X display that is not
// there. Every sequence must leave the instance usable and, once destroyed,
// leave no window, timer or X connection behind.
#include <gtest/gtest.h>

#include "host/host.h"
// After gtest and the CLAP headers: Xlib defines macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <dirent.h>

#include <cstdlib>
#include <string>

#include "support/xvfb.h"

namespace {

using zortest::openFds;
using zortest::privateX;

// Errors on the host's own connection, and errors on the plug-in's connection
// that got past its trap (without this handler they would end the process).
Display* hostDisplay = nullptr;
int hostErrors = 0;
int strayErrors = 0;
int countError(Display* d, XErrorEvent*) {
    ++(d == hostDisplay ? hostErrors : strayErrors);
    return 0;
}

struct HostWindow {
    Display* d = XOpenDisplay(nullptr);
    Window win = 0;
    HostWindow() {
        if (!d) return;
        hostDisplay = d;
        XSetErrorHandler(countError);
        win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1400, 630, 0, 0, 0);
        XMapWindow(d, win);
        XSync(d, False);
    }
    ~HostWindow() {
        if (!d) return;
        XDestroyWindow(d, win);
        XSync(d, False);
        XCloseDisplay(d);
    }
    unsigned children() {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        XSync(d, False);
        if (XQueryTree(d, win, &root, &parent, &kids, &n) && kids) XFree(kids);
        return n;
    }
};

// Plays one sequence of editor calls, one letter each:
//   c create (embedded X11)   f create floating (refused)   d destroy
//   p set_parent(host window)  q set_parent(a window id that does not exist)
//   n set_parent(null window: the root)
//   z set_size   g get_size   w show   h hide   t fire the registered timers
//   o on_timer with an id the plug-in never got
// Calls whose answer is defined are checked against whether an editor exists.
void play(const std::string& seq, HostWindow& hw) {
    zt::Instance inst;
    ASSERT_NE(inst.plugin, nullptr);
    const clap_plugin* p = inst.plugin;
    const clap_plugin_gui* gui = zt::gui(p);
    const clap_plugin_timer_support* timer = zt::timerSupport(p);
    ASSERT_TRUE(gui && timer);
    bool exists = false;
    clap_window cw{};
    cw.api = CLAP_WINDOW_API_X11;
    uint32_t w = 0, h = 0;
    for (char c : seq) {
        SCOPED_TRACE(std::string("call '") + c + "'");
        switch (c) {
            case 'c': EXPECT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false)); exists = true; break;
            case 'f': EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_X11, true)); break;
            case 'd': gui->destroy(p); exists = false; break;
            case 'p': cw.x11 = hw.win; EXPECT_EQ(gui->set_parent(p, &cw), exists); break;
            case 'q': cw.x11 = 0x3fffff0; EXPECT_EQ(gui->set_parent(p, &cw), exists); break;
            case 'n': EXPECT_EQ(gui->set_parent(p, nullptr), exists); break;
            case 'z': EXPECT_TRUE(gui->set_size(p, 1000, 450)); break;
            case 'g': EXPECT_TRUE(gui->get_size(p, &w, &h)); break;
            case 'w': EXPECT_EQ(gui->show(p), exists); break;
            case 'h': EXPECT_EQ(gui->hide(p), exists); break;
            case 't': zt::fireTimers(inst.host); break;
            case 'o': timer->on_timer(p, 4242); break;
        }
    }
    // Processing goes on whatever the editor went through.
    ASSERT_TRUE(inst.activate(48000, 1, 256));
    zt::Stereo in(256), out;
    in.l[0] = in.r[0] = 1.0f;
    EXPECT_EQ(inst.process(in, out), CLAP_PROCESS_CONTINUE);
    EXPECT_NE(out.l[0], 0.0f);
    zt::Host& host = inst.host;
    inst.destroy();
    EXPECT_TRUE(host.timers.empty()) << "a timer outlived the instance";
    EXPECT_EQ(host.unregisterUnknown, 0);
}

TEST(HostileEditor, CallsInOddOrders) {
    ASSERT_TRUE(privateX());
    struct Case {
        const char* name;
        const char* seq;
    };
    const Case cases[] = {
        {"show and hide before create", "whcpw"},
        {"set_parent before create", "pcpwt"},
        {"set_size and get_size before create", "zgcpwtz"},
        {"show before set_parent", "cwhwpwt"},
        {"destroy twice", "cpwdd"},
        {"destroy before create", "ddcpw"},
        {"calls after destroy", "cpwdpwhzt"},
        {"create twice, set_parent twice", "ccppwt"},
        {"floating refused in between", "fcfpw"},
        {"parent that does not exist", "cqwtpwt"},
        {"parent the root window", "cnwtd"},
        {"timer before create and after destroy", "ocpwtdot"},
        {"resize while hidden, show again", "cpwhzwtzht"},
        {"instance destroyed with the editor open", "cpwt"},
        {"editor created again after destroy", "cpwdcpwtd"},
    };
    HostWindow hw;
    ASSERT_NE(hw.d, nullptr);
    const int fds = openFds();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.seq);
        hostErrors = strayErrors = 0;
        play(c.seq, hw);
        EXPECT_EQ(hw.children(), 0u) << "the editor window outlived the instance";
        EXPECT_EQ(openFds(), fds) << "the X connection outlived the instance";
        EXPECT_EQ(hostErrors, 0);
        EXPECT_EQ(strayErrors, 0);
    }
}

// Only the sizes adjust_size can answer with (a pixel of height either way)
// are taken; any other size is refused and the size stays, before the editor
// exists and with its window shown.
TEST(HostileEditor, SizesAdjustSizeWouldNotGiveAreRefused) {
    ASSERT_TRUE(privateX());
    struct Case {
        uint32_t w, h;
        bool taken;
    };
    const Case cases[] = {
        {1000, 450, true},   {960, 432, true},   {2600, 1170, true}, {1601, 720, true},
        {1000, 449, true},   {1000, 451, true},  {1000, 452, false}, {1000, 448, false},
        {959, 432, false},   {2601, 1170, false}, {10000, 10000, false}, {32767, 32767, false},
        {0, 0, false},       {1000, 0, false},   {UINT32_MAX, UINT32_MAX, false}, {1400, 630, true},
    };
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "editor shown" : "no editor");
        zt::Instance inst;
        const clap_plugin* p = inst.plugin;
        const clap_plugin_gui* gui = zt::gui(p);
        if (open) {
            ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
            ASSERT_TRUE(gui->set_parent(p, nullptr));
            ASSERT_TRUE(gui->show(p));
        }
        uint32_t w = 1000, h = 450;  // the default until the host sizes it
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
            EXPECT_EQ(gui->set_size(p, c.w, c.h), c.taken);
            if (c.taken) w = c.w, h = c.h;
            uint32_t gw = 0, gh = 0;
            ASSERT_TRUE(gui->get_size(p, &gw, &gh));
            EXPECT_EQ(gw, w);
            EXPECT_EQ(gh, h);
            zt::fireTimers(inst.host);
        }
        // What adjust_size answers is always taken.
        for (const Case& c : cases) {
            uint32_t aw = c.w, ah = c.h, gw = 0, gh = 0;
            ASSERT_TRUE(gui->adjust_size(p, &aw, &ah));
            EXPECT_TRUE(gui->set_size(p, aw, ah)) << aw << " x " << ah;
            ASSERT_TRUE(gui->get_size(p, &gw, &gh));
            EXPECT_EQ(gw, aw);
            EXPECT_EQ(gh, ah);
        }
    }
}

// The host's own I/O error handler: it must never hear of the plug-in's
// connection, and it must still be installed afterwards.
int hostIOErrors = 0;
int countIOError(Display*) {
    ++hostIOErrors;
    return 0;
}

// The X server goes away (killed at once, as a crashed or stopped server does)
// with the editor open, hidden or closed, in a host with an I/O error handler
// of its own and in one with Xlib's default, which ends the process. The
// process lives on, editor calls are refused, processing goes on, destroy gives
// back the connection, and a server that comes back is used by the next editor.
TEST(HostileEditor, LosingTheXServerLeavesTheHostRunning) {
    struct Case {
        const char* name;
        const char* before;  // editor calls before the server goes, as in play()
        bool editorOpen;     // the editor still exists when the server goes
    };
    const Case cases[] = {
        {"editor shown", "cpwt", true},
        {"editor hidden", "cpwth", true},
        {"editor created, no window", "c", true},
        {"editor closed, connection kept", "cpwtd", false},
    };
    const char* was = std::getenv("DISPLAY");
    const std::string saved = was ? was : "";
    const XIOErrorHandler previous = XSetIOErrorHandler(nullptr);
    const XIOErrorHandler xlibDefault = XSetIOErrorHandler(nullptr);
    const int fds = openFds();
    for (const Case& c : cases) {
        for (bool recreate : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (recreate ? ", Xlib's handler, then a new server" : ", host's handler"));
            const XIOErrorHandler hostHandler = recreate ? xlibDefault : countIOError;
            XSetIOErrorHandler(hostHandler);
            hostIOErrors = 0;
            zortest::XServer server;
            ASSERT_TRUE(server.start());
            setenv("DISPLAY", server.display.c_str(), 1);
            {
                zt::Instance inst;
                const clap_plugin* p = inst.plugin;
                const clap_plugin_gui* gui = zt::gui(p);
                ASSERT_TRUE(inst.activate(48000, 1, 256));
                for (char call : std::string(c.before)) {
                    switch (call) {
                        case 'c': ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false)); break;
                        case 'p': ASSERT_TRUE(gui->set_parent(p, nullptr)); break;
                        case 'w': ASSERT_TRUE(gui->show(p)); break;
                        case 'h': ASSERT_TRUE(gui->hide(p)); break;
                        case 'd': gui->destroy(p); break;
                        case 't': zt::fireTimers(inst.host); break;
                    }
                }
                server.kill();
                if (c.editorOpen) {
                    // The next tick meets the dead connection; later calls are refused.
                    zt::fireTimers(inst.host);
                    zt::fireTimers(inst.host);
                    EXPECT_FALSE(gui->show(p));
                    EXPECT_FALSE(gui->hide(p));
                    EXPECT_FALSE(gui->set_size(p, 1000, 450));
                    EXPECT_FALSE(gui->set_parent(p, nullptr));
                    EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_X11, false));
                    uint32_t w = 0, h = 0;
                    EXPECT_TRUE(gui->get_size(p, &w, &h));
                    EXPECT_EQ(w, 1000u);
                    zt::fireTimers(inst.host);
                    gui->destroy(p);
                }
                zt::Stereo in(256), out;
                in.l[0] = in.r[0] = 1.0f;
                EXPECT_EQ(inst.process(in, out), CLAP_PROCESS_CONTINUE);
                EXPECT_NE(out.l[0], 0.0f);
                if (recreate) {
                    zortest::XServer again;
                    ASSERT_TRUE(again.start());
                    setenv("DISPLAY", again.display.c_str(), 1);
                    EXPECT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
                    EXPECT_TRUE(gui->set_parent(p, nullptr));
                    EXPECT_TRUE(gui->show(p));
                    zt::fireTimers(inst.host);
                    inst.destroy();
                } else {
                    inst.destroy();
                }
                EXPECT_TRUE(inst.host.timers.empty());
            }
            EXPECT_EQ(openFds(), fds) << "the X connection outlived the instance";
            EXPECT_EQ(hostIOErrors, 0);
            EXPECT_EQ(XSetIOErrorHandler(hostHandler), hostHandler) << "the host's handler was replaced";
        }
    }
    XSetIOErrorHandler(previous);
    setenv("DISPLAY", saved.c_str(), 1);
}

TEST(HostileEditor, DisplayPointingNowhere) {
    ASSERT_TRUE(privateX());
    const std::string good = std::getenv("DISPLAY");
    const char* const NOWHERE[] = {nullptr, "", "garbage", ":987", "unix:987.3", ":0.99x", "/nonexistent/socket:0"};
    const int fds = openFds();
    for (const char* dpy : NOWHERE) {
        SCOPED_TRACE(std::string("DISPLAY=") + (dpy ? dpy : "(unset)"));
        zt::Instance inst;
        const clap_plugin* p = inst.plugin;
        const clap_plugin_gui* gui = zt::gui(p);
        if (dpy)
            setenv("DISPLAY", dpy, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE(gui->set_parent(p, nullptr));
        EXPECT_FALSE(gui->show(p));
        EXPECT_FALSE(gui->hide(p));
        gui->destroy(p);
        EXPECT_EQ(inst.host.registerCalls, 0);
        setenv("DISPLAY", good.c_str(), 1);
        // A server that appears later is used by the next attempt.
        EXPECT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        EXPECT_TRUE(gui->set_parent(p, nullptr));
        EXPECT_TRUE(gui->show(p));
        inst.destroy();
        EXPECT_EQ(openFds(), fds);
    }
}

}  // namespace
