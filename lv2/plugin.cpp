// The LV2 plug-in: the same processing, parameters and state text as the CLAP
// plug-in, reached through LV2's ports and state interface.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "core/fp_mode.h"
#include "core/params.h"
#include "core/processor.h"
#include "core/setting_of.h"
#include "core/state_text.h"
#include "lv2/plugin_ports.h"
#include "lv2/preset_message.h"

namespace {

struct Instance {
    // Fixed at instantiation.
    LV2_URID stateKey = 0;
    LV2_URID atomString = 0;

    // Port buffers, as the host connected them (null: not connected).
    const float* control[NPARAMS] = {};
    const float* inL = nullptr;
    const float* inR = nullptr;  // optional: unconnected means mono input
    float* outL = nullptr;
    float* outR = nullptr;
    float* latency = nullptr;
    float* load = nullptr;

    // Audio thread (run, activate).
    zor::Processor proc;
    float lastRead[NPARAMS];  // the control ports' values at the last run; NaN before the first
    bool resetPending = true;

    // Shared: run and restore write the values, save may read them while run goes on.
    std::atomic<double> params[NPARAMS];
    std::atomic<bool> dirty{true};

    // The preset the values came from, as in the state text: written by
    // restore and by run (the editor's messages), read by save and run.
    zlv2::PresetSlot preset;
    // The same, handed over by an editor that has the instance (PresetAccess),
    // on the host's UI thread, its only writer. Of the two slots the one with
    // the later order holds the preset; orders count every write to either.
    zlv2::PresetSlot handed;
    std::atomic<uint64_t> presetOrder{0};
    // The editor's messages: the atom ports (null: not connected), their URIDs
    // (zero without a URID map) and the forge of the answers. tell asks run to
    // send the editor the preset.
    zlv2::MessageUrids msg;
    LV2_Atom_Forge forge;
    const LV2_Atom_Sequence* fromEditor = nullptr;
    LV2_Atom_Sequence* toEditor = nullptr;
    std::atomic<bool> tell{false};
    // A restore is to be told: the editor then takes the values too.
    std::atomic<bool> tellRestored{false};

    // The ports as a restore found them, and whether run has read them since.
    // Some hosts (Ardour) set their own copy of the port values on a restore
    // and write it into the port buffers only at the next run: a save before
    // that run takes the restored value wherever the buffer has not moved.
    float portAtRestore[NPARAMS] = {};
    std::atomic<bool> unreadRestore{false};
};

Instance* self(LV2_Handle h) { return static_cast<Instance*>(h); }

zor::Setting target(const Instance* in) {
    return zor::settingOf([in](int i) { return in->params[i].load(); });
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features && features[i]; ++i)
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
    Instance* in = new (std::nothrow) Instance();
    if (!in) return nullptr;
    if (!zor::prepare(in->proc, rate)) {
        delete in;
        return nullptr;
    }
    // The map is for the state and the editor's messages alone: without one (a
    // batch processor such as lv2apply) the plug-in processes, and save and
    // restore say what is missing.
    if (map) {
        in->stateKey = map->map(map->handle, zlv2::STATE_KEY);
        in->atomString = map->map(map->handle, LV2_ATOM__String);
        in->msg = zlv2::mapMessageUrids(map);
        lv2_atom_forge_init(&in->forge, const_cast<LV2_URID_Map*>(map));
    }
    zlv2::PresetInfo none;
    for (int i = 0; i < NPARAMS; ++i) {
        in->params[i] = PD[i].def;
        none.values[i] = PD[i].def;
        in->lastRead[i] = NAN;
    }
    in->preset.write(none, 0);
    return in;
}

void connectPort(LV2_Handle h, uint32_t port, void* data) {
    Instance* in = self(h);
    float* p = static_cast<float*>(data);
    if (port < uint32_t(NPARAMS)) {
        in->control[port] = p;
        return;
    }
    switch (port) {
        case zlv2::IN_L: in->inL = p; break;
        case zlv2::IN_R: in->inR = p; break;
        case zlv2::OUT_L: in->outL = p; break;
        case zlv2::OUT_R: in->outR = p; break;
        case zlv2::LATENCY: in->latency = p; break;
        case zlv2::LOAD: in->load = p; break;
        case zlv2::CONTROL: in->fromEditor = static_cast<const LV2_Atom_Sequence*>(data); break;
        case zlv2::NOTIFY: in->toEditor = static_cast<LV2_Atom_Sequence*>(data); break;
        default: break;
    }
}

void activate(LV2_Handle h) { self(h)->resetPending = true; }

// The value a port's float stands for: the decimal with the fewest digits that
// reads back as the same float. A port holds floats, so 4.6 set by the editor,
// a preset or a host's automation arrives as 4.599999904632568; as the decimal
// it plays and saves as the same 4.6 that the state text, the preset files and
// a CLAP host give the plug-in. Arithmetic only, as run calls it.
double decimalOf(float v) {
    static constexpr double TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (v == 0 || !std::isfinite(v)) return v;
    const double x = v;
    const int e = int(std::floor(std::log10(std::fabs(x))));
    for (int digits = 1; digits <= 9; ++digits) {
        const int k = digits - 1 - e;  // digits after the point; negative: zeros before it
        if (k > 22 || k < -22) break;
        const double r = k >= 0 ? std::round(x * TEN[k]) / TEN[k] : std::round(x / TEN[-k]) * TEN[-k];
        if (float(r) == v) return r;
    }
    return x;
}

// A control port whose value differs from the one last read sets its parameter,
// as a value event from a CLAP host does; one that stays put leaves the value
// a restored state set alone. Ports are floats and the values doubles: a port
// holding the current value rounded to a float (a host's copy of a restored
// state) changes nothing, so the state's own figures survive.
void readControls(Instance* in) {
    for (int i = 0; i < NPARAMS; ++i) {
        if (!in->control[i]) continue;
        const float v = *in->control[i];
        if (v == in->lastRead[i]) continue;
        in->lastRead[i] = v;
        if (!std::isfinite(v)) continue;
        const double value = decimalOf(float(clampParam(i, v)));
        if (float(in->params[i].load()) == float(value)) continue;
        in->params[i].store(value);
        in->dirty.store(true);
    }
}

// Whether the parameters are the given values, to a port's float precision.
bool playsValues(const Instance* in, const double* values) {
    for (int i = 0; i < NPARAMS; ++i)
        if (float(in->params[i].load()) != float(values[i])) return false;
    return true;
}

// The preset of the later write to either slot. Without `wait`, false when
// the handed one was being written.
bool newestPreset(const Instance* in, zlv2::PresetInfo& out, bool wait) {
    uint64_t mine = 0, theirs = 0;
    zlv2::PresetInfo handed;
    if (wait)
        handed = in->handed.read(theirs);
    else if (!in->handed.tryRead(handed, theirs))
        return false;
    out = in->preset.read(mine);
    if (theirs > mine) out = handed;
    return true;
}

// The editor's messages of this cycle: a preset it loaded or saved becomes the
// state's preset; an editor that opens asks for it. Every change is told back,
// so that the editor ends with what the state holds. The answer is written at
// the start of the output sequence, which is written (empty if need be) on
// every cycle, as the host expects.
void exchangeMessages(Instance* in) {
    const zlv2::MessageUrids& u = in->msg;
    if (in->fromEditor && u.object) {
        LV2_ATOM_SEQUENCE_FOREACH(in->fromEditor, ev) {
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            zlv2::PresetInfo p;
            if (zlv2::readPreset(u, obj, p)) {
                in->preset.write(p, in->presetOrder.fetch_add(1) + 1);
                in->tell.store(true);
                // The slot no longer holds the restored values.
                in->tellRestored.store(false);
            } else if (zlv2::isAsk(u, obj)) {
                in->tell.store(true);
            }
        }
    }
    if (!in->toEditor) return;
    if (!u.object) {
        // Without URIDs there is no sequence to write: an empty atom, no events.
        in->toEditor->atom.size = 0;
        return;
    }
    const uint32_t capacity = in->toEditor->atom.size;
    lv2_atom_forge_set_buffer(&in->forge, reinterpret_cast<uint8_t*>(in->toEditor), capacity);
    LV2_Atom_Forge_Frame seq;
    if (!lv2_atom_forge_sequence_head(&in->forge, &seq, 0)) return;
    // A handed preset being written meanwhile is told at a later cycle: the
    // audio thread never waits for the UI thread.
    zlv2::PresetInfo p;
    if (in->tell.load() && newestPreset(in, p, false) && lv2_atom_forge_frame_time(&in->forge, 0)) {
        // The editor takes a restore's values only while they are what plays:
        // an edit that reached the ports between the restore and this first
        // run (a host that runs nothing while stopped, or one that restores
        // its defaults at start) is newer than the restored value and stays.
        p.restored = in->tellRestored.load() && playsValues(in, p.values);
        if (zlv2::writePreset(in->forge, u, p)) {
            in->tell.store(false);
            in->tellRestored.store(false);
        }
    }
    lv2_atom_forge_pop(&in->forge, &seq);
}

void zero(float* p, uint32_t n) {
    if (p) std::fill(p, p + n, 0.0f);
}

void run(LV2_Handle h, uint32_t n) {
    zor::FpMode fp;
    Instance* in = self(h);
    readControls(in);
    exchangeMessages(in);
    if (in->unreadRestore.load(std::memory_order_relaxed)) in->unreadRestore.store(false);
    if (in->latency) *in->latency = 0;
    zor::Processor& p = in->proc;
    if (!in->inL || !zor::ready(p)) {
        zero(in->outL, n);
        zero(in->outR, n);
        if (in->load) *in->load = 0;
        return;
    }
    if (in->dirty.load() && in->dirty.exchange(false)) zor::retarget(p, target(in));
    if (in->resetPending) {
        in->resetPending = false;
        zor::restart(p, target(in));
    }
    // An unconnected right input is the CLAP plug-in's mono input port: the one
    // channel fills both scratch blocks and the engine spreads it itself.
    const bool mono = !in->inR;
    zor::forEachChunk(n, [&](uint32_t off, uint32_t m) {
        std::copy(in->inL + off, in->inL + off + m, p.inL.data());
        std::copy((mono ? in->inL : in->inR) + off, (mono ? in->inL : in->inR) + off + m, p.inR.data());
        const bool out = zor::runChunk(p, m, mono);
        if (in->outL) {
            if (out)
                std::copy(p.outL.data(), p.outL.data() + m, in->outL + off);
            else
                std::fill(in->outL + off, in->outL + off + m, 0.0f);
        }
        if (in->outR) {
            if (out)
                std::copy(p.outR.data(), p.outR.data() + m, in->outR + off);
            else
                std::fill(in->outR + off, in->outR + off + m, 0.0f);
        }
    });
    if (in->load) *in->load = float(p.load * 100);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle h) {
    Instance* in = self(h);
    zor::release(in->proc);
    delete in;
}

// What parameter i plays once run has read its port, as readControls decides:
// a port holding the value rounded to a float keeps the value's own figures.
// A host may save while it does not run the plug-in, so the port is read here
// rather than taken from the last run. The read may meet run on another thread;
// a float port is written whole.
double portValue(const Instance* in, int i) {
    const double held = in->params[i].load();
    if (!in->control[i]) return held;
    const float v = *static_cast<const volatile float*>(in->control[i]);
    if (!std::isfinite(v)) return held;
    const double value = decimalOf(float(clampParam(i, v)));
    return float(held) == float(value) ? held : value;
}

// The state is what the ports show. A value that is the preset's as a float is
// the preset's, figures and all; any other makes the preset edited.
LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
    const Instance* in = self(h);
    if (!in->stateKey) return LV2_STATE_ERR_NO_FEATURE;
    zlv2::PresetInfo preset;
    newestPreset(in, preset, true);
    double values[NPARAMS];
    bool edited = preset.edited;
    const bool unread = in->unreadRestore.load();
    for (int i = 0; i < NPARAMS; ++i) {
        const bool unmoved = unread && in->control[i] && *in->control[i] == in->portAtRestore[i];
        values[i] = unmoved ? in->params[i].load() : portValue(in, i);
        if (float(values[i]) == float(preset.values[i])) values[i] = preset.values[i];
        edited |= values[i] != preset.values[i];
    }
    std::string text;
    try {
        text = stateText(values, preset.name, preset.name[0] && edited);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    // The terminating zero belongs to an atom:String's body.
    return store(handle, in->stateKey, text.c_str(), text.size() + 1, in->atomString,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// The same tolerant reading as a CLAP state load: unknown lines are skipped,
// values clamped, missing parameters take their defaults. The ports have the
// last word: the host sets them from the same state (before or after this
// call), and the next run reads every one of them again, so that a port whose
// value differs from the text's (a text saved by an older version that did not
// read the ports, or a host that keeps the ports it had) plays what it shows.
// A port holding the text's value as a float keeps the text's figures.
// Not called while run is (LV2's instantiation class).
LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
    Instance* in = self(h);
    if (!in->stateKey) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, in->stateKey, &size, &type, &flags);
    if (!data) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != in->atomString) return LV2_STATE_ERR_BAD_TYPE;
    const char* chars = static_cast<const char*>(data);
    const size_t len = strnlen(chars, size);
    if (len == 0 || len > MAX_STATE) return LV2_STATE_ERR_UNKNOWN;
    try {
        StateText st;
        parseStateText(std::string(chars, len), st);
        zlv2::PresetInfo preset;
        for (int i = 0; i < NPARAMS; ++i) {
            in->params[i].store(st.values[i]);
            preset.values[i] = st.values[i];
        }
        zlv2::setName(preset, st.name.data(), st.name.size());
        preset.edited = st.edited;
        in->preset.write(preset, in->presetOrder.fetch_add(1) + 1);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    for (float& v : in->lastRead) v = NAN;
    for (int i = 0; i < NPARAMS; ++i) in->portAtRestore[i] = in->control[i] ? *in->control[i] : NAN;
    in->unreadRestore.store(true);
    in->dirty.store(true);
    in->tellRestored.store(true);
    in->tell.store(true);
    return LV2_STATE_SUCCESS;
}

const LV2_State_Interface STATE = {save, restore};

// The editor's preset, handed over on the host's UI thread: what a PRESET
// message does in run, without waiting for a run (a host may not run the
// plug-in while its transport is stopped, and save meanwhile).
void takePreset(void* h, const zlv2::PresetInfo* p) {
    Instance* in = self(h);
    if (!p) return;
    // Checked as a message is: values clamped, a non-finite one refused.
    zlv2::PresetInfo copy = *p;
    copy.name[zlv2::PRESET_NAME_BYTES] = 0;
    copy.restored = false;
    for (int i = 0; i < NPARAMS; ++i) {
        if (!std::isfinite(copy.values[i])) return;
        copy.values[i] = clampParam(i, copy.values[i]);
    }
    in->handed.write(copy, in->presetOrder.fetch_add(1) + 1);
    in->tell.store(true);
    in->tellRestored.store(false);
}

const zlv2::PresetAccess ACCESS = {takePreset};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &STATE;
    if (uri && std::strcmp(uri, zlv2::PRESET_ACCESS) == 0) return &ACCESS;
    return nullptr;
}

const LV2_Descriptor DESCRIPTOR = {
    zlv2::URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &DESCRIPTOR : nullptr; }
