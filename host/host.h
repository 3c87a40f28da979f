// A small CLAP host: loads a plug-in with dlopen and calls it the way a host
// does, recording what the plug-in asks of the host. The tests, the offline
// renderer and the benchmarks all drive the plug-in through it.
//
//   zt::Instance inst;                       // create + init through the factory
//   ASSERT_TRUE(inst.activate(48000, 1, 512));
//   inst.start();
//   zt::Stereo in(512), out;                 // float stereo, one port each way
//   in.l[0] = 1;
//   inst.process(in, out);                   // out.l / out.r hold the result
//
// Everything lives in namespace zt. Nothing here is thread-safe except the
// host callback counters, which the plug-in may bump from its audio thread.
#pragma once
#include <clap/clap.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zt {

// ---- the shared object ------------------------------------------------------

struct Library {
    void* handle = nullptr;
    const clap_plugin_entry* entry = nullptr;
    bool initialised = false;                      // init(path) answered true
    const clap_plugin_factory* factory = nullptr;  // null if the entry offers none
};

// dlopens path (default: ZOR_TEST_CLAP_PATH from the environment when set, so
// that the tests can probe an installed copy, else the built plug-in,
// ZOR_CLAP_PATH), looks up
// clap_entry, calls init(path) when its version is compatible and takes the
// plug-in factory. handle and entry are null when the file or symbol is missing.
Library openLibrary(const char* path = nullptr);
// entry->deinit() and dlclose.
void closeLibrary(Library& lib);
// One library opened on first use and kept for the whole test program.
const Library& library();
// The first plug-in's descriptor in lib's factory; null when there is none.
const clap_plugin_descriptor* firstDescriptor(const Library& lib);
// The plug-in's descriptor id as the factory of library() reports it (index 0).
const char* pluginId();

// ---- the host record ----------------------------------------------------------

struct Timer {
    clap_id id;
    uint32_t periodMs;
};

// The clap_host the plug-in receives. host_data points at this record, so it
// is neither copied nor moved. get_extension answers "clap.params" and
// "clap.timer-support" and "clap.preset-load" unless told not to; every other id gets null.
struct Host {
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    clap_host clap;
    bool offerParams = true;  // false: a host without the params extension
    bool offerTimer = true;   // false: a host without timer support
    bool refuseTimer = false; // register_timer answers false

    std::vector<std::string> asked;  // every id passed to get_extension, in order

    // clap.params
    std::atomic<int> requestFlush{0};
    std::atomic<int> rescan{0};
    std::atomic<uint32_t> rescanFlags{0};  // flags of the last rescan
    std::vector<uint32_t> rescans;         // flags of every rescan, in order (main thread only)
    std::function<void(uint32_t)> onRescan;  // called from inside rescan, when set
    std::atomic<int> clear{0};
    // clap_host's own requests
    std::atomic<int> requestRestart{0};
    std::atomic<int> requestProcess{0};
    std::atomic<int> requestCallback{0};

    // clap.timer-support: the timers currently registered, and call counts.
    std::vector<Timer> timers;
    int registerCalls = 0;
    int unregisterCalls = 0;
    int unregisterUnknown = 0;  // unregister of an id that was not registered
    clap_id nextTimerId = 100;

    const clap_plugin* plugin = nullptr;  // set by Instance, used to fire timers

    // clap.preset-load: every notice, in order (main thread only).
    bool offerPresetLoad = true;
    struct PresetNotice {
        uint32_t kind;
        bool hasLocation;
        std::string location;
        bool hasKey;
        std::string key;
        int32_t osError;
        std::string message;  // on_error only
    };
    std::vector<PresetNotice> presetLoaded, presetErrors;
};

// Calls the plug-in's timer-support on_timer once for each registered timer
// (or only for id). Returns how many calls were made; 0 when the plug-in has
// no timer-support extension.
int fireTimers(Host& h);
int fireTimer(Host& h, clap_id id);

// ---- extensions ---------------------------------------------------------------

const void* extension(const clap_plugin* p, const char* id);
template <class T>
const T* ext(const clap_plugin* p, const char* id) {
    return static_cast<const T*>(extension(p, id));
}
const clap_plugin_params* params(const clap_plugin* p);
const clap_plugin_state* state(const clap_plugin* p);
const clap_plugin_audio_ports* audioPorts(const clap_plugin* p);
const clap_plugin_configurable_audio_ports* configurablePorts(const clap_plugin* p);
const clap_plugin_latency* latency(const clap_plugin* p);
const clap_plugin_tail* tail(const clap_plugin* p);
const clap_plugin_gui* gui(const clap_plugin* p);
const clap_plugin_timer_support* timerSupport(const clap_plugin* p);

// ---- events -------------------------------------------------------------------

clap_event_param_value paramValue(clap_id id, double value, uint32_t time = 0,
                                  uint16_t space = CLAP_CORE_EVENT_SPACE_ID, uint32_t flags = 0);
clap_event_param_mod paramMod(clap_id id, double amount, uint32_t time = 0);
clap_event_param_gesture gesture(clap_id id, bool begin, uint32_t time = 0);

// An input event list. Each event is stored as a copy of its bytes; get(i)
// hands out the copy in insertion order.
struct InputEvents {
    InputEvents();
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;

    clap_input_events clap;
    std::vector<std::vector<uint64_t>> events;
    int getCalls = 0;

    // Copies header->size bytes.
    void add(const clap_event_header* header);
    template <class E>
    void add(const E& e) { add(&e.header); }
    // Copies exactly n bytes whatever the header says (for malformed events).
    void addRaw(const void* bytes, size_t n);
    void value(clap_id id, double v, uint32_t time = 0) { add(paramValue(id, v, time)); }
    void clear() { events.clear(); }
    size_t size() const { return events.size(); }
};

// A recording output event list. Pushed events are copied into storage
// reserved up front, so pushes allocate nothing until `capacity` bytes or
// `maxEvents` events are exceeded.
struct OutputEvents {
    explicit OutputEvents(size_t capacity = 1 << 16, size_t maxEvents = 1024);
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;

    clap_output_events clap;
    bool refuse = false;   // try_push answers false and stores nothing
    int acceptLimit = -1;  // >= 0: accept only this many more pushes, then refuse
    int pushCalls = 0;
    int refused = 0;

    size_t size() const { return offsets.size(); }
    const clap_event_header* at(size_t i) const;
    template <class E>
    const E& as(size_t i) const { return *reinterpret_cast<const E*>(at(i)); }
    void clear();

    // The stored events reduced to what parameter tests compare.
    struct Rec {
        uint16_t type;
        uint16_t space;
        uint32_t time;
        uint32_t flags;
        clap_id param;   // param value / mod / gesture events; CLAP_INVALID_ID otherwise
        double value;    // value or amount; 0 for gestures
    };
    std::vector<Rec> recs() const;

    std::vector<uint64_t> store;
    std::vector<size_t> offsets;  // in uint64_t units
};

// ---- audio --------------------------------------------------------------------

enum class Format { F32, F64, Both };  // F64 leaves data32 null, F32 leaves data64 null

// One port's buffers: owned channel arrays and the clap_audio_buffer over them.
struct AudioPort {
    AudioPort() = default;
    AudioPort(uint32_t channels, uint32_t frames, Format format = Format::F32) { setup(channels, frames, format); }
    AudioPort(const AudioPort&) = delete;
    AudioPort& operator=(const AudioPort&) = delete;
    AudioPort(AudioPort&&) = default;
    AudioPort& operator=(AudioPort&&) = default;

    void setup(uint32_t channels, uint32_t frames, Format format = Format::F32);
    void fill(float v);  // every sample of every channel, both widths present

    clap_audio_buffer buf{};
    std::vector<std::vector<float>> d32;
    std::vector<std::vector<double>> d64;
    std::vector<float*> p32;
    std::vector<double*> p64;
};

// One processing call with full control over ports, events and formats.
struct ProcessCall {
    std::vector<AudioPort> inputs;
    std::vector<AudioPort> outputs;
    InputEvents in;
    OutputEvents out;
    bool nullInEvents = false;   // pass in_events = null
    bool nullOutEvents = false;  // pass out_events = null
    int64_t steadyTime = -1;
    const clap_event_transport* transport = nullptr;

    // Calls process with frames_count = frames (the ports must hold at least
    // that many unless a test means otherwise). At most 8 ports each way are
    // passed; a run allocates nothing itself.
    clap_process_status run(const clap_plugin* p, uint32_t frames);
    clap_process last{};  // the record passed by the last run
};

// Float stereo signals, the common case.
struct Stereo {
    Stereo() = default;
    explicit Stereo(size_t frames) : l(frames, 0.0f), r(frames, 0.0f) {}
    size_t frames() const { return l.size(); }
    std::vector<float> l, r;
};

// ---- state streams --------------------------------------------------------------

// Collects what the plug-in writes.
struct OStream {
    OStream();
    OStream(const OStream&) = delete;
    OStream& operator=(const OStream&) = delete;

    clap_ostream clap;
    std::string data;
    uint64_t maxPerCall = UINT64_MAX;  // accept at most this many bytes per write
    int64_t failAfter = -1;            // >= 0: once data holds this many bytes, writes answer -1
    bool zeroAfterFail = false;        // answer 0 instead of -1 when failing
    int calls = 0;
};

// Serves data to the plug-in.
struct IStream {
    IStream();
    explicit IStream(std::string d) : IStream() { data = std::move(d); }
    IStream(const IStream&) = delete;
    IStream& operator=(const IStream&) = delete;

    clap_istream clap;
    std::string data;
    size_t pos = 0;
    uint64_t maxPerCall = UINT64_MAX;  // hand out at most this many bytes per read
    int64_t failAt = -1;               // >= 0: reads answer -1 once pos reaches this
    uint64_t overReport = 0;           // > 0: reads answer the size asked for plus this...
    uint64_t overReportFrom = 0;       // ...from this pos on, whatever they handed out
    int calls = 0;
    uint64_t largestRequest = 0;       // largest size the plug-in asked for
};

// ---- an instance ----------------------------------------------------------------

// Creates an instance through the factory of library() (or of lib, which must
// outlive it) with its own Host and calls init; id null means the first
// plug-in. Destruction deactivates (if active) and destroys it.
struct Instance {
    explicit Instance(const char* id = nullptr, bool callInit = true);
    explicit Instance(const Library& lib, const char* id = nullptr, bool callInit = true);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Host host;
    const clap_plugin* plugin = nullptr;  // null when create refused
    bool active = false;
    bool processing = false;

    bool activate(double rate = 48000.0, uint32_t minFrames = 1, uint32_t maxFrames = 4096);
    void deactivate();
    bool start();  // start_processing
    void stop();   // stop_processing
    void destroy();

    template <class T>
    const T* ext(const char* id) const { return zt::ext<T>(plugin, id); }

    // Float stereo in, float stereo out, frames = in.frames(). out is resized
    // (no allocation when it already has the size); events are optional.
    // Allocates nothing itself when out is sized and oev has room.
    clap_process_status process(const Stereo& in, Stereo& out, const InputEvents* ev = nullptr,
                                OutputEvents* oev = nullptr);
    // The same over the caller's channel arrays, each at least frames long.
    clap_process_status process(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
                                const InputEvents* ev = nullptr, OutputEvents* oev = nullptr);

    // params extension helpers; get returns NaN when the call fails.
    double get(clap_id id) const;
    // Sets values through params.flush with value events; returns false when
    // the plug-in has no params extension.
    bool flush(const InputEvents& ev, OutputEvents* oev = nullptr);
    bool set(clap_id id, double v);

    // state extension helpers
    bool save(std::string& out) const;
    bool load(const std::string& in) const;

  private:
    float* inPtr[2]{};
    float* outPtr[2]{};
};

}  // namespace zt
