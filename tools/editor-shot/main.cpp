// editor-shot: loads the plug-in as a host does, sets its parameters, runs
// sound through it for a moment (so that the status band shows a real load),
// opens its editor inside a window of its own on the X server $DISPLAY names
// and writes what the server shows of that window as a PNG.
//
//   editor-shot OUT.png [--plugin PATH] [--set ID=VALUE]... [--width PIXELS] [--scale S] [--time]
//
// --scale tells the editor the screen's scale through gui.set_scale, as a host
// on a high-density screen does. --time prints how long the editor took: its
// first frame (set_parent and show), a timer tick with nothing to draw, and a
// tick that draws a setting it has not drawn before (Decay, Low and Hi moved
// to seeded random places, as a preset load does).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int fail(const std::string& message) {
    std::fprintf(stderr, "editor-shot: %s\n", message.c_str());
    return 2;
}

// A second of sound for the plug-in to work on: plucks of noise, decaying.
void feed(zt::Instance& inst) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    zt::Stereo in, out;
    const uint32_t block = 512;
    in.l.resize(block);
    in.r.resize(block);
    for (int b = 0; b < 96; ++b) {
        for (uint32_t i = 0; i < block; ++i) {
            const float env = std::exp(-float((b % 24) * block + i) / 4000.0f);
            in.l[i] = noise(rng) * env;
            in.r[i] = noise(rng) * env;
        }
        inst.process(in, out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return fail("usage: editor-shot OUT.png [--plugin PATH] [--set ID=VALUE]... [--width PIXELS] [--scale S] [--time]");
    const std::string outPath = argv[1];
    std::string plugin;
    std::vector<std::pair<int, double>> sets;
    uint32_t width = 0;
    double scale = 0;
    bool timing = false;
    for (int i = 2; i < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--time") {
            timing = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) return fail("no value after " + opt);
        const std::string val = argv[i + 1];
        if (opt == "--plugin") plugin = val;
        else if (opt == "--scale") scale = std::atof(val.c_str());
        else if (opt == "--width") width = uint32_t(std::atoi(val.c_str()));
        else if (opt == "--set" && val.find('=') != std::string::npos)
            sets.emplace_back(std::atoi(val.c_str()), std::atof(val.c_str() + val.find('=') + 1));
        else return fail("unknown option " + opt);
    }

    zt::Library lib = zt::openLibrary(plugin.empty() ? nullptr : plugin.c_str());
    if (!lib.initialised) return fail("cannot load the plug-in");
    {
        zt::Instance inst(lib);
        if (!inst.plugin) return fail("the plug-in made no instance");
        zt::InputEvents ev;
        for (auto [id, v] : sets) ev.value(clap_id(id), v);
        if (!inst.flush(ev)) return fail("the plug-in took no parameters");
        if (!inst.activate(48000, 1, 512) || !inst.start()) return fail("the plug-in did not activate");
        feed(inst);

        Display* d = XOpenDisplay(nullptr);
        if (!d) return fail("no X server (set DISPLAY, or run under xvfb-run)");
        const clap_plugin_gui* gui = zt::gui(inst.plugin);
        if (!gui || !gui->create(inst.plugin, CLAP_WINDOW_API_X11, false)) return fail("the editor did not open");
        if (scale > 0 && !gui->set_scale(inst.plugin, scale)) return fail("the editor took no scale");
        uint32_t w = 0, h = 0;
        gui->get_size(inst.plugin, &w, &h);
        if (width) {
            uint32_t ww = width, hh = h * width / w;
            if (gui->adjust_size(inst.plugin, &ww, &hh) && gui->set_size(inst.plugin, ww, hh)) w = ww, h = hh;
        }
        Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 0, 0);
        XMapRaised(d, win);
        XSync(d, False);
        clap_window cw{};
        cw.api = CLAP_WINDOW_API_X11;
        cw.x11 = win;
        const auto opened = std::chrono::steady_clock::now();
        if (!gui->set_parent(inst.plugin, &cw) || !gui->show(inst.plugin)) return fail("the editor did not embed");
        XSync(d, False);
        const double firstFrame = msSince(opened);
        // The host's timer drives the editor's drawing; a second of ticks lets
        // it draw every part and take a load figure.
        for (int i = 0; i < 30; ++i) {
            feed(inst);
            zt::fireTimers(inst.host);
            XSync(d, False);
            usleep(33000);
        }
        if (timing) {
            std::vector<double> idle, fresh;
            for (int i = 0; i < 100; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                zt::fireTimers(inst.host);
                idle.push_back(msSince(t0));
            }
            std::mt19937 rng(3207);
            std::uniform_int_distribution<int> at(0, 1000);
            for (int i = 0; i < 8; ++i) {
                zt::InputEvents ev;
                for (clap_id id : {1u, 4u, 5u}) ev.value(id, at(rng) / 100.0);
                inst.flush(ev);
                const auto t0 = std::chrono::steady_clock::now();
                zt::fireTimers(inst.host);
                XSync(d, False);
                fresh.push_back(msSince(t0));
            }
            std::printf("first frame %.1f ms; idle tick median %.4f ms, max %.3f ms; tick drawing a new setting "
                        "median %.1f ms, max %.1f ms (seed 3207, 8 settings)\n",
                        firstFrame, median(idle), *std::max_element(idle.begin(), idle.end()), median(fresh),
                        *std::max_element(fresh.begin(), fresh.end()));
            for (auto [id, v] : sets) {
                zt::InputEvents ev;
                ev.value(clap_id(id), v);
                inst.flush(ev);
            }
            zt::fireTimers(inst.host);
            XSync(d, False);
        }
        XImage* img = XGetImage(d, win, 0, 0, w, h, AllPlanes, ZPixmap);
        if (!img) return fail("cannot read the window's pixels");
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(w), int(h));
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (uint32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
            for (uint32_t x = 0; x < w; ++x) row[x] = uint32_t(XGetPixel(img, int(x), int(y))) & 0xffffff;
        }
        XDestroyImage(img);
        cairo_surface_mark_dirty(s);
        const bool ok = cairo_surface_write_to_png(s, outPath.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        gui->destroy(inst.plugin);
        XDestroyWindow(d, win);
        XCloseDisplay(d);
        if (!ok) return fail("cannot write " + outPath);
    }
    zt::closeLibrary(lib);
    std::printf("%s\n", outPath.c_str());
    return 0;
}
