// The audio callback: events in and out, host buffers to and from the engine's
// float blocks, load measurement and the silence sleep.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/reverb.h"
#include "shell/plugin.h"
#include "shell/scratch.h"

namespace {

constexpr float IN_SILENCE = 1e-6f;
constexpr float OUT_SILENCE = 3e-5f;
constexpr unsigned FTZ_DAZ = 0x8040;

// Flush-to-zero and denormals-are-zero for the block, the host's mode restored
// on every way out. Writing MXCSR is slow, so a host that already runs with
// both flags set is left alone.
struct FpMode {
    unsigned saved = _mm_getcsr();
    bool set = (saved & FTZ_DAZ) != FTZ_DAZ;
    FpMode() {
        if (set) _mm_setcsr(saved | FTZ_DAZ);
    }
    ~FpMode() {
        if (set) _mm_setcsr(saved);
    }
};

int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Largest magnitude, NaN ignored: maxps returns its second operand when the
// first is NaN, so a NaN sample never replaces the running peak. The sleeping
// plug-in pays little more than this scan.
float peak(const float* a, const float* b, uint32_t n) {
    const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 p = _mm_setzero_ps();
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        p = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(a + i), abs), p);
        p = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(b + i), abs), p);
    }
    p = _mm_max_ps(p, _mm_movehl_ps(p, p));
    p = _mm_max_ss(p, _mm_shuffle_ps(p, p, 1));
    for (; i < n; ++i) {  // lane 0 only from here on
        p = _mm_max_ss(_mm_and_ps(_mm_load_ss(a + i), abs), p);
        p = _mm_max_ss(_mm_and_ps(_mm_load_ss(b + i), abs), p);
    }
    return _mm_cvtss_f32(p);
}

// Far above any real signal, yet low enough that no sum inside the reverb or the
// dry/wet mix overflows a float. Non-finite samples pass for the engine to drop.
// Applied only to a block whose peak shows it is needed, so the copy stays plain.
constexpr float IN_LIMIT = 1e20f;

void limitBlock(float* l, float* r, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (std::isfinite(l[i])) l[i] = std::clamp(l[i], -IN_LIMIT, IN_LIMIT);
        if (std::isfinite(r[i])) r[i] = std::clamp(r[i], -IN_LIMIT, IN_LIMIT);
    }
}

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
    float* l = pl->inL.data();
    float* r = pl->inR.data();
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
        writePort(out.data32, k, off, pl->outL.data(), pl->outR.data(), n);
    else if (out.data64)
        writePort(out.data64, k, off, pl->outL.data(), pl->outR.data(), n);
}

// Frames off .. off + n (n at most CHUNK) of the host's block: input, sleep
// check, engine, output and silence count.
void runChunk(Plugin* pl, const clap_process* process, uint32_t off, uint32_t n) {
    const clap_audio_buffer& in = process->audio_inputs[0];
    fillInput(pl, in, off, n);
    const bool hold = pl->setting.hold;
    const float inPeak = peak(pl->inL.data(), pl->inR.data(), n);
    if (inPeak > IN_LIMIT) limitBlock(pl->inL.data(), pl->inR.data(), n);

    if (pl->idle.load() && (inPeak >= IN_SILENCE || hold)) {
        pl->idle.store(false);
        pl->silentSamples = 0;
    }
    if (pl->idle.load()) {
        zeroOut(process, off, n);
        return;
    }

    const int64_t t0 = nowNs();
    pl->engine->process(pl->inL.data(), in.channel_count <= 1 ? nullptr : pl->inR.data(), pl->outL.data(),
                        pl->outR.data(), int32_t(n), pl->setting);
    const int64_t t1 = nowNs();
    const double load = (double(t1 - t0) / 1e9) / (double(n) / pl->sampleRate);
    pl->cpuLoad.store(0.9 * pl->cpuLoad.load() + 0.1 * load);
    const double outPeak = peak(pl->outL.data(), pl->outR.data(), n);

    writeOutput(pl, process->audio_outputs[0], off, n);

    if (inPeak < IN_SILENCE && outPeak < OUT_SILENCE && !hold)
        pl->silentSamples += n;
    else
        pl->silentSamples = 0;
    if (pl->silentSamples >= int64_t(2 * pl->sampleRate) && !pl->idle.load()) {
        pl->idle.store(true);
        pl->cpuLoad.store(0.0);
        pl->engine->reset();
    }
}

void runBlock(Plugin* pl, const clap_process* process) {
    apply_events(pl, process->in_events);
    emit_gui(pl, process->out_events);

    // Activation sized the scratch blocks; a shortfall here would mean it failed.
    if (!pl->active.load() || !pl->engine || pl->inL.size() < CHUNK || process->audio_inputs_count < 1 ||
        !process->audio_inputs || process->audio_outputs_count < 1 || !process->audio_outputs) {
        zeroOut(process);
        return;
    }
    const uint32_t n = process->frames_count;
    if (n == 0) return;

    // A plain load first: the locked exchange only when there is something to take.
    if (pl->dirty.load() && pl->dirty.exchange(false)) {
        pl->setting = pl->target();
        pl->silentSamples = 0;
    }
    if (pl->resetPending.load() && pl->resetPending.exchange(false)) {
        pl->setting = pl->target();
        pl->engine->reset();
        pl->silentSamples = 0;
        pl->idle.store(false);
    }

    // However long the host's block, the engine sees it in chunks that fit the
    // scratch blocks, which therefore never grow on this thread.
    for (uint32_t off = 0; off < n; off += CHUNK) runChunk(pl, process, off, std::min(CHUNK, n - off));
}

}  // namespace

clap_process_status pl_process(const clap_plugin* p, const clap_process* process) {
    FpMode fp;
    if (!process) return CLAP_PROCESS_CONTINUE;
    Plugin* pl = self(p);
    try {
        runBlock(pl, process);
    } catch (...) {
        zeroOut(process);
    }
    return CLAP_PROCESS_CONTINUE;
}
