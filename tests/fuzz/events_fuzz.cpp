// Host event lists of any make-up: every event type, claimed sizes that are
// short or long, foreign spaces, any ids and values including NaN, infinities
// and huge numbers, lists whose size overstates what get hands out. Delivered
// through a flush while inactive, a flush while active and processing blocks.
// Afterwards each parameter holds exactly what the well-formed value events
// asked for (clamped), or its earlier value, and the audio stays finite.
#include <cfloat>
#include <memory>
#include <vector>

#include "fuzz_common.h"

namespace {

// Each event in its own allocation of exactly the size it claims (never less
// than a header), so that a read past the claimed size is caught.
struct List {
    std::vector<std::unique_ptr<uint8_t[]>> events;
    uint32_t extra = 0;  // size() overstates by this much; get answers null there
    clap_input_events clap{this, size, get};

    static uint32_t size(const clap_input_events* l) {
        const List& s = *static_cast<const List*>(l->ctx);
        return uint32_t(s.events.size()) + s.extra;
    }
    static const clap_event_header* get(const clap_input_events* l, uint32_t i) {
        const List& s = *static_cast<const List*>(l->ctx);
        return i < s.events.size() ? reinterpret_cast<const clap_event_header*>(s.events[i].get()) : nullptr;
    }
};

// Sizes of the CLAP 1.2 event records; those this plug-in never reads are
// given as numbers.
uint32_t naturalSize(uint16_t type) {
    switch (type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
        case CLAP_EVENT_NOTE_END: return 40;
        case CLAP_EVENT_NOTE_EXPRESSION: return 40;
        case CLAP_EVENT_PARAM_VALUE: return sizeof(clap_event_param_value);
        case CLAP_EVENT_PARAM_MOD: return sizeof(clap_event_param_mod);
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
        case CLAP_EVENT_PARAM_GESTURE_END: return sizeof(clap_event_param_gesture);
        case CLAP_EVENT_TRANSPORT: return sizeof(clap_event_transport);
        case CLAP_EVENT_MIDI: return 24;
        case CLAP_EVENT_MIDI_SYSEX: return 40;
        case CLAP_EVENT_MIDI2: return 36;
        default: return sizeof(clap_event_header);
    }
}

// Adds one event to the list and applies it to the model of what the plug-in must store.
void addEvent(const clap_plugin* p, FuzzedDataProvider& in, List& list, double model[9], const fz::Range ranges[9]) {
    const uint16_t type = in.ConsumeBool() ? uint16_t(CLAP_EVENT_PARAM_VALUE)
                                           : in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 14)
                                                              : in.ConsumeIntegral<uint16_t>();
    static const uint16_t SPACES[] = {CLAP_CORE_EVENT_SPACE_ID, CLAP_CORE_EVENT_SPACE_ID, 1, 0x7fff, 0xffff};
    const uint16_t space = SPACES[in.ConsumeIntegralInRange<size_t>(0, std::size(SPACES) - 1)];
    const uint32_t natural = naturalSize(type);
    uint32_t size = natural;
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: size = 0; break;
        case 1: size = natural - 1; break;
        case 2: size = natural + 1; break;
        case 3: size = in.ConsumeIntegralInRange<uint32_t>(0, 200); break;
        default: break;
    }
    clap_id id;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: id = 9; break;
        case 1: id = in.ConsumeIntegral<uint32_t>(); break;
        default: id = in.ConsumeIntegralInRange<uint32_t>(0, 8); break;
    }
    const double value = fz::hostileValue(in);

    const size_t stored = std::max<size_t>(size, sizeof(clap_event_header));
    auto bytes = std::make_unique<uint8_t[]>(stored);
    for (size_t i = 0; i < stored; ++i) bytes[i] = in.ConsumeIntegral<uint8_t>();
    clap_event_param_value ev = zt::paramValue(id, value, in.ConsumeIntegral<uint32_t>(), space,
                                               in.ConsumeIntegral<uint32_t>());
    ev.header.type = type;
    ev.header.size = size;
    std::memcpy(bytes.get(), &ev, std::min(stored, sizeof ev));
    list.events.push_back(std::move(bytes));

    if (space == CLAP_CORE_EVENT_SPACE_ID && type == CLAP_EVENT_PARAM_VALUE && size >= sizeof ev && id < 9 &&
        std::isfinite(value)) {
        const double stored = std::fabs(value) < DBL_MIN ? 0.0 : value;  // subnormals are stored as 0
        model[id] = fz::stepped(p, id, std::min(std::max(stored, ranges[id].min), ranges[id].max));
    }
}

bool finite(const zt::Stereo& s) {
    for (size_t i = 0; i < s.frames(); ++i)
        if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    zt::Instance inst;
    FZ_CHECK(inst.plugin);
    const clap_plugin* p = inst.plugin;
    const clap_plugin_params* pp = zt::params(p);
    fz::Range ranges[9];
    double model[9];
    for (clap_id id = 0; id < 9; ++id) {
        ranges[id] = fz::range(p, id);
        FZ_CHECK(pp->get_value(p, id, &model[id]));
    }
    zt::Stereo sound(64), out(64);
    for (size_t i = 0; i < 64; ++i) sound.l[i] = sound.r[i] = (i % 16 == 0) ? 1.0f : 0.0f;

    for (int round = 0; round < 4 && in.remaining_bytes() > 0; ++round) {
        List list;
        const int n = in.ConsumeIntegralInRange<int>(0, 24);
        for (int k = 0; k < n; ++k) addEvent(p, in, list, model, ranges);
        list.extra = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<uint32_t>(1, 3) : 0;

        zt::OutputEvents oev;
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
            case 0:  // a flush on an inactive instance
                if (inst.active) inst.deactivate();
                pp->flush(p, &list.clap, &oev.clap);
                break;
            case 1:  // a flush on an active one that is not processing
                if (!inst.active) FZ_CHECK(inst.activate(8000, 1, 64));
                inst.stop();
                pp->flush(p, &list.clap, &oev.clap);
                break;
            default: {  // a processing block
                if (!inst.active) FZ_CHECK(inst.activate(8000, 1, 64));
                if (!inst.processing) inst.start();
                clap_audio_buffer ib{nullptr, nullptr, 2, 0, 0}, ob{nullptr, nullptr, 2, 0, 0};
                float* ip[2] = {sound.l.data(), sound.r.data()};
                float* op[2] = {out.l.data(), out.r.data()};
                ib.data32 = ip;
                ob.data32 = op;
                clap_process pr{};
                pr.steady_time = -1;
                pr.frames_count = 64;
                pr.audio_inputs = &ib;
                pr.audio_outputs = &ob;
                pr.audio_inputs_count = 1;
                pr.audio_outputs_count = 1;
                pr.in_events = &list.clap;
                pr.out_events = &oev.clap;
                FZ_CHECK(p->process(p, &pr) == CLAP_PROCESS_CONTINUE);
                FZ_CHECK(finite(out));
                break;
            }
        }
        // Nothing was edited in an editor, so nothing goes back to the host.
        FZ_CHECK(oev.size() == 0);
        fz::checkParams(p);
        for (clap_id id = 0; id < 9; ++id) {
            double v;
            FZ_CHECK(pp->get_value(p, id, &v));
            FZ_CHECK(fz::same(v, model[id]));
        }
    }
    return 0;
}
