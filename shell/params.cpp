// The params extension: the parameter table as the host sees it, and the
// instance's setting from its current values.
#include <cstdio>
#include <cstring>

#include "core/setting_of.h"
#include "shell/plugin.h"

zor::Setting Plugin::target() const {
    return zor::settingOf([this](int i) { return params[i].load(); });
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

// A host reads a value before it shows its text; texts that caught up here
// hold for the conversions that follow, so that a text and the value read
// back from it always share one context.
static bool par_value(const clap_plugin* p, clap_id id, double* out) {
    if (id >= NPARAMS || !out) return false;
    catchUpTexts(self(p));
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
