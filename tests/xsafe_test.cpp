// The X error trap, against a real X server: errors on the editor's own
// connections vanish, others reach whoever handled them before.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>

#include "editor/xsafe.h"
#include "support/xvfb.h"

namespace {

int recorded = 0;
int record(Display*, XErrorEvent*) {
    ++recorded;
    return 0;
}
int other(Display*, XErrorEvent*) { return 0; }

xsafe::Handler current() {
    xsafe::Handler h = XSetErrorHandler(nullptr);
    XSetErrorHandler(h);
    return h;
}

// A window id that existed once and no longer does: any request on it is a BadWindow.
Window goneWindow(Display* d) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, w);
    XSync(d, False);
    return w;
}

class XsafeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zortest::ensureX()) GTEST_SKIP() << "no X server could be started";
        mine = XOpenDisplay(nullptr);
        theirs = XOpenDisplay(nullptr);
        ASSERT_NE(mine, nullptr);
        ASSERT_NE(theirs, nullptr);
        std::lock_guard<std::mutex> lock(xsafe::reg().mutex);
        xsafe::reg().displays.insert(mine);
        recorded = 0;
        saved = XSetErrorHandler(record);
    }
    void TearDown() override {
        if (!mine) return;
        {
            std::lock_guard<std::mutex> lock(xsafe::reg().mutex);
            xsafe::reg().displays.erase(mine);
        }
        XCloseDisplay(mine);
        XCloseDisplay(theirs);
        XSetErrorHandler(saved);
        EXPECT_EQ(xsafe::depth(), 0);
    }
    Display* mine = nullptr;
    Display* theirs = nullptr;
    xsafe::Handler saved = nullptr;
};

TEST_F(XsafeTest, ErrorsReachThePreviousHandlerOnlyFromForeignConnections) {
    struct Case {
        const char* name;
        bool registered;
        int expected;
    };
    const Case cases[] = {{"own connection", true, 0}, {"host's connection", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display* d = c.registered ? mine : theirs;
        Window w = goneWindow(d);
        recorded = 0;
        {
            xsafe::Guard g;
            XMapWindow(d, w);
            // The own connection is synchronised by the guard itself; the host's
            // is not, so flush it while the trap is armed.
            if (!c.registered) XSync(d, False);
        }
        XSync(d, False);
        EXPECT_EQ(recorded, c.expected);
        EXPECT_EQ(current(), &record);
    }
}

TEST_F(XsafeTest, ForeignErrorWithoutPreviousHandlerIsSwallowed) {
    // onError left installed from elsewhere: there is no earlier handler to pass to.
    XSetErrorHandler(xsafe::onError);
    Window w = goneWindow(theirs);
    {
        xsafe::Guard g;
        EXPECT_EQ(xsafe::prevH(), nullptr);
        XMapWindow(theirs, w);
        XSync(theirs, False);
    }
    EXPECT_EQ(recorded, 0);
    // The trap then leaves Xlib's default handler behind, not itself.
    XSetErrorHandler(nullptr);
    xsafe::Handler xlibDefault = XSetErrorHandler(nullptr);
    XSetErrorHandler(xsafe::onError);
    { xsafe::Guard g; }
    EXPECT_EQ(XSetErrorHandler(record), xlibDefault);
}

TEST_F(XsafeTest, NestedGuardsRestoreOnceAfterTheOutermost) {
    {
        xsafe::Guard outer;
        EXPECT_EQ(xsafe::prevH(), &record);
        {
            xsafe::Guard inner;
            EXPECT_EQ(xsafe::depth(), 2);
        }
        EXPECT_EQ(xsafe::depth(), 1);
        EXPECT_EQ(current(), &xsafe::onError);
        EXPECT_EQ(xsafe::prevH(), &record);
    }
    EXPECT_EQ(xsafe::depth(), 0);
    EXPECT_EQ(current(), &record);
    EXPECT_EQ(xsafe::prevH(), nullptr);
}

TEST_F(XsafeTest, HandlerInstalledWhileArmedStays) {
    {
        xsafe::Guard g;
        XSetErrorHandler(other);
    }
    EXPECT_EQ(current(), &other);
}

int hostIO(Display*) { return 0; }
int otherIO(Display*) { return 0; }

// The I/O error handler is trapped and given back like the protocol one: the
// host's comes back after the outermost guard, and one installed while the
// guard was armed stays.
TEST_F(XsafeTest, IOErrorHandlerComesBackAfterTheOutermostGuard) {
    const xsafe::IOHandler before = XSetIOErrorHandler(hostIO);
    {
        xsafe::Guard outer;
        { xsafe::Guard inner; }
        xsafe::IOHandler now = XSetIOErrorHandler(nullptr);
        XSetIOErrorHandler(now);
        EXPECT_EQ(now, &xsafe::onIOError);
        EXPECT_EQ(xsafe::prevIO(), &hostIO);
    }
    EXPECT_EQ(XSetIOErrorHandler(hostIO), &hostIO);
    {
        xsafe::Guard g;
        XSetIOErrorHandler(otherIO);
    }
    EXPECT_EQ(XSetIOErrorHandler(before), &otherIO);
}

}  // namespace
