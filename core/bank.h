// The factory presets, built into every plug-in format from presets/*.txt and
// parsed once.
#pragma once
#include <string>
#include <vector>

#include "core/state_text.h"

struct BankPreset {
    std::string key;  // from the file name: "11-plate-vocal.txt" has the key "plate-vocal"
    PresetText text;
};

// The bank in mode order (file-name order within a mode); every entry is a
// whole preset.
const std::vector<BankPreset>& factoryBank();
