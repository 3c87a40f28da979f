// Presets: the factory bank built into the plug-in and the user's preset files,
// both in the state's text format with a name, a description and feature tags.
#pragma once
#include <string>
#include <vector>

#include "core/user_presets.h"
#include "shell/plugin.h"

namespace zorpreset {

// User preset files (core/user_presets.h) end in ".zrpreset".
inline constexpr const char* EXTENSION = USER_PRESET_EXTENSION;

struct Preset {
    std::string key;   // factory preset: its load key; user file: empty
    std::string path;  // user file: its path; factory preset: empty
    std::string name, description;
    std::vector<std::string> features;
    StateText state;
};

// The factory bank in mode order, parsed once; every entry is a valid preset.
const std::vector<Preset>& bank();
const Preset* findBank(const char* key);

// A preset text: the state's lines with every parameter set, plus "name=",
// "description=" and "features=" (comma-separated) lines. False with a
// sentence when the text is not a whole preset.
bool parse(const std::string& text, Preset& out, std::string& error);

// The user's files as presets, read as core/user_presets.h reads them.
std::string userDir();
bool readFile(const std::string& path, Preset& out, int& osError, std::string& error);
// The user's readable preset files, sorted by name; unreadable ones left out.
std::vector<Preset> userPresets();

// Main thread: loads the preset through the state path (values, name, host told).
void apply(Plugin* pl, const Preset& p);
// Main thread: the preset-load extension's notice to the host, when it has one.
void tellLoaded(Plugin* pl, uint32_t kind, const char* location, const char* key);
void tellError(Plugin* pl, uint32_t kind, const char* location, const char* key, int32_t osError,
               const std::string& message);

// Writes the current setting as the user preset `name` (writeUserPreset:
// replacing one of that name only when told to) and, once saved, makes it the
// current preset under the name it got.
SaveResult saveUser(Plugin* pl, const std::string& name, bool replace, std::string& savedName, std::string& error);

}  // namespace zorpreset
