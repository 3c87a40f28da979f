// User presets in the form LV2 hosts keep them: a preset bundle per preset in
// the user's LV2 folder (~/.lv2), which hosts read at start for their preset
// lists. The editor's SAVE writes one next to its preset file, and presets a
// host saved there for this plug-in are listed with the user's files.
#pragma once
#include <string>
#include <vector>

#include "core/user_presets.h"

// The LV2 plug-in's URI, which every preset names as the plug-in it applies to.
inline constexpr const char* LV2_PLUGIN_URI = "https://lumetra.com/plugins/zorava-reverb";

// $HOME/.lv2; empty without HOME.
std::string lv2UserDir();

// Writes (or replaces) the bundle of the user preset `name` with the nine
// values as port values. False with a sentence.
bool writeLv2Preset(const double* values, const std::string& name, std::string& error);

// Removes the LV2 copy of the user preset `name` (the bundle writeLv2Preset
// made); true when none is left, false with a sentence.
bool removeLv2Preset(const std::string& name, std::string& error);

// Removes an LV2 preset a host saved for this plug-in, with its bundle: `path`
// must be a preset file, as listLv2Presets gives it, in a bundle that sits in
// the user's LV2 folder itself (not a link to one elsewhere) and holds nothing
// but that preset and its manifest. Anything else is refused with a sentence
// and left as it is.
bool deleteHostLv2Preset(const std::string& path, std::string& error);

// Presets for this plug-in that hosts saved in the user's LV2 folder, one file
// each (bundles this code wrote are left out: their preset file is listed).
// Listed again only when the folder has changed.
std::vector<UserPreset> listLv2Presets();

// One LV2 preset file (Turtle) read as a preset: its label and port values.
// False with a sentence when it is not a preset for this plug-in.
bool parseLv2Preset(const std::string& text, PresetText& out, std::string& error);
