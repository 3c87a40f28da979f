// The factory presets' text files, built into the plug-in (generated from presets/*.txt).
#pragma once
#include <cstddef>

struct BankFile {
    const char* file;  // the file's name in presets/, e.g. "11-plate-vocal.txt"
    const char* text;  // its whole contents
};
extern const BankFile ZOR_BANK_FILES[];
extern const size_t ZOR_BANK_COUNT;
