// Instance construction, the lifecycle callbacks and the extension lookup.
#include <cstring>
#include <new>

#include "shell/plugin.h"

static bool pl_init(const clap_plugin*) { return true; }

static void pl_destroy(const clap_plugin* p) {
    // The editor goes first, while the instance it is bound to still exists. The delete comes last
    // because proc, the mutexes and the clap struct that p points to all live inside pl.
    Plugin* pl = self(p);
    editorTeardown(pl);
    zor::release(pl->proc);
    delete pl;
}

static bool pl_start(const clap_plugin* p) {
    // Only raises a flag; the next block does the work, so the engine is not touched from here.
    self(p)->resetPending = true;
    return true;
}

static void pl_stop(const clap_plugin*) {}

static void pl_reset(const clap_plugin* p) { self(p)->resetPending = true; }

static void pl_main(const clap_plugin* p) { onMainThread(self(p)); }

static const void* pl_ext(const clap_plugin*, const char* id) {
    if (!id) return nullptr;
    struct Entry {
        const char* id;
        const void* table;
    };
    const Entry tables[] = {
        {CLAP_EXT_GUI, &EXT_GUI},
        {CLAP_EXT_TIMER_SUPPORT, &EXT_TIMER},
        {CLAP_EXT_LATENCY, &EXT_LATENCY},
        {CLAP_EXT_TAIL, &EXT_TAIL},
        {CLAP_EXT_PARAMS, &EXT_PARAMS},
        {CLAP_EXT_AUDIO_PORTS, &EXT_PORTS},
        {CLAP_EXT_CONFIGURABLE_AUDIO_PORTS, &EXT_CAP},
        {CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT, &EXT_CAP},
        {CLAP_EXT_STATE, &EXT_STATE},
        {CLAP_EXT_PRESET_LOAD, &EXT_PRESET_LOAD},
        {"clap.preset-load/2", &EXT_PRESET_LOAD},
        {CLAP_EXT_PRESET_LOAD_COMPAT, &EXT_PRESET_LOAD},
    };
    for (const Entry& e : tables)
        if (std::strcmp(id, e.id) == 0) return e.table;
    return nullptr;
}

const clap_plugin* create(const clap_plugin_factory*, const clap_host* host, const char* id) {
    if (!id || std::strcmp(id, DESC.id) != 0) return nullptr;
    Plugin* pl = nullptr;
    // An exception must not cross the C interface to the host, so running out of memory becomes a
    // null plug-in.
    try {
        pl = new Plugin();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    pl->host = host;
    // The defaults must be stored before target() reads them; the text context and its signature
    // then start out in agreement with the values.
    for (int i = 0; i < NPARAMS; ++i) pl->params[i] = PD[i].def;
    pl->textContext = pl->target();
    pl->textSig = textSignature(pl->textContext);
    // pl goes in as plugin_data, which is where self() finds it in every callback.
    pl->clap = clap_plugin{
        &DESC, pl, pl_init, pl_destroy, pl_activate, pl_deactivate,
        pl_start, pl_stop, pl_reset, pl_process, pl_ext, pl_main,
    };
    return &pl->clap;
}
