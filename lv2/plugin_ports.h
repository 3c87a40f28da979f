// The LV2 plug-in's URIs and port indices, shared by the DSP plug-in, the
// Turtle generator and the UI: the nine parameters first, in the order of the
// parameter table, then audio, then the two reports, then the editor's two
// message ports.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/params.h"

namespace zlv2 {

inline constexpr const char* URI = "https://lumetra.com/plugins/zorava-reverb";
inline constexpr const char* UI_URI = "https://lumetra.com/plugins/zorava-reverb#ui";
// The state property holding the state text, the same text the CLAP plug-in saves.
inline constexpr const char* STATE_KEY = "https://lumetra.com/plugins/zorava-reverb#state";

// The messages between the editor and the plug-in about the preset the values
// came from, atom objects on the two atom ports. The editor sends PRESET when
// it loads or saves a preset and ASK when it opens; the plug-in answers ASK,
// and tells of every restore, with PRESET. A PRESET holds the name (a String,
// empty for none), the preset's nine values (a Vector of Double) and whether
// the state said the values were edited since (a Bool). The plug-in's PRESET
// after a restore also says so (a Bool): its values are then the ones the
// restored state plays, which the editor shows even when the host sends it no
// port values (some hosts do not after loading a preset from their own menu).
inline constexpr const char* PRESET = "https://lumetra.com/plugins/zorava-reverb#Preset";
inline constexpr const char* ASK = "https://lumetra.com/plugins/zorava-reverb#PresetAsk";
inline constexpr const char* PRESET_NAME = "https://lumetra.com/plugins/zorava-reverb#presetName";
inline constexpr const char* PRESET_VALUES = "https://lumetra.com/plugins/zorava-reverb#presetValues";
inline constexpr const char* PRESET_EDITED = "https://lumetra.com/plugins/zorava-reverb#presetEdited";
inline constexpr const char* PRESET_RESTORED = "https://lumetra.com/plugins/zorava-reverb#presetRestored";
// Longer names are cut, at a character's start, to fit a message.
inline constexpr size_t PRESET_NAME_BYTES = 255;

enum Port : uint32_t {
    PARAM0 = 0,  // control inputs 0..8: parameter i at port i
    IN_L = NPARAMS,
    IN_R,
    OUT_L,
    OUT_R,
    LATENCY,  // control output, always 0
    LOAD,     // control output: processing load in percent of real time
    CONTROL,  // atom input: the editor's messages
    NOTIFY,   // atom output: the plug-in's messages to the editor
    PORT_COUNT
};

}  // namespace zlv2
