// The nine values as a few lines of text ("0=2\n1=7.5\n..."), with the name of
// the preset they came from and the release that wrote them: the saved state of
// every plug-in format, and the format of preset files, which add a description
// and feature tags.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/params.h"

// Longer texts are refused before parsing.
inline constexpr size_t MAX_STATE = 65536;
// Longer preset names are cut (between characters).
inline constexpr size_t MAX_NAME_BYTES = 200;

struct StateText {
    double values[NPARAMS];
    uint32_t seen = 0;  // bit i: a line set parameter i
    std::string name;   // the preset's name, empty when the text names none
    bool edited = false;
    std::string version;  // the release that wrote the text; empty for texts from before 1.0.0
};

// values must hold NPARAMS numbers. An empty name writes no name line; edited
// is written only with a name. A "version=" line names this release.
std::string stateText(const double* values, const std::string& name, bool edited);
// Tolerant: unknown and malformed lines are skipped, values are clamped, and
// parameters the text does not name get their defaults.
void parseStateText(const std::string& text, StateText& st);

struct PresetText {
    std::string name, description;
    std::vector<std::string> features;
    StateText state;
};

// A preset text: the state's lines with every parameter set, plus "name=",
// "description=" and "features=" (comma-separated) lines. False with a
// sentence when the text is not a whole preset.
bool parsePresetText(const std::string& text, PresetText& out, std::string& error);
