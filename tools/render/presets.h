// The plug-in's presets as a host's browser finds them: through its
// preset-discovery factory, loaded through its preset-load extension.
#pragma once
#include <string>
#include <vector>

#include "tools/render/host.h"

namespace zr {

struct PresetRef {
    std::string name, description, key, location;  // key for presets inside the plug-in, location for files
    uint32_t kind = 0;
};

// Every preset of every provider: inside the plug-in and in the declared folders.
bool listPresets(const Host& h, std::vector<PresetRef>& out, std::string& error);
// The preset whose name matches (case-insensitive); false with a sentence naming the choices.
bool findPreset(const Host& h, const std::string& name, PresetRef& out, std::string& error);
bool loadPreset(Host& h, const PresetRef& p, std::string& error);

}  // namespace zr
