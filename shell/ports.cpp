// Audio ports and their configuration, latency and tail.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/plugin.h"

static uint32_t ap_count(const clap_plugin*, bool) { return 1; }

static const char* portType(int32_t channels) { return channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO; }

static bool ap_get(const clap_plugin* p, uint32_t index, bool isInput, clap_audio_port_info* info) {
    if (index != 0 || !info) return false;
    Plugin* pl = self(p);
    int32_t channels = isInput ? pl->inChannels.load() : pl->outChannels.load();
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::strcpy(info->name, isInput ? "Input" : "Output");
    // process() reads and writes 64-bit buffers as well as 32-bit ones.
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
    info->channel_count = uint32_t(channels);
    info->port_type = portType(channels);
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

// Accepts port 0 with one or two channels. A named port type must match the count, so "stereo"
// with one channel is refused, while a null type leaves the count to decide.
static bool acceptable(const clap_audio_port_configuration_request& r) {
    if (r.port_index != 0 || (r.channel_count != 1 && r.channel_count != 2)) return false;
    return !r.port_type || std::strcmp(r.port_type, portType(int32_t(r.channel_count))) == 0;
}

static bool cap_can(const clap_plugin*, const clap_audio_port_configuration_request* requests, uint32_t count) {
    // An empty list is accepted, even with a null pointer.
    if (count && !requests) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!acceptable(requests[i])) return false;
    return true;
}

static bool cap_apply(const clap_plugin* p, const clap_audio_port_configuration_request* requests, uint32_t count) {
    // The whole list is checked before anything is stored, so a refused list leaves both channel
    // counts as they were. When two requests name the same direction, the later one wins.
    if (!cap_can(p, requests, count)) return false;
    Plugin* pl = self(p);
    for (uint32_t i = 0; i < count; ++i)
        (requests[i].is_input ? pl->inChannels : pl->outChannels).store(int32_t(requests[i].channel_count));
    return true;
}

static uint32_t g_latency(const clap_plugin*) { return 0; }

static uint32_t g_tail(const clap_plugin* p) {
    const Plugin* pl = self(p);
    const zor::Setting s = pl->target();
    // CLAP reads a tail of INT32_MAX samples or more as infinite, so a setting on hold reports one
    // that never ends.
    if (s.hold) return UINT32_MAX;
    const double samples = zor::tailSeconds(s) * pl->sampleRate;
    // The negated test also catches NaN, and it keeps the cast below within uint32_t: 2 s at 48000
    // Hz gives 96000, while 100000 s would give 4.8e9 and is reported as 4000000000.
    if (!(samples < 4e9)) return 4000000000u;
    return samples > 0 ? uint32_t(samples) : 0;
}

const clap_plugin_audio_ports EXT_PORTS = {ap_count, ap_get};
const clap_plugin_configurable_audio_ports EXT_CAP = {cap_can, cap_apply};
const clap_plugin_latency EXT_LATENCY = {g_latency};
const clap_plugin_tail EXT_TAIL = {g_tail};
