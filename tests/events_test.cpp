// Parameter events through the loaded plug-in: host value events in, editor
// edits out as gesture and value events, and when the host is asked to flush.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "shell/plugin.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
const std::vector<double> DEFAULTS = {0, 5, 5, 5, 5, 5, 5, 5, 0};

std::vector<double> values(const zt::Instance& inst) {
    std::vector<double> v;
    for (clap_id i = 0; i < 9; ++i) v.push_back(inst.get(i));
    return v;
}

// How the events reach the instance.
enum class Path { Flush, Block, EmptyBlock, InactiveBlock };
const char* pathName(Path p) {
    switch (p) {
        case Path::Flush: return "flush";
        case Path::Block: return "64-frame block";
        case Path::EmptyBlock: return "0-frame block";
        case Path::InactiveBlock: return "block while inactive";
    }
    return "";
}
const Path PATHS[] = {Path::Flush, Path::Block, Path::EmptyBlock, Path::InactiveBlock};

// Runs one flush or block with the given lists; out may be null.
void exchange(zt::Instance& inst, Path path, const zt::InputEvents& in, const clap_output_events* out) {
    if (path == Path::Flush) {
        zt::params(inst.plugin)->flush(inst.plugin, &in.clap, out);
        return;
    }
    if (path == Path::InactiveBlock) {
        inst.deactivate();
    } else if (!inst.active) {
        ASSERT_TRUE(inst.activate(48000, 1, 512));
    }
    zt::ProcessCall call;
    const uint32_t n = path == Path::EmptyBlock ? 0 : 64;
    call.inputs.emplace_back(2, 64);
    call.outputs.emplace_back(2, 64);
    for (size_t i = 0; i < in.events.size(); ++i) call.in.add(reinterpret_cast<const clap_event_header*>(in.events[i].data()));
    clap_process pr{};
    pr.steady_time = -1;
    pr.frames_count = n;
    pr.audio_inputs = &call.inputs[0].buf;
    pr.audio_outputs = &call.outputs[0].buf;
    pr.audio_inputs_count = 1;
    pr.audio_outputs_count = 1;
    pr.in_events = &call.in.clap;
    pr.out_events = out;
    EXPECT_EQ(inst.plugin->process(inst.plugin, &pr), CLAP_PROCESS_CONTINUE);
}

clap_event_param_value perNote(clap_id id, double v) {
    clap_event_param_value e = zt::paramValue(id, v);
    e.note_id = 3;
    e.port_index = 0;
    e.channel = 1;
    e.key = 60;
    return e;
}

struct InputCase {
    const char* name;
    std::vector<clap_event_param_value> events;
    std::vector<double> expect;  // all nine values afterwards
};

TEST(InputEvents, ValuesAreClampedAndBadOnesIgnored) {
    const std::vector<InputCase> cases = {
        {"Decay 12 is clamped to 10", {zt::paramValue(1, 12)}, {0, 10, 5, 5, 5, 5, 5, 5, 0}},
        {"Output -3 is clamped to 0", {zt::paramValue(3, -3)}, {0, 5, 5, 0, 5, 5, 5, 5, 0}},
        {"Mode 7.5 clamped to 5, Hold 0.7 is on",
         {zt::paramValue(0, 7.5), zt::paramValue(8, 0.7)}, {5, 5, 5, 5, 5, 5, 5, 5, 1}},
        {"Mode 2.5 is the whole step 3, Hold 0.5 is off",
         {zt::paramValue(0, 2.5), zt::paramValue(8, 0.5)}, {3, 5, 5, 5, 5, 5, 5, 5, 0}},
        {"NaN ignored", {zt::paramValue(1, NaN)}, DEFAULTS},
        {"+inf and -inf ignored", {zt::paramValue(2, Inf), zt::paramValue(4, -Inf)}, DEFAULTS},
        {"id 9 ignored", {zt::paramValue(9, 1)}, DEFAULTS},
        {"non-core event space ignored", {zt::paramValue(1, 2, 0, 1)}, DEFAULTS},
        {"last of several values wins", {zt::paramValue(1, 2, 0), zt::paramValue(1, 8, 30), zt::paramValue(1, 7, 10)},
         {0, 7, 5, 5, 5, 5, 5, 5, 0}},
        {"per-note fields ignored: the parameter changes as a whole", {perNote(6, 1.5)}, {0, 5, 5, 5, 5, 5, 1.5, 5, 0}},
        // Blocks clamp with denormals-are-zero on, where -4.9e-324 compares equal to 0.
        {"a negative subnormal Low becomes 0, never below the range",
         {zt::paramValue(4, -std::numeric_limits<double>::denorm_min())}, {0, 5, 5, 5, 0, 5, 5, 5, 0}},
    };
    for (Path path : PATHS) {
        for (const InputCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " via " + pathName(path));
            zt::Instance inst;
            zt::InputEvents in;
            for (const auto& e : c.events) in.add(e);
            zt::OutputEvents out;
            exchange(inst, path, in, &out.clap);
            EXPECT_EQ(values(inst), c.expect);
            EXPECT_EQ(out.size(), 0u);
        }
    }
}

TEST(InputEvents, OtherEventKindsAndShortEventsChangeNothing) {
    zt::Instance inst;
    zt::InputEvents in;
    in.add(zt::paramMod(1, 3.0));
    in.add(zt::gesture(1, true));
    in.add(zt::gesture(1, false));
    // A value event whose header claims fewer bytes than a value event has.
    clap_event_param_value shortEv = zt::paramValue(1, 2.0);
    shortEv.header.size = sizeof(clap_event_header);
    in.addRaw(&shortEv, sizeof shortEv);
    zt::OutputEvents out;
    exchange(inst, Path::Flush, in, &out.clap);
    EXPECT_EQ(values(inst), DEFAULTS);
}

// ---- editor edits ----------------------------------------------------------

Plugin* record(const zt::Instance& inst) { return static_cast<Plugin*>(inst.plugin->plugin_data); }

struct Op {
    char what;  // 's' set value, 'b' gesture begin, 'e' gesture end
    int id;
    double v;
};
struct Ev {
    uint16_t type;
    clap_id param;
    double value;
    bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Ev& e) {
    return o << "{type " << e.type << ", param " << e.param << ", value " << e.value << "}";
}
constexpr uint16_t B = CLAP_EVENT_PARAM_GESTURE_BEGIN, E = CLAP_EVENT_PARAM_GESTURE_END, V = CLAP_EVENT_PARAM_VALUE;

void play(Plugin* pl, const std::vector<Op>& ops) {
    for (const Op& op : ops) {
        if (op.what == 's') guiSetParam(pl, op.id, op.v);
        else guiGesture(pl, op.id, op.what == 'b');
    }
}

std::vector<Ev> events(const zt::OutputEvents& out) {
    std::vector<Ev> r;
    for (const auto& rec : out.recs()) r.push_back({rec.type, rec.param, rec.value});
    return r;
}

struct EditCase {
    const char* name;
    std::vector<Op> ops;
    std::vector<Ev> expect;
    int flushRequests;
    std::vector<double> params;
};

const std::vector<EditCase> EDITS = {
    {"one edit without a gesture", {{'s', 1, 7}}, {{B, 1, 0}, {V, 1, 7}, {E, 1, 0}}, 1, {0, 7, 5, 5, 5, 5, 5, 5, 0}},
    {"drag on Decay",
     {{'b', 1, 0}, {'s', 1, 6}, {'s', 1, 6.5}, {'s', 1, 7}, {'e', 1, 0}},
     {{B, 1, 0}, {V, 1, 6}, {V, 1, 6.5}, {V, 1, 7}, {E, 1, 0}},
     5,
     {0, 7, 5, 5, 5, 5, 5, 5, 0}},
    {"begin on 4 while 3 is open ends 3 first",
     {{'b', 3, 0}, {'b', 4, 0}, {'s', 4, 2}, {'e', 4, 0}},
     {{B, 3, 0}, {E, 3, 0}, {B, 4, 0}, {V, 4, 2}, {E, 4, 0}},
     4,
     {0, 5, 5, 5, 2, 5, 5, 5, 0}},
    {"end for an id that is not open does nothing", {{'b', 3, 0}, {'e', 4, 0}}, {{B, 3, 0}}, 1, DEFAULTS},
    {"end with no gesture open does nothing", {{'e', 2, 0}}, {}, 0, DEFAULTS},
    {"setting the current value does nothing", {{'s', 1, 5}, {'s', 8, 0}}, {}, 0, DEFAULTS},
    {"edit outside an open gesture gets its own begin and end",
     {{'b', 2, 0}, {'s', 5, 3}},
     {{B, 2, 0}, {B, 5, 0}, {V, 5, 3}, {E, 5, 0}},
     2,
     {0, 5, 5, 5, 5, 3, 5, 5, 0}},
    {"values are clamped before storing and sending", {{'s', 1, 12}, {'s', 0, -1}},
     {{B, 1, 0}, {V, 1, 10}, {E, 1, 0}},  // Mode -1 clamps to its current 0: nothing
     1,
     {0, 10, 5, 5, 5, 5, 5, 5, 0}},
    {"stepped values reach the host as whole steps", {{'s', 0, 2.6}, {'s', 8, 0.7}},
     {{B, 0, 0}, {V, 0, 3}, {E, 0, 0}, {B, 8, 0}, {V, 8, 1}, {E, 8, 0}},
     2,
     {3, 5, 5, 5, 5, 5, 5, 5, 1}},
    {"ids outside 0..8 and non-finite values are ignored",
     {{'s', 9, 1}, {'s', -1, 1}, {'b', 9, 0}, {'s', 2, NaN}, {'s', 2, Inf}},
     {},
     0,
     DEFAULTS},
};

TEST(EditorEdits, BecomeGestureAndValueEventsAtTheNextFlushOrBlock) {
    for (Path path : {Path::Flush, Path::Block, Path::EmptyBlock, Path::InactiveBlock}) {
        for (const EditCase& c : EDITS) {
            SCOPED_TRACE(std::string(c.name) + " drained by " + pathName(path));
            zt::Instance inst;
            play(record(inst), c.ops);
            // Stored at once, before the host hears of it.
            EXPECT_EQ(values(inst), c.params);
            EXPECT_EQ(inst.host.requestFlush.load(), c.flushRequests);
            zt::OutputEvents out;
            zt::InputEvents none;
            exchange(inst, path, none, &out.clap);
            EXPECT_EQ(events(out), c.expect);
            // The queue is empty afterwards.
            zt::OutputEvents again;
            exchange(inst, path, none, &again.clap);
            EXPECT_EQ(again.size(), 0u);
        }
    }
}

TEST(EditorEdits, EventsCarryEveryField) {
    zt::Instance inst;
    guiSetParam(record(inst), 6, 2.25);
    zt::OutputEvents out;
    ASSERT_TRUE(inst.flush(zt::InputEvents{}, &out));
    ASSERT_EQ(out.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const clap_event_header* h = out.at(i);
        EXPECT_EQ(h->time, 0u);
        EXPECT_EQ(h->space_id, CLAP_CORE_EVENT_SPACE_ID);
        EXPECT_EQ(h->flags, 0u);
        EXPECT_EQ(h->size, i == 1 ? sizeof(clap_event_param_value) : sizeof(clap_event_param_gesture));
    }
    const auto& v = out.as<clap_event_param_value>(1);
    EXPECT_EQ(v.param_id, 6u);
    EXPECT_EQ(v.cookie, nullptr);
    EXPECT_EQ(v.note_id, -1);
    EXPECT_EQ(v.port_index, -1);
    EXPECT_EQ(v.channel, -1);
    EXPECT_EQ(v.key, -1);
    EXPECT_EQ(v.value, 2.25);
}

TEST(EditorEdits, NullOutputListDiscardsTheQueue) {
    for (Path path : {Path::Flush, Path::Block, Path::EmptyBlock}) {
        SCOPED_TRACE(pathName(path));
        zt::Instance inst;
        play(record(inst), {{'b', 1, 0}, {'s', 1, 3}, {'s', 2, 4}});
        zt::InputEvents none;
        exchange(inst, path, none, nullptr);
        zt::OutputEvents out;
        exchange(inst, path, none, &out.clap);
        EXPECT_EQ(out.size(), 0u);
        EXPECT_EQ(inst.get(1), 3.0);  // the values themselves stay
        EXPECT_EQ(inst.get(2), 4.0);
    }
}

TEST(EditorEdits, RefusedEventsAreLostAndTheRestStillDelivered) {
    zt::Instance inst;
    play(record(inst), {{'s', 1, 3}, {'s', 2, 4}});
    zt::OutputEvents out;
    out.acceptLimit = 2;
    ASSERT_TRUE(inst.flush(zt::InputEvents{}, &out));
    EXPECT_EQ(out.pushCalls, 6);
    EXPECT_EQ(out.size(), 2u);
    zt::OutputEvents again;
    ASSERT_TRUE(inst.flush(zt::InputEvents{}, &again));
    EXPECT_EQ(again.size(), 0u);
}

TEST(EditorEdits, HostWithoutParamsExtensionGetsNoFlushRequestAndEventsWait) {
    zt::Instance inst;
    inst.host.offerParams = false;
    guiSetParam(record(inst), 1, 7);
    EXPECT_EQ(inst.host.requestFlush.load(), 0);
    // The extension is asked for again on every edit, not remembered.
    inst.host.offerParams = true;
    guiGesture(record(inst), 2, true);
    EXPECT_EQ(inst.host.requestFlush.load(), 1);
    zt::OutputEvents out;
    zt::InputEvents none;
    exchange(inst, Path::Block, none, &out.clap);
    EXPECT_EQ(events(out), (std::vector<Ev>{{B, 1, 0}, {V, 1, 7}, {E, 1, 0}, {B, 2, 0}}));
}

TEST(EditorEdits, HostEventsAndEditorEditsMeetInOneFlush) {
    // Host values are applied before the queue drains; the editor's later edit stays in params.
    zt::Instance inst;
    guiSetParam(record(inst), 1, 7);
    zt::InputEvents in;
    in.value(2, 9);
    zt::OutputEvents out;
    ASSERT_TRUE(inst.flush(in, &out));
    EXPECT_EQ(events(out), (std::vector<Ev>{{B, 1, 0}, {V, 1, 7}, {E, 1, 0}}));
    EXPECT_EQ(values(inst), (std::vector<double>{0, 7, 9, 5, 5, 5, 5, 5, 0}));
}

}  // namespace

namespace {

// ---- what the host is told without asking ----------------------------------------

// Where a change comes from; the host must hear of changed texts on its main
// thread in every case, and of changed values after a state load.
enum class Source { HostBlock, HostFlush, Editor, State };

struct Change {
    clap_id id;
    double v;
    bool textsOfOthers;  // whether the change alters another parameter's texts
};

// Runs one change; for host values, the main-thread callback the plug-in asked for.
void change(zt::Instance& inst, Source src, const Change& c) {
    zt::InputEvents in;
    in.value(c.id, c.v);
    switch (src) {
        case Source::HostBlock: exchange(inst, Path::Block, in, nullptr); break;
        case Source::HostFlush: exchange(inst, Path::Flush, in, nullptr); break;
        case Source::Editor: guiSetParam(record(inst), int(c.id), c.v); break;
        case Source::State: {
            std::string text;
            ASSERT_TRUE(inst.save(text));
            ASSERT_TRUE(inst.load(text + std::to_string(c.id) + "=" + std::to_string(c.v) + "\n"));
            break;
        }
    }
    // Told on the main thread, never from inside the change itself (a load
    // that changes nothing asks for no callback).
    if (src != Source::State) {
        EXPECT_EQ(inst.host.requestCallback.load(), 1);
    }
    EXPECT_LE(inst.host.requestCallback.load(), 1);
    EXPECT_TRUE(inst.host.rescans.empty());
    inst.plugin->on_main_thread(inst.plugin);
}

TEST(HostIsTold, TextsWhenAChangeAltersAnotherParametersTexts) {
    const Change changes[] = {
        {0, 3, true}, {0, 1, true}, {4, 8, true}, {4, 1, true}, {5, 2, true}, {5, 9, true},
        {2, 7, false}, {3, 2, false}, {8, 1, false},
    };
    const Source sources[] = {Source::HostBlock, Source::HostFlush, Source::Editor, Source::State};
    const char* names[] = {"host block", "host flush", "editor", "state load"};
    for (int s = 0; s < 4; ++s) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(names[s]) + ": id " + std::to_string(c.id) + " to " + std::to_string(c.v));
            zt::Instance inst;
            change(inst, sources[s], c);
            EXPECT_EQ(inst.get(c.id), c.v);
            // A state load tells values and texts in one call.
            uint32_t flags = c.textsOfOthers ? CLAP_PARAM_RESCAN_TEXT : 0;
            if (sources[s] == Source::State) flags |= CLAP_PARAM_RESCAN_VALUES;
            std::vector<uint32_t> want;
            if (flags) want.push_back(flags);
            EXPECT_EQ(inst.host.rescans, want);
            // The same value again changes nothing and tells nothing.
            inst.host.rescans.clear();
            inst.host.requestCallback = 0;
            if (sources[s] == Source::State) {
                change(inst, sources[s], c);
            } else {
                zt::InputEvents in;
                in.value(c.id, c.v);
                if (sources[s] == Source::Editor) guiSetParam(record(inst), int(c.id), c.v);
                else exchange(inst, sources[s] == Source::HostBlock ? Path::Block : Path::Flush, in, nullptr);
                EXPECT_EQ(inst.host.requestCallback.load(), 0);
                inst.plugin->on_main_thread(inst.plugin);
            }
            EXPECT_EQ(inst.host.rescans, std::vector<uint32_t>{});
        }
    }
}

// The plug-in's value text for id at v.
std::string valueText(const zt::Instance& inst, clap_id id, double v) {
    char buf[256] = {};
    EXPECT_TRUE(zt::params(inst.plugin)->value_to_text(inst.plugin, id, v, buf, sizeof buf));
    return std::string(buf);
}

// Between two rescans a value reads the same however often it is asked: a
// host value applied on the audio thread changes the texts only on the main
// thread, together with the rescan that tells the host.
TEST(HostIsTold, TextsChangeOnlyWithTheirRescan) {
    zt::Instance inst;
    auto text = [&](clap_id id, double v) { return valueText(inst, id, v); };
    const std::string hall = text(1, 5);
    zt::InputEvents in;
    in.value(0, 3);
    exchange(inst, Path::Block, in, nullptr);
    EXPECT_EQ(inst.get(0), 3.0);
    EXPECT_EQ(text(1, 5), hall);
    EXPECT_TRUE(inst.host.rescans.empty());
    inst.plugin->on_main_thread(inst.plugin);
    EXPECT_EQ(inst.host.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_TEXT});
    EXPECT_NE(text(1, 5), hall);
}

// A host that never answers request_callback is not shown the old setting's
// texts for good: once the check has waited 0.3 s, the next value the host
// reads brings the texts up to the setting (the rescan itself still waits for
// a main-thread callback). A conversion alone never does: value -> text ->
// value -> text keeps one context however long the calls take.
TEST(HostIsTold, TextsCatchUpInAHostThatNeverCallsBack) {
    zt::Instance inst;
    const clap_plugin_params* pp = zt::params(inst.plugin);
    auto text = [&](clap_id id, double v) { return valueText(inst, id, v); };
    const std::string hall = text(6, 5);
    zt::InputEvents in;
    in.value(0, 1);
    exchange(inst, Path::Block, in, nullptr);
    EXPECT_EQ(text(6, 5), hall);
    for (clap_id id : {1u, 4u, 5u, 6u}) {
        SCOPED_TRACE(id);
        const std::string first = text(id, 3.11);
        std::this_thread::sleep_for(std::chrono::milliseconds(id == 1 ? 350 : 0));
        double back = -1;
        ASSERT_TRUE(pp->text_to_value(inst.plugin, id, first.c_str(), &back));
        std::this_thread::sleep_for(std::chrono::milliseconds(id == 1 ? 350 : 0));
        EXPECT_EQ(text(id, back), first);
    }
    EXPECT_EQ(text(6, 5), hall) << "no value read yet";
    EXPECT_EQ(inst.get(0), 1.0);
    EXPECT_NE(text(6, 5).find("PRE-DELAY"), std::string::npos);
    EXPECT_TRUE(inst.host.rescans.empty());
    inst.plugin->on_main_thread(inst.plugin);
    EXPECT_EQ(inst.host.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_TEXT});
}

// After a state load the host hears of changed values (and texts) at its next
// main-thread callback, never from inside the load: a host restoring a project
// sets its own copy of the values after the state, and a rescan in between
// would look like an edit to it.
TEST(HostIsTold, ValuesOnlyWhenAStateLoadChangedThem) {
    zt::Instance inst;
    auto mainThread = [&] { inst.plugin->on_main_thread(inst.plugin); };
    std::string saved;
    ASSERT_TRUE(inst.save(saved));
    ASSERT_TRUE(inst.load(saved));
    mainThread();
    EXPECT_EQ(inst.host.rescans, std::vector<uint32_t>{});
    // Back to defaults from a changed instance: values, and texts (Mode was Room).
    ASSERT_TRUE(inst.load("0=3\n1=7\n"));
    mainThread();
    inst.host.rescans.clear();
    inst.host.requestCallback = 0;
    ASSERT_TRUE(inst.load(saved));
    EXPECT_EQ(inst.host.rescans, std::vector<uint32_t>{}) << "not from inside the load";
    EXPECT_EQ(inst.host.requestCallback.load(), 1);
    mainThread();
    EXPECT_EQ(inst.host.rescans, (std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT}));
    EXPECT_EQ(values(inst), DEFAULTS);
    mainThread();
    EXPECT_EQ(inst.host.rescans.size(), 1u) << "told once";
    // Two loads before the callback: one call, with what changed since the host was last told.
    ASSERT_TRUE(inst.load("0=3\n"));
    ASSERT_TRUE(inst.load("0=4\n"));
    mainThread();
    EXPECT_EQ(inst.host.rescans.back(), uint32_t(CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT));
    EXPECT_EQ(inst.host.rescans.size(), 2u);
    // A host without the params extension is not called.
    zt::Instance bare;
    bare.host.offerParams = false;
    ASSERT_TRUE(bare.load("0=3\n"));
    bare.plugin->on_main_thread(bare.plugin);
    EXPECT_EQ(bare.host.rescan.load(), 0);
}

// The editor's edit waits in the queue (the host has not flushed); the host
// then sets the same parameter. The plug-in runs the host's value, and the
// host is never handed the editor's older one.
TEST(EditorEdits, AHostValueSupersedesAnEditStillQueued) {
    for (Path path : {Path::Flush, Path::Block}) {
        SCOPED_TRACE(pathName(path));
        zt::Instance inst;
        ASSERT_TRUE(inst.load("0=2\n"));
        guiSetParam(record(inst), 0, 0);  // the editor's HALL
        guiSetParam(record(inst), 1, 7);  // an edit of another parameter stays
        zt::InputEvents in;
        in.value(0, 3);  // the host's Room
        zt::OutputEvents out;
        exchange(inst, path, in, &out.clap);
        EXPECT_EQ(inst.get(0), 3.0);
        EXPECT_EQ(events(out), (std::vector<Ev>{{B, 0, 0}, {E, 0, 0}, {B, 1, 0}, {V, 1, 7}, {E, 1, 0}}));
        // An edit after the host's value is the newer one, and reaches the host.
        guiSetParam(record(inst), 0, 0);
        zt::OutputEvents later;
        exchange(inst, path, zt::InputEvents{}, &later.clap);
        EXPECT_EQ(inst.get(0), 0.0);
        EXPECT_EQ(events(later), (std::vector<Ev>{{B, 0, 0}, {V, 0, 0}, {E, 0, 0}}));
    }
}

}  // namespace
