// The editor as an LV2 X11 UI: the same panel as the CLAP editor, in a child
// window of the host's window, pumped and drawn from the host's idle calls.
// Knob and button edits become float writes to the nine control ports, and
// the host's port events bring values and the load figure back. The preset the
// values came from travels as messages on the atom ports (preset_message.h):
// the editor tells the plug-in of a preset it loads or saves, so that the
// host's saved state names it, and the plug-in tells the editor of the preset
// a state or a host's preset load brought. A host that gives the editor the
// plug-in's instance gets the preset handed to the plug-in at once instead, as
// its saved state may otherwise miss a preset chosen while it runs nothing.
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "lv2/preset_message.h"
// After the LV2 headers: Xlib defines macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/bank.h"
#include "core/lv2_presets.h"
#include "core/params.h"
#include "core/processor.h"
#include "core/setting_of.h"
#include "core/user_presets.h"
#include "editor/geometry.h"
#include "editor/gui.h"
#include "editor/lower.h"
#include "editor/status_line.h"
#include "editor/window.h"
#include "editor/xsafe.h"
#include "lv2/plugin_ports.h"

namespace {

static_assert(std::string_view(zlv2::URI) == LV2_PLUGIN_URI, "user presets for LV2 hosts name this plug-in");

struct Ui {
    Display* display = nullptr;
    zorgui::Gui gui;
    double scale = 1;  // the screen's: the host's ui:scaleFactor, else the X server's Xft.dpi
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touch = nullptr;
    double values[NPARAMS] = {};
    double load = 0;  // fraction of one core
    double rate = 0;  // 0 until the host tells it
    zorgui::StatusBand status;
    std::string presetName;           // the preset the values came from, empty for none
    double presetValues[NPARAMS] = {};  // its values
    bool presetEdited = false;          // a state said the values were edited since
    // The messages to and from the plug-in; all zero without the host's URID map.
    zlv2::MessageUrids msg;
    LV2_Atom_Forge forge;
    // The plug-in's instance and its PresetAccess, when the host gives both.
    void* instance = nullptr;
    const zlv2::PresetAccess* access = nullptr;
};

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features && features[i]; ++i)
        if (features[i]->URI && std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
    return nullptr;
}

// A rate the plug-in would refuse is no rate: the tone curves' design loops
// grow with it and have no end at absurd figures.
double acceptedRate(double rate) { return rate >= zor::MIN_RATE && rate <= zor::MAX_RATE ? rate : 0; }

// The sample rate among the host's options, 0 when it gives none or one the
// plug-in does not run at.
double rateOf(const LV2_Feature* const* features) {
    auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    auto* opts = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    if (!map || !opts) return 0;
    const LV2_URID key = map->map(map->handle, LV2_PARAMETERS__sampleRate);
    const LV2_URID f32 = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Float");
    const LV2_URID f64 = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Double");
    for (const LV2_Options_Option* o = opts; o->key || o->value; ++o) {
        if (o->key != key || !o->value) continue;
        if (o->type == f32 && o->size == sizeof(float)) return acceptedRate(*static_cast<const float*>(o->value));
        if (o->type == f64 && o->size == sizeof(double)) return acceptedRate(*static_cast<const double*>(o->value));
    }
    return 0;
}

// The host's ui:scaleFactor, 0 when it gives none.
double scaleOf(const LV2_Feature* const* features) {
    auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    auto* opts = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    if (!map || !opts) return 0;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID f32 = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Float");
    const LV2_URID f64 = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Double");
    for (const LV2_Options_Option* o = opts; o->key || o->value; ++o) {
        if (o->key != key || !o->value) continue;
        if (o->type == f32 && o->size == sizeof(float)) return *static_cast<const float*>(o->value);
        if (o->type == f64 && o->size == sizeof(double)) return *static_cast<const double*>(o->value);
    }
    return 0;
}

void writePort(Ui* ui, int port, double v) {
    ui->values[port] = clampParam(port, v);
    const float f = static_cast<float>(ui->values[port]);
    if (ui->write) ui->write(ui->controller, zlv2::PARAM0 + static_cast<uint32_t>(port), sizeof f, 0, &f);
}

// A host without the rate gets the load figure alone rather than a made-up rate.
std::string statusLine(const Ui* ui) {
    if (ui->rate > 0) return ui->status.line;
    const size_t at = ui->status.line.find(" \xC2\xB7 ");
    return ui->status.line.substr(0, at);
}

bool sameValues(const double* a, const double* b) {
    for (int i = 0; i < NPARAMS; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-4) return false;  // ports carry floats
    return true;
}

// The loaded preset's name, with " *" once edited. Values that are a factory
// preset's, as a preset chosen in the host's own menu arrives from a host that
// passes no messages, show its name.
std::string presetLabel(const Ui* ui) {
    if (!ui->presetName.empty() && sameValues(ui->presetValues, ui->values))
        return ui->presetEdited ? ui->presetName + " *" : ui->presetName;
    for (const BankPreset& p : factoryBank())
        if (sameValues(p.text.state.values, ui->values)) return p.text.name;
    return ui->presetName.empty() ? std::string() : ui->presetName + " *";
}

// What the bar offers, as the CLAP editor lists it: the factory bank in mode
// order, then the user's files (listed again once their folder has changed, as
// another host may have saved one since).
struct Entry {
    std::string name;
    std::string path;  // a user file's; empty for a factory preset
    double values[NPARAMS];
};

std::vector<Entry> everyPreset() {
    std::vector<Entry> all;
    for (const BankPreset& p : factoryBank()) {
        all.push_back({p.text.name, {}, {}});
        std::copy(p.text.state.values, p.text.state.values + NPARAMS, all.back().values);
    }
    for (const UserPreset& u : listUserPresets()) {
        all.push_back({u.text.name, u.path, {}});
        std::copy(u.text.state.values, u.text.state.values + NPARAMS, all.back().values);
    }
    return all;
}

// Tells the plug-in which preset the values now come from.
void sendPreset(Ui* ui) {
    zlv2::PresetInfo p;
    zlv2::setName(p, ui->presetName.data(), ui->presetName.size());
    std::copy(ui->presetValues, ui->presetValues + NPARAMS, p.values);
    p.edited = ui->presetEdited;
    // One way or the other, never both: a message the host delivers later
    // would undo a preset handed over since.
    if (ui->access) {
        ui->access->take(ui->instance, &p);
        return;
    }
    if (!ui->write || !ui->msg.preset) return;
    alignas(8) uint8_t buf[1024];
    lv2_atom_forge_set_buffer(&ui->forge, buf, sizeof buf);
    if (!zlv2::writePreset(ui->forge, ui->msg, p)) return;
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buf);
    ui->write(ui->controller, zlv2::CONTROL, lv2_atom_total_size(atom), ui->msg.eventTransfer, atom);
}

// The preset the values now come from, kept and told to the plug-in.
void setPreset(Ui* ui, const std::string& name) {
    ui->presetName = name;
    std::copy(ui->values, ui->values + NPARAMS, ui->presetValues);
    ui->presetEdited = false;
    sendPreset(ui);
}

// A preset is nine port writes, as if each control were set in turn.
void loadValues(Ui* ui, const std::string& name, const double* values) {
    for (int p = 0; p < NPARAMS; ++p) writePort(ui, p, values[p]);
    setPreset(ui, name);
}

// Entry i of the list; a user file is read again, as it may have changed
// since the list was read.
std::string loadPreset(Ui* ui, const std::vector<Entry>& all, size_t i) {
    if (i >= all.size()) return {};
    if (all[i].path.empty()) {
        loadValues(ui, all[i].name, all[i].values);
        return {};
    }
    UserPreset fresh;
    int osError;
    std::string error;
    if (!readUserPreset(all[i].path, fresh, osError, error)) return "Not loaded: " + error;
    loadValues(ui, fresh.text.name, fresh.text.state.values);
    return {};
}

std::string withoutMark(std::string name) {
    if (name.size() > 2 && name.compare(name.size() - 2, 2, " *") == 0) name.resize(name.size() - 2);
    return name;
}

void bindPresets(Ui* ui) {
    zorgui::Gui& g = ui->gui;
    g.presetLabel = [ui] { return presetLabel(ui); };
    g.presetList = [] {
        std::vector<zorgui::Gui::PresetItem> items;
        for (const Entry& e : everyPreset())
            items.push_back({e.name, e.path.empty() ? static_cast<int>(std::lround(e.values[0])) : 6});
        return items;
    };
    g.presetLoad = [ui](int i) {
        return i >= 0 ? loadPreset(ui, everyPreset(), static_cast<size_t>(i)) : std::string();
    };
    g.presetStep = [ui](int dir) {
        const std::vector<Entry> all = everyPreset();
        if (all.empty()) return;
        const long n = static_cast<long>(all.size());
        const std::string name = withoutMark(presetLabel(ui));
        long at = -1;
        for (long i = 0; i < n; ++i)
            if (all[size_t(i)].name == name) {
                at = i;
                break;
            }
        loadPreset(ui, all, size_t(at < 0 ? (dir > 0 ? 0 : n - 1) : ((at + dir) % n + n) % n));
    };
    // The same folder and file names as the CLAP editor's SAVE, so the preset
    // shows in every host's editor and CLAP preset browser. The values are the
    // ports' as this editor last wrote or was told them.
    g.presetDelete = [](int i, const std::string& name, std::string& sentence) {
        const std::vector<Entry> all = everyPreset();
        const bool listed = i >= 0 && size_t(i) < all.size();
        return deleteListedPreset(name, listed ? all[size_t(i)].name : std::string(),
                                  listed ? all[size_t(i)].path : std::string(), sentence);
    };
    g.presetSaveName = [ui] { return nextUserPresetName(withoutMark(presetLabel(ui))); };
    g.presetSave = [ui](const std::string& name, bool replace, std::string& sentence) {
        std::string saved, error;
        switch (writeUserPreset(ui->values, name, withoutMark(presetLabel(ui)), replace, saved, error)) {
        case SaveResult::saved:
            setPreset(ui, saved);
            sentence = "Saved as " + saved + (error.empty() ? "" : " (" + error + ")");
            return zorgui::Gui::SaveAnswer::saved;
        case SaveResult::exists:
            return zorgui::Gui::SaveAnswer::exists;
        default:
            sentence = "Not saved: " + error;
            return zorgui::Gui::SaveAnswer::failed;
        }
    };
}

void bind(Ui* ui) {
    zorgui::Gui& g = ui->gui;
    g.get = [ui](int i) { return i >= 0 && i < NPARAMS ? ui->values[i] : 0.0; };
    g.set = [ui](int i, double v) {
        if (i >= 0 && i < NPARAMS) writePort(ui, i, v);
    };
    g.status = [ui] { return statusLine(ui); };
    g.gesture = [ui](int i, bool begin) {
        if (ui->touch && ui->touch->touch) ui->touch->touch(ui->touch->handle, static_cast<uint32_t>(i), begin);
    };
    bindPresets(ui);
}

// An editor that opens asks the plug-in for the preset its state holds.
void askPreset(Ui* ui) {
    if (!ui->write || !ui->msg.ask) return;
    alignas(8) uint8_t buf[64];
    lv2_atom_forge_set_buffer(&ui->forge, buf, sizeof buf);
    if (!zlv2::writeAsk(ui->forge, ui->msg)) return;
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buf);
    ui->write(ui->controller, zlv2::CONTROL, lv2_atom_total_size(atom), ui->msg.eventTransfer, atom);
}

// Size hints, so that a host that sizes its frame from them gets the panel's shape.
void hintSize(Display* d, Window w, int width, int height, double scale) {
    XSizeHints* h = XAllocSizeHints();
    if (!h) return;
    h->flags = PMinSize | PMaxSize | PBaseSize | PAspect;
    const double lo = zorgui::clampWidth(0, scale), hi = zorgui::clampWidth(1e9, scale);
    h->min_width = static_cast<int>(lo);
    h->min_height = static_cast<int>(zorgui::heightFor(lo));
    h->max_width = static_cast<int>(hi);
    h->max_height = static_cast<int>(zorgui::heightFor(hi));
    h->base_width = width;
    h->base_height = height;
    h->min_aspect.x = h->max_aspect.x = 2000;
    h->min_aspect.y = h->max_aspect.y = 900;
    XSetWMNormalHints(d, w, h);
    XFree(h);
}

void destroy(Ui* ui) {
    xsafe::Guard guard;
    // A drag cut short still ends its touch, or the host keeps the control grabbed.
    if (ui->gui.drag >= 0 && ui->gui.gesture) ui->gui.gesture(zorgui::KPARAM[ui->gui.drag], false);
    ui->gui.drag = -1;
    zorgui::dropWindow(ui->display, ui->gui);
    zorgui::closeDisplay(ui->display);
    delete ui;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    xsafe::Guard guard;
    Ui* ui = new (std::nothrow) Ui();
    if (!ui) return nullptr;
    try {
        ui->write = write;
        ui->controller = controller;
        ui->touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
        ui->rate = rateOf(features);
        for (int i = 0; i < NPARAMS; ++i) ui->values[i] = PD[i].def;
        if (auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)))) {
            ui->msg = zlv2::mapMessageUrids(map);
            lv2_atom_forge_init(&ui->forge, map);
        }
        auto* data = static_cast<const LV2_Extension_Data_Feature*>(feature(features, LV2_DATA_ACCESS_URI));
        ui->instance = const_cast<void*>(feature(features, LV2_INSTANCE_ACCESS_URI));
        if (ui->instance && data && data->data_access) {
            ui->access = static_cast<const zlv2::PresetAccess*>(data->data_access(zlv2::PRESET_ACCESS));
            if (ui->access && !ui->access->take) ui->access = nullptr;
        }
        bind(ui);
        zorgui::refreshStatus(ui->status, 0, ui->rate, false);

        const Window parent = reinterpret_cast<uintptr_t>(feature(features, LV2_UI__parent));
        ui->display = zorgui::openDisplay();
        // A parent that is not a window on this server would leave the editor
        // nowhere to show; the host hears so now rather than later.
        XWindowAttributes pa;
        if (ui->display && parent && !XGetWindowAttributes(ui->display, parent, &pa)) {
            destroy(ui);
            return nullptr;
        }
        const double asked = scaleOf(features);
        ui->scale = zorgui::usableScale(asked > 0 ? asked : zorgui::screenScale(ui->display));
        ui->gui.scale = ui->scale;
        const double start = zorgui::clampWidth(zorgui::DEFAULT_WIDTH * ui->scale, ui->scale);
        const int w = static_cast<int>(start), h = static_cast<int>(zorgui::heightFor(start));
        if (!ui->display || !zorgui::openWindow(ui->display, ui->gui, parent, w, h)) {
            destroy(ui);
            return nullptr;
        }
        ui->gui.followsWindow = true;
        XStoreName(ui->display, ui->gui.win, "Zorava Reverb");
        hintSize(ui->display, ui->gui.win, w, h, ui->scale);
        if (auto* r = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize)); r && r->ui_resize)
            r->ui_resize(r->handle, w, h);
        zorgui::showWindow(ui->display, ui->gui);
        if (!zorgui::live(ui->display)) {
            destroy(ui);
            return nullptr;
        }
        if (widget) *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(ui->gui.win));
        askPreset(ui);
        return ui;
    } catch (...) {
        destroy(ui);
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) { destroy(static_cast<Ui*>(handle)); }

// A message from the plug-in: the preset its state holds.
void presetEvent(Ui* ui, uint32_t size, const void* buffer) {
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    if (size < sizeof(LV2_Atom) || size < lv2_atom_total_size(atom)) return;
    zlv2::PresetInfo p;
    if (!zlv2::readPreset(ui->msg, reinterpret_cast<const LV2_Atom_Object*>(atom), p)) return;
    ui->presetName = p.name;
    std::copy(p.values, p.values + NPARAMS, ui->presetValues);
    ui->presetEdited = p.edited;
    // A restored state's values, which a host may never send as port values.
    if (p.restored) std::copy(p.values, p.values + NPARAMS, ui->values);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    Ui* ui = static_cast<Ui*>(handle);
    if (port == zlv2::NOTIFY && format != 0 && format == ui->msg.eventTransfer && buffer) {
        presetEvent(ui, size, buffer);
        return;
    }
    if (format != 0 || size != sizeof(float) || !buffer) return;
    const double v = *static_cast<const float*>(buffer);
    if (!std::isfinite(v)) return;
    if (port >= zlv2::PARAM0 && port < zlv2::PARAM0 + NPARAMS) {
        const int i = static_cast<int>(port - zlv2::PARAM0);
        // The host echoes the editor's own writes as floats: the value held
        // keeps its figures (a saved preset reads 4.6, not 4.599999904632568).
        if (static_cast<float>(ui->values[i]) != static_cast<float>(v)) ui->values[i] = clampParam(i, v);
    } else if (port == zlv2::LOAD) {
        ui->load = v < 0 ? 0 : v / 100;
    }
    // The next idle call sees the new frame key and draws.
}

// Drives the window: events, then a frame when anything shown has changed.
// Non-zero once the X server is gone, which closes the editor.
int idle(LV2UI_Handle handle) {
    Ui* ui = static_cast<Ui*>(handle);
    xsafe::Guard guard;
    if (!zorgui::live(ui->display)) return 1;
    try {
        zorgui::refreshStatus(ui->status, ui->load, ui->rate, false);
        ui->gui.pump();
    } catch (...) {
    }
    return zorgui::live(ui->display) ? 0 : 1;
}

// The host's new size for the editor's window.
int hostResize(LV2UI_Feature_Handle handle, int width, int height) {
    Ui* ui = static_cast<Ui*>(handle);
    xsafe::Guard guard;
    if (width <= 0 || height <= 0 || !zorgui::live(ui->display)) return 1;
    const int fit = static_cast<int>(zorgui::clampWidth(std::min<double>(width, height * 2000.0 / 900), ui->scale));
    zorgui::resizeWindow(ui->display, ui->gui, fit, static_cast<int>(zorgui::heightFor(fit)));
    return 0;
}

const LV2UI_Idle_Interface IDLE = {idle};

const void* extensionData(const char* uri) {
    if (!uri) return nullptr;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &IDLE;
    static const LV2UI_Resize RESIZE = {nullptr, hostResize};
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &RESIZE;
    return nullptr;
}

const LV2UI_Descriptor DESCRIPTOR = {zlv2::UI_URI, instantiate, cleanup, portEvent, extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &DESCRIPTOR : nullptr;
}
