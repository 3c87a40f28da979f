// The nine parameters every plug-in format shows: names, ranges, defaults and
// the names of the stepped ones.
#pragma once
#include <cstdint>

struct ParamDesc {
    const char* name;
    double min, max, def;
    const char* const* names;
    int32_t count;
    // Stable short name for formats that address parameters by name (LV2 port
    // symbols); saved sessions refer to it, so it never changes.
    const char* symbol;
};
inline constexpr int NPARAMS = 9;
extern const ParamDesc PD[NPARAMS];

// Clamps v into row id of PD; id must be 0..8.
double clampParam(int id, double v);
