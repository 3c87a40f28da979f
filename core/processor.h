// The processing every plug-in format runs, so that all of them give the same
// output sample for sample: the engine bound to a rate, the setting taken from
// the nine values, the host's block cut into chunks of fixed size, the input
// limit, mono input, the silence sleep and the load figure. A format copies
// the host's input into inL/inR, calls runChunk and copies outL/outR back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/setting.h"

namespace zor {

struct Reverb;

// The engine hears at most this many frames at a time, whatever block size the
// host announces or sends, so the scratch blocks have a fixed size: large
// enough that common host blocks go through in one piece, small enough that the
// four blocks stay in the first-level cache.
inline constexpr uint32_t CHUNK = 1024;
// Floats beyond CHUNK in each block.
inline constexpr size_t SCRATCH_MARGIN = 16;

// The rates prepare accepts. No audio interface runs below 8 kHz, but the CLAP
// conformance suite, which host makers run, activates at 1234.57 Hz; every
// mode stays finite and decays down to 1 kHz. Rates near zero would turn delay
// lengths into infinities and NaN. The delay lines grow with the rate (about
// 27 MB per MHz); a host asking for tens of MHz would take gigabytes.
inline constexpr double MIN_RATE = 1000;
inline constexpr double MAX_RATE = 1536000;

// Hold shuts the input out of a tank that keeps what it holds. Over an empty
// tank (a new instance, a host's reset, a wake from the silence sleep), as a
// preset or a reopened session with Hold on starts, that would hold silence for
// ever and mute the plug-in. There the tank first takes this much sound (a bar
// at 120 BPM, counted over the input frames that carry any), and hold closes
// once it has; over a tank that has taken it, hold closes at once.
inline constexpr double HOLD_FILL_SECONDS = 2.0;

// Owned by the audio thread, except prepare and release, which a format calls
// while it is not processing.
struct Processor {
    Reverb* engine = nullptr;  // owned; null until prepared
    double rate = 48000.0;
    std::vector<float> inL, inR, outL, outR;  // CHUNK + SCRATCH_MARGIN floats each once prepared
    Setting setting;                          // what the engine runs with
    int64_t silentSamples = 0;                // frames of silence in and out so far
    int64_t fed = 0;                          // frames of sound the tank has taken since it was emptied
    bool idle = false;                        // asleep: the engine is reset and skipped
    double load = 0;                          // smoothed processing time over real time
};

// A new engine at rate with its scratch blocks. A refused rate changes nothing;
// running out of memory leaves no engine. False in both cases.
bool prepare(Processor& p, double rate);
void release(Processor& p);
// Whether prepare succeeded and nothing has been released since.
bool ready(const Processor& p);

// Calls f(off, m) for consecutive chunks of at most CHUNK frames covering
// frames 0 .. n of a host block. The offset never passes n, so a count near
// 2^32 cannot wrap it around and loop for ever.
template <class F>
void forEachChunk(uint32_t n, F&& f) {
    for (uint32_t off = 0; off < n;) {
        const uint32_t m = n - off < CHUNK ? n - off : CHUNK;
        f(off, m);
        off += m;
    }
}

// Start of a host block: the values changed (retarget), or the host asks for a
// fresh start, the engine's memory cleared (restart).
void retarget(Processor& p, const Setting& s);
void restart(Processor& p, const Setting& s);

// The n frames (at most CHUNK) in inL/inR through the engine into outL/outR.
// mono: the host has one input channel, copied into both inL and inR; the
// engine then spreads it itself. False while asleep: the output is silence and
// outL/outR are left as they were. A new or restarted engine sleeps until the
// first frame of sound, and wakes at that frame: the frames before it come out
// as zeros.
bool runChunk(Processor& p, uint32_t n, bool mono);

}  // namespace zor
