// The user's preset files, shared by every plug-in format and its editor: one
// file per preset, in the preset text format, in one folder per user, so that a
// preset saved in one host shows in every other.
#pragma once
#include <string>
#include <vector>

#include "core/state_text.h"

// User preset files end in ".zrpreset" and live in $XDG_DATA_HOME/zorava-reverb/presets
// (XDG_DATA_HOME defaulting to ~/.local/share).
inline constexpr const char* USER_PRESET_EXTENSION = "zrpreset";

struct UserPreset {
    std::string path;
    PresetText text;
};

// The user's folder; empty when neither XDG_DATA_HOME nor HOME is set.
std::string userPresetDir();
// One file, read whole (at most 64 KiB) with the preset text's tolerant rules;
// false with errno (0 when it does not apply) and a sentence. A file without a
// name line is named after the file.
bool readUserPreset(const std::string& path, UserPreset& out, int& osError, std::string& error);
// The user's readable preset files, sorted by name; unreadable ones left out.
std::vector<UserPreset> listUserPresets();

// Writes the nine values as a new preset file called "<base> <n>", with the
// first n whose file does not exist yet (created exclusively, so nothing is
// ever replaced). base is `current` (the name of the preset the values came
// from) without an earlier number, or "User". The new name, or false with a
// sentence.
bool saveUserPreset(const double* values, const std::string& current, std::string& name, std::string& error);
