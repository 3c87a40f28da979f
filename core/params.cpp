#include "core/params.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/laws.h"

// The engine's one list of mode names.
static const char* const* const N_MODE = zor::MODE_NAME;
static const char* const N_ONOFF[] = {"Off", "On"};

const ParamDesc PD[NPARAMS] = {
    {"Mode", 0, 5, 0, N_MODE, 6, "mode"},
    {"Decay", 0, 10, 5, nullptr, 0, "decay"},
    {"Mix", 0, 10, 5, nullptr, 0, "mix"},
    {"Output", 0, 10, 5, nullptr, 0, "output"},
    {"Low", 0, 10, 5, nullptr, 0, "low"},
    {"Hi", 0, 10, 5, nullptr, 0, "hi"},
    {"Thing 1", 0, 10, 5, nullptr, 0, "thing1"},
    {"Thing 2", 0, 10, 5, nullptr, 0, "thing2"},
    {"Hold (infinite)", 0, 1, 0, N_ONOFF, 2, "hold"},
};

// Hosts take a stepped parameter's value for a whole number and show it as
// such, so a fraction never gets in, whichever way it comes.
// Subnormal values become 0 first: the audio thread clamps with denormals-are-zero
// on, where a negative subnormal compares equal to 0 and would slip below a
// minimum of 0.
double clampParam(int id, double v) {
    if (std::fabs(v) < DBL_MIN) v = 0.0;
    v = std::min(std::max(v, PD[id].min), PD[id].max);
    return PD[id].names ? wholeStep(id, v) : v;
}
