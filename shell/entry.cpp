// The shared object's only export: the entry record, its plug-in factory with
// the one descriptor, and the preset-discovery factory (preset_discovery.cpp).
// All constant; the entry point keeps no state.
#include <cstring>

#include "core/version.h"
#include "shell/plugin.h"

// The host reads up to the nullptr, so new features go before it.
static const char* const FEATURES[] = {
    CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
    CLAP_PLUGIN_FEATURE_REVERB,
    CLAP_PLUGIN_FEATURE_STEREO,
    nullptr,
};

// Initialised by position, so the entries must keep the field order of clap_plugin_descriptor.
// Hosts store the id to find the plug-in again, so changing it orphans saved projects.
const clap_plugin_descriptor DESC = {
    CLAP_VERSION_INIT,
    "com.lumetra.zorava-reverb",
    "Zorava Reverb (stereo reverb)",
    "lumetra",
    "",
    "",
    "",
    zor::VERSION,
    "Stereo reverb in six voices: hall, plate (Dattorro), spring (dispersive waveguides), room, modulated, "
    "sparkle (octave shimmer); decay, mix, output, low, hi, thing 1/2, infinite hold; mono in, stereo out",
    FEATURES,
};

static uint32_t fac_count(const clap_plugin_factory*) { return 1; }

// Must agree with fac_count: index 0 is the one valid index, and a larger one yields null.
static const clap_plugin_descriptor* fac_desc(const clap_plugin_factory*, uint32_t index) {
    return index == 0 ? &DESC : nullptr;
}

static const clap_plugin_factory FACTORY = {fac_count, fac_desc, create};

static bool entry_init(const char*) { return true; }

static void entry_deinit() {}

// Ids are compared by content because the host passes its own copy of the string. An unknown id
// yields null.
static const void* entry_factory(const char* factoryId) {
    if (!factoryId) return nullptr;
    if (std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0) return &FACTORY;
    // The current and the compat id lead to the same factory, so a host that knows either one
    // finds it.
    if (std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &PRESET_DISCOVERY_FACTORY;
    return nullptr;
}

// Hosts look this symbol up by name, so it needs C linkage and must stay exported as clap_entry.
extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT,
    entry_init,
    entry_deinit,
    entry_factory,
};
