// The LV2 plug-in's URIs and port indices, shared by the DSP plug-in, the
// Turtle generator and the UI: the nine parameters first, in the order of the
// parameter table, then audio, then the two reports.
#pragma once
#include <cstdint>

#include "core/params.h"

namespace zlv2 {

inline constexpr const char* URI = "https://lumetra.com/plugins/zorava-reverb";
inline constexpr const char* UI_URI = "https://lumetra.com/plugins/zorava-reverb#ui";
// The state property holding the state text, the same text the CLAP plug-in saves.
inline constexpr const char* STATE_KEY = "https://lumetra.com/plugins/zorava-reverb#state";

enum Port : uint32_t {
    PARAM0 = 0,  // control inputs 0..8: parameter i at port i
    IN_L = NPARAMS,
    IN_R,
    OUT_L,
    OUT_R,
    LATENCY,  // control output, always 0
    LOAD,     // control output: processing load in percent of real time
    PORT_COUNT
};

}  // namespace zlv2
