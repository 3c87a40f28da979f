#include "core/processor.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/reverb.h"

namespace zor {

namespace {

constexpr float IN_SILENCE = 1e-6f;
constexpr float OUT_SILENCE = 3e-5f;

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

// Sets all four blocks to n zeros, keeping their storage when it is large enough.
// On failure all four are emptied, so that a later size check never trusts one
// block's length for the others; the exception is passed on.
void sizeScratch(Processor& p, size_t n) {
    std::vector<float>* blocks[] = {&p.inL, &p.inR, &p.outL, &p.outR};
    try {
        for (std::vector<float>* b : blocks) b->assign(n, 0.0f);
    } catch (...) {
        for (std::vector<float>* b : blocks) b->clear();
        throw;
    }
}

// Counts the frames of sound among the n in l/r, stopping once `fed` reaches
// `full`; returns how many frames it looked at.
uint32_t feed(const float* l, const float* r, uint32_t n, int64_t& fed, int64_t full) {
    uint32_t i = 0;
    for (; i < n && fed < full; ++i)
        if (std::fabs(l[i]) >= IN_SILENCE || std::fabs(r[i]) >= IN_SILENCE) ++fed;
    return i;
}

// The first of the n frames in l/r that carries sound; n when none does.
uint32_t firstSound(const float* l, const float* r, uint32_t n) {
    uint32_t i = 0;
    while (i < n && std::fabs(l[i]) < IN_SILENCE && std::fabs(r[i]) < IN_SILENCE) ++i;
    return i;
}

// Asleep: the engine cleared as at activation, its oscillators stopped, and
// nothing run until sound comes.
void sleep(Processor& p) {
    p.engine->reset();
    p.idle = true;
    p.load = 0.0;
    p.fed = 0;
    p.silentSamples = 0;
}

}  // namespace

bool prepare(Processor& p, double rate) {
    if (!(rate >= MIN_RATE && rate <= MAX_RATE)) return false;
    release(p);
    try {
        p.engine = new Reverb();
        p.engine->setup(rate);
        sizeScratch(p, CHUNK + SCRATCH_MARGIN);
    } catch (...) {
        release(p);
        return false;
    }
    p.rate = rate;
    // A new engine sleeps until the first sound: the silence a host runs
    // before it (a pre-roll, a stopped transport) then leaves no trace.
    p.idle = true;
    p.load = 0.0;
    p.fed = 0;
    p.silentSamples = 0;
    return true;
}

void release(Processor& p) {
    delete p.engine;
    p.engine = nullptr;
}

bool ready(const Processor& p) { return p.engine && p.inL.size() >= CHUNK; }

void retarget(Processor& p, const Setting& s) {
    p.setting = s;
    p.silentSamples = 0;
}

void restart(Processor& p, const Setting& s) {
    p.setting = s;
    sleep(p);
}

bool runChunk(Processor& p, uint32_t n, bool mono) {
    const bool hold = p.setting.hold;
    const float inPeak = peak(p.inL.data(), p.inR.data(), n);
    if (inPeak > IN_LIMIT) limitBlock(p.inL.data(), p.inR.data(), n);

    // Asleep, the engine wakes at the very frame the sound starts, as a fresh
    // engine would start on it: the modulation's phase and the control ticks
    // then count from that frame, whatever the silence before it and however
    // the host cut its blocks. Hold alone does not wake it: the tank is empty
    // and would wait for sound anyway.
    uint32_t skip = 0;
    if (p.idle) {
        if (!(inPeak >= IN_SILENCE)) return false;
        skip = firstSound(p.inL.data(), p.inR.data(), n);
        if (skip >= n) return false;
        p.idle = false;
        p.silentSamples = 0;
        std::fill(p.outL.begin(), p.outL.begin() + skip, 0.0f);
        std::fill(p.outR.begin(), p.outR.begin() + skip, 0.0f);
    }
    const float* inL = p.inL.data() + skip;
    const float* inR = p.inR.data() + skip;
    float* outL = p.outL.data() + skip;
    float* outR = p.outR.data() + skip;
    const uint32_t m = n - skip;

    // Until the tank is full, hold waits with the input open; it closes at the
    // frame that fills the tank, whatever the host's block size.
    const int64_t full = int64_t(HOLD_FILL_SECONDS * p.rate);
    uint32_t open = 0;
    if (p.fed < full && inPeak >= IN_SILENCE) open = feed(inL, inR, m, p.fed, full);
    if (hold && p.fed < full) open = m;
    if (!hold) open = 0;

    const int64_t t0 = nowNs();
    if (open > 0) {
        Setting waiting = p.setting;
        waiting.hold = false;
        p.engine->process(inL, mono ? nullptr : inR, outL, outR, int32_t(open), waiting);
    }
    if (open < m)
        p.engine->process(inL + open, mono ? nullptr : inR + open, outL + open, outR + open, int32_t(m - open),
                          p.setting);
    const int64_t t1 = nowNs();
    const double load = (double(t1 - t0) / 1e9) / (double(n) / p.rate);
    p.load = 0.9 * p.load + 0.1 * load;
    const double outPeak = peak(p.outL.data(), p.outR.data(), n);

    if (inPeak < IN_SILENCE && outPeak < OUT_SILENCE && !hold)
        p.silentSamples += n;
    else
        p.silentSamples = 0;
    // The output of this chunk still goes out; the next one is silence.
    if (p.silentSamples >= int64_t(2 * p.rate)) sleep(p);
    return true;
}

}  // namespace zor
