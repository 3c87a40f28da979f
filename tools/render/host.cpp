#include "tools/render/host.h"

#include <dlfcn.h>

#include <cctype>

namespace zr {

namespace {

std::string keyOf(const std::string& name) {
    std::string k;
    for (char c : name) {
        if (c == '(') break;
        if (std::isalnum(static_cast<unsigned char>(c))) k += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return k;
}

}  // namespace

Host::~Host() { close(); }

bool Host::load(const std::string& file) {
    path = file;
    lib = zt::openLibrary(file.c_str());
    if (!lib.handle) {
        const char* e = dlerror();
        error = "cannot load plug-in " + file + ": " + (e ? e : "unknown error");
        return false;
    }
    if (!lib.entry) {
        error = "plug-in " + file + " has no clap_entry";
        return false;
    }
    if (!lib.initialised) {
        error = "plug-in " + file + " refused to initialise";
        return false;
    }
    entry = lib.entry;
    if (!(desc = zt::firstDescriptor(lib))) {
        error = "plug-in " + file + " offers no plug-in";
        return false;
    }
    instance = std::make_unique<zt::Instance>(lib, desc->id);
    plugin = instance->plugin;
    if (!plugin) {
        error = "plug-in " + file + " could not create an instance";
        return false;
    }
    par = zt::params(plugin);
    st = zt::state(plugin);
    tl = zt::tail(plugin);
    if (par) {
        for (uint32_t i = 0, n = par->count(plugin); i < n; ++i) {
            clap_param_info info{};
            if (!par->get_info(plugin, i, &info)) continue;
            ParamInfo p;
            p.id = info.id;
            p.name = info.name;
            p.key = keyOf(p.name);
            p.min = info.min_value;
            p.max = info.max_value;
            p.def = info.default_value;
            p.stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
            params.push_back(p);
        }
    }
    return true;
}

bool Host::activate(double r, uint32_t maxFrames) {
    flush();
    if (!instance->activate(r, 1, maxFrames)) {
        error = "the plug-in refuses the sample rate " + std::to_string(int64_t(r)) + " Hz";
        return false;
    }
    rate = r;
    if (!instance->start()) {
        error = "the plug-in does not start processing";
        return false;
    }
    return true;
}

void Host::close() {
    instance.reset();
    plugin = nullptr;
    entry = nullptr;
    par = nullptr;
    st = nullptr;
    tl = nullptr;
    // An entry whose init failed is not deinitialised.
    if (!lib.initialised) lib.entry = nullptr;
    zt::closeLibrary(lib);
}

const ParamInfo* Host::find(const std::string& key) const {
    for (const ParamInfo& p : params)
        if (p.key == key) return &p;
    return nullptr;
}

std::string Host::valueText(clap_id id, double v) const {
    char buf[256] = {};
    if (!par || !par->value_to_text(plugin, id, v, buf, sizeof buf)) return {};
    return buf;
}

bool Host::textToValue(clap_id id, const std::string& text, double& v) const {
    return par && par->text_to_value(plugin, id, text.c_str(), &v);
}

double Host::value(clap_id id) const {
    double v = 0;
    if (par) par->get_value(plugin, id, &v);
    return v;
}

void Host::set(clap_id id, double v) { pending.value(id, v); }

// Values go in by a flush, as a host's do. The plug-in then asks for a
// main-thread callback to bring its value texts up to date; this host is its
// own main thread and answers at once, so the texts it prints match the setting.
bool Host::flush() {
    if (pending.size() == 0 || !par) return true;
    const int asked = instance->host.requestCallback.load();
    instance->flush(pending, &produced);
    pending.clear();
    produced.clear();
    if (instance->host.requestCallback.load() != asked) plugin->on_main_thread(plugin);
    return true;
}

bool Host::loadState(const std::string& data) {
    if (!st) {
        error = "the plug-in has no state extension";
        return false;
    }
    if (!instance->load(data)) {
        error = "the plug-in refuses the state";
        return false;
    }
    return true;
}

uint32_t Host::tail() const { return tl ? tl->get(plugin) : 0; }

bool Host::process(const float* inL, const float* inR, float* outL, float* outR, uint32_t n) {
    clap_process_status s = instance->process(inL, inR ? inR : inL, outL, outR, n, &pending, &produced);
    pending.clear();
    produced.clear();
    return s != CLAP_PROCESS_ERROR;
}

std::string lastPresetError(const Host& h) {
    if (!h.instance || h.instance->host.presetErrors.empty()) return {};
    return h.instance->host.presetErrors.back().message;
}

}  // namespace zr
