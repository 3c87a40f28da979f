// The user's preset files, shared by every plug-in format and its editor: one
// file per preset, in the preset text format, in one folder per user, so that a
// preset saved in one host shows in every other.
//
// Everything here runs on a host's main or UI thread, so nothing may block or
// take long: files are opened without blocking and read only when they are
// regular files of a preset's size, the folder is listed again only when it has
// changed, and a file is written whole under a temporary name before it
// appears under its own.
#pragma once
#include <string>
#include <vector>

#include "core/state_text.h"

// User preset files end in ".zrpreset" and live in $XDG_DATA_HOME/zorava-reverb/presets
// (XDG_DATA_HOME defaulting to ~/.local/share).
inline constexpr const char* USER_PRESET_EXTENSION = "zrpreset";

struct UserPreset {
    std::string path;
    PresetText text;  // name, description and features are clean lines of UTF-8
};

// The user's folder; empty when neither XDG_DATA_HOME nor HOME is set.
std::string userPresetDir();
// One file, read whole (at most 64 KiB) with the preset text's tolerant rules;
// false with errno (0 when it does not apply) and a sentence. Anything but a
// regular file (a FIFO, a device, a folder) is refused without waiting on it.
// A file without a name line is named after the file.
bool readUserPreset(const std::string& path, UserPreset& out, int& osError, std::string& error);
// The user's readable preset files, with the LV2 presets hosts saved for this
// plug-in (core/lv2_presets.h), sorted by name; unreadable ones left out. The
// folder is listed again only when its modification time says it changed (or
// changed too recently to tell), and then only new or changed files are read.
// A path ending in ".ttl" is read as an LV2 preset.
std::vector<UserPreset> listUserPresets();

// "<base> <n>" with the first n that no user preset is called yet; base is
// `current` (the name of the preset the values came from) without an earlier
// number, or "User".
std::string nextUserPresetName(const std::string& current);

enum class SaveResult { saved, exists, failed };

// Writes the nine values as the user preset `name` (cleaned; savedName says what
// it became), described as saved from `from`. A user preset of that name (a
// preset file, or an LV2 preset a host saved) is replaced only when `replace`
// is set, and otherwise reported as `exists`; a host's LV2 preset that is
// replaced is deleted (deleteUserPreset), so the name is listed once. The
// file is written under a temporary name, flushed to disk and then renamed, so
// no partial file is ever seen; a file of another preset is never replaced.
// `failed` comes with a sentence. A saved preset is also written as an LV2
// preset bundle; when that fails, `saved` comes with the reason in `error`.
SaveResult writeUserPreset(const double* values, const std::string& name, const std::string& from, bool replace,
                           std::string& savedName, std::string& error);

// Deletes the user preset at `path` as listUserPresets gave it: a preset file
// in the user's folder, with its LV2 copy (or, when another file still has its
// name, that file's values in the copy), or an LV2 preset a host saved, with
// its bundle (deleteHostLv2Preset). A path anywhere else, or of anything but a
// preset, is refused. False with a sentence when nothing was deleted; true,
// with a sentence in `error` when the LV2 copy could not follow.
bool deleteUserPreset(const std::string& path, std::string& error);

// The menu's delete of the row named `name`, whose entry now has `listedName`
// and `path` (both empty when the row is gone): the list may have changed
// since the menu showed it. The sentence for the bar either way.
bool deleteListedPreset(const std::string& name, const std::string& listedName, const std::string& path,
                        std::string& sentence);

// Writes the values as a new preset called nextUserPresetName(current); never
// replaces anything. The new name, or false with a sentence.
bool saveUserPreset(const double* values, const std::string& current, std::string& name, std::string& error);
