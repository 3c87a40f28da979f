// The gui and timer-support extensions: the editor's X connection, its child
// window in the host's window, the timer that pumps events, and the status line.
#include "shell/plugin.h"
// After the CLAP headers: Xlib defines macros (None, Bool, Status).
#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "editor/gui.h"
#include "editor/window.h"
#include "editor/xsafe.h"
#include "shell/gui_hooks.h"

namespace {

constexpr uint32_t TIMER_MS = 33;

const clap_host_timer_support* hostTimer(const Plugin* pl) {
    const clap_host* h = pl->host;
    if (!h || !h->get_extension) return nullptr;
    return static_cast<const clap_host_timer_support*>(h->get_extension(h, CLAP_EXT_TIMER_SUPPORT));
}

void unregisterTimer(Plugin* pl) {
    const clap_host_timer_support* t = hostTimer(pl);
    if (!t || pl->timerId == CLAP_INVALID_ID) return;
    if (t->unregister_timer) t->unregister_timer(pl->host, pl->timerId);
    pl->timerId = CLAP_INVALID_ID;
}

bool live(const Plugin* pl) { return zorgui::live(pl->display); }

void dropGui(Plugin* pl) {
    if (!pl->gui) return;
    zorgui::dropWindow(pl->display, *pl->gui);
    delete pl->gui;
    pl->gui = nullptr;
}

bool g_supported(const clap_plugin*, const char* api, bool floating) {
    return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}

bool g_preferred(const clap_plugin*, const char** api, bool* floating) {
    if (api) *api = CLAP_WINDOW_API_X11;
    if (floating) *floating = false;
    return true;
}

bool g_create(const clap_plugin* p, const char* api, bool floating) {
    Plugin* pl = self(p);
    xsafe::Guard guard;
    if (!g_supported(p, api, floating)) return false;
    try {
        std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
        // A connection kept from an earlier editor may have lost its server
        // since; one round trip finds out.
        if (live(pl) && !pl->gui) XSync(pl->display, False);
        if (pl->display && !live(pl)) {
            // The server went away under an editor that is still open: it has to
            // be destroyed first. After that a new connection is tried.
            if (pl->gui) return false;
            zorgui::closeDisplay(pl->display);
        }
        if (!pl->display) {
            pl->display = zorgui::openDisplay();
            if (!pl->display) return false;
        }
        if (!pl->gui) {
            auto* g = new zorgui::Gui();
            bindCallbacks(pl, *g);
            pl->gui = g;
        }
        // Without a word from the host, the X server's Xft.dpi says how large the
        // screen's letters are; the host's set_scale, which follows, has the last word.
        if (!pl->guiScaleFromHost) {
            const double was = pl->guiScale;
            pl->guiScale = zorgui::usableScale(zorgui::screenScale(pl->display));
            if (pl->guiWidth > 0) pl->guiWidth = zorgui::clampWidth(pl->guiWidth * pl->guiScale / was, pl->guiScale);
        }
        if (!(pl->guiWidth > 0)) pl->guiWidth = zorgui::DEFAULT_WIDTH * pl->guiScale;
        pl->guiHeight = zorgui::heightFor(pl->guiWidth);
        pl->gui->scale = pl->guiScale;
    } catch (...) {
        return false;
    }
    const clap_host_timer_support* t = hostTimer(pl);
    if (t && t->register_timer && pl->timerId == CLAP_INVALID_ID) {
        if (!t->register_timer(pl->host, TIMER_MS, &pl->timerId)) pl->timerId = CLAP_INVALID_ID;
    }
    return true;
}

void g_destroy(const clap_plugin* p) {
    Plugin* pl = self(p);
    xsafe::Guard guard;
    // A drag cut short must still end its gesture, or the host keeps recording.
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(pl->queueMutex);
        int id = pl->gestureParam;
        if (id >= 0 && id < NPARAMS) {
            pl->gestureParam = -1;
            pl->queue.push_back({id, 0.0, 2});
            ended = true;
        }
    }
    if (ended) requestFlush(pl);
    unregisterTimer(pl);
    std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
    dropGui(pl);
    // The connection stays open for the next editor; the instance closes it.
    if (live(pl)) XSync(pl->display, False);
}

// The editor keeps its size relative to the screen: a new scale resizes it in
// proportion, so that a size the user chose survives.
bool g_set_scale(const clap_plugin* p, double scale) {
    if (!std::isfinite(scale) || scale <= 0) return false;
    Plugin* pl = self(p);
    std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
    const double was = pl->guiScale;
    pl->guiScale = zorgui::usableScale(scale);
    pl->guiScaleFromHost = true;
    const double base = pl->guiWidth > 0 ? pl->guiWidth / was : zorgui::DEFAULT_WIDTH;
    pl->guiWidth = zorgui::clampWidth(base * pl->guiScale, pl->guiScale);
    pl->guiHeight = zorgui::heightFor(pl->guiWidth);
    if (pl->gui) pl->gui->scale = pl->guiScale;
    return true;
}

bool g_get_size(const clap_plugin* p, uint32_t* width, uint32_t* height) {
    Plugin* pl = self(p);
    std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
    const bool sized = pl->guiWidth > 0;
    const double w = sized ? pl->guiWidth : zorgui::DEFAULT_WIDTH * pl->guiScale;
    if (width) *width = static_cast<uint32_t>(std::lround(w));
    if (height) *height = sized ? static_cast<uint32_t>(std::lround(pl->guiHeight)) : zorgui::heightFor(w);
    return true;
}

bool g_can_resize(const clap_plugin*) { return true; }

bool g_resize_hints(const clap_plugin*, clap_gui_resize_hints* hints) {
    if (!hints) return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = true;
    hints->aspect_ratio_width = 2000;
    hints->aspect_ratio_height = 900;
    return true;
}

bool g_adjust_size(const clap_plugin* p, uint32_t* width, uint32_t* height) {
    if (!width || !height) return false;
    Plugin* pl = self(p);
    std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
    const double w = zorgui::clampWidth(*width, pl->guiScale);
    *width = static_cast<uint32_t>(w);
    *height = zorgui::heightFor(w);
    return true;
}

bool g_set_size(const clap_plugin* p, uint32_t width, uint32_t height) {
    Plugin* pl = self(p);
    xsafe::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
    if (!zorgui::sizeAllowed(width, height, pl->guiScale)) return false;
    if (pl->display && !live(pl)) return false;
    pl->guiWidth = width;
    pl->guiHeight = height;
    if (pl->gui) zorgui::resizeWindow(pl->display, *pl->gui, static_cast<int>(width), static_cast<int>(height));
    return true;
}

bool g_set_parent(const clap_plugin* p, const clap_window* window) {
    Plugin* pl = self(p);
    xsafe::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
    zorgui::Gui* g = pl->gui;
    if (!g) return false;
    const int w = static_cast<int>(std::lround(pl->guiWidth));
    const int h = static_cast<int>(std::lround(pl->guiHeight));
    return zorgui::openWindow(pl->display, *g, window ? static_cast<Window>(window->x11) : 0, w, h);
}

bool g_set_transient(const clap_plugin*, const clap_window*) { return false; }

void g_suggest_title(const clap_plugin*, const char*) {}

bool g_show(const clap_plugin* p) {
    Plugin* pl = self(p);
    xsafe::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
    zorgui::Gui* g = pl->gui;
    if (!g || !live(pl)) return false;
    zorgui::showWindow(pl->display, *g);
    return live(pl);
}

bool g_hide(const clap_plugin* p) {
    Plugin* pl = self(p);
    xsafe::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
    zorgui::Gui* g = pl->gui;
    if (!g || !live(pl)) return false;
    zorgui::hideWindow(pl->display, *g);
    return live(pl);
}

void tick(Plugin* pl) {
    xsafe::Guard guard;
    // The timer never waits for the editor lock; a busy tick is simply skipped.
    std::unique_lock<std::recursive_mutex> lock(pl->guiMutex, std::try_to_lock);
    if (!lock.owns_lock() || !pl->gui || !live(pl)) return;
    try {
        updateStatus(*pl);
    } catch (...) {
        return;
    }
    try {
        pl->gui->pump();
    } catch (...) {
    }
}

void on_timer(const clap_plugin* p, clap_id) {
    Plugin* pl = self(p);
    tick(pl);
    // Texts changed by the editor's edits are announced here as well, after
    // the editor is done with its events, for hosts that never answer
    // request_callback.
    onMainThread(pl);
}

}  // namespace

extern const clap_plugin_gui EXT_GUI = {
    g_supported, g_preferred, g_create,      g_destroy,       g_set_scale, g_get_size, g_can_resize, g_resize_hints,
    g_adjust_size, g_set_size, g_set_parent, g_set_transient, g_suggest_title, g_show,  g_hide,
};

extern const clap_plugin_timer_support EXT_TIMER = {on_timer};

void editorTeardown(Plugin* pl) {
    unregisterTimer(pl);
    xsafe::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
    dropGui(pl);
    zorgui::closeDisplay(pl->display);
}
