/*
 * Plays the host's side of CLAP: it opens the plug-in library, builds instances and answers their
 * callbacks from plain records. Each record puts its own address into the CLAP struct it hands out
 * (host_data or ctx), and the static callbacks cast that pointer back to find their state. Control
 * runs from openLibrary through the factory into Instance, which keeps activate, start, stop,
 * deactivate and destroy in a legal order. Audio reaches the plug-in through Instance::process or,
 * with full control over ports and events, through ProcessCall::run. Parameters and state go
 * through the plug-in's extensions, looked up at each use.
 */
#include "host/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zt {

// ---- library --------------------------------------------------------------------

Library openLibrary(const char* path) {
    // The environment is read only for a null path; an empty path, given or from the environment,
    // falls through to the built plug-in.
    if (!path) path = std::getenv("ZOR_TEST_CLAP_PATH");
    if (!path || !*path) path = ZOR_CLAP_PATH;
    Library lib;
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a
    // later call; RTLD_LOCAL keeps the plug-in's symbols out of later lookups by other libraries.
    lib.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) return lib;
    lib.entry = static_cast<const clap_plugin_entry*>(dlsym(lib.handle, "clap_entry"));
    if (!lib.entry) return lib;
    // The short circuit keeps init from being called on an entry with an incompatible version.
    // Either failure leaves factory null, which later code tests before creating anything.
    if (!clap_version_is_compatible(lib.entry->clap_version) || !lib.entry->init(path)) return lib;
    lib.initialised = true;
    lib.factory = static_cast<const clap_plugin_factory*>(lib.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    return lib;
}

void closeLibrary(Library& lib) {
    if (lib.entry) lib.entry->deinit();
    if (lib.handle) dlclose(lib.handle);
    // Clearing the record makes a second close do nothing and drops the entry and factory
    // pointers, which pointed into the unloaded object.
    lib = Library{};
}

const Library& library() {
    // Initialised once, even when opening fails: there is no retry, and later changes to the
    // environment have no effect.
    static const Library lib = openLibrary(nullptr);
    return lib;
}

const clap_plugin_descriptor* firstDescriptor(const Library& lib) {
    // A null factory covers every way openLibrary can fail, so callers need no check of their own.
    if (!lib.factory || lib.factory->get_plugin_count(lib.factory) < 1) return nullptr;
    return lib.factory->get_plugin_descriptor(lib.factory, 0);
}

// Gives an empty string, not null, when there is no plug-in, so the result can always be used as a
// C string.
const char* pluginId() {
    const clap_plugin_descriptor* d = firstDescriptor(library());
    return d ? d->id : "";
}

// ---- host record ----------------------------------------------------------------

static Host& hostOf(const clap_host* h) { return *static_cast<Host*>(h->host_data); }

// Counts and flags are stored before onRescan runs, so the hook already sees this rescan in the
// record.
static void hpRescan(const clap_host* h, clap_param_rescan_flags flags) {
    hostOf(h).rescan++;
    hostOf(h).rescanFlags = flags;
    hostOf(h).rescans.push_back(flags);
    if (hostOf(h).onRescan) hostOf(h).onRescan(flags);
}
// Only the number of clears is kept; the parameter id and flags are dropped.
static void hpClear(const clap_host* h, clap_id, clap_param_clear_flags) { hostOf(h).clear++; }
static void hpRequestFlush(const clap_host* h) { hostOf(h).requestFlush++; }
static const clap_host_params HOST_PARAMS = {hpRescan, hpClear, hpRequestFlush};

static bool htRegister(const clap_host* h, uint32_t periodMs, clap_id* id) {
    Host& host = hostOf(h);
    host.registerCalls++;
    // A refused registration is still counted, but writes no id and uses none up.
    if (host.refuseTimer) return false;
    *id = host.nextTimerId++;
    // The period is only recorded. No clock runs here: timers fire when fireTimers or fireTimer is
    // called. Ids count up from 100 and are not reused after an unregister.
    host.timers.push_back({*id, periodMs});
    return true;
}
static bool htUnregister(const clap_host* h, clap_id id) {
    Host& host = hostOf(h);
    host.unregisterCalls++;
    auto it = std::find_if(host.timers.begin(), host.timers.end(), [id](const Timer& t) { return t.id == id; });
    if (it == host.timers.end()) {
        // Reached for an id that was never handed out and also for one unregistered twice.
        host.unregisterUnknown++;
        return false;
    }
    host.timers.erase(it);
    return true;
}
static const clap_host_timer_support HOST_TIMER = {htRegister, htUnregister};

static std::string orEmpty(const char* s) { return s ? s : ""; }
// Null strings are stored as empty ones with hasLocation or hasKey false, so a test can tell a
// null location from an empty one.
static void hplError(const clap_host* h, uint32_t kind, const char* location, const char* key, int32_t osError,
                     const char* msg) {
    hostOf(h).presetErrors.push_back({kind, location != nullptr, orEmpty(location), key != nullptr, orEmpty(key),
                                      osError, orEmpty(msg)});
}
static void hplLoaded(const clap_host* h, uint32_t kind, const char* location, const char* key) {
    hostOf(h).presetLoaded.push_back({kind, location != nullptr, orEmpty(location), key != nullptr, orEmpty(key), 0, ""});
}
static const clap_host_preset_load HOST_PRESET_LOAD = {hplError, hplLoaded};

static const void* hGetExtension(const clap_host* h, const char* id) {
    Host& host = hostOf(h);
    // Every query is logged before it is answered, including null ids and extensions that this
    // host is set not to offer.
    host.asked.push_back(id ? id : "(null)");
    if (!id) return nullptr;
    if (host.offerParams && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &HOST_PARAMS;
    if (host.offerTimer && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &HOST_TIMER;
    if (host.offerPresetLoad && std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0) return &HOST_PRESET_LOAD;
    return nullptr;
}
static void hRequestRestart(const clap_host* h) { hostOf(h).requestRestart++; }
static void hRequestProcess(const clap_host* h) { hostOf(h).requestProcess++; }
static void hRequestCallback(const clap_host* h) { hostOf(h).requestCallback++; }

Host::Host() {
    // host_data is this record's address, which hostOf casts back in every callback.
    clap = clap_host{CLAP_VERSION_INIT, this, "zorava test host", "lumetra", "", "1.0",
                     hGetExtension, hRequestRestart, hRequestProcess, hRequestCallback};
}

// The id is passed on without checking it against h.timers, so a test can also fire a timer that
// was never registered. A null h.plugin gives 0.
int fireTimer(Host& h, clap_id id) {
    const clap_plugin_timer_support* t = timerSupport(h.plugin);
    if (!t) return 0;
    t->on_timer(h.plugin, id);
    return 1;
}

int fireTimers(Host& h) {
    // Because the pass runs over the copy, a timer unregistered by an earlier callback still fires
    // this time, and one registered meanwhile waits for the next call.
    std::vector<Timer> now = h.timers;  // the plug-in may unregister from inside
    int n = 0;
    for (const Timer& t : now) n += fireTimer(h, t.id);
    return n;
}

// ---- extensions -----------------------------------------------------------------

const void* extension(const clap_plugin* p, const char* id) { return p ? p->get_extension(p, id) : nullptr; }
// These lookups give null for a null plug-in as well as for an extension it does not offer, so one
// test by the caller covers both.
const clap_plugin_params* params(const clap_plugin* p) { return ext<clap_plugin_params>(p, CLAP_EXT_PARAMS); }
const clap_plugin_state* state(const clap_plugin* p) { return ext<clap_plugin_state>(p, CLAP_EXT_STATE); }
const clap_plugin_audio_ports* audioPorts(const clap_plugin* p) {
    return ext<clap_plugin_audio_ports>(p, CLAP_EXT_AUDIO_PORTS);
}
const clap_plugin_configurable_audio_ports* configurablePorts(const clap_plugin* p) {
    return ext<clap_plugin_configurable_audio_ports>(p, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
}
const clap_plugin_latency* latency(const clap_plugin* p) { return ext<clap_plugin_latency>(p, CLAP_EXT_LATENCY); }
const clap_plugin_tail* tail(const clap_plugin* p) { return ext<clap_plugin_tail>(p, CLAP_EXT_TAIL); }
const clap_plugin_gui* gui(const clap_plugin* p) { return ext<clap_plugin_gui>(p, CLAP_EXT_GUI); }
const clap_plugin_timer_support* timerSupport(const clap_plugin* p) {
    return ext<clap_plugin_timer_support>(p, CLAP_EXT_TIMER_SUPPORT);
}

// ---- events ---------------------------------------------------------------------

static clap_event_header header(uint16_t type, uint32_t size, uint32_t time, uint16_t space, uint32_t flags) {
    clap_event_header h{};
    h.size = size;
    h.time = time;
    h.space_id = space;
    h.type = type;
    h.flags = flags;
    return h;
}

clap_event_param_value paramValue(clap_id id, double value, uint32_t time, uint16_t space, uint32_t flags) {
    clap_event_param_value e{};
    // The size must be that of the whole event, not of the header: InputEvents::add copies exactly
    // that many bytes.
    e.header = header(CLAP_EVENT_PARAM_VALUE, sizeof e, time, space, flags);
    e.param_id = id;
    // In CLAP, -1 in the note, port, channel and key fields is a wildcard, so the value addresses
    // the parameter as a whole and not one voice.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

clap_event_param_mod paramMod(clap_id id, double amount, uint32_t time) {
    clap_event_param_mod e{};
    e.header = header(CLAP_EVENT_PARAM_MOD, sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, 0);
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    // A modulation carries an offset in amount, where paramValue carries the new value itself.
    e.amount = amount;
    return e;
}

clap_event_param_gesture gesture(clap_id id, bool begin, uint32_t time) {
    clap_event_param_gesture e{};
    uint16_t type = begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    e.header = header(type, sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, 0);
    e.param_id = id;
    return e;
}

static uint32_t inSize(const clap_input_events* l) {
    return static_cast<uint32_t>(static_cast<InputEvents*>(l->ctx)->events.size());
}
static const clap_event_header* inGet(const clap_input_events* l, uint32_t i) {
    InputEvents& ev = *static_cast<InputEvents*>(l->ctx);
    // Counts every request, including those past the end, which get null.
    ev.getCalls++;
    if (i >= ev.events.size()) return nullptr;
    return reinterpret_cast<const clap_event_header*>(ev.events[i].data());
}

InputEvents::InputEvents() { clap = clap_input_events{this, inSize, inGet}; }

void InputEvents::addRaw(const void* bytes, size_t n) {
    // Rounds up to whole 64-bit words, which gives the alignment that doubles and pointers inside
    // events need. 20 bytes take (20 + 7) / 8 = 3 words. Anything shorter than a header is padded
    // with zeros to header size, so reading the header stays within the blob.
    std::vector<uint64_t> blob((std::max(n, sizeof(clap_event_header)) + 7) / 8, 0);
    std::memcpy(blob.data(), bytes, n);
    events.push_back(std::move(blob));
}

void InputEvents::add(const clap_event_header* h) { addRaw(h, h->size); }

static bool outPush(const clap_output_events* l, const clap_event_header* e) {
    OutputEvents& o = *static_cast<OutputEvents*>(l->ctx);
    o.pushCalls++;
    // With acceptLimit 2, two pushes succeed and bring it to 0, and the third is refused. The
    // default of -1 never reaches 0, so it sets no limit.
    if (o.refuse || o.acceptLimit == 0 || !e) {
        o.refused++;
        return false;
    }
    if (o.acceptLimit > 0) o.acceptLimit--;
    size_t words = (std::max<size_t>(e->size, sizeof(clap_event_header)) + 7) / 8;
    size_t at = o.store.size();
    o.store.resize(at + words, 0);
    std::memcpy(o.store.data() + at, e, std::max<size_t>(e->size, sizeof(clap_event_header)));
    // An offset is kept instead of a pointer because a later push may grow the store and move it.
    o.offsets.push_back(at);
    return true;
}

OutputEvents::OutputEvents(size_t capacity, size_t maxEvents) {
    clap = clap_output_events{this, outPush};
    // The store counts 64-bit words, so the default 65536 bytes reserve 8192 of them.
    store.reserve(capacity / 8);
    offsets.reserve(maxEvents);
}

const clap_event_header* OutputEvents::at(size_t i) const {
    // An index past the end throws from offsets.at. The pointer returned holds only until the list
    // is cleared or a push makes the store grow.
    return reinterpret_cast<const clap_event_header*>(store.data() + offsets.at(i));
}

void OutputEvents::clear() {
    // Clearing a vector keeps its capacity, so the reserved room survives. refuse and acceptLimit
    // are left as they are, including a limit already partly used up.
    store.clear();
    offsets.clear();
    pushCalls = 0;
    refused = 0;
}

std::vector<OutputEvents::Rec> OutputEvents::recs() const {
    std::vector<Rec> r;
    for (size_t i = 0; i < size(); ++i) {
        const clap_event_header* h = at(i);
        // Starts with an invalid parameter id and value 0, which stay for events of other spaces
        // or types.
        Rec x{h->type, h->space_id, h->time, h->flags, CLAP_INVALID_ID, 0.0};
        if (h->space_id == CLAP_CORE_EVENT_SPACE_ID) {
            // The size is checked before the cast, so a truncated event keeps the defaults instead
            // of being read past its end.
            if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value)) {
                auto& e = *reinterpret_cast<const clap_event_param_value*>(h);
                x.param = e.param_id;
                x.value = e.value;
            } else if (h->type == CLAP_EVENT_PARAM_MOD && h->size >= sizeof(clap_event_param_mod)) {
                auto& e = *reinterpret_cast<const clap_event_param_mod*>(h);
                x.param = e.param_id;
                x.value = e.amount;
            } else if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                       h->size >= sizeof(clap_event_param_gesture)) {
                x.param = reinterpret_cast<const clap_event_param_gesture*>(h)->param_id;
            }
        }
        r.push_back(x);
    }
    return r;
}

// ---- audio ----------------------------------------------------------------------

void AudioPort::setup(uint32_t channels, uint32_t frames, Format format) {
    bool with32 = format != Format::F64;
    bool with64 = format != Format::F32;
    // A width that is not asked for gets zero channels, so its pointer list stays empty and its
    // pointer in buf is null.
    d32.assign(with32 ? channels : 0, std::vector<float>(frames, 0.0f));
    d64.assign(with64 ? channels : 0, std::vector<double>(frames, 0.0));
    p32.clear();
    p64.clear();
    // Pointers are gathered only after all channels exist. Setting up again replaces the arrays,
    // so pointers taken earlier must not be kept.
    for (auto& c : d32) p32.push_back(c.data());
    for (auto& c : d64) p64.push_back(c.data());
    buf = clap_audio_buffer{};
    buf.data32 = with32 ? p32.data() : nullptr;
    buf.data64 = with64 ? p64.data() : nullptr;
    buf.channel_count = channels;
}

void AudioPort::fill(float v) {
    for (auto& c : d32) std::fill(c.begin(), c.end(), v);
    for (auto& c : d64) std::fill(c.begin(), c.end(), static_cast<double>(v));
}

clap_process_status ProcessCall::run(const clap_plugin* p, uint32_t frames) {
    // Fixed arrays, so that a run allocates nothing of its own.
    constexpr size_t MAXPORTS = 8;
    // The plug-in gets copies of the port records, but the sample pointers in them still lead to
    // the ports' own arrays, where the output lands.
    clap_audio_buffer ins[MAXPORTS], outs[MAXPORTS];
    size_t ni = std::min(inputs.size(), MAXPORTS), no = std::min(outputs.size(), MAXPORTS);
    for (size_t i = 0; i < ni; ++i) ins[i] = inputs[i].buf;
    for (size_t i = 0; i < no; ++i) outs[i] = outputs[i].buf;
    last = clap_process{};
    last.steady_time = steadyTime;
    last.frames_count = frames;
    last.transport = transport;
    last.audio_inputs = ni ? ins : nullptr;
    last.audio_outputs = no ? outs : nullptr;
    last.audio_inputs_count = static_cast<uint32_t>(ni);
    last.audio_outputs_count = static_cast<uint32_t>(no);
    last.in_events = nullInEvents ? nullptr : &in.clap;
    last.out_events = nullOutEvents ? nullptr : &out.clap;
    clap_process_status s = p->process(p, &last);
    // The plug-in sets constant_mask in the copy, so it has to be carried back to the port for the
    // caller to see it.
    for (size_t i = 0; i < no; ++i) outputs[i].buf.constant_mask = outs[i].constant_mask;
    // The port arrays are locals of this call; clearing the pointers keeps last from referring to
    // them after it returns.
    last.audio_inputs = nullptr;
    last.audio_outputs = nullptr;
    return s;
}

// ---- streams --------------------------------------------------------------------

static int64_t osWrite(const clap_ostream* s, const void* buffer, uint64_t size) {
    OStream& o = *static_cast<OStream*>(s->ctx);
    o.calls++;
    if (o.failAfter >= 0 && static_cast<int64_t>(o.data.size()) >= o.failAfter) return o.zeroAfterFail ? 0 : -1;
    uint64_t n = std::min(size, o.maxPerCall);
    // Cuts the write off exactly at the limit. With failAfter 10 and 6 bytes held, a write of 8
    // takes 4, and the next one fails.
    if (o.failAfter >= 0) n = std::min<uint64_t>(n, o.failAfter - o.data.size());
    o.data.append(static_cast<const char*>(buffer), n);
    return static_cast<int64_t>(n);
}

OStream::OStream() { clap = clap_ostream{this, osWrite}; }

static int64_t isRead(const clap_istream* s, void* buffer, uint64_t size) {
    IStream& in = *static_cast<IStream*>(s->ctx);
    in.calls++;
    in.largestRequest = std::max(in.largestRequest, size);
    if (in.failAt >= 0 && static_cast<int64_t>(in.pos) >= in.failAt) return -1;
    // At the end of the data this gives 0, which CLAP defines as end of file.
    uint64_t n = std::min<uint64_t>({size, in.maxPerCall, in.data.size() - in.pos});
    if (in.failAt >= 0) n = std::min<uint64_t>(n, in.failAt - in.pos);
    std::memcpy(buffer, in.data.data() + in.pos, n);
    // Decided from the position before this read. A lying read still copies only n bytes: asked
    // for 8 with overReport 4, it answers 12.
    const bool lie = in.overReport > 0 && in.pos >= in.overReportFrom;
    in.pos += n;
    return static_cast<int64_t>(lie ? std::min<uint64_t>(size + in.overReport, INT64_MAX) : n);
}

IStream::IStream() { clap = clap_istream{this, isRead}; }

// ---- instance -------------------------------------------------------------------

Instance::Instance(const char* id, bool callInit) : Instance(library(), id, callInit) {}

Instance::Instance(const Library& lib, const char* id, bool callInit) {
    if (!lib.factory) return;
    if (!id) {
        const clap_plugin_descriptor* d = firstDescriptor(lib);
        id = d ? d->id : "";
    }
    // The plug-in keeps a pointer to this host record, which therefore has to stay in place for as
    // long as the plug-in lives.
    plugin = lib.factory->create_plugin(lib.factory, &host.clap, id);
    host.plugin = plugin;
    // CLAP requires a plug-in whose init failed to be destroyed, after which plugin is null. With
    // callInit false the caller has to call init.
    if (plugin && callInit && !plugin->init(plugin)) destroy();
}

Instance::~Instance() { destroy(); }

void Instance::destroy() {
    if (!plugin) return;
    // CLAP wants processing stopped before deactivation, and deactivation before destruction. The
    // null pointers set below make a second call, such as the destructor's, do nothing.
    if (processing) stop();
    if (active) deactivate();
    plugin->destroy(plugin);
    plugin = nullptr;
    host.plugin = nullptr;
}

bool Instance::activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
    // CLAP allows activate only on an inactive plug-in, so a second call with a new rate first
    // stops and deactivates.
    if (active) deactivate();
    active = plugin->activate(plugin, rate, minFrames, maxFrames);
    return active;
}

void Instance::deactivate() {
    if (processing) stop();
    if (active) plugin->deactivate(plugin);
    active = false;
}

bool Instance::start() {
    // A refused start leaves processing false, so stop will not send an unmatched stop_processing.
    processing = plugin->start_processing(plugin);
    return processing;
}

void Instance::stop() {
    if (processing) plugin->stop_processing(plugin);
    processing = false;
}

static const InputEvents& noEvents() {
    static const InputEvents none;
    return none;
}

clap_process_status Instance::process(const Stereo& in, Stereo& out, const InputEvents* ev, OutputEvents* oev) {
    // The length comes from the left channel alone; the right one must be at least as long.
    uint32_t frames = static_cast<uint32_t>(in.frames());
    out.l.resize(frames);
    out.r.resize(frames);
    return process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), frames, ev, oev);
}

clap_process_status Instance::process(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
                                      const InputEvents* ev, OutputEvents* oev) {
    // One shared sink serves the calls without an output list. It refuses every push and stores
    // nothing, so it needs no capacity.
    static OutputEvents sink(0, 0);
    sink.refuse = true;  // a host that takes no output events
    // CLAP's buffer type has only non-const channel pointers, for inputs too; the cast does not
    // mean the input may be written.
    inPtr[0] = const_cast<float*>(inL);
    inPtr[1] = const_cast<float*>(inR);
    outPtr[0] = outL;
    outPtr[1] = outR;
    clap_audio_buffer ib{inPtr, nullptr, 2, 0, 0};
    clap_audio_buffer ob{outPtr, nullptr, 2, 0, 0};
    clap_process pr{};
    // In CLAP, -1 says that no steady time is available.
    pr.steady_time = -1;
    pr.frames_count = frames;
    pr.audio_inputs = &ib;
    pr.audio_outputs = &ob;
    pr.audio_inputs_count = 1;
    pr.audio_outputs_count = 1;
    pr.in_events = ev ? &ev->clap : &noEvents().clap;
    pr.out_events = oev ? &oev->clap : &sink.clap;
    return plugin->process(plugin, &pr);
}

double Instance::get(clap_id id) const {
    const clap_plugin_params* pp = params(plugin);
    double v = std::numeric_limits<double>::quiet_NaN();
    if (!pp || !pp->get_value(plugin, id, &v)) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

bool Instance::flush(const InputEvents& ev, OutputEvents* oev) {
    const clap_plugin_params* pp = params(plugin);
    if (!pp) return false;
    // Without a list from the caller, output events are accepted into a temporary one and dropped,
    // unlike in process, where they are refused.
    OutputEvents local;
    pp->flush(plugin, &ev.clap, oev ? &oev->clap : &local.clap);
    return true;
}

bool Instance::set(clap_id id, double v) {
    InputEvents ev;
    ev.value(id, v);
    return flush(ev);
}

bool Instance::save(std::string& out) const {
    const clap_plugin_state* st = state(plugin);
    if (!st) return false;
    OStream os;
    bool ok = st->save(plugin, &os.clap);
    // Copied even when save fails, so out then holds what was written up to that point; without
    // the state extension out is left untouched.
    out = os.data;
    return ok;
}

bool Instance::load(const std::string& in) const {
    const clap_plugin_state* st = state(plugin);
    if (!st) return false;
    // A new stream per call starts at position 0 with no limits or faults set.
    IStream is(in);
    return st->load(plugin, &is.clap);
}

}  // namespace zt
