// The nine parameters every plug-in format shows: names, ranges, defaults and
// the names of the stepped ones.
#pragma once
#include <cmath>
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

// Clamps v into row id of PD; id must be 0..8. A stepped parameter (one
// with names) comes out whole, by wholeStep.
double clampParam(int id, double v);

// The whole step a stepped value stands for, the rule the engine's setting
// follows: Mode rounds half away from zero (2.5 is 3), Hold is on only above
// a half (0.5 is off). Not clamped.
inline double wholeStep(int id, double v) {
    if (id == 8) return v > 0.5 ? 1.0 : 0.0;
    return std::round(v);
}
