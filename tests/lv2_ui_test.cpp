// The editor as an LV2 UI, with real pointer input (XTest) on a private X server.
// In jalv: jalv.gtk3 embeds the X11 UI through suil, running on a private JACK
// server with the dummy driver; after the pointer edits, the host's own saved
// state (File > Save, read back with lilv) holds the ports the edits moved.
// Directly: the UI binary loaded with dlopen under a bare host that offers the
// features jalv does not (touch, resize, the sample rate), recording each port
// write and touch; beside it the CLAP plug-in through the host core, sharing
// the user's preset files with it.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include "editor/geometry.h"
#include "host/host.h"
#include "support/preset_crawl.h"

#include <lv2/atom/forge.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
// After the LV2 headers: Xlib defines macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/params.h"
#include "lv2/plugin_ports.h"
#include "support/xvfb.h"

namespace {

const std::string LV2_DIR = ZOR_BUILD_DIR "/lv2";
const std::string UI_SO = LV2_DIR + "/zorava-reverb.lv2/zorava-reverb-ui.so";
const char* PLUGIN_URI = zlv2::URI;
const char* UI_URI = zlv2::UI_URI;

// Panel points (picture pixels) of the controls the cases use.
struct PanelPoint {
    double x, y;
};
constexpr PanelPoint DECAY{ZORKNOB[0].cx, ZORKNOB[0].cy}, MIX{ZORKNOB[1].cx, ZORKNOB[1].cy},
    PLATE{ZORBTN[1].cx, ZORBTN[1].cy}, HOLD{ZORBTN[6].cx, ZORBTN[6].cy};
// The editor's width when the host does not size it, and its scale against the picture.
constexpr int UI_W = 1000;
constexpr double UI_S = UI_W / PANEL_W;

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(20000);
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        if (access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// A child program with extra environment, its own working directory and its
// output in a file; stopped (TERM, then KILL) when it goes out of scope.
struct Child {
    pid_t pid = 0;
    bool start(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& cwd, const std::string& log) {
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            int in = open("/dev/null", O_RDONLY);
            if (in >= 0) dup2(in, 0);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return true;
    }
    bool running() {
        if (pid <= 0) return false;
        if (waitpid(pid, nullptr, WNOHANG) == pid) pid = 0;
        return pid > 0;
    }
    void stop() {
        if (!running()) return;
        kill(pid, SIGTERM);
        if (!waitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 3)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }
    ~Child() { stop(); }
};

std::string slurp(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// The test's own connection to the private server: finding windows, pointer and keys.
struct Pointer {
    Display* d = nullptr;
    explicit Pointer(Display* display) : d(display) {}

    std::string name(Window w) {
        char* n = nullptr;
        std::string s;
        if (XFetchName(d, w, &n) && n) s = n;
        if (n) XFree(n);
        return s;
    }
    bool hasClass(Window w) {
        XClassHint hint{};
        if (!XGetClassHint(d, w, &hint)) return false;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return true;
    }
    bool viewable(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    }
    // Every window below from whose name is `title`, depth first.
    void find(Window from, const std::string& title, std::vector<Window>& out) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, from, &root, &parent, &kids, &n)) return;
        for (unsigned i = 0; i < n; ++i) {
            if (name(kids[i]) == title) out.push_back(kids[i]);
            find(kids[i], title, out);
        }
        if (kids) XFree(kids);
    }
    // The host names its frame after the plug-in as well; the editor's own
    // window is the one without a class hint.
    Window editor() {
        std::vector<Window> all;
        find(DefaultRootWindow(d), "Zorava Reverb", all);
        for (Window w : all)
            if (!hasClass(w) && viewable(w)) return w;
        return 0;
    }
    Window topLevel(const std::string& title) {
        std::vector<Window> all;
        find(DefaultRootWindow(d), title, all);
        for (Window w : all)
            if (hasClass(w) && viewable(w)) return w;
        return 0;
    }
    // Drawn (the window has no background, so an undrawn one reads black) and
    // in place: the host lays out its frame around the editor after mapping it.
    bool settled(Window w, int& lastX, int& lastY) {
        int x, y;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        const bool still = x == lastX && y == lastY;
        lastX = x;
        lastY = y;
        XImage* img = XGetImage(d, w, 10, 10, 1, 1, AllPlanes, ZPixmap);
        if (!img) return false;
        const bool drawn = (XGetPixel(img, 0, 0) & 0xffffff) != 0;
        XDestroyImage(img);
        return still && drawn;
    }
    int width(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(d, w, &a);
        return a.width;
    }
    void moveTo(Window w, int x, int y) {
        int rx, ry;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, 0);
        XSync(d, False);
    }
    void moveTo(Window w, PanelPoint p) {
        const double s = width(w) / 2000.0;
        moveTo(w, static_cast<int>(std::lround(p.x * s)), static_cast<int>(std::lround(p.y * s)));
    }
    void button(unsigned b, bool press) {
        XTestFakeButtonEvent(d, b, press, 0);
        XSync(d, False);
    }
    void key(KeySym sym, bool press) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press, 0);
        XSync(d, False);
    }
    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }
    void focus(Window w) {
        XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
    }
};

// The saved state's port values, read with lilv.
std::map<std::string, double> portValues(const std::string& stateFile) {
    std::map<std::string, double> values;
    struct Map {
        std::vector<std::string> uris;
        static LV2_URID map(LV2_URID_Map_Handle h, const char* uri) {
            auto* self = static_cast<Map*>(h);
            for (size_t i = 0; i < self->uris.size(); ++i)
                if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
            self->uris.push_back(uri);
            return static_cast<LV2_URID>(self->uris.size());
        }
    } table;
    LV2_URID_Map map{&table, Map::map};
    struct Out {
        std::map<std::string, double>* values;
        LV2_URID f32, f64;
    } out{&values, map.map(&table, "http://lv2plug.in/ns/ext/atom#Float"),
          map.map(&table, "http://lv2plug.in/ns/ext/atom#Double")};
    LilvWorld* world = lilv_world_new();
    LilvState* state = lilv_state_new_from_file(world, &map, nullptr, stateFile.c_str());
    if (state) {
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
                auto* o = static_cast<Out*>(user);
                if (type == o->f32 && size == sizeof(float))
                    (*o->values)[symbol] = *static_cast<const float*>(value);
                else if (type == o->f64 && size == sizeof(double))
                    (*o->values)[symbol] = *static_cast<const double*>(value);
            },
            &out);
        lilv_state_free(state);
    }
    lilv_world_free(world);
    return values;
}

// A drag of `pixels` upwards on a knob moves it by 10 per 250 picture pixels,
// in steps of 0.01.
double afterDrag(double from, int pixels, int width) {
    return std::round(100 * (from + pixels * 10.0 / 250 / (width / 2000.0))) / 100;
}

// --- In jalv -----------------------------------------------------------------

struct Jalv : testing::Test {
    std::string dir;  // the test's scratch folder: logs, and jalv's working folder
    Child jackd, jalv;
    Display* d = nullptr;

    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // An instrumented UI binary needs its sanitizer runtime loaded first,
        // which jalv is not built with; the bare host below covers it there.
        GTEST_SKIP() << "the UI of a sanitizer build does not load into jalv";
#endif
        for (const char* p : {"jalv.gtk3", "jackd"})
            if (!onPath(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(exists(UI_SO)) << UI_SO;
        ASSERT_TRUE(exists(LV2_DIR + "/zorava-reverb.lv2/manifest.ttl")) << "the bundle is not assembled";
        ASSERT_TRUE(zortest::privateX());
        char tmpl[] = "/tmp/zor-lv2ui-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(mkdir((dir + "/run").c_str(), 0755), 0);
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);

        // A JACK server of this test's own, so that no other program's audio
        // setup matters; it is ready once its socket is there.
        const std::string server = "zorui" + std::to_string(getpid());
        const std::string socket = "/dev/shm/jack_" + server + "_" + std::to_string(getuid()) + "_0";
        ASSERT_TRUE(jackd.start({"jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                                {{"JACK_NO_AUDIO_RESERVATION", "1"}}, dir, dir + "/jackd.log"));
        ASSERT_TRUE(waitFor([&] { return exists(socket) || !jackd.running(); }, 10) && jackd.running())
            << slurp(dir + "/jackd.log");

        // jalv's working folder stays empty but for what it saves, so its file
        // dialog offers no completions for the name the test types.
        ASSERT_TRUE(jalv.start({"jalv.gtk3", PLUGIN_URI},
                               {{"LV2_PATH", LV2_DIR},
                                {"JACK_DEFAULT_SERVER", server},
                                {"JACK_NO_START_SERVER", "1"},
                                {"HOME", dir},
                                {"XDG_CONFIG_HOME", dir},
                                {"GSETTINGS_BACKEND", "memory"},
                                {"NO_AT_BRIDGE", "1"}},
                               dir + "/run", dir + "/jalv.log"));
    }
    void TearDown() override {
        jalv.stop();
        jackd.stop();
        if (d) XCloseDisplay(d);
        if (!dir.empty() && !HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string log() { return slurp(dir + "/jalv.log"); }
};

TEST_F(Jalv, PointerEditsReachThePortsTheHostSaves) {
    Pointer p(d);
    Window ui = 0;
    ASSERT_TRUE(waitFor([&] { return (ui = p.editor()) != 0 || !jalv.running(); }, 15) && ui) << log();
    int x = -1, y = -1;
    ASSERT_TRUE(waitFor([&] { return p.settled(ui, x, y); }, 10)) << log();
    const int width = p.width(ui);
    EXPECT_EQ(width, UI_W) << "the editor opens at its default size";

    // Knob drags and wheel steps are relative to the value shown, so each
    // case's result follows from the defaults: Decay dragged up, Mix wheeled
    // down twice, the Plate and Hold buttons clicked.
    const int dragPixels = 40;
    p.moveTo(ui, DECAY);
    p.button(1, true);
    for (int step = 1; step <= 4; ++step) {
        p.moveTo(ui, static_cast<int>(std::lround(DECAY.x * width / 2000)),
                 static_cast<int>(std::lround(DECAY.y * width / 2000)) - step * dragPixels / 4);
        usleep(30000);  // a few host idle calls, as a hand's drag would give
    }
    p.button(1, false);
    p.moveTo(ui, MIX);
    for (int i = 0; i < 2; ++i) {
        p.button(5, true);
        p.button(5, false);
    }
    p.moveTo(ui, PLATE);
    p.button(1, true);
    p.button(1, false);
    p.moveTo(ui, HOLD);
    p.button(1, true);
    p.button(1, false);

    // The host's own record of the ports: File > Save (Ctrl+S) into its folder.
    const std::string saved = dir + "/run/state/state.ttl";
    usleep(200000);  // the UI's writes go out on its next idle call
    const Window frame = p.topLevel("Zorava Reverb");
    ASSERT_NE(frame, 0u);
    p.moveTo(frame, 20, 10);
    p.focus(frame);
    p.key(XK_Control_L, true);
    p.tap(XK_s);
    p.key(XK_Control_L, false);
    Window dialog = 0;
    ASSERT_TRUE(waitFor([&] { return (dialog = p.topLevel("Save State")) != 0; }, 10)) << log();
    // Keys typed before the dialog's name field takes the focus are lost, and
    // nothing shows when it has: the name is typed again (over what was
    // typed, Ctrl+A) until the state is there.
    bool stored = false;
    for (int attempt = 0; attempt < 8 && !stored; ++attempt) {
        p.moveTo(dialog, 60, 60);
        p.focus(dialog);
        p.key(XK_Control_L, true);
        p.tap(XK_a);
        p.key(XK_Control_L, false);
        for (KeySym k : {XK_s, XK_t, XK_a, XK_t, XK_e}) p.tap(k);
        p.tap(XK_Return);
        stored = waitFor([&] { return exists(saved); }, 1.5);
    }
    ASSERT_TRUE(stored) << log();
    usleep(100000);  // the file is complete when lilv has closed it

    std::map<std::string, double> v = portValues(saved);
    ASSERT_EQ(v.size(), 9u) << slurp(saved);
    struct Case {
        int port;
        double want;
    };
    const Case cases[] = {{0, 1},          {1, afterDrag(5, dragPixels, width)}, {2, 4.6}, {3, 5}, {4, 5}, {5, 5},
                          {6, 5},          {7, 5},                               {8, 1}};
    for (const Case& c : cases) EXPECT_NEAR(v[PD[c.port].symbol], c.want, 0.006) << PD[c.port].symbol << "\n" << slurp(saved);
}

// --- Under a bare host ---------------------------------------------------------

struct Recorder {
    struct Write {
        uint32_t port;
        float value;
    };
    std::vector<Write> writes;
    std::vector<std::vector<uint8_t>> messages;  // atoms written to the editor-message port
    std::vector<std::pair<uint32_t, bool>> touches;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> uris;
};

LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri);

void recordWrite(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
    auto* r = static_cast<Recorder*>(c);
    if (protocol != 0) {
        ASSERT_EQ(protocol, mapUri(r, LV2_ATOM__eventTransfer));
        ASSERT_EQ(port, uint32_t(zlv2::CONTROL));
        ASSERT_GE(size, sizeof(LV2_Atom));
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        r->messages.emplace_back(bytes, bytes + size);
        return;
    }
    ASSERT_EQ(size, sizeof(float));
    r->writes.push_back({port, *static_cast<const float*>(buffer)});
}
void recordTouch(LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
    static_cast<Recorder*>(h)->touches.push_back({port, grabbed});
}
int recordSize(LV2UI_Feature_Handle h, int w, int hgt) {
    static_cast<Recorder*>(h)->sizes.push_back({w, hgt});
    return 0;
}
LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri) {
    auto* r = static_cast<Recorder*>(h);
    for (size_t i = 0; i < r->uris.size(); ++i)
        if (r->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    r->uris.push_back(uri);
    return static_cast<LV2_URID>(r->uris.size());
}
const char* unmapUri(LV2_URID_Unmap_Handle h, LV2_URID id) {
    auto* r = static_cast<Recorder*>(h);
    return id >= 1 && id <= r->uris.size() ? r->uris[id - 1].c_str() : nullptr;
}

struct BareHost : testing::Test {
    void* lib = nullptr;
    const LV2UI_Descriptor* desc = nullptr;
    Display* d = nullptr;
    Window parent = 0;
    Recorder rec;
    LV2UI_Handle ui = nullptr;
    Window widget = 0;
    const LV2UI_Idle_Interface* idle = nullptr;
    // Features live as long as the instance, as a host keeps them.
    LV2_URID_Map map{&rec, mapUri};
    LV2_URID_Unmap unmap{&rec, unmapUri};
    LV2UI_Touch touch{&rec, recordTouch};
    LV2UI_Resize resize{&rec, recordSize};
    float sampleRate = 0;
    double sampleRate64 = 0;
    float scaleFactor = 0;  // ui:scaleFactor among the options when above 0
    LV2_Options_Option options[3] = {};
    std::vector<LV2_Feature> more;  // offered after the others

    void SetUp() override {
        ASSERT_TRUE(zortest::privateX());
        lib = dlopen(UI_SO.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto get = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(lib, "lv2ui_descriptor"));
        ASSERT_NE(get, nullptr);
        desc = get(0);
        ASSERT_NE(desc, nullptr);
        EXPECT_STREQ(desc->URI, UI_URI);
        EXPECT_EQ(get(1), nullptr);
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1400, 630, 0, 0, 0x203040);
        XMapRaised(d, parent);
        XSync(d, False);
    }
    void TearDown() override {
        if (ui) desc->cleanup(ui);
        if (d) {
            XDestroyWindow(d, parent);
            XCloseDisplay(d);
        }
        if (lib) dlclose(lib);
    }
    // The rate as an atom:Float, or with `wide` as an atom:Double; `into`
    // (when not 0) is the parent window the host names.
    void open(double rate, bool wide = false, Window into = 0, bool expectUi = true) {
        sampleRate = static_cast<float>(rate);
        sampleRate64 = rate;
        options[0] = wide ? LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, mapUri(&rec, LV2_PARAMETERS__sampleRate),
                                               sizeof(double), mapUri(&rec, "http://lv2plug.in/ns/ext/atom#Double"),
                                               &sampleRate64}
                          : LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, mapUri(&rec, LV2_PARAMETERS__sampleRate),
                                               sizeof(float), mapUri(&rec, "http://lv2plug.in/ns/ext/atom#Float"),
                                               &sampleRate};
        options[1] = scaleFactor > 0 ? LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, mapUri(&rec, LV2_UI__scaleFactor),
                                                          sizeof(float),
                                                          mapUri(&rec, "http://lv2plug.in/ns/ext/atom#Float"),
                                                          &scaleFactor}
                                     : LV2_Options_Option{};
        const Window host = into ? into : parent;
        const LV2_Feature fParent{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(host))};
        const LV2_Feature fTouch{LV2_UI__touch, &touch};
        const LV2_Feature fResize{LV2_UI__resize, &resize};
        const LV2_Feature fMap{LV2_URID__map, &map};
        const LV2_Feature fOptions{LV2_OPTIONS__options, options};
        std::vector<const LV2_Feature*> features = {&fParent, &fTouch, &fResize, &fMap, &fOptions};
        for (const LV2_Feature& f : more) features.push_back(&f);
        features.push_back(nullptr);
        LV2UI_Widget w = nullptr;
        ui = desc->instantiate(desc, PLUGIN_URI, (LV2_DIR + "/zorava-reverb.lv2/").c_str(), recordWrite, &rec, &w,
                               features.data());
        if (!expectUi) {
            EXPECT_EQ(ui, nullptr);
            EXPECT_EQ(w, nullptr) << "no widget without an editor";
            return;
        }
        ASSERT_NE(ui, nullptr);
        widget = static_cast<Window>(reinterpret_cast<uintptr_t>(w));
        ASSERT_NE(widget, 0u);
        idle = static_cast<const LV2UI_Idle_Interface*>(desc->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
    }
    // The host's idle calls for a while, as its timer makes them.
    // A click on the preset bar's NEXT in an editor of the default width,
    // then the editor's idle calls.
    void clickNext(Pointer& p) {
        const double NEXT_X = 677, ROW_Y = 18;
        p.moveTo(widget, static_cast<int>(std::lround(NEXT_X * UI_W / BAND_W)),
                 static_cast<int>(std::lround(PANEL_H * UI_S + ROW_Y * UI_W / BAND_W)));
        p.button(1, true);
        p.button(1, false);
        spin(3);
    }
    void spin(int calls = 5) {
        for (int i = 0; i < calls; ++i) {
            XSync(d, False);
            EXPECT_EQ(idle->idle(ui), 0);
            usleep(10000);
        }
    }
    // Sum of the pixels of the window in a panel rectangle: a knob's picture.
    double pixels(PanelPoint c, double r) {
        const double s = UI_S;
        const int x = static_cast<int>((c.x - r) * s), y = static_cast<int>((c.y - r) * s);
        const int n = static_cast<int>(2 * r * s);
        XImage* img = XGetImage(d, widget, x, y, n, n, AllPlanes, ZPixmap);
        if (!img) return -1;
        double sum = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) sum += (XGetPixel(img, i, j) & 0xff) * (i + 1) + (j + 1);
        XDestroyImage(img);
        return sum;
    }
};

TEST_F(BareHost, DragWritesTheKnobsPortWithinTouchAndPortEventsRedraw) {
    open(44100);
    ASSERT_EQ(rec.sizes.size(), 1u) << "the editor asks for its size";
    EXPECT_EQ(rec.sizes[0], std::make_pair(UI_W, UI_W * 9 / 20));
    Window root, par, *kids = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(d, widget, &root, &par, &kids, &n));
    if (kids) XFree(kids);
    EXPECT_EQ(par, parent) << "the editor's window is a child of the host's";
    spin();

    Pointer p(d);
    p.moveTo(widget, DECAY);
    p.button(1, true);
    spin();
    for (int step = 1; step <= 5; ++step) {
        p.moveTo(widget, static_cast<int>(std::lround(DECAY.x * UI_S)),
                 static_cast<int>(std::lround(DECAY.y * UI_S)) - 10 * step);
        spin(2);
    }
    p.button(1, false);
    spin();

    ASSERT_EQ(rec.touches.size(), 2u);
    EXPECT_EQ(rec.touches[0], std::make_pair(1u, true));
    EXPECT_EQ(rec.touches[1], std::make_pair(1u, false));
    ASSERT_GE(rec.writes.size(), 3u) << "one write per motion step";
    float last = 5;
    for (const Recorder::Write& w : rec.writes) {
        EXPECT_EQ(w.port, 1u) << "only Decay's port";
        EXPECT_GE(w.value, last) << "an upward drag only raises the value";
        last = w.value;
    }
    EXPECT_NEAR(last, afterDrag(5, 50, UI_W), 0.006);

    // The host's values come back through port events, and the knob is redrawn.
    const double before = pixels(MIX, 40);
    const float ten = 10, load = 37.5f;
    desc->port_event(ui, 2, sizeof ten, 0, &ten);
    desc->port_event(ui, zlv2::LOAD, sizeof load, 0, &load);
    spin();
    EXPECT_NE(pixels(MIX, 40), before) << "Mix's pointer moved to 10";
    const size_t writes = rec.writes.size();
    desc->port_event(ui, 2, sizeof ten, 0, &ten);
    spin();
    EXPECT_EQ(rec.writes.size(), writes) << "a host's value is not written back";
}

// The host's ui:scaleFactor multiplies the size the editor asks for and the
// smallest and largest sizes it gives the window manager.
TEST_F(BareHost, ScaleFactorSizesTheEditor) {
    struct Case {
        float factor;
        int width, height, minWidth, maxWidth;
    };
    const Case cases[] = {{0, 1000, 450, 960, 2600}, {1.5f, 1500, 675, 1440, 3900}, {2, 2000, 900, 1920, 5200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        scaleFactor = c.factor;
        rec.sizes.clear();
        open(48000);
        ASSERT_EQ(rec.sizes.size(), 1u);
        EXPECT_EQ(rec.sizes[0], std::make_pair(c.width, c.height));
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(d, widget, &hints, &supplied));
        EXPECT_EQ(hints.min_width, c.minWidth);
        EXPECT_EQ(hints.max_width, c.maxWidth);
        desc->cleanup(ui);
        ui = nullptr;
    }
    scaleFactor = 0;
}

// A parent that is no window on the server (never was, or closed since) gets
// no editor: instantiate answers null and names no widget.
TEST_F(BareHost, RefusesAParentThatIsNotAWindow) {
    const Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, gone);
    XSync(d, False);
    for (Window bad : {gone, Window(0x7ffff0)}) {
        SCOPED_TRACE(bad);
        open(48000, false, bad, false);
    }
    open(48000);  // and a real one still works after
}

// Absurd host rates, which the plug-in would refuse, leave the editor without
// a rate rather than stuck designing curves for it; every mode's curves are
// drawn (Spring's among them) and each call returns promptly.
TEST_F(BareHost, AbsurdRatesReturnPromptly) {
    struct Case { double rate; bool wide; };
    const Case cases[] = {{1e18, false}, {1e18, true}, {1e-250, true}, {-48000, true}, {NAN, true}, {500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.wide ? " as a double" : " as a float"));
        const auto t0 = std::chrono::steady_clock::now();
        open(c.rate, c.wide);
        spin(2);
        for (int mode = 0; mode < 6; ++mode) {
            const float m = static_cast<float>(mode);
            desc->port_event(ui, 0, sizeof m, 0, &m);
            spin(1);
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(took, 5.0) << "seconds";
        desc->cleanup(ui);
        ui = nullptr;
    }
}

// A host may size the editor's window itself (suil does, following its frame)
// or through the UI's resize interface; either way the panel is drawn and hit
// at the new size, so a drag moves the knob under the pointer by the new scale.
TEST_F(BareHost, FollowsTheSizeTheHostGives) {
    struct Case {
        bool viaInterface;
        int width, height;
        int panelWidth;  // the widest panel that fits
    };
    const Case cases[] = {{false, 1000, 450, 1000}, {false, 1800, 875, 1800}, {true, 1200, 540, 1200},
                          {false, 1600, 500, 1111}};
    open(48000);
    spin();
    auto* resizer = static_cast<const LV2UI_Resize*>(desc->extension_data(LV2_UI__resize));
    ASSERT_NE(resizer, nullptr);
    Pointer p(d);
    // A knob of its own for each case, each starting from its default 5: two
    // presses on one knob in quick succession would be a double click.
    const PanelPoint knob[] = {DECAY, MIX, {ZORKNOB[2].cx, ZORKNOB[2].cy}, {ZORKNOB[3].cx, ZORKNOB[3].cy}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.viaInterface ? " via ui:resize" : ""));
        XResizeWindow(d, parent, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
        if (c.viaInterface)
            EXPECT_EQ(resizer->ui_resize(ui, c.width, c.height), 0);
        else
            XResizeWindow(d, widget, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
        spin();
        EXPECT_EQ(p.width(widget), c.width);
        rec.writes.clear();
        const double s = c.panelWidth / 2000.0;
        const int x = static_cast<int>(std::lround(knob[i].x * s)), y = static_cast<int>(std::lround(knob[i].y * s));
        p.moveTo(widget, x, y);
        p.button(1, true);
        spin(2);
        p.moveTo(widget, x, y - 20);
        spin(2);
        p.button(1, false);
        spin(2);
        ASSERT_FALSE(rec.writes.empty()) << "the knob is where it is drawn";
        EXPECT_EQ(rec.writes.back().port, i + 1) << "knob i is parameter i + 1";
        EXPECT_NEAR(rec.writes.back().value, afterDrag(5, 20, c.panelWidth), 0.006);
    }
}

// A user data folder of the test's own as XDG_DATA_HOME and HOME, for the UI and the
// CLAP plug-in both loaded in this process; removed afterwards.
struct TempData {
    std::filesystem::path dir;
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    TempData() {
        char tmpl[] = "/tmp/zor-lv2ui-data-XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        setenv("HOME", dir.c_str(), 1);  // saves also write LV2 preset bundles into ~/.lv2
    }
    ~TempData() {
        unsetenv("XDG_DATA_HOME");
        setenv("HOME", home.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path presets() const { return dir / "zorava-reverb" / "presets"; }
};

// The preset bar: steps through the factory bank as writes of the nine ports,
// starting from the preset the host's values are (as after a host's own preset
// load); SAVE writes a user file the CLAP plug-in's discovery lists and its
// preset-load loads with the same values; a file the CLAP editor's SAVE wrote
// shows in the menu's USER column and loads as port writes.
TEST_F(BareHost, PresetBarSharesFactoryAndUserPresetsWithTheClapPlugin) {
    TempData data;
    ASSERT_FALSE(data.dir.empty());
    const std::vector<BankPreset>& bank = factoryBank();
    ASSERT_GE(bank.size(), 5u);
    open(48000);
    spin();
    Pointer p(d);
    // Status band points (1200 wide, below the panel strip) in an editor of the default width.
    auto click = [&](Window w, double bx, double by, const std::function<void()>& after) {
        p.moveTo(w, static_cast<int>(std::lround(bx * UI_W / BAND_W)),
                 static_cast<int>(std::lround(PANEL_H * UI_S + by * UI_W / BAND_W)));
        p.button(1, true);
        p.button(1, false);
        after();
    };
    auto clickUi = [&](double bx, double by) { click(widget, bx, by, [&] { spin(3); }); };
    const double PREV_X = 343, NAME_X = 510, NEXT_X = 677, SAVE_X = 732, ROW_Y = 18;
    const double USER_X = 16 + 6 * 1168.0 / 7 + 40, MENU_ROW_Y = 74, MENU_ROW = 24;
    // The ports' values as the UI last wrote them, taken from the writes since the last call.
    std::vector<double> ports(NPARAMS, -1);
    auto written = [&] {
        for (const Recorder::Write& w : rec.writes)
            if (w.port < NPARAMS) ports[w.port] = w.value;
        rec.writes.clear();
        return ports;
    };
    auto same = [](const std::vector<double>& got, const double* want) {
        for (int i = 0; i < NPARAMS; ++i)
            if (std::fabs(got[size_t(i)] - want[i]) > 1e-4) return false;
        return true;
    };
    struct Step {
        double x;
        size_t want;
    };
    const Step steps[] = {{NEXT_X, 0}, {NEXT_X, 1}, {NEXT_X, 2}, {PREV_X, 1}};
    for (const Step& st : steps) {
        clickUi(st.x, ROW_Y);
        EXPECT_TRUE(same(written(), bank[st.want].text.state.values)) << bank[st.want].text.name;
    }
    // The host loads preset 3 through its own menu: its values arrive as port events.
    for (int i = 0; i < NPARAMS; ++i) {
        const float v = static_cast<float>(bank[3].text.state.values[i]);
        desc->port_event(ui, static_cast<uint32_t>(i), sizeof v, 0, &v);
    }
    spin();
    clickUi(NEXT_X, ROW_Y);
    EXPECT_TRUE(same(written(), bank[4].text.state.values))
        << "the step goes on from the host's preset, " << bank[3].text.name;

    // Decay a wheel step up, then SAVE and Enter: "<preset> 1" in the user's folder.
    p.moveTo(widget, DECAY);
    p.button(4, true);
    p.button(4, false);
    spin(3);
    const std::vector<double> edited = written();
    ASSERT_GT(edited[1], bank[4].text.state.values[1]) << "the wheel moved Decay";
    clickUi(SAVE_X, ROW_Y);  // the name field offers the numbered name; Enter takes it
    p.tap(XK_Return);
    spin(3);
    const std::string savedName = bank[4].text.name + " 1";
    const std::filesystem::path savedFile = data.presets() / (savedName + ".zrpreset");
    ASSERT_TRUE(std::filesystem::exists(savedFile)) << savedFile;
    EXPECT_TRUE(rec.writes.empty()) << "saving writes no port";

    // The CLAP plug-in's browser lists it, and its preset-load gives the UI's values.
    zortest::Crawl crawl;
    crawl.run();
    ASSERT_FALSE(HasFatalFailure());
    const zortest::Found* found = nullptr;
    for (const zortest::Found& f : crawl.presets)
        if (f.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && f.name == savedName) found = &f;
    ASSERT_NE(found, nullptr) << "the CLAP crawl lists " << savedName;
    EXPECT_EQ(found->description, "Saved from " + bank[4].text.name);
    {
        zt::Instance inst;
        const auto* load = inst.ext<clap_plugin_preset_load>("clap.preset-load");
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(load->from_location(inst.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, found->location.c_str(),
                                        nullptr));
        for (clap_id i = 0; i < NPARAMS; ++i) EXPECT_NEAR(inst.get(i), edited[i], 1e-5) << PD[i].name;
        std::string state;
        ASSERT_TRUE(inst.save(state));
        EXPECT_EQ(state.rfind("name=" + savedName + "\nversion=" ZOR_PROJECT_VERSION "\n0=", 0), 0u) << state;
    }

    // The CLAP editor, in a host window of its own below, saves a setting the
    // host set: "User 1", which the LV2 menu's USER column lists and loads.
    const double clapValues[NPARAMS] = {2, 3.5, 6.25, 4, 7, 3, 8, 1.5, 0};
    {
        zt::Instance inst;
        for (clap_id i = 0; i < NPARAMS; ++i) ASSERT_TRUE(inst.set(i, clapValues[i]));
        const Window clapHost = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 700, 1400, 630, 0, 0, 0x203040);
        XMapRaised(d, clapHost);
        XSync(d, False);
        const clap_plugin_gui* gui = zt::gui(inst.plugin);
        ASSERT_NE(gui, nullptr);
        clap_window cw{};
        cw.api = CLAP_WINDOW_API_X11;
        cw.x11 = clapHost;
        ASSERT_TRUE(gui->create(inst.plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_parent(inst.plugin, &cw));
        ASSERT_TRUE(gui->show(inst.plugin));
        auto tick = [&] {
            XSync(d, False);
            usleep(20000);
            zt::fireTimers(inst.host);
        };
        tick();
        Window root, par, *kids = nullptr;
        unsigned n = 0;
        ASSERT_TRUE(XQueryTree(d, clapHost, &root, &par, &kids, &n));
        const Window clapEditor = n == 1 ? kids[0] : 0;
        if (kids) XFree(kids);
        ASSERT_NE(clapEditor, 0u);
        click(clapEditor, SAVE_X, ROW_Y, tick);
        p.tap(XK_Return);
        tick();
        gui->destroy(inst.plugin);
        XDestroyWindow(d, clapHost);
        XSync(d, False);
    }
    ASSERT_TRUE(std::filesystem::exists(data.presets() / "User 1.zrpreset"));

    // The USER column, sorted by name.
    const std::vector<std::string> userColumn{savedName, "User 1"};
    ASSERT_TRUE(std::is_sorted(userColumn.begin(), userColumn.end()));
    clickUi(NAME_X, ROW_Y);
    EXPECT_TRUE(rec.writes.empty()) << "opening the menu writes nothing";
    clickUi(USER_X, MENU_ROW_Y + 1 * MENU_ROW);
    EXPECT_TRUE(same(written(), clapValues)) << "the CLAP editor's file, loaded as nine port writes";
    clickUi(NAME_X, ROW_Y);
    clickUi(USER_X, MENU_ROW_Y + 0 * MENU_ROW);
    const std::vector<double> again = written();
    for (int i = 0; i < NPARAMS; ++i) EXPECT_NEAR(again[size_t(i)], edited[size_t(i)], 1e-5) << PD[i].name;

    // The CLAP editor's file deleted from this editor: its row's mark, then DELETE in the bar.
    const double MARK_X = 16 + 7 * 1168.0 / 7 - 14;
    clickUi(NAME_X, ROW_Y);
    clickUi(MARK_X, MENU_ROW_Y + 1 * MENU_ROW);
    EXPECT_TRUE(std::filesystem::exists(data.presets() / "User 1.zrpreset")) << "asked first";
    clickUi(SAVE_X, ROW_Y);
    EXPECT_FALSE(std::filesystem::exists(data.presets() / "User 1.zrpreset"));
    EXPECT_TRUE(std::filesystem::exists(savedFile));
    int bundles = 0;
    for (const auto& e : std::filesystem::directory_iterator(data.dir / ".lv2"))
        bundles += e.path().filename().string().rfind("zorava-reverb-user-", 0) == 0;
    EXPECT_EQ(bundles, 1) << "the deleted preset's LV2 bundle went with it";
    EXPECT_TRUE(rec.writes.empty()) << "deleting writes no port";
}

// The DSP plug-in through lilv beside the editor under the bare host, wired
// as a host wires them: the editor's port writes and messages reach the
// plug-in before its next cycle, and its messages reach the editor after it.
struct Dsp {
    BareHost& host;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* inst = nullptr;
    float controls[NPARAMS];
    float latency = 0, load = 0;
    std::vector<float> silence = std::vector<float>(64, 0.0f), outL = silence, outR = silence;
    alignas(8) uint8_t toPlugin[4096];
    alignas(8) uint8_t fromPlugin[4096];
    LV2_Feature mapFeature{LV2_URID__map, &host.map};
    const LV2_Feature* features[2] = {&mapFeature, nullptr};

    explicit Dsp(BareHost& h) : host(h) {
        setenv("LV2_PATH", LV2_DIR.c_str(), 1);
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, PLUGIN_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (!plugin) return;
        inst = lilv_plugin_instantiate(plugin, 48000, features);
        if (!inst) return;
        for (int i = 0; i < NPARAMS; ++i) {
            controls[i] = static_cast<float>(PD[i].def);
            lilv_instance_connect_port(inst, uint32_t(i), &controls[i]);
        }
        lilv_instance_connect_port(inst, zlv2::IN_L, silence.data());
        lilv_instance_connect_port(inst, zlv2::IN_R, silence.data());
        lilv_instance_connect_port(inst, zlv2::OUT_L, outL.data());
        lilv_instance_connect_port(inst, zlv2::OUT_R, outR.data());
        lilv_instance_connect_port(inst, zlv2::LATENCY, &latency);
        lilv_instance_connect_port(inst, zlv2::LOAD, &load);
        lilv_instance_connect_port(inst, zlv2::CONTROL, toPlugin);
        lilv_instance_connect_port(inst, zlv2::NOTIFY, fromPlugin);
        lilv_instance_activate(inst);
    }
    ~Dsp() {
        if (inst) lilv_instance_free(inst);
        lilv_world_free(world);
    }
    // What a host gives an editor in its own process: the instance and the
    // plug-in's extension data.
    LV2_Extension_Data_Feature dataAccess{nullptr};
    std::vector<LV2_Feature> instanceAccess() {
        dataAccess.data_access = lilv_instance_get_descriptor(inst)->extension_data;
        return {{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(inst)}, {LV2_DATA_ACCESS_URI, &dataAccess}};
    }
    // The editor's port writes reach the ports, as a stopped host still sets
    // them; its messages wait for the next run.
    void portsOnly(std::vector<double>& written) {
        for (const Recorder::Write& w : host.rec.writes)
            if (w.port < NPARAMS) written[w.port] = controls[w.port] = w.value;
        host.rec.writes.clear();
    }
    // The host's copy of the ports' values in the editor, as after a restore.
    void showPorts() {
        for (int i = 0; i < NPARAMS; ++i) host.desc->port_event(host.ui, uint32_t(i), sizeof(float), 0, &controls[i]);
    }
    // One host cycle: the editor's writes in (the port values the editor last
    // wrote go to `written`), a run, the plug-in's messages out to the editor.
    void cycle(std::vector<double>& written) {
        for (const Recorder::Write& w : host.rec.writes)
            if (w.port < NPARAMS) written[w.port] = controls[w.port] = w.value;
        host.rec.writes.clear();
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &host.map);
        lv2_atom_forge_set_buffer(&forge, toPlugin, sizeof toPlugin);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        for (const std::vector<uint8_t>& m : host.rec.messages) {
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_write(&forge, m.data(), uint32_t(m.size()));
        }
        lv2_atom_forge_pop(&forge, &frame);
        host.rec.messages.clear();
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(fromPlugin);
        out->atom.size = sizeof fromPlugin - sizeof(LV2_Atom);
        out->atom.type = 0;
        lilv_instance_run(inst, 64);
        const LV2_URID transfer = mapUri(&host.rec, LV2_ATOM__eventTransfer);
        if (out->atom.type == mapUri(&host.rec, LV2_ATOM__Sequence))
            LV2_ATOM_SEQUENCE_FOREACH(out, ev) {
                host.desc->port_event(host.ui, zlv2::NOTIFY, uint32_t(lv2_atom_total_size(&ev->body)), transfer,
                                      &ev->body);
            }
        host.spin(2);
    }
    // The plug-in's own state text, as a host's save receives it.
    std::string stateText() {
        struct Out {
            std::string text;
            LV2_URID key;
        } o{"", mapUri(&host.rec, zlv2::STATE_KEY)};
        auto* st = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(inst, LV2_STATE__interface));
        st->save(
            lilv_instance_get_handle(inst),
            [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) {
                auto* out = static_cast<Out*>(h);
                if (key == out->key) out->text.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
                return LV2_STATE_SUCCESS;
            },
            &o, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return o.text;
    }
};

const void* portOf(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
    auto* dsp = static_cast<Dsp*>(data);
    for (int i = 0; i < NPARAMS; ++i)
        if (std::strcmp(PD[i].symbol, symbol) == 0) {
            *size = sizeof(float);
            *type = mapUri(&dsp->host.rec, "http://lv2plug.in/ns/ext/atom#Float");
            return &dsp->controls[i];
        }
    return nullptr;
}
void setPortOf(const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
    auto* dsp = static_cast<Dsp*>(data);
    for (int i = 0; i < NPARAMS; ++i)
        if (std::strcmp(PD[i].symbol, symbol) == 0 && size == sizeof(float))
            dsp->controls[i] = *static_cast<const float*>(value);
}

// The preset chosen in the editor names the host's saved state, marked edited
// after a knob moves; reopened (the state through its Turtle text into a new
// plug-in, and a new editor), the editor knows the preset again: its NEXT
// button steps on from it. A preset the host loads through its own menu
// reaches an open editor the same way, and still steps on from it once a knob
// has moved.
TEST_F(BareHost, PresetNameTravelsFromTheEditorIntoTheStateAndBack) {
    TempData data;
    ASSERT_FALSE(data.dir.empty());
    const std::vector<BankPreset>& bank = factoryBank();
    ASSERT_GE(bank.size(), 8u);
    open(48000);
    spin();
    Dsp dsp(*this);
    ASSERT_NE(dsp.inst, nullptr);
    std::vector<double> ports(NPARAMS, -1);
    dsp.cycle(ports);
    Pointer p(d);
    auto next = [&](Dsp& to) {
        clickNext(p);
        to.cycle(ports);
    };
    auto decayUp = [&](Dsp& to) {
        p.moveTo(widget, DECAY);
        p.button(4, true);
        p.button(4, false);
        spin(3);
        to.cycle(ports);
    };
    auto showing = [&](size_t k) {
        for (int i = 0; i < NPARAMS; ++i)
            if (std::fabs(ports[size_t(i)] - bank[k].text.state.values[i]) > 1e-4) return false;
        return true;
    };

    next(dsp);
    next(dsp);
    ASSERT_TRUE(showing(1));
    EXPECT_EQ(dsp.stateText().rfind("name=" + bank[1].text.name + "\nversion=" ZOR_PROJECT_VERSION "\n0=", 0), 0u) << dsp.stateText();
    decayUp(dsp);
    EXPECT_EQ(dsp.stateText().rfind("name=" + bank[1].text.name + "\nedited=1\nversion=" ZOR_PROJECT_VERSION "\n0=", 0), 0u) << dsp.stateText();

    // The session saved and reopened.
    LilvState* saved = lilv_state_new_from_instance(dsp.plugin, dsp.inst, &map, nullptr, nullptr, nullptr, nullptr,
                                                    portOf, &dsp, 0, dsp.features);
    ASSERT_NE(saved, nullptr);
    char* ttl = lilv_state_to_string(dsp.world, &map, &unmap, saved, "urn:zorava:session", nullptr);
    lilv_state_free(saved);
    ASSERT_NE(ttl, nullptr);
    desc->cleanup(ui);
    ui = nullptr;
    Dsp reopened(*this);
    ASSERT_NE(reopened.inst, nullptr);
    LilvState* back = lilv_state_new_from_string(reopened.world, &map, ttl);
    lilv_free(ttl);
    ASSERT_NE(back, nullptr);
    lilv_state_restore(back, reopened.inst, setPortOf, &reopened, 0, reopened.features);
    lilv_state_free(back);
    open(48000);
    reopened.showPorts();
    spin();
    reopened.cycle(ports);
    next(reopened);
    EXPECT_TRUE(showing(2)) << "NEXT after " << bank[1].text.name << " *";

    // The host loads factory preset 5 through its own menu.
    LilvNode* presetUri = lilv_new_uri(reopened.world, (std::string(PLUGIN_URI) + "#preset-" + bank[5].key).c_str());
    lilv_world_load_resource(reopened.world, presetUri);
    LilvState* preset = lilv_state_new_from_world(reopened.world, &map, presetUri);
    lilv_node_free(presetUri);
    ASSERT_NE(preset, nullptr);
    lilv_state_restore(preset, reopened.inst, setPortOf, &reopened, 0, reopened.features);
    lilv_state_free(preset);
    reopened.showPorts();
    reopened.cycle(ports);
    decayUp(reopened);
    EXPECT_EQ(reopened.stateText().rfind("name=" + bank[5].text.name + "\nedited=1\nversion=" ZOR_PROJECT_VERSION "\n0=", 0), 0u)
        << reopened.stateText();
    next(reopened);
    EXPECT_TRUE(showing(6)) << "NEXT after " << bank[5].text.name << " *";
}

// A host that restores a state while the editor is open (a preset from its
// own menu) may send the editor no port values at all. The plug-in's message
// after the restore carries them: the open editor shows the restored preset's
// values and name. Its values show in the Decay port a wheel step writes (one
// step from the restored Decay, not from the one shown before); its name in
// what NEXT loads (the preset after it). Each preset is restored over another
// one the editor shows.
TEST_F(BareHost, AStateRestoredWithoutPortValuesShowsInTheOpenEditor) {
    TempData data;
    ASSERT_FALSE(data.dir.empty());
    const std::vector<BankPreset>& bank = factoryBank();
    size_t surf = bank.size();
    for (size_t k = 0; k < bank.size(); ++k)
        if (bank[k].text.name == "Surf Spring") surf = k;
    ASSERT_LT(surf + 1, bank.size());
    open(48000);
    spin();
    Dsp dsp(*this);
    ASSERT_NE(dsp.inst, nullptr);
    std::vector<double> ports(NPARAMS, -1);
    dsp.cycle(ports);
    Pointer p(d);
    auto next = [&] {
        clickNext(p);
        dsp.cycle(ports);
    };
    auto decayUp = [&] {
        p.moveTo(widget, DECAY);
        p.button(4, true);
        p.button(4, false);
        spin(3);
        dsp.cycle(ports);
    };
    auto showing = [&](size_t k) {
        for (int i = 0; i < NPARAMS; ++i)
            if (std::fabs(ports[size_t(i)] - bank[k].text.state.values[i]) > 1e-4) return false;
        return true;
    };
    // The host's menu: the preset's state restored, the plug-in's ports set,
    // nothing sent to the editor but what the plug-in's next cycle tells it.
    auto hostLoads = [&](size_t k) {
        LilvNode* uri = lilv_new_uri(dsp.world, (std::string(PLUGIN_URI) + "#preset-" + bank[k].key).c_str());
        lilv_world_load_resource(dsp.world, uri);
        LilvState* st = lilv_state_new_from_world(dsp.world, &map, uri);
        lilv_node_free(uri);
        ASSERT_NE(st, nullptr);
        lilv_state_restore(st, dsp.inst, setPortOf, &dsp, 0, dsp.features);
        lilv_state_free(st);
        dsp.cycle(ports);
    };
    // One wheel step on Decay from the defaults: the step's size.
    decayUp();
    const double step = ports[1] - PD[1].def;
    ASSERT_GT(step, 0.0);

    struct Case {
        size_t shown, restored;
    };
    const Case cases[] = {{0, surf}, {surf + 1, surf}, {surf, 0}, {surf, bank.size() - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(bank[c.restored].text.name + " restored over " + bank[c.shown].text.name);
        const double decay = bank[c.restored].text.state.values[1];
        ASSERT_LT(decay + step, PD[1].max);
        ASSERT_GT(std::fabs(bank[c.shown].text.state.values[1] - decay), 1e-3) << "Decay tells the two apart";
        // The editor loads the shown preset itself, then the host restores the other.
        ports.assign(NPARAMS, -1);
        hostLoads(c.shown == 0 ? bank.size() - 1 : c.shown - 1);
        next();
        ASSERT_TRUE(showing(c.shown));
        hostLoads(c.restored);
        decayUp();
        EXPECT_NEAR(ports[1], decay + step, 1e-4) << "the wheel steps from the restored Decay";
        EXPECT_EQ(dsp.stateText().rfind("name=" + bank[c.restored].text.name + "\nedited=1\n", 0), 0u)
            << dsp.stateText();
        hostLoads(c.restored);
        next();
        EXPECT_TRUE(showing((c.restored + 1) % bank.size())) << "NEXT steps on from " << bank[c.restored].text.name;
    }

    // An edit that reaches the ports between a restore and the first run is
    // newer than the restore (a host that restores its defaults at start, or
    // runs nothing while stopped): the editor keeps it, and its next wheel
    // step goes on from the edited Decay, not from the restored one.
    ports.assign(NPARAMS, -1);
    hostLoads(0);
    LilvNode* uri = lilv_new_uri(dsp.world, (std::string(PLUGIN_URI) + "#preset-" + bank[surf].key).c_str());
    lilv_world_load_resource(dsp.world, uri);
    LilvState* st = lilv_state_new_from_world(dsp.world, &map, uri);
    lilv_node_free(uri);
    ASSERT_NE(st, nullptr);
    lilv_state_restore(st, dsp.inst, setPortOf, &dsp, 0, dsp.features);
    lilv_state_free(st);
    decayUp();  // the editor's write and the first run after the restore
    const double edited = bank[0].text.state.values[1] + step;
    EXPECT_NEAR(ports[1], edited, 1e-4);
    decayUp();
    EXPECT_NEAR(ports[1], edited + step, 1e-4) << "the edit survives the restore's message";
}

// A host that gives the editor the plug-in's instance may save while it runs
// nothing (a stopped transport): the presets the editor steps to with NEXT
// name the saved state all the same, unedited, and no message waits for a
// run to undo them. Without the instance the name travels as a message and
// names the state after the next run. Either way a state the host restores
// afterwards names the next save, and after a run the editor steps on from
// it. Seeded: how many NEXT clicks before each save.
TEST_F(BareHost, APresetChosenWhileTheHostRunsNothingNamesTheSavedState) {
    TempData data;
    ASSERT_FALSE(data.dir.empty());
    const std::vector<BankPreset>& bank = factoryBank();
    constexpr uint32_t seed = 20261218;
    std::printf("seed %u\n", seed);
    std::mt19937 g(seed);
    const LV2_URID presetType = mapUri(&rec, zlv2::PRESET);
    auto presetMessages = [&] {
        int n = 0;
        for (const std::vector<uint8_t>& m : rec.messages)
            n += m.size() >= sizeof(LV2_Atom_Object) &&
                 reinterpret_cast<const LV2_Atom_Object*>(m.data())->body.otype == presetType;
        return n;
    };
    for (const bool access : {true, false}) {
        SCOPED_TRACE(access ? "with the instance" : "messages only");
        Dsp dsp(*this);
        ASSERT_NE(dsp.inst, nullptr);
        more = access ? dsp.instanceAccess() : std::vector<LV2_Feature>{};
        open(48000);
        spin();
        std::vector<double> ports(NPARAMS, -1);
        dsp.cycle(ports);
        Pointer p(d);
        auto next = [&] {
            clickNext(p);
            dsp.portsOnly(ports);
        };
        auto showing = [&](size_t k) {
            for (int i = 0; i < NPARAMS; ++i)
                if (std::fabs(ports[size_t(i)] - bank[k].text.state.values[i]) > 1e-4) return false;
            return true;
        };
        // The state as the host saves it, read back by a new instance.
        auto savedText = [&] {
            LilvState* st = lilv_state_new_from_instance(dsp.plugin, dsp.inst, &map, nullptr, nullptr, nullptr,
                                                         nullptr, portOf, &dsp, 0, dsp.features);
            if (!st) return std::string("no state");
            Dsp back(*this);
            lilv_state_restore(st, back.inst, setPortOf, &back, 0, back.features);
            lilv_state_free(st);
            return back.stateText();
        };
        size_t at = bank.size() - 1;  // NEXT from no preset loads the first
        for (int round = 0; round < 3; ++round) {
            const int clicks = std::uniform_int_distribution<int>(1, 4)(g);
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(clicks) + " clicks");
            for (int k = 0; k < clicks; ++k) next();
            at = (at + size_t(clicks)) % bank.size();
            ASSERT_TRUE(showing(at));
            const std::string named = "name=" + bank[at].text.name + "\nversion=";
            if (access) {
                EXPECT_EQ(presetMessages(), 0) << "handed over, not queued";
                EXPECT_EQ(savedText().rfind(named, 0), 0u) << savedText();
            }
            dsp.cycle(ports);
            EXPECT_EQ(savedText().rfind(named, 0), 0u) << savedText();
        }
        // A preset from the host's own menu, restored after the editor's: the later one names the state.
        const size_t restored = (at + 3) % bank.size();
        LilvNode* uri = lilv_new_uri(dsp.world, (std::string(PLUGIN_URI) + "#preset-" + bank[restored].key).c_str());
        lilv_world_load_resource(dsp.world, uri);
        LilvState* st = lilv_state_new_from_world(dsp.world, &map, uri);
        lilv_node_free(uri);
        ASSERT_NE(st, nullptr);
        lilv_state_restore(st, dsp.inst, setPortOf, &dsp, 0, dsp.features);
        lilv_state_free(st);
        EXPECT_EQ(savedText().rfind("name=" + bank[restored].text.name + "\nversion=", 0), 0u) << savedText();
        dsp.cycle(ports);
        next();
        EXPECT_TRUE(showing((restored + 1) % bank.size())) << "NEXT steps on from " << bank[restored].text.name;
        desc->cleanup(ui);
        ui = nullptr;
    }
    more.clear();
}

TEST(LV2UiBinary, ExportsOnlyItsDescriptor) {
    FILE* f = popen(("nm -D --defined-only '" + UI_SO + "' 2>&1").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char line[512];
    std::set<std::string> names;
    while (std::fgets(line, sizeof line, f)) {
        out += line;
        char type = 0;
        char name[400] = {};
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2) names.insert(name);
    }
    pclose(f);
    EXPECT_EQ(names, std::set<std::string>{"lv2ui_descriptor"}) << out;
}

}  // namespace
