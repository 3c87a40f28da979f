#include "core/params.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/laws.h"

// The engine's one list of mode names.
static const char* const* const N_MODE = zor::MODE_NAME;
static const char* const N_ONOFF[] = {"Off", "On"};

const ParamDesc PD[NPARAMS] = {
    {"Mode", 0, 5, 0, N_MODE, 6},
    {"Decay", 0, 10, 5, nullptr, 0},
    {"Mix", 0, 10, 5, nullptr, 0},
    {"Output", 0, 10, 5, nullptr, 0},
    {"Low", 0, 10, 5, nullptr, 0},
    {"Hi", 0, 10, 5, nullptr, 0},
    {"Thing 1", 0, 10, 5, nullptr, 0},
    {"Thing 2", 0, 10, 5, nullptr, 0},
    {"Hold (infinite)", 0, 1, 0, N_ONOFF, 2},
};

// Subnormal values become 0 first: the audio thread clamps with denormals-are-zero
// on, where a negative subnormal compares equal to 0 and would slip below a
// minimum of 0.
double clampParam(int id, double v) {
    if (std::fabs(v) < DBL_MIN) v = 0.0;
    return std::min(std::max(v, PD[id].min), PD[id].max);
}
