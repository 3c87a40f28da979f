// The preset the values came from, as the LV2 plug-in and its editor tell each
// other of it (plugin_ports.h has the message's URIs), and as the plug-in keeps
// it between its audio thread, which takes the editor's messages, and the
// host's state save, which may run at the same time. Fixed sizes throughout:
// the audio thread reads and writes these without allocating.
#pragma once
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/params.h"
#include "lv2/plugin_ports.h"

namespace zlv2 {

struct PresetInfo {
    char name[PRESET_NAME_BYTES + 1] = {};  // zero-terminated, empty for none
    double values[NPARAMS] = {};
    bool edited = false;
    // Told by the plug-in after a restore: the values are what it now plays.
    // Not kept in the slot, which holds what the state saves.
    bool restored = false;
};

// Copies up to PRESET_NAME_BYTES of name, cut before a UTF-8 continuation
// byte so that a character is never split; stops at a zero byte.
inline void setName(PresetInfo& p, const char* name, size_t size) {
    size_t n = 0;
    while (n < size && name[n]) ++n;
    if (n > PRESET_NAME_BYTES) {
        n = PRESET_NAME_BYTES;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(p.name, name, n);
    p.name[n] = 0;
}

struct MessageUrids {
    LV2_URID preset = 0, ask = 0, name = 0, values = 0, edited = 0, restored = 0;
    LV2_URID object = 0, string = 0, vector = 0, dbl = 0, boolean = 0, eventTransfer = 0;
};

// All zero (messages off) without a map.
inline MessageUrids mapMessageUrids(const LV2_URID_Map* map) {
    MessageUrids u;
    if (!map) return u;
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    u.preset = m(PRESET);
    u.ask = m(ASK);
    u.name = m(PRESET_NAME);
    u.values = m(PRESET_VALUES);
    u.edited = m(PRESET_EDITED);
    u.restored = m(PRESET_RESTORED);
    u.object = m(LV2_ATOM__Object);
    u.string = m(LV2_ATOM__String);
    u.vector = m(LV2_ATOM__Vector);
    u.dbl = m(LV2_ATOM__Double);
    u.boolean = m(LV2_ATOM__Bool);
    u.eventTransfer = m(LV2_ATOM__eventTransfer);
    return u;
}

// A PRESET object's fields; false when it is none or lacks its name or values
// (a value out of range is clamped, a non-finite one refused).
inline bool readPreset(const MessageUrids& u, const LV2_Atom_Object* obj, PresetInfo& out) {
    if (!u.preset || obj->atom.type != u.object || obj->body.otype != u.preset) return false;
    const LV2_Atom* name = nullptr;
    const LV2_Atom* values = nullptr;
    const LV2_Atom* edited = nullptr;
    const LV2_Atom* restored = nullptr;
    lv2_atom_object_get(obj, u.name, &name, u.values, &values, u.edited, &edited, u.restored, &restored, 0);
    if (!name || name->type != u.string || !values || values->type != u.vector) return false;
    const auto* vec = reinterpret_cast<const LV2_Atom_Vector*>(values);
    if (vec->body.child_type != u.dbl || vec->body.child_size != sizeof(double) ||
        vec->atom.size != sizeof(LV2_Atom_Vector_Body) + NPARAMS * sizeof(double))
        return false;
    PresetInfo p;
    const auto* v = reinterpret_cast<const double*>(&vec->body + 1);
    for (int i = 0; i < NPARAMS; ++i) {
        if (!std::isfinite(v[i])) return false;
        p.values[i] = clampParam(i, v[i]);
    }
    setName(p, static_cast<const char*>(LV2_ATOM_BODY_CONST(name)), name->size);
    auto isTrue = [&u](const LV2_Atom* a) {
        return a && a->type == u.boolean && a->size >= sizeof(int32_t) &&
               reinterpret_cast<const LV2_Atom_Bool*>(a)->body != 0;
    };
    p.edited = isTrue(edited);
    p.restored = isTrue(restored);
    out = p;
    return true;
}

inline bool isAsk(const MessageUrids& u, const LV2_Atom_Object* obj) {
    return u.ask && obj->atom.type == u.object && obj->body.otype == u.ask;
}

// Writes the object at the forge's position; 0 when it does not fit.
inline LV2_Atom_Forge_Ref writePreset(LV2_Atom_Forge& f, const MessageUrids& u, const PresetInfo& p) {
    LV2_Atom_Forge_Frame frame;
    LV2_Atom_Forge_Ref ref = lv2_atom_forge_object(&f, &frame, 0, u.preset);
    if (!ref) return 0;
    bool ok = lv2_atom_forge_key(&f, u.name) && lv2_atom_forge_string(&f, p.name, uint32_t(std::strlen(p.name)));
    ok = ok && lv2_atom_forge_key(&f, u.values) &&
         lv2_atom_forge_vector(&f, sizeof(double), u.dbl, NPARAMS, p.values);
    ok = ok && lv2_atom_forge_key(&f, u.edited) && lv2_atom_forge_bool(&f, p.edited);
    if (p.restored) ok = ok && lv2_atom_forge_key(&f, u.restored) && lv2_atom_forge_bool(&f, true);
    lv2_atom_forge_pop(&f, &frame);
    return ok ? ref : 0;
}

inline LV2_Atom_Forge_Ref writeAsk(LV2_Atom_Forge& f, const MessageUrids& u) {
    LV2_Atom_Forge_Frame frame;
    LV2_Atom_Forge_Ref ref = lv2_atom_forge_object(&f, &frame, 0, u.ask);
    if (ref) lv2_atom_forge_pop(&f, &frame);
    return ref;
}

// One writer at a time and readers that may run beside the writer: a sequence
// lock over atomic words. The writer never waits; a reader that meets a write
// reads again, or with tryRead gives up. Each write carries an order, so that
// of two slots with different writers the later write is known.
struct PresetSlot {
    static constexpr size_t NAME_WORDS = (PRESET_NAME_BYTES + 1 + 7) / 8;
    std::atomic<uint32_t> seq{0};
    std::atomic<uint64_t> words[2 + NPARAMS + NAME_WORDS] = {};

    void write(const PresetInfo& p, uint64_t order) {
        const uint32_t s = seq.load(std::memory_order_relaxed);
        seq.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        words[0].store(p.edited ? 1 : 0, std::memory_order_relaxed);
        words[1].store(order, std::memory_order_relaxed);
        for (int i = 0; i < NPARAMS; ++i) {
            uint64_t w;
            std::memcpy(&w, &p.values[i], sizeof w);
            words[2 + i].store(w, std::memory_order_relaxed);
        }
        for (size_t k = 0; k < NAME_WORDS; ++k) {
            uint64_t w = 0;
            std::memcpy(&w, p.name + 8 * k, std::min<size_t>(8, sizeof p.name - 8 * k));
            words[2 + NPARAMS + k].store(w, std::memory_order_relaxed);
        }
        seq.store(s + 2, std::memory_order_release);
    }

    // One attempt: false when a write was under way.
    bool tryRead(PresetInfo& p, uint64_t& order) const {
        const uint32_t s = seq.load(std::memory_order_acquire);
        if (s & 1) return false;
        p.edited = words[0].load(std::memory_order_relaxed) != 0;
        order = words[1].load(std::memory_order_relaxed);
        for (int i = 0; i < NPARAMS; ++i) {
            const uint64_t w = words[2 + i].load(std::memory_order_relaxed);
            std::memcpy(&p.values[i], &w, sizeof w);
        }
        for (size_t k = 0; k < NAME_WORDS; ++k) {
            const uint64_t w = words[2 + NPARAMS + k].load(std::memory_order_relaxed);
            std::memcpy(p.name + 8 * k, &w, std::min<size_t>(8, sizeof p.name - 8 * k));
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        p.name[PRESET_NAME_BYTES] = 0;
        return seq.load(std::memory_order_relaxed) == s;
    }

    PresetInfo read(uint64_t& order) const {
        PresetInfo p;
        while (!tryRead(p, order)) {
        }
        return p;
    }
};

// The plug-in's own extension data for its editor, for hosts that give the
// editor the instance (instance access and data access): the editor hands a
// preset it loads or saves straight to the plug-in on the host's UI thread,
// so that a state saved before the next run already names it. take does what
// a PRESET message on the control port does. The URI names this layout.
inline constexpr const char* PRESET_ACCESS = "https://lumetra.com/plugins/zorava-reverb#presetAccess1";
struct PresetAccess {
    void (*take)(void* instance, const PresetInfo* preset);
};

}  // namespace zlv2
