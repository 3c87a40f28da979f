#include "tools/render/host.h"

#include <dlfcn.h>

#include <cctype>
#include <cstring>

namespace zr {

namespace {

// A failed preset load's message becomes the host's error.
void presetError(const clap_host* h, uint32_t, const char*, const char*, int32_t, const char* msg) {
    static_cast<zr::Host*>(h->host_data)->error = msg ? msg : "";
}
void presetLoaded(const clap_host*, uint32_t, const char*, const char*) {}
const clap_host_preset_load HOST_PRESET_LOAD = {presetError, presetLoaded};

const void* hostExtension(const clap_host*, const char* id) {
    if (!id) return nullptr;
    for (const char* known : {CLAP_EXT_PRESET_LOAD, "clap.preset-load/2", CLAP_EXT_PRESET_LOAD_COMPAT})
        if (std::strcmp(id, known) == 0) return &HOST_PRESET_LOAD;
    return nullptr;
}
void hostNothing(const clap_host*) {}

std::string keyOf(const std::string& name) {
    std::string k;
    for (char c : name) {
        if (c == '(') break;
        if (std::isalnum(static_cast<unsigned char>(c))) k += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return k;
}

struct InEvents {
    const std::vector<clap_event_param_value>* list;
    clap_input_events clap;
};

uint32_t inSize(const clap_input_events* l) {
    return uint32_t(static_cast<const InEvents*>(l->ctx)->list->size());
}
const clap_event_header* inGet(const clap_input_events* l, uint32_t i) {
    const auto* v = static_cast<const InEvents*>(l->ctx)->list;
    return i < v->size() ? &(*v)[i].header : nullptr;
}
// The plug-in's own output events (editor gestures) mean nothing offline.
bool outPush(const clap_output_events*, const clap_event_header*) { return true; }

struct StateReader {
    const std::string* data;
    size_t pos;
};
int64_t stRead(const clap_istream* s, void* buf, uint64_t size) {
    auto* r = static_cast<StateReader*>(s->ctx);
    uint64_t n = std::min<uint64_t>(size, r->data->size() - r->pos);
    std::memcpy(buf, r->data->data() + r->pos, n);
    r->pos += n;
    return int64_t(n);
}

}  // namespace

Host::Host() {
    clapHost.clap_version = CLAP_VERSION_INIT;
    clapHost.host_data = this;
    clapHost.name = "zorava-render";
    clapHost.vendor = "lumetra";
    clapHost.url = "";
    clapHost.version = "1.2";
    clapHost.get_extension = hostExtension;
    clapHost.request_restart = hostNothing;
    clapHost.request_process = hostNothing;
    clapHost.request_callback = hostNothing;
}

Host::~Host() { close(); }

bool Host::load(const std::string& file) {
    path = file;
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        error = "cannot load plug-in " + file + ": " + (e ? e : "unknown error");
        return false;
    }
    entry = static_cast<const clap_plugin_entry*>(dlsym(handle, "clap_entry"));
    if (!entry) {
        error = "plug-in " + file + " has no clap_entry";
        return false;
    }
    if (!clap_version_is_compatible(entry->clap_version) || !entry->init(file.c_str())) {
        error = "plug-in " + file + " refused to initialise";
        entry = nullptr;
        return false;
    }
    auto* fac = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!fac || fac->get_plugin_count(fac) < 1 || !(desc = fac->get_plugin_descriptor(fac, 0))) {
        error = "plug-in " + file + " offers no plug-in";
        return false;
    }
    plugin = fac->create_plugin(fac, &clapHost, desc->id);
    if (!plugin || !plugin->init(plugin)) {
        error = "plug-in " + file + " could not create an instance";
        if (plugin) plugin->destroy(plugin);
        plugin = nullptr;
        return false;
    }
    par = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    st = static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    tl = static_cast<const clap_plugin_tail*>(plugin->get_extension(plugin, CLAP_EXT_TAIL));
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
    if (!plugin->activate(plugin, r, 1, maxFrames)) {
        error = "the plug-in refuses the sample rate " + std::to_string(int64_t(r)) + " Hz";
        return false;
    }
    rate = r;
    active = true;
    if (!plugin->start_processing(plugin)) {
        error = "the plug-in does not start processing";
        return false;
    }
    processing = true;
    return true;
}

void Host::close() {
    if (plugin) {
        if (processing) plugin->stop_processing(plugin);
        if (active) plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    plugin = nullptr;
    processing = active = false;
    if (entry) entry->deinit();
    entry = nullptr;
    if (handle) dlclose(handle);
    handle = nullptr;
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

void Host::set(clap_id id, double v) {
    clap_event_param_value e{};
    e.header.size = sizeof e;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = v;
    pending.push_back(e);
}

bool Host::flush() {
    if (pending.empty() || !par) return true;
    InEvents in{&pending, {}};
    in.clap = {&in, inSize, inGet};
    clap_output_events out{nullptr, outPush};
    par->flush(plugin, &in.clap, &out);
    pending.clear();
    return true;
}

bool Host::loadState(const std::string& data) {
    if (!st) {
        error = "the plug-in has no state extension";
        return false;
    }
    StateReader r{&data, 0};
    clap_istream s{&r, stRead};
    if (!st->load(plugin, &s)) {
        error = "the plug-in refuses the state";
        return false;
    }
    return true;
}

uint32_t Host::tail() const { return tl ? tl->get(plugin) : 0; }

bool Host::process(const float* inL, const float* inR, float* outL, float* outR, uint32_t n) {
    float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR ? inR : inL)};
    float* outs[2] = {outL, outR};
    clap_audio_buffer in{ins, nullptr, 2, 0, 0};
    clap_audio_buffer out{outs, nullptr, 2, 0, 0};
    InEvents ev{&pending, {}};
    ev.clap = {&ev, inSize, inGet};
    clap_output_events oev{nullptr, outPush};
    clap_process p{};
    p.steady_time = steadyTime;
    p.frames_count = n;
    p.audio_inputs = &in;
    p.audio_outputs = &out;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &ev.clap;
    p.out_events = &oev;
    clap_process_status s = plugin->process(plugin, &p);
    pending.clear();
    steadyTime += n;
    return s != CLAP_PROCESS_ERROR;
}

}  // namespace zr
