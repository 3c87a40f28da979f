// The instance record every CLAP callback finds through plugin_data, and the
// functions the shell's files share.
#pragma once
#include <clap/clap.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/processor.h"
#include "core/state_text.h"
#include "engine/setting.h"

namespace zorgui { struct Gui; }
typedef struct _XDisplay Display;

struct Plugin {
    struct GuiEv {
        int32_t param;
        double value;
        int32_t kind;  // one of the four below
    };
    static constexpr int32_t VALUE = 0, BEGIN = 1, END = 2, DROPPED = 3;

    // Fixed at creation.
    clap_plugin clap{};
    const clap_host* host = nullptr;

    // Audio thread: the engine, its scratch blocks and what it runs with
    // (set up by activate while the host is not processing).
    zor::Processor proc;

    // Shared between threads.
    std::atomic<double> params[NPARAMS];
    std::atomic<bool> dirty{true};         // values changed: the next block takes them
    std::atomic<bool> resetPending{true};  // the next block starts afresh
    std::atomic<bool> active{false};
    std::atomic<int32_t> inChannels{2};
    std::atomic<int32_t> outChannels{2};
    // The audio thread's load figure and sleep, published after each block for the editor.
    std::atomic<double> cpuLoad{0};
    std::atomic<bool> idle{false};
    // The editor's edits on their way to the host, drained in order by the audio
    // thread (or flush); a vector whose clear() keeps its storage, so the audio
    // thread never hands memory back to the heap. gestureParam is the parameter
    // whose gesture is open; both are guarded by queueMutex.
    std::mutex queueMutex;
    std::vector<GuiEv> queue;
    int32_t gestureParam = -1;
    std::atomic<bool> textCheckPending{false};
    std::atomic<int64_t> textCheckSince{0};  // monotonic ns when the pending check was asked for
    uint32_t loadRescan = 0;                 // main thread: rescan flags of loads the host has not been told of

    // Main thread.
    double sampleRate = 48000.0;  // the rate of the last activation
    // The editor: window, X connection, timer and status band; guiMutex guards the editor.
    zorgui::Gui* gui = nullptr;   // owned
    Display* display = nullptr;   // owned
    clap_id timerId = CLAP_INVALID_ID;
    std::recursive_mutex guiMutex;
    // The editor's size in the screen's pixels (0: the default for the scale)
    // and the screen's scale: the host's word, else the X server's, else 1.
    double guiWidth = 0.0;
    double guiHeight = 0.0;
    double guiScale = 1.0;
    bool guiScaleFromHost = false;
    std::string statusTail;
    std::string statusLine;
    int32_t statusTicks = 0;
    // The setting the value texts describe and a digest of what they depend on,
    // as the host was last told of them (see announce.cpp).
    zor::Setting textContext;
    uint64_t textSig = 0;
    // The preset the setting came from: its name (empty for none), the values
    // it set, and an edit carried over from a saved state.
    std::string presetName;
    double presetValues[NPARAMS] = {0, 5, 5, 5, 5, 5, 5, 5, 0};
    bool presetEdited = false;

    zor::Setting target() const;
};

inline Plugin* self(const clap_plugin* p) { return static_cast<Plugin*>(p->plugin_data); }

// param_text.cpp: value texts both ways in the context pl->textContext (id
// must be 0..8), and a digest of what the knobs' texts depend on in a setting.
bool paramToText(const Plugin* pl, int id, double value, char* buf, uint32_t size);
bool paramFromText(const Plugin* pl, int id, const char* text, double* out);
uint64_t textSignature(const zor::Setting& ctx);

// announce.cpp: telling the host what changed without its asking.
void announceTexts(Plugin* pl);     // main thread: rescan texts if a knob's texts changed
void requestTextCheck(Plugin* pl);  // any thread: values changed; texts checked on the main thread
void onMainThread(Plugin* pl);
void catchUpTexts(Plugin* pl);      // main thread, from get_value: texts follow a check the host left waiting
// main thread, after a state load: values (if any differ from before) and
// texts, told at the next main-thread callback or editor tick.
void announceLoad(Plugin* pl, const double before[NPARAMS]);

// state.cpp: the instance's state text (core/state_text.h has the grammar).
std::string stateText(const Plugin* pl);
// Main thread: stores the values and the name, then tells the host.
void applyStateText(Plugin* pl, const StateText& st);
// Whether the values differ from the preset's (or a saved state said so).
bool presetChanged(const Plugin* pl);

// entry.cpp and plugin.cpp
extern const clap_plugin_descriptor DESC;
const clap_plugin* create(const clap_plugin_factory* factory, const clap_host* host, const char* id);

// Extension tables, one file each.
extern const clap_plugin_params EXT_PARAMS;
extern const clap_plugin_state EXT_STATE;
extern const clap_plugin_audio_ports EXT_PORTS;
extern const clap_plugin_configurable_audio_ports EXT_CAP;
extern const clap_plugin_latency EXT_LATENCY;
extern const clap_plugin_tail EXT_TAIL;
extern const clap_plugin_gui EXT_GUI;
extern const clap_plugin_timer_support EXT_TIMER;
extern const clap_plugin_preset_load EXT_PRESET_LOAD;
extern const clap_preset_discovery_factory PRESET_DISCOVERY_FACTORY;

// activate.cpp
bool pl_activate(const clap_plugin* p, double rate, uint32_t minFrames, uint32_t maxFrames);
void pl_deactivate(const clap_plugin* p);
// process.cpp
clap_process_status pl_process(const clap_plugin* p, const clap_process* process);
// events.cpp
void guiSetParam(Plugin* pl, int id, double v);
void guiGesture(Plugin* pl, int id, bool begin);
void apply_events(Plugin* pl, const clap_input_events* in);
void emit_gui(Plugin* pl, const clap_output_events* out);
void requestFlush(Plugin* pl);
void par_flush(const clap_plugin* p, const clap_input_events* in, const clap_output_events* out);
// The editor's share of instance teardown (window, timer, X connection).
void editorTeardown(Plugin* pl);
