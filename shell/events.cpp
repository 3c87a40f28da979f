// Parameter traffic in both directions: host input events into the nine values,
// and the editor's edits out to the host as gesture and value events.
#include <cmath>
#include <mutex>

#include "shell/plugin.h"

void requestFlush(Plugin* pl) {
    const clap_host* h = pl->host;
    if (!h || !h->get_extension) return;
    // Queried on every use: a host may answer differently over an instance's life.
    auto* hp = static_cast<const clap_host_params*>(h->get_extension(h, CLAP_EXT_PARAMS));
    if (hp && hp->request_flush) hp->request_flush(h);
}

void guiSetParam(Plugin* pl, int id, double v) {
    if (id < 0 || id >= NPARAMS || !std::isfinite(v)) return;
    v = clampParam(id, v);
    {
        // Value and record change together, so a host value applied in between
        // (apply_events) either supersedes both or is superseded by both.
        std::lock_guard<std::mutex> lock(pl->queueMutex);
        if (v == pl->params[id].load()) return;
        pl->params[id].store(v);
        pl->dirty.store(true);
        if (id == pl->gestureParam) {
            pl->queue.push_back({id, v, 0});
        } else {
            pl->queue.push_back({id, 0.0, 1});
            pl->queue.push_back({id, v, 0});
            pl->queue.push_back({id, 0.0, 2});
        }
    }
    requestFlush(pl);
    requestTextCheck(pl);
}

void guiGesture(Plugin* pl, int id, bool begin) {
    if (id < 0 || id >= NPARAMS) return;
    {
        std::lock_guard<std::mutex> lock(pl->queueMutex);
        if (begin) {
            // The host must never see two gestures overlap.
            if (pl->gestureParam >= 0) pl->queue.push_back({pl->gestureParam, 0.0, 2});
            pl->gestureParam = id;
            pl->queue.push_back({id, 0.0, 1});
        } else {
            if (id != pl->gestureParam) return;
            pl->gestureParam = -1;
            pl->queue.push_back({id, 0.0, 2});
        }
    }
    requestFlush(pl);
}

// A host value supersedes the editor's edits of the same parameter still
// waiting in the queue: they are dropped, so the host is never handed a value
// the plug-in no longer holds.
void apply_events(Plugin* pl, const clap_input_events* in) {
    if (!in || !in->size || !in->get) return;
    const uint32_t n = in->size(in);
    std::unique_lock<std::mutex> lock(pl->queueMutex, std::defer_lock);
    bool changed = false;
    for (uint32_t i = 0; i < n; ++i) {
        const clap_event_header* h = in->get(in, i);
        if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
        if (h->size < sizeof(clap_event_param_value)) continue;
        auto* ev = reinterpret_cast<const clap_event_param_value*>(h);
        if (ev->param_id >= uint32_t(NPARAMS) || !std::isfinite(ev->value)) continue;
        const int id = int(ev->param_id);
        if (!lock.owns_lock()) lock.lock();
        for (Plugin::GuiEv& g : pl->queue)
            if (g.kind == Plugin::VALUE && g.param == id) g.kind = Plugin::DROPPED;
        const double v = clampParam(id, ev->value);
        changed |= pl->params[id].exchange(v) != v;
        pl->dirty.store(true);
    }
    if (lock.owns_lock()) lock.unlock();
    if (changed) requestTextCheck(pl);
}

// Never waits for the editor: while the main thread holds the queue, the
// edits stay in it for the next block (or flush) to hand on.
void emit_gui(Plugin* pl, const clap_output_events* out) {
    std::unique_lock<std::mutex> lock(pl->queueMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (!out || !out->try_push) {
        pl->queue.clear();
        return;
    }
    for (const Plugin::GuiEv& g : pl->queue) {
        if (g.kind == Plugin::DROPPED) continue;
        if (g.kind == Plugin::VALUE) {
            clap_event_param_value ev{};
            ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            ev.param_id = clap_id(g.param);
            ev.cookie = nullptr;
            ev.note_id = -1;
            ev.port_index = -1;
            ev.channel = -1;
            ev.key = -1;
            ev.value = g.value;
            out->try_push(out, &ev.header);
        } else {
            clap_event_param_gesture ev{};
            const uint16_t type = g.kind == Plugin::BEGIN ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
            ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            ev.param_id = clap_id(g.param);
            out->try_push(out, &ev.header);
        }
    }
    pl->queue.clear();
}

void par_flush(const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
    Plugin* pl = self(p);
    apply_events(pl, in);
    emit_gui(pl, out);
}
