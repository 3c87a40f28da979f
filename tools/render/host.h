// The renderer's view of the plug-in: loads a plug-in file through the shared
// host, creates its first plug-in, names its parameters for the command line,
// and drives it with float stereo blocks from one thread.
#pragma once
#include <clap/clap.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace zr {

struct ParamInfo {
    clap_id id = 0;
    std::string name;
    std::string key;  // command-line name: lower case, no spaces, no "(...)"
    double min = 0, max = 0, def = 0;
    bool stepped = false;
};

struct Host {
    Host() = default;
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Each step returns false and fills `error` with a sentence on failure.
    bool load(const std::string& path);
    bool activate(double rate, uint32_t maxFrames);
    void close();

    const ParamInfo* find(const std::string& key) const;
    std::string valueText(clap_id id, double v) const;
    bool textToValue(clap_id id, const std::string& text, double& v) const;
    double value(clap_id id) const;
    // Queues a value; pending values reach the plug-in through params.flush
    // while inactive, or as events of the next block.
    void set(clap_id id, double v);
    bool flush();
    bool loadState(const std::string& data);
    // The plug-in's tail in frames; UINT32_MAX means infinite.
    uint32_t tail() const;

    // Processes n frames (n <= maxFrames) from inL/inR (inR null: inL on both channels of the stereo port).
    bool process(const float* inL, const float* inR, float* outL, float* outR, uint32_t n);

    std::string error;
    std::string path;
    std::vector<ParamInfo> params;
    const clap_plugin_descriptor* desc = nullptr;
    double rate = 0;

    zt::Library lib;
    std::unique_ptr<zt::Instance> instance;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* par = nullptr;
    const clap_plugin_state* st = nullptr;
    const clap_plugin_tail* tl = nullptr;
    zt::InputEvents pending;
    zt::OutputEvents produced;  // the plug-in's own events (editor gestures) mean nothing offline
};

// The message of the plug-in's last preset-load error notice, empty when none.
std::string lastPresetError(const Host& h);

}  // namespace zr
