// The editor's preset bar in a real X server with real pointer input: arrows,
// the menu by mode, the edit mark, saving without overwriting, and the bar
// following a load the host makes.
#include <gtest/gtest.h>

#include "host/host.h"
#include "shell/plugin.h"
// After gtest and the CLAP headers: Xlib defines macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "editor/gui.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;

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
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 2000, 900, 0, 0, 0x203040);
        XMapRaised(d, host);
        XSync(d, False);
        inst = new zt::Instance();
        const clap_plugin_gui* gui = zt::gui(inst->plugin);
        clap_window cw{};
        cw.api = CLAP_WINDOW_API_X11;
        cw.x11 = host;
        ASSERT_TRUE(gui->create(inst->plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_parent(inst->plugin, &cw));
        ASSERT_TRUE(gui->show(inst->plugin));
        tick();
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        XQueryTree(d, host, &root, &parent, &kids, &n);
        ASSERT_EQ(n, 1u);
        win = kids[0];
        XFree(kids);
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
    // in the editor at its default width of 1400.
    void click(double lx, double ly, unsigned button = 1) {
        const double k = 1400 / 1200.0;
        int rx, ry;
        Window child;
        XTranslateCoordinates(d, win, DefaultRootWindow(d), int(std::lround(lx * k)),
                              int(std::lround(168 + ly * k)), &rx, &ry, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, 0);
        XTestFakeButtonEvent(d, button, True, 0);
        XTestFakeButtonEvent(d, button, False, 0);
        XSync(d, False);
        tick();
    }
    std::vector<double> values() {
        std::vector<double> v;
        for (clap_id i = 0; i < 9; ++i) v.push_back(inst->get(i));
        return v;
    }
    // The name the last frame showed.
    bool shown(const std::string& label) { return gui().drawnKey.find(label + "|") != std::string::npos; }
};

constexpr double PREV_X = 341, NEXT_X = 667, NAME_X = 504, SAVE_X = 712, BAR_Y = 15;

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
    click(16 + colW + 40, 56 + 10);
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
    click(16 + 1168.0 / 7 + 40, 56 + 10);  // Vocal Plate
    ASSERT_EQ(pl()->presetName, "Vocal Plate");
    EXPECT_EQ(gui().presetLabel(), "Vocal Plate");

    // Wheel up on Decay (panel 640, 128; the panel is 0.7 of its pixels wide here).
    int rx, ry;
    Window child;
    XTranslateCoordinates(d, win, DefaultRootWindow(d), 448, 90, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, 0);
    XTestFakeButtonEvent(d, 4, True, 0);
    XTestFakeButtonEvent(d, 4, False, 0);
    XSync(d, False);
    tick();
    EXPECT_DOUBLE_EQ(inst->get(1), 4.2);
    EXPECT_EQ(gui().presetLabel(), "Vocal Plate *");
    EXPECT_TRUE(shown("Vocal Plate *"));

    const fs::path folder = data / "zorava-reverb" / "presets";
    click(SAVE_X, BAR_Y);
    ASSERT_TRUE(fs::exists(folder / "Vocal Plate 1.zrpreset"));
    EXPECT_EQ(pl()->presetName, "Vocal Plate 1");
    EXPECT_EQ(gui().presetLabel(), "Vocal Plate 1") << "the saved preset is the current one, unedited";
    const std::string first = slurp(folder / "Vocal Plate 1.zrpreset");
    EXPECT_NE(first.find("\n1=4.2"), std::string::npos) << first;

    click(SAVE_X, BAR_Y);
    EXPECT_TRUE(fs::exists(folder / "Vocal Plate 2.zrpreset"));
    EXPECT_EQ(slurp(folder / "Vocal Plate 1.zrpreset"), first) << "an existing file is never replaced";

    // The user's files have their own column and load from there.
    click(NAME_X, BAR_Y);
    ASSERT_TRUE(gui().menuOpen);
    ASSERT_EQ(gui().menuItems.back().group, 6);
    EXPECT_EQ(gui().menuItems.back().name, "Vocal Plate 2");
    click(NEXT_X, BAR_Y);  // closes the menu, then loads nothing
    EXPECT_FALSE(gui().menuOpen);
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
