// The editor's preset bar in a real X server with real pointer and key input:
// arrows, the menu by mode and its pages of user presets, the edit mark,
// saving under a typed name (and asking before replacing one), the bar
// following a load the host makes, and names no file system or state should
// be able to make it choke on.
#include <gtest/gtest.h>

#include "host/host.h"
#include "shell/plugin.h"
// After gtest and the CLAP headers: Xlib defines macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo/cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "editor/geometry.h"
#include "editor/gui.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;

// The status band's top in an editor 1400 pixels wide.
constexpr double BAND_TOP = PANEL_H * 0.7;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct PresetBar : testing::Test {
    Display* d = nullptr;
    Window host = 0;
    fs::path data;
    zt::Instance* inst = nullptr;
    Window win = 0;

    void SetUp() override {
        ASSERT_TRUE(zortest::privateX());
        data = fs::temp_directory_path() / ("zor-presetbar-" + std::to_string(getpid()));
        fs::remove_all(data);
        fs::create_directories(data);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("HOME", data.c_str(), 1);  // saves also write LV2 preset bundles into ~/.lv2
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 2000, 900, 0, 0, 0x203040);
        XSelectInput(d, host, KeyPressMask);
        XMapRaised(d, host);
        XSync(d, False);
        inst = new zt::Instance();
        const clap_plugin_gui* gui = zt::gui(inst->plugin);
        clap_window cw{};
        cw.api = CLAP_WINDOW_API_X11;
        cw.x11 = host;
        ASSERT_TRUE(gui->create(inst->plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_size(inst->plugin, 1400, 630));
        ASSERT_TRUE(gui->set_parent(inst->plugin, &cw));
        ASSERT_TRUE(gui->show(inst->plugin));
        tick();
        findEditor();
    }
    void findEditor() {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        XQueryTree(d, host, &root, &parent, &kids, &n);
        ASSERT_EQ(n, 1u);
        win = kids[0];
        XFree(kids);
    }
    // The editor closed and opened again, as when a project is reopened: its
    // first frame has no earlier frame's pixels under it.
    void reopen() {
        const clap_plugin_gui* gui = zt::gui(inst->plugin);
        gui->destroy(inst->plugin);
        XSync(d, False);
        clap_window cw{};
        cw.api = CLAP_WINDOW_API_X11;
        cw.x11 = host;
        ASSERT_TRUE(gui->create(inst->plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_parent(inst->plugin, &cw));
        ASSERT_TRUE(gui->show(inst->plugin));
        tick();
        findEditor();
    }
    void TearDown() override {
        delete inst;
        if (d) {
            XDestroyWindow(d, host);
            XCloseDisplay(d);
        }
        fs::remove_all(data);
    }

    Plugin* pl() { return static_cast<Plugin*>(inst->plugin->plugin_data); }
    zorgui::Gui& gui() { return *pl()->gui; }
    void tick() {
        usleep(20000);
        zt::fireTimers(inst->host);
    }
    // Status band coordinates (1200 wide, from the top of the band) to a click
    // in the editor at the width of 1400 the host gave it.
    void click(double lx, double ly, unsigned button = 1) {
        const double k = 1400 / 1200.0;
        int rx, ry;
        Window child;
        XTranslateCoordinates(d, win, DefaultRootWindow(d), int(std::lround(lx * k)),
                              int(std::lround(BAND_TOP + ly * k)), &rx, &ry, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, 0);
        XTestFakeButtonEvent(d, button, True, 0);
        XTestFakeButtonEvent(d, button, False, 0);
        XSync(d, False);
        tick();
    }
    // One key typed on the server's keyboard (with Shift when asked).
    void key(KeySym sym, bool shift = false) {
        const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
        KeyCode code = XKeysymToKeycode(d, sym);
        if (code == 0) code = spareKey(sym);
        if (shift) XTestFakeKeyEvent(d, shiftCode, True, 0);
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
        if (shift) XTestFakeKeyEvent(d, shiftCode, False, 0);
        XSync(d, False);
        tick();
    }
    // Plain ASCII letters, digits and spaces, as typed.
    void type(const std::string& text) {
        for (char c : text) {
            if (c == ' ')
                key(XK_space);
            else if (c >= 'A' && c <= 'Z')
                key(XK_a + (c - 'A'), true);
            else
                key(static_cast<KeySym>(c));
        }
    }
    // A keycode the server's map leaves empty, given sym: how a layout with that key types it.
    KeyCode spareKey(KeySym sym) {
        int lo, hi;
        XDisplayKeycodes(d, &lo, &hi);
        for (int kc = hi; kc >= lo; --kc) {
            int per = 0;
            KeySym* syms = XGetKeyboardMapping(d, KeyCode(kc), 1, &per);
            const bool empty = syms && per > 0 && syms[0] == NoSymbol;
            if (syms) XFree(syms);
            if (!empty) continue;
            KeySym one[1] = {sym};
            XChangeKeyboardMapping(d, kc, 1, one, 1);
            XSync(d, False);
            usleep(50000);
            return KeyCode(kc);
        }
        return 0;
    }
    // Key presses that reached the host's window since the last call.
    int hostKeys() {
        XSync(d, False);
        int n = 0;
        XEvent ev;
        while (XCheckTypedWindowEvent(d, host, KeyPress, &ev)) ++n;
        return n;
    }
    Window focus() {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(d, &f, &revert);
        return f;
    }
    // Distinct colours in the editor's preset bar row: a frame that drew
    // nothing (a context in error) leaves one or two.
    size_t barColours() {
        const int x0 = int(330 * 1400 / 1200.0), x1 = int(820 * 1400 / 1200.0), y0 = BAND_TOP + 6, y1 = BAND_TOP + 34;
        XImage* img = XGetImage(d, win, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
        if (!img) return 0;
        std::set<unsigned long> seen;
        for (int y = 0; y < y1 - y0; y += 2)
            for (int x = 0; x < x1 - x0; x += 2) seen.insert(XGetPixel(img, x, y));
        XDestroyImage(img);
        return seen.size();
    }
    // The editor's pixels as a PNG in the build folder's screens/.
    void screenshot(const char* name) {
        const int w = 1400, h = 630;
        XImage* img = XGetImage(d, win, 0, 0, w, h, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
            for (int x = 0; x < w; ++x) row[x] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xffffff;
        }
        XDestroyImage(img);
        cairo_surface_mark_dirty(s);
        const std::string dir = std::string(ZOR_BUILD_DIR) + "/screens";
        mkdir(dir.c_str(), 0755);
        EXPECT_EQ(cairo_surface_write_to_png(s, (dir + "/" + name).c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
    fs::path folder() const { return data / "zorava-reverb" / "presets"; }
    void writePreset(const std::string& file, const std::string& text) {
        fs::create_directories(folder());
        std::ofstream(folder() / file, std::ios::binary) << text;
    }
    std::vector<double> values() {
        std::vector<double> v;
        for (clap_id i = 0; i < 9; ++i) v.push_back(inst->get(i));
        return v;
    }
    // The name the last frame showed.
    bool shown(const std::string& label) { return gui().drawnKey.find(label + "|") != std::string::npos; }
};

constexpr double PREV_X = 343, NEXT_X = 677, NAME_X = 510, SAVE_X = 732, CANCEL_X = 819, BAR_Y = 18;
// The menu's first row, and its rows' spacing.
constexpr double ROW0_Y = 74, ROW_H = 24;

std::string presetFile(const std::string& name, double decay) {
    std::ostringstream o;
    o << (name.empty() ? "" : "name=" + name + "\n") << "0=1\n1=" << decay << "\n2=5\n3=5\n4=5\n5=5\n6=5\n7=5\n8=0\n";
    return o.str();
}

TEST_F(PresetBar, ArrowsAndMenuLoadPresetsAndTellTheHost) {
    click(NEXT_X, BAR_Y);
    EXPECT_EQ(pl()->presetName, "Concert Hall") << "from no preset, next is the first of the bank";
    click(NEXT_X, BAR_Y);
    EXPECT_EQ(pl()->presetName, "Small Hall");
    click(PREV_X, BAR_Y);
    click(PREV_X, BAR_Y);
    ASSERT_GE(inst->host.presetLoaded.size(), 4u);
    EXPECT_EQ(inst->host.presetLoaded[0].key, "hall-concert");
    EXPECT_EQ(inst->host.presetLoaded[1].key, "hall-small");
    EXPECT_EQ(inst->host.presetLoaded[2].key, "hall-concert");
    EXPECT_EQ(pl()->presetName, "Frozen Shimmer") << "previous from the first wraps to the last";

    // The menu: one column per mode; Vocal Plate is the first row of the second.
    click(NAME_X, BAR_Y);
    ASSERT_TRUE(gui().menuOpen);
    int plates = 0;
    for (const auto& item : gui().menuItems) plates += item.group == 1;
    EXPECT_EQ(plates, 4);
    const double colW = 1168.0 / 7;
    click(16 + colW + 40, ROW0_Y);
    EXPECT_FALSE(gui().menuOpen);
    EXPECT_EQ(pl()->presetName, "Vocal Plate");
    EXPECT_EQ(inst->host.presetLoaded.back().key, "plate-vocal");
    EXPECT_EQ(inst->get(0), 1.0);
    EXPECT_TRUE(shown("Vocal Plate"));

    // A click outside an open menu only closes it.
    click(NAME_X, BAR_Y);
    ASSERT_TRUE(gui().menuOpen);
    const std::vector<double> before = values();
    click(1000, 300);
    EXPECT_FALSE(gui().menuOpen);
    EXPECT_EQ(values(), before);
}

TEST_F(PresetBar, KnobMarksTheNameAndSaveNeverOverwrites) {
    click(NAME_X, BAR_Y);
    click(16 + 1168.0 / 7 + 40, ROW0_Y);  // Vocal Plate
    ASSERT_EQ(pl()->presetName, "Vocal Plate");
    EXPECT_EQ(gui().presetLabel(), "Vocal Plate");

    // Wheel up on Decay (panel 640, 128; the panel is 0.7 of its pixels wide here).
    int rx, ry;
    Window child;
    XTranslateCoordinates(d, win, DefaultRootWindow(d), int(std::lround(ZORKNOB[0].cx * 0.7)),
                          int(std::lround(ZORKNOB[0].cy * 0.7)), &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, 0);
    XTestFakeButtonEvent(d, 4, True, 0);
    XTestFakeButtonEvent(d, 4, False, 0);
    XSync(d, False);
    tick();
    EXPECT_DOUBLE_EQ(inst->get(1), 4.2);
    EXPECT_EQ(gui().presetLabel(), "Vocal Plate *");
    EXPECT_TRUE(shown("Vocal Plate *"));

    // SAVE offers the numbered name, selected; Enter takes it.
    const fs::path folder = this->folder();
    click(SAVE_X, BAR_Y);
    ASSERT_TRUE(gui().saveOpen);
    EXPECT_EQ(gui().saveText, "Vocal Plate 1");
    EXPECT_TRUE(gui().saveSelected);
    key(XK_Return);
    EXPECT_FALSE(gui().saveOpen);
    ASSERT_TRUE(fs::exists(folder / "Vocal Plate 1.zrpreset"));
    EXPECT_EQ(pl()->presetName, "Vocal Plate 1");
    EXPECT_EQ(gui().presetLabel(), "Vocal Plate 1") << "the saved preset is the current one, unedited";
    const std::string first = slurp(folder / "Vocal Plate 1.zrpreset");
    EXPECT_NE(first.find("\n1=4.2"), std::string::npos) << first;

    click(SAVE_X, BAR_Y);
    EXPECT_EQ(gui().saveText, "Vocal Plate 2") << "the next free number";
    click(SAVE_X, BAR_Y);  // the button saves as Enter does
    EXPECT_TRUE(fs::exists(folder / "Vocal Plate 2.zrpreset"));
    EXPECT_EQ(slurp(folder / "Vocal Plate 1.zrpreset"), first) << "an existing file is never replaced";
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().extension(), ".zrpreset") << "no temporary file left: " << e.path();

    // The user's files have their own column and load from there.
    click(NAME_X, BAR_Y);
    ASSERT_TRUE(gui().menuOpen);
    ASSERT_EQ(gui().menuItems.back().group, 6);
    EXPECT_EQ(gui().menuItems.back().name, "Vocal Plate 2");
    click(NEXT_X, BAR_Y);  // closes the menu, then loads nothing
    EXPECT_FALSE(gui().menuOpen);
}

// The open menu's entries line up: in every column the names start at the
// heading's left ink edge, and every name's capitals sit at the same height in
// its row, row after row, measured on the screen.
TEST_F(PresetBar, MenuEntriesLineUpWithTheirHeadingsAndRows) {
    click(NAME_X, BAR_Y);
    ASSERT_TRUE(gui().menuOpen);
    XSync(d, False);
    const int w = 1400, h = 630;
    XImage* img = XGetImage(d, win, 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    auto luma = [&](int x, int y) {
        const unsigned long p = XGetPixel(img, x, y);
        return 0.299 * (p >> 16 & 0xff) + 0.587 * (p >> 8 & 0xff) + 0.114 * (p & 0xff);
    };
    const double k = 1400 / 1200.0, colW = 1168.0 / 7;
    // The ink's left edge and top in a box of band coordinates (ink: luma above 100 on the menu's 34).
    // Also the gap under the ink's bottom row to the box's bottom.
    int gapBelow = 0;
    auto ink = [&](double bx0, double by0, double bx1, double by1, int& left, int& topRow) {
        const int x0 = int(std::lround(bx0 * k)), x1 = int(std::lround(bx1 * k));
        const int y0 = int(std::lround(BAND_TOP + by0 * k)), y1 = int(std::lround(BAND_TOP + by1 * k));
        left = topRow = -1;
        int bottom = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (luma(x, y) > 100) {
                    if (topRow < 0) topRow = y - y0;
                    if (left < 0 || x < left) left = x;
                    bottom = y;
                }
        gapBelow = y1 - 1 - bottom;
    };
    std::vector<int> offsets;
    for (int g = 0; g < 6; ++g) {
        SCOPED_TRACE(g);
        int headLeft, headTop;
        ink(16 + g * colW + 2, 34 + 2, 16 + (g + 1) * colW - 8, 34 + 28, headLeft, headTop);
        ASSERT_GE(headLeft, 0);
        int rows = 0;
        for (const zorgui::Gui::PresetItem& item : gui().menuItems) rows += item.group == g;
        for (int r = 0; r < rows; ++r) {
            SCOPED_TRACE(r);
            int left, top;
            ink(16 + g * colW + 4, ROW0_Y - ROW_H / 2 + r * ROW_H, 16 + (g + 1) * colW - 4, ROW0_Y + ROW_H / 2 + r * ROW_H, left, top);
            ASSERT_GE(left, 0);
            EXPECT_NEAR(left, headLeft, 1);
            offsets.push_back(top);
            // A name without descenders is centred in its row, as its highlight is.
            std::string name;
            int seen = 0;
            for (const zorgui::Gui::PresetItem& item : gui().menuItems)
                if (item.group == g && seen++ == r) name = item.name;
            if (name.find_first_of("gjpqy,") == std::string::npos) EXPECT_NEAR(top, gapBelow, 1.5) << name;
        }
    }
    XDestroyImage(img);
    const auto [lo, hi] = std::minmax_element(offsets.begin(), offsets.end());
    EXPECT_LE(*hi - *lo, 1) << "the names' tops in their rows";
}

// A typed name: the field holds the keyboard (no key reaches the host while it
// is open, and the host's focus comes back after), Escape gives up, an existing
// user preset is replaced only once the question is answered.
TEST_F(PresetBar, TypedNameTakesTheKeyboardAndAsksBeforeReplacing) {
    const Window before = focus();
    hostKeys();
    click(SAVE_X, BAR_Y);
    ASSERT_TRUE(gui().saveOpen);
    EXPECT_EQ(gui().saveText, "User 1") << "no preset loaded: the numbered default";
    EXPECT_EQ(focus(), win) << "the field has the keyboard";
    type("Dark Room");
    EXPECT_EQ(gui().saveText, "Dark Room") << "the first key replaced the selected default";
    key(XK_BackSpace);
    key(XK_m);
    EXPECT_EQ(gui().saveText, "Dark Room");
    EXPECT_EQ(hostKeys(), 0) << "keys typed into the field never reach the host";
    key(XK_Return);
    EXPECT_FALSE(gui().saveOpen);
    EXPECT_EQ(focus(), before) << "the keyboard goes back where it was";
    ASSERT_TRUE(fs::exists(folder() / "Dark Room.zrpreset"));
    EXPECT_EQ(pl()->presetName, "Dark Room");
    key(XK_x);
    EXPECT_GT(hostKeys(), 0) << "with the field closed, keys are the host's again";

    // Escape: nothing saved.
    click(SAVE_X, BAR_Y);
    type("Gone");
    key(XK_Escape);
    EXPECT_FALSE(gui().saveOpen);
    EXPECT_FALSE(fs::exists(folder() / "Gone.zrpreset"));
    click(SAVE_X, BAR_Y);
    click(CANCEL_X, BAR_Y);
    EXPECT_FALSE(gui().saveOpen) << "CANCEL closes the field";

    // The same name again: asked; BACK keeps the file; REPLACE (pointer) replaces it.
    const std::string old = slurp(folder() / "Dark Room.zrpreset");
    ASSERT_TRUE(inst->set(1, 9.5));
    tick();
    click(SAVE_X, BAR_Y);
    type("Dark Room");
    key(XK_Return);
    ASSERT_TRUE(gui().saveOpen);
    EXPECT_TRUE(gui().saveAsk);
    EXPECT_NE(gui().drawnKey.find("|1101|Dark Room|"), std::string::npos) << "the question is drawn";
    EXPECT_EQ(slurp(folder() / "Dark Room.zrpreset"), old);
    key(XK_Escape);
    EXPECT_FALSE(gui().saveAsk);
    EXPECT_TRUE(gui().saveOpen) << "back to the name";
    key(XK_Return);
    ASSERT_TRUE(gui().saveAsk);
    screenshot("save-replace.png");
    click(SAVE_X, BAR_Y);
    EXPECT_FALSE(gui().saveOpen);
    EXPECT_NE(slurp(folder() / "Dark Room.zrpreset").find("\n1=9.5"), std::string::npos);
    EXPECT_EQ(pl()->presetName, "Dark Room");
    click(NAME_X, BAR_Y);
    int darkRooms = 0;
    for (const auto& item : gui().menuItems) darkRooms += item.name == "Dark Room";
    EXPECT_EQ(darkRooms, 1) << "replaced, not added";
    click(NAME_X, BAR_Y);

    // Keys of other layouts type their characters, and the field as shown.
    click(SAVE_X, BAR_Y);
    type("Cost ");
    key(XK_EuroSign);
    key(XK_space);
    key(XK_Cyrillic_ze);
    key(XK_Greek_alpha);
    EXPECT_EQ(gui().saveText, "Cost \xE2\x82\xAC \xD0\xB7\xCE\xB1");
    screenshot("save-field.png");
    key(XK_Return);
    EXPECT_TRUE(fs::exists(folder() / "Cost \xE2\x82\xAC \xD0\xB7\xCE\xB1.zrpreset"));
}

// A failed save says why in full, below the bar, and keeps the field.
TEST_F(PresetBar, FailedSaveShowsTheWholeReason) {
    fs::create_directories(folder().parent_path());
    std::ofstream(folder()) << "a file where the folder should be";
    click(SAVE_X, BAR_Y);
    key(XK_Return);
    EXPECT_TRUE(gui().saveOpen);
    const std::string& note = gui().presetNote;
    EXPECT_EQ(note.rfind("Not saved: cannot create ", 0), 0u) << note;
    EXPECT_NE(note.find(folder().string()), std::string::npos) << "the note names the folder whole";
    EXPECT_NE(gui().drawnKey.find(note), std::string::npos) << "and is drawn";
    screenshot("save-failed.png");
    fs::remove(folder());
}

// More user presets than rows: the USER column pages (buttons and wheel), and
// a long name is cut with an ellipsis inside its column.
TEST_F(PresetBar, UserColumnPagesThroughManyPresets) {
    for (int i = 1; i <= 29; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "My Preset %02d", i);
        writePreset(std::string(name) + ".zrpreset", presetFile(name, 1 + i / 10.0));
    }
    writePreset("long.zrpreset", presetFile(std::string(40, 'W') + " long name", 2));
    click(NAME_X, BAR_Y);
    ASSERT_TRUE(gui().menuOpen);
    EXPECT_EQ(gui().userFirst, 0);
    const double colW = 1168.0 / 7, userX = 16 + 6 * colW + 60;
    screenshot("menu-user-presets.png");
    click(16 + 6 * colW + colW - 16, 48);  // the page-down arrow
    EXPECT_EQ(gui().userFirst, 12);
    click(userX, ROW0_Y);  // the first row of the second page
    EXPECT_FALSE(gui().menuOpen);
    EXPECT_EQ(pl()->presetName, "My Preset 13");
    EXPECT_DOUBLE_EQ(inst->get(1), 2.3);

    click(NAME_X, BAR_Y);
    EXPECT_EQ(gui().userFirst, 12) << "the menu opens at the current preset's page";
    click(userX, 100, 5);  // wheel down
    EXPECT_EQ(gui().userFirst, 15);
    for (int i = 0; i < 5; ++i) click(userX, 100, 5);
    EXPECT_EQ(gui().userFirst, 30 - 12) << "no further than the last page";
    screenshot("menu-user-presets-last-page.png");
    click(userX, ROW0_Y + ROW_H * 11);  // the last row: the long name
    EXPECT_EQ(pl()->presetName, std::string(40, 'W') + " long name");
    click(16 + 6 * colW + colW - 42, 48);  // page up from a closed menu does nothing
    EXPECT_FALSE(gui().menuOpen);
}

// Names no file system or state should make the editor choke on: cut inside a
// character, invalid UTF-8, control characters, a file name near the limit.
// Each draws a whole frame, and SAVE from it works.
TEST_F(PresetBar, BadNamesDrawAndSave) {
    const std::string euro67 = [] {
        std::string s;
        for (int i = 0; i < 67; ++i) s += "\xE2\x82\xAC";
        return s;
    }();
    struct Case {
        const char* what;
        std::string file;  // a user file to load, or empty to load `text` as the state
        std::string text;
        std::string shownStart;  // how the name the bar holds starts
    };
    const Case cases[] = {
        {"67 x euro in the state (cut at 200 bytes)", "", "name=" + euro67 + "\n0=2\n", "\xE2\x82\xAC\xE2\x82\xAC"},
        {"invalid UTF-8 in the state", "", "name=Bad\xC3\x28\xFF name\n0=2\n", "Bad\xEF\xBF\xBD(\xEF\xBF\xBD name"},
        {"invalid UTF-8 file name", "Fi\xE9le.zrpreset", presetFile("", 3), "Fi\xEF\xBF\xBDle"},
        {"control characters in the file name", "Tab\tNew\nLine\x1b.zrpreset", presetFile("", 3), "TabNewLine"},
        {"a 246-byte file name", std::string(246 - 9, 'L') + ".zrpreset", presetFile("", 3), std::string(200, 'L')},
    };
    const auto* load = inst->ext<clap_plugin_preset_load>("clap.preset-load");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file.empty()) {
            ASSERT_TRUE(inst->load(c.text));
        } else {
            writePreset(c.file, c.text);
            ASSERT_TRUE(load->from_location(inst->plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                            (folder() / c.file).c_str(), nullptr));
        }
        reopen();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(pl()->presetName.rfind(c.shownStart, 0), 0u) << pl()->presetName;
        EXPECT_LE(pl()->presetName.size(), 200u);
        EXPECT_GT(barColours(), 8u) << "the first frame is drawn";
        click(NAME_X, BAR_Y);
        EXPECT_TRUE(gui().menuOpen);
        EXPECT_GT(barColours(), 8u) << "the menu is drawn";
        click(NAME_X, BAR_Y);
        click(SAVE_X, BAR_Y);
        ASSERT_TRUE(gui().saveOpen);
        EXPECT_GT(barColours(), 8u) << "the field is drawn";
        key(XK_Return);
        EXPECT_FALSE(gui().saveOpen) << gui().presetNote;
        EXPECT_EQ(gui().presetNote.rfind("Saved as ", 0), 0u) << gui().presetNote;
    }
    int saved = 0;
    for (const auto& e : fs::directory_iterator(folder())) {
        const std::string f = e.path().filename();
        if (slurp(e.path()).find("description=Saved from") == std::string::npos) continue;
        ++saved;
        EXPECT_LE(f.size(), 255u);
        EXPECT_EQ(f.find_first_of("\n\t\x1b"), std::string::npos) << "saved file names are clean";
    }
    EXPECT_EQ(saved, 5);
}

// A FIFO (or any node a read would wait on) among the user's files: the menu,
// the arrows and a load of it come back at once.
TEST_F(PresetBar, PipeInTheFolderDoesNotBlock) {
    writePreset("Fine.zrpreset", presetFile("Fine", 4));
    ASSERT_EQ(mkfifo((folder() / "Stuck.zrpreset").c_str(), 0644), 0);
    alarm(20);  // a blocked read would otherwise hang the run
    const auto t0 = std::chrono::steady_clock::now();
    click(NAME_X, BAR_Y);
    ASSERT_TRUE(gui().menuOpen);
    EXPECT_EQ(gui().menuItems.back().name, "Fine") << "the pipe is not listed";
    click(NAME_X, BAR_Y);
    click(PREV_X, BAR_Y);
    EXPECT_EQ(pl()->presetName, "Fine") << "previous from none is the last: the user file";
    click(NEXT_X, BAR_Y);
    const auto* load = inst->ext<clap_plugin_preset_load>("clap.preset-load");
    EXPECT_FALSE(load->from_location(inst->plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                     (folder() / "Stuck.zrpreset").c_str(), nullptr));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    alarm(0);
    std::printf("menu, arrows and a load with a FIFO in the folder: %.3f s (5 clicks of 20 ms each included)\n", s);
    EXPECT_LT(s, 1.0);
}

// Bytes this process has read through read() and its kind (/proc/self/io).
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string k;
    long long v = 0;
    while (io >> k >> v)
        if (k == "rchar:") return v;
    return -1;
}

// 2,000 user files of 60 KB: the first menu reads them once; later clicks read
// none again (the folder has not changed), and a file another host adds is
// the one file read. The click times are printed, not asserted.
TEST_F(PresetBar, ManyUserFilesAreReadOncePerChange) {
    constexpr int FILES = 2000;
    const std::string pad = "# " + std::string(60000, 'x') + "\n";
    char name[32];
    for (int i = 0; i < FILES; ++i) {
        std::snprintf(name, sizeof name, "Many %04d", i);
        writePreset(std::string(name) + ".zrpreset", presetFile(name, 1 + (i % 90) / 10.0) + pad);
    }
    // A folder written long ago, as a user's folder is: its time can be trusted.
    const timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder().c_str(), old, 0), 0);
    // One click: the bytes read and the time the editor's timer took to handle it.
    auto measured = [&](double x, double y, const char* what) {
        const int kx = int(std::lround(x * 1400 / 1200.0)), ky = int(std::lround(BAND_TOP + y * 1400 / 1200.0));
        int rx, ry;
        Window child;
        XTranslateCoordinates(d, win, DefaultRootWindow(d), kx, ky, &rx, &ry, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
        usleep(20000);
        const long long before = bytesRead();
        const auto t0 = std::chrono::steady_clock::now();
        zt::fireTimers(inst->host);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const long long read = bytesRead() - before;
        std::printf("%d user files of 60 KB, %s: %.1f ms, %.2f MB read\n", FILES, what, ms, read / 1e6);
        return read;
    };
    EXPECT_GT(measured(NAME_X, BAR_Y, "first menu"), 100'000'000) << "every file read once";
    ASSERT_TRUE(gui().menuOpen);
    EXPECT_EQ(gui().menuItems.size(), 24u + FILES);
    EXPECT_LT(measured(NAME_X, BAR_Y, "menu closed"), 1'000'000);
    EXPECT_LT(measured(NAME_X, BAR_Y, "menu again"), 1'000'000) << "no file read again";
    EXPECT_LT(measured(NAME_X, BAR_Y, "menu closed"), 1'000'000);
    EXPECT_LT(measured(PREV_X, BAR_Y, "previous (loads the last file)"), 1'000'000);
    EXPECT_EQ(pl()->presetName, "Many 1999");
    EXPECT_LT(measured(PREV_X, BAR_Y, "previous"), 1'000'000);
    EXPECT_EQ(pl()->presetName, "Many 1998");
    // For comparison, a factory preset's load: most of a load's time is the tone graph's.
    measured(NEXT_X, BAR_Y, "next");
    EXPECT_LT(measured(NEXT_X, BAR_Y, "next (wraps to the first factory preset)"), 1'000'000);
    EXPECT_EQ(pl()->presetName, "Concert Hall");

    // Another host saves one: the folder changed, and only the new file is read.
    writePreset("Added.zrpreset", presetFile("Added", 3) + pad);
    const long long added = measured(NAME_X, BAR_Y, "menu after another host added a file");
    EXPECT_GT(added, 60'000);
    EXPECT_LT(added, 1'000'000);
    ASSERT_TRUE(gui().menuOpen);
    EXPECT_EQ(gui().menuItems.size(), 24u + FILES + 1);
    EXPECT_EQ(gui().menuItems[24].name, "Added");
}

// An LV2 preset as a host saves one in the user's LV2 folder: a bundle of its
// own holding a manifest and the preset.
fs::path hostLv2Preset(const fs::path& home, const std::string& bundle, const std::string& label, double decay) {
    const fs::path dir = home / ".lv2" / bundle;
    fs::create_directories(dir);
    const std::string head = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    std::ofstream(dir / "manifest.ttl") << head << "<preset.ttl> a pset:Preset ;\n"
                                        << "  lv2:appliesTo <https://lumetra.com/plugins/zorava-reverb> ;\n"
                                        << "  rdfs:seeAlso <preset.ttl> .\n";
    std::ofstream(dir / "preset.ttl") << head << "<> a pset:Preset ;\n"
                                      << "  lv2:appliesTo <https://lumetra.com/plugins/zorava-reverb> ;\n"
                                      << "  rdfs:label \"" << label << "\" ;\n"
                                      << "  lv2:port [ lv2:symbol \"decay\" ; pset:value " << decay << " ] .\n";
    return dir;
}

// The bundles the editor's saves wrote into the user's LV2 folder.
int ownBundles(const fs::path& home) {
    int n = 0;
    if (fs::exists(home / ".lv2"))
        for (const auto& e : fs::directory_iterator(home / ".lv2"))
            n += e.path().filename().string().rfind("zorava-reverb-user-", 0) == 0;
    return n;
}

// A user preset's delete mark in the menu asks in the bar; BACK keeps it,
// DELETE removes its file and the LV2 copy hosts list, and a preset an LV2
// host saved goes with its bundle. Factory presets have no mark.
TEST_F(PresetBar, DeleteMarkAsksThenRemovesTheFileAndItsLv2Copy) {
    for (const char* name : {"Keep Me", "Drop Me"}) {
        click(SAVE_X, BAR_Y);
        type(name);
        key(XK_Return);
        ASSERT_FALSE(gui().saveOpen) << gui().presetNote;
    }
    const fs::path host = hostLv2Preset(data, "Zorava_Reverb_Hosted.lv2", "Hosted", 7.5);
    ASSERT_EQ(ownBundles(data), 2);
    const double colW = 1168.0 / 7, markX = 16 + 7 * colW - 4 - 10;
    // USER rows in name order: Drop Me, Hosted, Keep Me.
    auto openAndFind = [&](const std::string& name) {
        click(NAME_X, BAR_Y);
        int row = 0, found = -1;
        for (const auto& item : gui().menuItems) {
            if (item.group != 6) continue;
            if (item.name == name) found = row;
            ++row;
        }
        return found;
    };
    const int row = openAndFind("Drop Me");
    ASSERT_EQ(row, 0);
    screenshot("preset-menu-delete-marks.png");
    // A factory row's right end loads it, as before.
    click(16 + colW - 14, 66);
    EXPECT_EQ(pl()->presetName, "Concert Hall");
    EXPECT_EQ(gui().deleteAsk, -1);

    ASSERT_EQ(openAndFind("Drop Me"), 0);
    click(markX, 66);
    EXPECT_FALSE(gui().menuOpen);
    ASSERT_GE(gui().deleteAsk, 0);
    EXPECT_NE(gui().drawnKey.find("|delete Drop Me|"), std::string::npos) << "the question is drawn";
    EXPECT_GT(barColours(), 8u);
    screenshot("preset-delete-ask.png");
    click(CANCEL_X, BAR_Y);  // BACK
    EXPECT_EQ(gui().deleteAsk, -1);
    EXPECT_TRUE(fs::exists(folder() / "Drop Me.zrpreset"));
    EXPECT_EQ(pl()->presetName, "Concert Hall") << "nothing loaded";

    ASSERT_EQ(openAndFind("Drop Me"), 0);
    click(markX, 66);
    click(SAVE_X, BAR_Y);  // DELETE
    EXPECT_EQ(gui().deleteAsk, -1);
    EXPECT_EQ(gui().presetNote, "Deleted Drop Me");
    EXPECT_FALSE(fs::exists(folder() / "Drop Me.zrpreset"));
    EXPECT_TRUE(fs::exists(folder() / "Keep Me.zrpreset"));
    EXPECT_EQ(ownBundles(data), 1) << "the LV2 copy went with the file";

    // The host's preset, the first row now.
    ASSERT_EQ(openAndFind("Hosted"), 0);
    click(markX, 66);
    click(SAVE_X, BAR_Y);
    EXPECT_EQ(gui().presetNote, "Deleted Hosted");
    EXPECT_FALSE(fs::exists(host));
    EXPECT_EQ(openAndFind("Keep Me"), 0);
    EXPECT_EQ(gui().menuItems.size(), 25u) << "the bank and the one preset left";
    click(NAME_X, BAR_Y);
}

// A typed name that an LV2 host's saved preset already has asks as a user
// file's would; REPLACE leaves one preset of that name, in both lists.
TEST_F(PresetBar, TypedNameOfAHostsLv2PresetAsksAndReplacesIt) {
    const fs::path host = hostLv2Preset(data, "Zorava_Reverb_Wide.lv2", "Wide", 7.5);
    ASSERT_TRUE(inst->set(1, 2.5));
    tick();
    click(SAVE_X, BAR_Y);
    type("Wide");
    key(XK_Return);
    ASSERT_TRUE(gui().saveOpen);
    EXPECT_TRUE(gui().saveAsk) << "asked, not saved beside it";
    EXPECT_FALSE(fs::exists(folder() / "Wide.zrpreset"));
    click(SAVE_X, BAR_Y);  // REPLACE
    EXPECT_FALSE(gui().saveOpen) << gui().presetNote;
    EXPECT_EQ(gui().presetNote, "Saved as Wide");
    EXPECT_TRUE(fs::exists(folder() / "Wide.zrpreset"));
    EXPECT_FALSE(fs::exists(host)) << "the host's copy is replaced by the saved preset's";
    EXPECT_EQ(ownBundles(data), 1);
    click(NAME_X, BAR_Y);
    int wides = 0;
    for (const auto& item : gui().menuItems) wides += item.name == "Wide";
    EXPECT_EQ(wides, 1);
    click(NAME_X, BAR_Y);
}

// A load the host makes shows in the editor at the next tick.
TEST_F(PresetBar, FollowsTheHostsLoad) {
    const auto* load = inst->ext<clap_plugin_preset_load>("clap.preset-load");
    ASSERT_TRUE(load->from_location(inst->plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "room-drum"));
    tick();
    EXPECT_TRUE(shown("Drum Room"));
    EXPECT_NE(gui().drawnKey.find("3|"), std::string::npos) << "mode Room drawn";
}

}  // namespace
