// The processing callback under hostile buffer layouts: zero to two ports each
// way with 0 to 8 channels, 32-bit, 64-bit, both or neither, null pointers
// where a port offers no channels or inside a port's channel array, blocks of 0 to 8192 frames against a small
// activated maximum, input that is silent, constant, full scale, NaN, infinite
// or denormal, and parameter changes between blocks. Whatever the plug-in
// writes is finite, and the channels it does not feed are silent.
#include <vector>

#include "fuzz_common.h"

namespace {

struct Port {
    std::vector<std::vector<float>> d32;
    std::vector<std::vector<double>> d64;
    std::vector<float*> p32;
    std::vector<double*> p64;
    clap_audio_buffer buf{};
};

void makePort(FuzzedDataProvider& in, Port& port, uint32_t frames) {
    const uint32_t channels = in.ConsumeIntegralInRange<uint32_t>(0, 8);
    const int format = in.ConsumeIntegralInRange<int>(0, 3);  // 32, 64, both, neither
    const bool with32 = channels > 0 && (format == 0 || format == 2);
    const bool with64 = channels > 0 && (format == 1 || format == 2);
    port.d32.assign(with32 ? channels : 0, std::vector<float>(frames, 0.0f));
    port.d64.assign(with64 ? channels : 0, std::vector<double>(frames, 0.0));
    for (auto& c : port.d32) port.p32.push_back(c.data());
    for (auto& c : port.d64) port.p64.push_back(c.data());
    // Now and then one channel pointer inside the array is null.
    if (channels > 0 && in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        const uint32_t gone = in.ConsumeIntegralInRange<uint32_t>(0, channels - 1);
        if (with32) port.p32[gone] = nullptr;
        if (with64) port.p64[gone] = nullptr;
    }
    port.buf.data32 = with32 ? port.p32.data() : nullptr;
    port.buf.data64 = with64 ? port.p64.data() : nullptr;
    port.buf.channel_count = channels;
}

// Fills an input port with one kind of hostile signal.
void fillPort(FuzzedDataProvider& in, Port& port) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 4);
    const float c = fz::hostileSample(in);
    uint32_t state = in.ConsumeIntegral<uint32_t>() | 1;
    auto sample = [&](size_t i) -> float {
        switch (kind) {
            case 0: return 0.0f;
            case 1: return c;                                   // constant, maybe NaN or huge
            case 2: return (i / 37) % 2 ? 1.0f : -1.0f;         // full-scale square
            case 3: return i % 97 == 0 ? c : 1e-39f;            // denormal bed with spikes
            default:                                            // noise
                state = state * 1664525u + 1013904223u;
                return float(int32_t(state)) / 2147483648.0f;
        }
    };
    for (auto& ch : port.d32)
        for (size_t i = 0; i < ch.size(); ++i) ch[i] = sample(i);
    // A 64-bit port can carry what no float holds.
    const double wide = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? fz::hostileValue(in) : 0.0;
    for (auto& ch : port.d64)
        for (size_t i = 0; i < ch.size(); ++i) ch[i] = wide != 0.0 && i % 5 == 0 ? wide : double(sample(i));
}

uint32_t frameCount(FuzzedDataProvider& in, uint32_t maxFrames) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: return 0;
        case 1: return maxFrames;
        case 2: return maxFrames + 1;
        case 3: return in.ConsumeIntegralInRange<uint32_t>(1, 8192);
        default: return in.ConsumeIntegralInRange<uint32_t>(1, 128);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static const double RATES[] = {8000, 22050, 44100, 48000, 96000, 192000};
    const double rate = RATES[in.ConsumeIntegralInRange<size_t>(0, std::size(RATES) - 1)];
    const uint32_t maxFrames = in.ConsumeIntegralInRange<uint32_t>(0, 256);
    zt::Instance inst;
    FZ_CHECK(inst.plugin);
    const clap_plugin* p = inst.plugin;
    const bool activated = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    if (activated) {
        FZ_CHECK(inst.activate(rate, 1, maxFrames));
        if (in.ConsumeBool()) inst.start();
    }

    for (int block = 0; block < 6 && in.remaining_bytes() > 0; ++block) {
        const uint32_t frames = frameCount(in, maxFrames);
        const uint32_t nin = in.ConsumeIntegralInRange<uint32_t>(0, 2);
        const uint32_t nout = in.ConsumeIntegralInRange<uint32_t>(0, 2);
        std::vector<Port> ins(nin), outs(nout);
        for (Port& port : ins) {
            makePort(in, port, frames);
            fillPort(in, port);
        }
        for (Port& port : outs) makePort(in, port, frames);
        // Whatever a port happens to hold beforehand must never leak into what the plug-in writes.
        for (Port& port : outs) {
            for (auto& ch : port.d32) std::fill(ch.begin(), ch.end(), 0.25f);
            for (auto& ch : port.d64) std::fill(ch.begin(), ch.end(), 0.25);
        }

        zt::InputEvents ev;
        const int changes = in.ConsumeIntegralInRange<int>(0, 3);
        for (int k = 0; k < changes; ++k)
            ev.value(in.ConsumeIntegralInRange<clap_id>(0, 8), fz::hostileValue(in),
                     in.ConsumeIntegralInRange<uint32_t>(0, frames));
        zt::OutputEvents oev;

        std::vector<clap_audio_buffer> ib, ob;
        for (Port& port : ins) ib.push_back(port.buf);
        for (Port& port : outs) ob.push_back(port.buf);
        clap_process pr{};
        pr.steady_time = -1;
        pr.frames_count = frames;
        pr.audio_inputs = nin ? ib.data() : nullptr;
        pr.audio_outputs = nout ? ob.data() : nullptr;
        pr.audio_inputs_count = nin;
        pr.audio_outputs_count = nout;
        pr.in_events = &ev.clap;
        pr.out_events = &oev.clap;
        FZ_CHECK(p->process(p, &pr) == CLAP_PROCESS_CONTINUE);

        fz::checkParams(p);
        if (nout == 0) continue;
        const Port& main = outs[0];
        // Channel 0 and 1 carry the reverb; further channels of the main port are
        // silenced. A channel whose pointer is null keeps what was there.
        for (size_t c = 0; c < main.d32.size(); ++c)
            for (float v : main.d32[c])
                FZ_CHECK(main.p32[c] ? std::isfinite(v) && (c < 2 || v == 0.0f) : v == 0.25f);
        if (main.d32.empty())
            for (size_t c = 0; c < main.d64.size(); ++c)
                for (double v : main.d64[c])
                    FZ_CHECK(main.p64[c] ? std::isfinite(v) && (c < 2 || v == 0.0) : v == 0.25);
    }
    return 0;
}
