// The audio callback: events in and out, and the host's buffers, in whatever
// layout and sample format, to and from the shared processing's float blocks.
#include <algorithm>

#include "core/fp_mode.h"
#include "shell/plugin.h"

namespace {

// A null channel inside a port's array reads as silence.
template <typename T>
void readChannel(const T* src, float* dst, uint32_t n) {
    if (!src) {
        std::fill(dst, dst + n, 0.0f);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) dst[i] = float(src[i]);
}

template <typename T>
void readPort(const T* const* ch, uint32_t c, uint32_t off, float* l, float* r, uint32_t n) {
    const T* a = ch[0] ? ch[0] + off : nullptr;
    const T* b = c <= 1 ? a : (ch[1] ? ch[1] + off : nullptr);
    if (a && b) {
        for (uint32_t i = 0; i < n; ++i) {
            l[i] = float(a[i]);
            r[i] = float(b[i]);
        }
        return;
    }
    readChannel(a, l, n);
    readChannel(b, r, n);
}

// A null channel inside a port's array is skipped.
template <typename T>
void writePort(T* const* ch, uint32_t k, uint32_t off, const float* l, const float* r, uint32_t n) {
    if (k == 1) {
        if (T* m = ch[0]) {
            m += off;
            for (uint32_t i = 0; i < n; ++i) m[i] = T(0.5f * (l[i] + r[i]));
        }
        return;
    }
    T* a = ch[0] ? ch[0] + off : nullptr;
    T* b = ch[1] ? ch[1] + off : nullptr;
    if (a && b) {
        for (uint32_t i = 0; i < n; ++i) {
            a[i] = T(l[i]);
            b[i] = T(r[i]);
        }
    } else {
        for (uint32_t i = 0; a && i < n; ++i) a[i] = T(l[i]);
        for (uint32_t i = 0; b && i < n; ++i) b[i] = T(r[i]);
    }
    for (uint32_t c = 2; c < k; ++c)
        if (ch[c]) std::fill(ch[c] + off, ch[c] + off + n, T(0));
}

// Frames off .. off + n of every output channel.
void zeroOut(const clap_process* process, uint32_t off, uint32_t n) {
    if (!process->audio_outputs) return;
    for (uint32_t p = 0; p < process->audio_outputs_count; ++p) {
        const clap_audio_buffer& b = process->audio_outputs[p];
        for (uint32_t c = 0; c < b.channel_count; ++c) {
            if (b.data32) {
                if (b.data32[c]) std::fill(b.data32[c] + off, b.data32[c] + off + n, 0.0f);
            } else if (b.data64) {
                if (b.data64[c]) std::fill(b.data64[c] + off, b.data64[c] + off + n, 0.0);
            }
        }
    }
}

void zeroOut(const clap_process* process) { zeroOut(process, 0, process->frames_count); }

void fillInput(Plugin* pl, const clap_audio_buffer& in, uint32_t off, uint32_t n) {
    float* l = pl->proc.inL.data();
    float* r = pl->proc.inR.data();
    if (in.channel_count >= 1 && in.data32) {
        readPort(in.data32, in.channel_count, off, l, r, n);
    } else if (in.channel_count >= 1 && in.data64) {
        readPort(in.data64, in.channel_count, off, l, r, n);
    } else {
        std::fill(l, l + n, 0.0f);
        std::fill(r, r + n, 0.0f);
    }
}

void writeOutput(Plugin* pl, clap_audio_buffer& out, uint32_t off, uint32_t n) {
    const uint32_t k = out.channel_count;
    if (k == 0) return;
    if (out.data32)
        writePort(out.data32, k, off, pl->proc.outL.data(), pl->proc.outR.data(), n);
    else if (out.data64)
        writePort(out.data64, k, off, pl->proc.outL.data(), pl->proc.outR.data(), n);
}

// Frames off .. off + n (n at most CHUNK) of the host's block.
void runChunk(Plugin* pl, const clap_process* process, uint32_t off, uint32_t n) {
    const clap_audio_buffer& in = process->audio_inputs[0];
    fillInput(pl, in, off, n);
    if (zor::runChunk(pl->proc, n, in.channel_count <= 1))
        writeOutput(pl, process->audio_outputs[0], off, n);
    else
        zeroOut(process, off, n);
}

void runBlock(Plugin* pl, const clap_process* process) {
    apply_events(pl, process->in_events);
    emit_gui(pl, process->out_events);

    // Activation sized the scratch blocks; a shortfall here would mean it failed.
    if (!pl->active.load() || !zor::ready(pl->proc) || process->audio_inputs_count < 1 ||
        !process->audio_inputs || process->audio_outputs_count < 1 || !process->audio_outputs) {
        zeroOut(process);
        return;
    }
    const uint32_t n = process->frames_count;
    if (n == 0) return;

    // A plain load first: the locked exchange only when there is something to take.
    if (pl->dirty.load() && pl->dirty.exchange(false)) zor::retarget(pl->proc, pl->target());
    if (pl->resetPending.load() && pl->resetPending.exchange(false)) zor::restart(pl->proc, pl->target());

    // However long the host's block, the engine sees it in chunks that fit the
    // scratch blocks, which therefore never grow on this thread.
    zor::forEachChunk(n, [&](uint32_t off, uint32_t m) { runChunk(pl, process, off, m); });
    pl->cpuLoad.store(pl->proc.load);
    pl->idle.store(pl->proc.idle);
}

}  // namespace

clap_process_status pl_process(const clap_plugin* p, const clap_process* process) {
    zor::FpMode fp;
    if (!process) return CLAP_PROCESS_CONTINUE;
    Plugin* pl = self(p);
    try {
        runBlock(pl, process);
    } catch (...) {
        zeroOut(process);
    }
    return CLAP_PROCESS_CONTINUE;
}
