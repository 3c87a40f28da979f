// The preset-load extension: the host loads a factory preset (location kind
// plugin, by its load key) or a user's preset file (location kind file, by its
// path). A load that fails changes nothing and tells the host why.
#include <string>

#include "shell/presets.h"

namespace {

bool pre_from_location(const clap_plugin* p, uint32_t kind, const char* location, const char* key) {
    Plugin* pl = self(p);
    zorpreset::Preset loaded;
    const zorpreset::Preset* preset = nullptr;
    int osError = 0;
    std::string error;
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        preset = zorpreset::findBank(key);
        if (!preset) error = std::string("no factory preset with the load key \"") + (key ? key : "(null)") + "\"";
    } else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
        if (!location)
            error = "no preset file given";
        else if (zorpreset::readFile(location, loaded, osError, error))
            preset = &loaded;
    } else {
        error = "unknown location kind " + std::to_string(kind);
    }
    if (!preset) {
        zorpreset::tellError(pl, kind, location, key, osError, error);
        return false;
    }
    zorpreset::apply(pl, *preset);
    // A file is not a container: its load key is reported as none.
    zorpreset::tellLoaded(pl, kind, location, kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE ? nullptr : key);
    return true;
}

}  // namespace

extern const clap_plugin_preset_load EXT_PRESET_LOAD = {pre_from_location};
