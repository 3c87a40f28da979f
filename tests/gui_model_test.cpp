// The panel model: hit areas, value steps, and input driven through pump()
// with events the X server delivers to a real window.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo/cairo-xlib.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "editor/geometry.h"
#include "editor/gui.h"
#include "editor/panel_image.h"
#include "core/setting_of.h"
#include "support/xvfb.h"

namespace {

using zorgui::Gui;

// Index order is the parameter order used throughout these tests: 0 is the mode, 1 to 7 are the
// knobs and 8 is hold.
const double DEFAULTS[9] = {0, 5, 5, 5, 5, 5, 5, 5, 0};

// Parameter values and what the panel did with them.
struct Host {
    double values[9];
    std::vector<std::pair<int, double>> sets;
    // Parameter index with true for the begin of an edit and false for its end, in call order.
    std::vector<std::pair<int, bool>> gestures;
    int gets = 0;

    Host() { std::copy(DEFAULTS, DEFAULTS + 9, values); }
    // The callbacks capture this Host by pointer, so it must stay in place for as long as the Gui
    // may call them.
    void bind(Gui& g) {
        g.get = [this](int i) {
            ++gets;
            return values[i];
        };
        // The value is written through as well as logged, so the next get sees it, as it would
        // with a host that accepts the edit.
        g.set = [this](int i, double v) {
            sets.push_back({i, v});
            values[i] = v;
        };
        g.gesture = [this](int i, bool begin) { gestures.push_back({i, begin}); };
    }
};

TEST(GuiHit, PointsMapToTheControlDrawnThere) {
    struct Case {
        int width;
        double x, y;
        int knob, btn;
    };
    // Knobs 5 and 6 are the neighbouring Thing knobs; button 6 is hold.
    const KnobPos k0 = ZORKNOB[0], k5 = ZORKNOB[5], k6 = ZORKNOB[6];
    const BtnPos b0 = ZORBTN[0], b5 = ZORBTN[5], hold = ZORBTN[6];
    const double reach = 1.3 * k0.r;  // a knob reacts within 1.3 of its radius
    // Coordinates are window pixels, so at width 1000 both positions and reach are halved. In knob
    // and btn, -1 means a miss, and a button hit reads 40 plus its index, so hold is 46. The rows
    // come in pairs just inside and just outside an edge: a button reacts 3 units past its edge
    // but not 4. The last row uses full-size coordinates at half width and must miss.
    const Case cases[] = {
        {2000, k0.cx, k0.cy, 0, -1},
        {2000, k6.cx, k6.cy, 6, -1},
        {2000, k5.cx + reach, k5.cy, 5, -1},
        {2000, (k5.cx + k6.cx) / 2, k5.cy, -1, -1},  // between the Thing knobs nothing reacts
        {2000, k6.cx - reach - 0.4, k6.cy, -1, -1},
        {2000, k6.cx - reach, k6.cy, 6, -1},
        {2000, b0.cx, b0.cy, -1, 40},
        {2000, b5.cx, b5.cy, -1, 45},
        {2000, b0.cx + b0.w / 2 + 3, b0.cy + b0.h / 2 + 3, -1, 40},
        {2000, b0.cx + b0.w / 2 + 4, b0.cy, -1, -1},
        {2000, ZORLED[2].cx, ZORLED[2].cy, -1, 42},  // the Spring LED is the Spring button
        {2000, ZORLED[6].cx, ZORLED[6].cy, -1, 46},
        {2000, hold.cx, hold.cy, -1, 46},
        {2000, k0.cx, PANEL_H + 60, -1, -1},
        {1000, k0.cx / 2, k0.cy / 2, 0, -1},
        {1000, k0.cx / 2 + reach / 2 - 0.01, k0.cy / 2, 0, -1},
        {1000, k0.cx / 2, k0.cy / 2 - reach / 2 + 0.01, 0, -1},
        {1000, k0.cx / 2 + reach / 2 + 0.02, k0.cy / 2, -1, -1},
        {1000, ZORLED[2].cx / 2, ZORLED[2].cy / 2, -1, 42},
        {1000, k0.cx, k0.cy, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " at (" << c.x << ", " << c.y << ")");
        Gui g;
        // Hit testing needs only the width: no window, callbacks or picture are set up here.
        g.width = c.width;
        EXPECT_EQ(g.hitKnob(c.x, c.y), c.knob);
        EXPECT_EQ(g.hitBtn(c.x, c.y), c.btn);
    }
}

TEST(GuiModel, SetKnobRoundsClampsAndCatchesTheDetent) {
    // Values round to two decimals (3.456 to 3.46) and clamp to 0..10. Around 5 there is a catch:
    // 4.93 and 5.07 both land on 5, while 4.9 and 5.08 are far enough away to stay as they are.
    const std::pair<double, double> cases[] = {{4.93, 5}, {5.07, 5}, {4.9, 4.9},  {3.456, 3.46},
                                               {12, 10},  {-1, 0},   {5.08, 5.08}, {9.999, 10}};
    for (int k = 0; k < 7; ++k) {
        for (auto [in, out] : cases) {
            SCOPED_TRACE(testing::Message() << "knob " << k << " value " << in);
            Host h;
            Gui g;
            h.bind(g);
            g.setKnob(k, in);
            // Exactly one set per call, even for a value that had to be clamped.
            ASSERT_EQ(h.sets.size(), 1u);
            EXPECT_EQ(h.sets[0].first, zorgui::KPARAM[k]);
            EXPECT_NEAR(h.sets[0].second, out, 1e-12);
        }
    }
}

TEST(GuiModel, FrameKeyOfTheDefaultState) {
    Host h;
    Gui g;
    h.bind(g);
    g.width = 2000;
    // The key is the nine parameter values, then drag, hover, hot as 0 or 1, and the width. The
    // status text follows directly, with no separator. The key must differ whenever the picture
    // would, or a change would stay off the screen.
    EXPECT_EQ(g.frameKey(), "0|5|5|5|5|5|5|5|0|-1|-1|0|2000");
    g.status = [] { return std::string("CPU 1.5 % of one core · 48000 Hz"); };
    EXPECT_EQ(g.frameKey(), "0|5|5|5|5|5|5|5|0|-1|-1|0|2000CPU 1.5 % of one core · 48000 Hz");
    h.values[1] = 5.0001;  // below the key's resolution
    h.values[3] = 7.123456;
    g.drag = 2;
    g.hover = 46;
    g.hot = true;
    // An unset status callback is allowed and adds nothing to the key.
    g.status = nullptr;
    EXPECT_EQ(g.frameKey(), "0|5|5|7.123|5|5|5|5|0|2|46|1|2000");
}

TEST(GuiModel, HoverTextNamesTheDraggedOrHoveredControl) {
    struct Case {
        int drag, hover;
        bool hot;
        double mode, hold;
        std::string prefix;
    };
    // The text needs hot to be true and a control to be named, or it is empty. The name of knob 5
    // depends on the mode, here mode 1. In the last row mode 7 is beyond the six buttons and
    // counts as the last one, so button 45 reads as selected.
    const Case cases[] = {
        {-1, 0, true, 0, 0, "DECAY "},
        {-1, 0, false, 0, 0, ""},
        {-1, -1, true, 0, 0, ""},
        {2, 0, true, 0, 0, "OUTPUT "},  // the drag wins over the hover
        {-1, 5, true, 1, 0, "PRE-DELAY "},
        {-1, 46, true, 0, 0, "HOLD off (infinite hold: input muted, tail kept)"},
        {-1, 46, true, 0, 0.51, "HOLD on (infinite hold: input muted, tail kept)"},
        {-1, 40, true, 0, 0, "Hall (selected)"},
        {-1, 41, true, 0, 0, "Plate (click to select)"},
        {-1, 45, true, 7, 0, "Sparkle (selected)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drag " << c.drag << " hover " << c.hover << " mode " << c.mode);
        Host h;
        Gui g;
        h.bind(g);
        h.values[0] = c.mode;
        h.values[8] = c.hold;
        g.drag = c.drag;
        g.hover = c.hover;
        g.hot = c.hot;
        std::string text = g.hoverText(zor::settingOf(g.get));
        // An empty prefix has to be compared with the whole text: the substr check below would
        // compare two empty strings and pass for any text.
        if (c.prefix.empty())
            EXPECT_EQ(text, "");
        else
            EXPECT_EQ(text.substr(0, c.prefix.size()), c.prefix) << text;
    }
}

// A real window in the X server, the Gui's window, and events sent to it.
class GuiPump : public ::testing::Test {
protected:
    // This selects the events the server itself produces, such as Expose on mapping and
    // DestroyNotify. The events made by send() don't depend on it, because they go out with an
    // empty mask.
    static constexpr long MASK =
        ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask | ExposureMask | StructureNotifyMask;

    void SetUp() override {
        // After a skip the test body doesn't run but TearDown still does, with dpy left null.
        if (!zortest::ensureX()) GTEST_SKIP() << "no X server could be started";
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        g.dpy = dpy;
        g.win = makeWindow();
        g.width = 2000;
        g.height = 900;
        h.bind(g);
        // Without this the first pump of each test would also handle the events from creating the
        // window.
        g.pump();  // map and expose events
        h.sets.clear();
    }
    void TearDown() override {
        if (!dpy) return;
        if (g.surface) {
            // cairo keeps per-connection caches until its device is finished.
            cairo_device_t* dev = cairo_device_reference(cairo_surface_get_device(g.surface));
            // The device reference taken above keeps dev valid once the surface that owned it is
            // gone.
            cairo_surface_destroy(g.surface);
            g.surface = nullptr;
            // This has to come before XCloseDisplay, since finishing the device may still use the
            // connection.
            cairo_device_finish(dev);
            cairo_device_destroy(dev);
        }
        // Closing the connection also destroys the windows made on it, so no test has to destroy
        // g.win.
        XCloseDisplay(dpy);
    }
    Window makeWindow() {
        Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 2000, 900, 0, 0, 0);
        XSelectInput(dpy, w, MASK);
        XMapWindow(dpy, w);
        // Waits until the server has handled the create and map requests, so that later requests
        // find the window in place.
        XSync(dpy, False);
        return w;
    }
    // Only the tests that look at drawing call this; in the others g.surface stays null. The size
    // matches the window and the width set in SetUp.
    void attachSurface() {
        g.surface = cairo_xlib_surface_create(dpy, g.win, DefaultVisual(dpy, DefaultScreen(dpy)), 2000, 900);
    }
    void send(XEvent ev, Window to = 0) {
        // xany overlays the window field of every event type. For DestroyNotify it is the event
        // field, so the destroyed window named in the same event is left alone.
        ev.xany.window = to ? to : g.win;
        ev.xany.display = dpy;
        // An empty mask delivers the event to the client that created the window, which is this
        // connection. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_NE(XSendEvent(dpy, ev.xany.window, False, 0, &ev), 0);
        // Once this returns the server has processed the request, so the event is there for the
        // next pump().
        XSync(dpy, False);
    }
    // Panel coordinates, scaled to the Gui's current width.
    void button(int type, unsigned b, double px, double py, Time t = 1000) {
        // At width 1000 the scale is 0.5, so panel x 580 becomes window x 290.
        double s = g.width / 2000.0;
        XEvent ev{};
        ev.type = type;
        ev.xbutton.button = b;
        ev.xbutton.x = static_cast<int>(std::lround(px * s));
        ev.xbutton.y = static_cast<int>(std::lround(py * s));
        ev.xbutton.time = t;
        send(ev);
    }
    // Unlike button(), this takes window pixels and does no scaling.
    void motionTo(int x, int y) {
        XEvent ev{};
        ev.type = MotionNotify;
        ev.xmotion.x = x;
        ev.xmotion.y = y;
        send(ev);
    }
    void leave() {
        XEvent ev{};
        ev.type = LeaveNotify;
        send(ev);
    }
    void click(double px, double py, Time t = 1000) {
        button(ButtonPress, Button1, px, py, t);
        button(ButtonRelease, Button1, px, py, t + 50);
    }
    // Pumps once; true when a frame was drawn (drawing reads every parameter again).
    bool pumpDrew() {
        // Comparing the frame key takes one read of each of the nine parameters, so a pump that
        // draws nothing stays at nine when no event reads a value. The counter is cleared first to
        // leave out earlier reads.
        h.gets = 0;
        g.pump();
        return h.gets > 9;
    }

    // Stays null when SetUp skips, which is how TearDown knows there is nothing to release.
    Display* dpy = nullptr;
    Gui g;
    Host h;
};

TEST_F(GuiPump, DragMovesTheKnobByVerticalDistance) {
    struct Case {
        int width;
        double start;
        int up;  // window pixels, negative is down
        double expected;
    };
    // The full range of 10 takes 250 panel units, so at width 2000 one unit of value is 25 pixels:
    // 3 pixels up give 5.12. One pixel gives 5.04, which the catch at 5 pulls back to 5. At width
    // 1000 it is 12.5 pixels per unit, so 62 pixels give 9.96 and 63 give 10.04, clamped to 10.
    const Case cases[] = {
        {2000, 5, 125, 10}, {2000, 5, 200, 10},  {2000, 10, -250, 0}, {2000, 10, -400, 0}, {2000, 5, 1, 5},
        {2000, 5, 3, 5.12}, {2000, 3, 25, 4},    {1000, 5, 63, 10},   {1000, 5, 62, 9.96}, {1000, 10, -125, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " from " << c.start << " up " << c.up);
        g.width = c.width;
        h.values[1] = c.start;
        h.sets.clear();
        h.gestures.clear();
        // Forgets the previous press. Each case presses the same knob at the same event time, so
        // it would otherwise count as a double click and reset the value.
        g.lastClickKnob = -2;
        double s = c.width / 2000.0;
        int x = static_cast<int>(580 * s), y = static_cast<int>(148 * s);
        button(ButtonPress, Button1, 580, 148);
        g.pump();
        EXPECT_EQ(g.drag, 0);
        motionTo(x + 300, y - c.up);  // sideways travel is ignored
        g.pump();
        EXPECT_NEAR(h.values[1], c.expected, 1e-9);
        // Released far from the knob: a drag ends wherever the pointer is.
        button(ButtonRelease, Button1, 900, 500);
        g.pump();
        EXPECT_EQ(g.drag, -1);
        // The host must see one begin and one end for the whole drag, in that order, so that it
        // can treat it as a single edit.
        std::vector<std::pair<int, bool>> both = {{1, true}, {1, false}};
        EXPECT_EQ(h.gestures, both);
    }
}

TEST_F(GuiPump, DoubleClickResetsWithoutASecondGesture) {
    struct Case {
        Time gap;
        bool reset;
    };
    // The gap runs from press to press, not from the first release. 349 ms still counts as a
    // double click, 360 ms does not.
    for (const Case c : {Case{300, true}, Case{349, true}, Case{360, false}}) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " ms");
        // Any value other than the default 5 would do; it makes the reset visible.
        h.values[1] = 7;
        h.gestures.clear();
        h.sets.clear();
        g.lastClickKnob = -2;
        click(580, 148, 10000);
        button(ButtonPress, Button1, 580, 148, 10000 + c.gap);
        g.pump();
        EXPECT_EQ(h.values[1], c.reset ? 5 : 7);
        EXPECT_EQ(g.drag, c.reset ? -1 : 0);
        EXPECT_TRUE(g.hot);
        // The first click gives a begin and an end. A resetting press adds nothing and starts no
        // drag, whereas a late second press starts one and adds a third entry.
        EXPECT_EQ(h.gestures.size(), c.reset ? 2u : 3u);
        // Ends the drag of the late case, so the next case starts without one.
        button(ButtonRelease, Button1, 580, 148, 10000 + c.gap + 50);
        g.pump();
    }
}

TEST_F(GuiPump, WheelStepsKnobsAndModes) {
    struct Case {
        unsigned button;
        double px, py;
        int param;
        double start, expected;
    };
    // Button4 is wheel up, Button5 wheel down. A knob step is 0.2 with the same clamp and catch as
    // a drag: 9.9 up stops at 10, and 4.85 up gives 5.05, caught at 5. The step is larger than the
    // catch, so 5 down still reaches 4.8. For modes, down means the next one and both ends stop; a
    // fraction is rounded first, so 2.6 counts as 3 and goes up to 2.
    const Case cases[] = {
        {Button4, 580, 148, 1, 9.9, 10},  {Button5, 720, 148, 2, 5.2, 5}, {Button5, 720, 148, 2, 5, 4.8},
        {Button4, 1660, 148, 7, 4.85, 5}, {Button5, 860, 148, 3, 0.1, 0},
        {Button4, 265, 128, 0, 0, 0},     // wheel up at the first mode stays there
        {Button5, 265, 128, 0, 0, 1},     {Button5, 360, 94, 0, 3, 4},     // over an LED, relative to the mode
        {Button5, 420, 216, 0, 5, 5},     {Button4, 50, 182, 0, 2.6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << " at (" << c.px << ", " << c.py << ") from "
                                        << c.start);
        h.values[c.param] = c.start;
        button(ButtonPress, c.button, c.px, c.py);
        EXPECT_TRUE(pumpDrew());
        EXPECT_NEAR(h.values[c.param], c.expected, 1e-9);
    }
}

TEST_F(GuiPump, ClicksOnButtonsSelectModesAndToggleHold) {
    struct Case {
        double px, py;
        int param;
        double start, expected;
    };
    // Hold toggles around one half: exactly 0.5 still counts as off, so a click turns it on. A
    // lamp works like its button. A mode button selects its own index, whatever mode was set
    // before.
    const Case cases[] = {
        {1895, 176, 8, 0, 1}, {1895, 176, 8, 1, 0}, {1895, 176, 8, 0.5, 1}, {1895, 104, 8, 0, 1},
        {360, 94, 0, 0, 2},   {420, 216, 0, 1, 5},  {110, 128, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "click at (" << c.px << ", " << c.py << ") from " << c.start);
        h.values[c.param] = c.start;
        // Press and release are both handled before the check, so a release that toggled hold a
        // second time would show.
        click(c.px, c.py);
        g.pump();
        EXPECT_EQ(h.values[c.param], c.expected);
        // Button edits are single sets without a begin or end.
        EXPECT_TRUE(h.gestures.empty());
    }
}

TEST_F(GuiPump, RedrawsOnlyWhenSomethingVisibleChanged) {
    attachSurface();
    // Draws the first frame on the new surface, so that the next tick is really idle.
    g.pump();
    EXPECT_FALSE(pumpDrew()) << "idle tick";
    motionTo(580, 148);
    EXPECT_TRUE(pumpDrew()) << "onto a knob";
    EXPECT_EQ(g.hover, 0);
    EXPECT_TRUE(g.hot);
    motionTo(585, 150);
    EXPECT_FALSE(pumpDrew()) << "within the knob";
    motionTo(1000, 20);
    EXPECT_TRUE(pumpDrew()) << "off the knob";
    EXPECT_EQ(g.hover, -1);
    EXPECT_FALSE(g.hot);
    motionTo(1010, 30);
    EXPECT_FALSE(pumpDrew()) << "over empty panel";
    button(ButtonPress, Button1, 1000, 20);
    EXPECT_FALSE(pumpDrew()) << "press on nothing";
    // Hold doesn't react to the wheel, so no parameter is set, yet a frame is still drawn.
    button(ButtonPress, Button4, 1895, 176);
    EXPECT_TRUE(pumpDrew()) << "wheel over hold";
    EXPECT_TRUE(h.sets.empty());
    motionTo(1895, 176);
    EXPECT_TRUE(pumpDrew()) << "onto hold";
    leave();
    EXPECT_TRUE(pumpDrew()) << "leaving from a control";
    EXPECT_EQ(g.hover, -1);
    leave();
    EXPECT_FALSE(pumpDrew()) << "leaving again";
    XEvent expose{};
    expose.type = Expose;
    // Nothing in the frame key has changed here; the window contents may be lost, so an expose
    // must force a frame by itself.
    send(expose);
    EXPECT_TRUE(pumpDrew()) << "expose";
    // No event announces this change. The pump finds it by reading the parameters again.
    h.values[2] = 6;
    EXPECT_TRUE(pumpDrew()) << "parameter changed by the host";
}

TEST_F(GuiPump, PresentPutsTheFrameOnTheWindow) {
    attachSurface();
    g.panel = zorgui::decodePanel();
    ASSERT_NE(g.panel, nullptr);
    h.values[8] = 1;
    motionTo(1895, 176);  // hover, so a frame is due
    EXPECT_TRUE(pumpDrew());
    XSync(dpy, False);
    auto pixel = [&](int x, int y) {
        XImage* im = XGetImage(dpy, g.win, x, y, 1, 1, AllPlanes, ZPixmap);
        // A failed read gives 0, which matches none of the colours below. The mask drops the bits
        // above the 24 colour bits.
        unsigned long p = im ? XGetPixel(im, 0, 0) : 0;
        if (im) XDestroyImage(im);
        return p & 0xffffff;
    };
    EXPECT_EQ(pixel(50, 94), 0xffb23cu);   // lit Hall lamp
    EXPECT_EQ(pixel(1895, 104), 0xff4a3au); // lit hold lamp
    EXPECT_EQ(pixel(205, 94), 0x46281eu);   // dark Plate lamp
}

TEST_F(GuiPump, LeavingDuringADragKeepsItHot) {
    button(ButtonPress, Button1, 1015, 148);
    g.pump();
    // The pointer leaves while the button is still held, so hover is cleared but the drag must go
    // on.
    leave();
    g.pump();
    EXPECT_EQ(g.drag, 3);
    EXPECT_TRUE(g.hot);
    EXPECT_EQ(g.hover, -1);
    motionTo(1015, 148 - 50);  // motion during a drag edits, it does not hover
    g.pump();
    EXPECT_EQ(g.hover, -1);
    // 50 pixels up at 25 per unit add 2 to the default 5; knob 3 edits parameter 4.
    EXPECT_NEAR(h.values[4], 7, 1e-9);
}

TEST_F(GuiPump, EventsForOtherWindowsAreDropped) {
    // Made on the same connection, so its events arrive in the same queue that pump() reads.
    Window other = makeWindow();
    XEvent ev{};
    ev.type = ButtonPress;
    ev.xbutton.button = Button1;
    // The same spot on g.win would toggle hold, so an empty sets list shows that the event was
    // dropped by its window.
    ev.xbutton.x = 1895;
    ev.xbutton.y = 176;
    send(ev, other);
    g.pump();
    EXPECT_TRUE(h.sets.empty());
    XDestroyWindow(dpy, other);
}

TEST_F(GuiPump, DestroyNotifyForgetsOnlyItsOwnWindow) {
    attachSurface();
    XEvent ev{};
    ev.type = DestroyNotify;
    ev.xdestroywindow.event = g.win;
    // The event arrives at g.win but names another window as destroyed, so the Gui must keep its
    // own.
    ev.xdestroywindow.window = 12345;
    send(ev);
    g.pump();
    EXPECT_NE(g.win, 0u);
    EXPECT_NE(g.surface, nullptr);

    // The id is kept because pump() sets g.win to 0, and the press below needs the old one.
    Window w = g.win;
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
    g.pump();
    EXPECT_EQ(g.win, 0u);
    EXPECT_EQ(g.surface, nullptr);
    // Nothing reaches the model once the window is gone.
    XEvent press{};
    press.type = ButtonPress;
    press.xbutton.button = Button1;
    press.xbutton.x = 1895;
    press.xbutton.y = 176;
    press.xany.window = w;
    // Given straight to the handler, since a destroyed window can't receive events from the
    // server.
    g.handle(press);
    EXPECT_FALSE(pumpDrew());
    EXPECT_TRUE(h.sets.empty());
}

}  // namespace
