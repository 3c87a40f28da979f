// The nine parameters, their value texts and the mapping to the engine's setting.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/setting_of.h"
#include "shell/plugin.h"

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

zor::Setting Plugin::target() const {
    return zorgui::settingOf([this](int i) { return params[i].load(); });
}

static uint32_t par_count(const clap_plugin*) { return NPARAMS; }

static bool par_info(const clap_plugin*, uint32_t index, clap_param_info* info) {
    if (index >= NPARAMS || !info) return false;
    const ParamDesc& d = PD[index];
    std::memset(info, 0, sizeof *info);
    info->id = index;
    info->flags = d.names ? CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM
                          : CLAP_PARAM_IS_AUTOMATABLE;
    info->cookie = nullptr;
    std::snprintf(info->name, sizeof info->name, "%s", d.name);
    std::snprintf(info->module, sizeof info->module, "%s", "Zorava Reverb");
    info->min_value = d.min;
    info->max_value = d.max;
    info->default_value = d.def;
    return true;
}

static bool par_value(const clap_plugin* p, clap_id id, double* out) {
    if (id >= NPARAMS || !out) return false;
    *out = self(p)->params[id].load();
    return true;
}

static bool par_v2t(const clap_plugin* p, clap_id id, double value, char* buf, uint32_t size) {
    if (id >= NPARAMS || (!buf && size)) return false;
    return paramToText(self(p), int(id), value, buf, size);
}

static bool par_t2v(const clap_plugin* p, clap_id id, const char* text, double* out) {
    if (id >= NPARAMS || !text || !out) return false;
    return paramFromText(self(p), int(id), text, out);
}

const clap_plugin_params EXT_PARAMS = {par_count, par_info, par_value, par_v2t, par_t2v, par_flush};
