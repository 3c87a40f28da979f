// The processing callback through the loaded plug-in: buffer layouts and
// formats, inactive and odd-sized blocks, engine clears, the silence sleep and
// allocation-free steady processing.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/processor.h"
#include "host/alloc_counter.h"
#include "host/host.h"

namespace {

using Channels = std::vector<std::vector<double>>;
constexpr uint32_t SEED = 20261216;
const char* const MODE_NAMES[] = {"Hall", "Plate", "Spring", "Room", "Modulated", "Sparkle"};

std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = d(g);
    return v;
}

// Feeds src (one vector per input channel; inCh may be 0) through blocks of the
// given size and returns every output channel, read from the buffers of the
// output format. Output buffers start each block filled with 7.
Channels run(zt::Instance& inst, const std::vector<std::vector<float>>& src, uint32_t inCh, zt::Format inFmt,
             uint32_t outCh, zt::Format outFmt, uint32_t block) {
    const size_t total = src.empty() ? 0 : src[0].size();
    Channels out(outCh);
    for (size_t off = 0; off < total; off += block) {
        zt::ProcessCall call;
        call.inputs.emplace_back(inCh, block, inFmt);
        call.outputs.emplace_back(outCh, block, outFmt);
        zt::AudioPort& ip = call.inputs[0];
        for (uint32_t c = 0; c < inCh; ++c)
            for (uint32_t i = 0; i < block; ++i) {
                if (!ip.d32.empty()) ip.d32[c][i] = src[c][off + i];
                if (!ip.d64.empty()) ip.d64[c][i] = src[c][off + i];
            }
        call.outputs[0].fill(7.0f);
        EXPECT_EQ(call.run(inst.plugin, block), CLAP_PROCESS_CONTINUE);
        const zt::AudioPort& op = call.outputs[0];
        for (uint32_t c = 0; c < outCh; ++c)
            for (uint32_t i = 0; i < block; ++i)
                out[c].push_back(outFmt == zt::Format::F64 ? op.d64[c][i] : double(op.d32[c][i]));
    }
    return out;
}

Channels runStereo(zt::Instance& inst, const std::vector<float>& l, const std::vector<float>& r, uint32_t block) {
    return run(inst, {l, r}, 2, zt::Format::F32, 2, zt::Format::F32, block);
}

bool allZero(const std::vector<double>& v) {
    for (double x : v)
        if (x != 0.0) return false;
    return true;
}

struct LayoutCase {
    const char* name;
    uint32_t inCh;
    zt::Format inFmt;
    uint32_t outCh;
    zt::Format outFmt;
    char ref;  // reference input to a stereo instance: 's' (L, R), 'm' (L, L), '0' silence
};

TEST(Process, ChannelLayoutsAndFormatsMatchTheStereoPath) {
    std::printf("noise seed %u\n", SEED);
    const uint32_t N = 2048, BLOCK = 256;
    const std::vector<float> L = noise(N, SEED), R = noise(N, SEED + 1), X = noise(N, SEED + 2);
    const auto F32 = zt::Format::F32, F64 = zt::Format::F64;
    const LayoutCase cases[] = {
        {"mono in, stereo out", 1, F32, 2, F32, 'm'},
        {"stereo in, mono out", 2, F32, 1, F32, 's'},
        {"mono in, mono out", 1, F32, 1, F32, 'm'},
        {"three channels in and out", 3, F32, 3, F32, 's'},
        {"no input channels", 0, F32, 2, F32, '0'},
        {"64-bit only, stereo", 2, F64, 2, F64, 's'},
        {"64-bit only, mono in, three out", 1, F64, 3, F64, 'm'},
        {"64-bit in, 32-bit out", 2, F64, 2, F32, 's'},
        {"32-bit in, 64-bit mono out", 2, F32, 1, F64, 's'},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        zt::Instance ref, inst;
        ASSERT_TRUE(ref.activate(48000, 1, BLOCK));
        ASSERT_TRUE(inst.activate(48000, 1, BLOCK));
        const std::vector<float> zero(N, 0.0f);
        const std::vector<float>& rl = c.ref == '0' ? zero : L;
        const std::vector<float>& rr = c.ref == 's' ? R : c.ref == 'm' ? L : zero;
        const Channels want = runStereo(ref, rl, rr, BLOCK);
        const Channels got = run(inst, {L, R, X}, c.inCh, c.inFmt, c.outCh, c.outFmt, BLOCK);
        if (c.ref != '0') {
            ASSERT_FALSE(allZero(want[0]));
        }
        for (uint32_t ch = 0; ch < c.outCh; ++ch) {
            for (uint32_t i = 0; i < N; ++i) {
                double expect = 0.0;
                if (c.outCh == 1)
                    expect = double(0.5f * (float(want[0][i]) + float(want[1][i])));
                else if (ch < 2)
                    expect = want[ch][i];
                ASSERT_EQ(got[ch][i], expect) << "channel " << ch << " sample " << i;
            }
        }
    }
}

TEST(Process, SilentWhenInactiveOrWithoutPorts) {
    struct Case {
        const char* name;
        int state;  // 0 never activated, 1 activated then deactivated, 2 active, 3 activation refused
        uint32_t inputs;
        zt::Format fmt;
    };
    const Case cases[] = {
        {"never activated", 0, 1, zt::Format::F32},
        {"never activated, 64-bit", 0, 1, zt::Format::F64},
        {"after deactivate", 1, 1, zt::Format::F32},
        {"after deactivate, both widths", 1, 1, zt::Format::Both},
        {"active without an input port", 2, 0, zt::Format::F32},
        {"activation refused for a sample rate of 0", 3, 1, zt::Format::F32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::Instance inst;
        if (c.state == 1 || c.state == 2) {
            ASSERT_TRUE(inst.activate(48000, 1, 256));
        }
        if (c.state == 1) inst.deactivate();
        if (c.state == 3) {
            EXPECT_FALSE(inst.activate(0.0, 1, 256));
        }
        zt::ProcessCall call;
        for (uint32_t i = 0; i < c.inputs; ++i) {
            call.inputs.emplace_back(2, 256, c.fmt);
            call.inputs.back().fill(0.5f);
        }
        call.outputs.emplace_back(3, 256, c.fmt);
        call.outputs.emplace_back(1, 256, c.fmt);  // every output port is silenced
        call.outputs[0].fill(7.0f);
        call.outputs[1].fill(7.0f);
        EXPECT_EQ(call.run(inst.plugin, 256), CLAP_PROCESS_CONTINUE);
        for (const zt::AudioPort& p : call.outputs) {
            for (const auto& ch : p.d32) {
                for (float x : ch) ASSERT_EQ(x, 0.0f);
            }
            if (p.d32.empty()) {
                for (const auto& ch : p.d64) {
                    for (double x : ch) ASSERT_EQ(x, 0.0);
                }
            }
        }
    }
    // No output port at all: nothing to write, nothing breaks.
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, 256));
    zt::ProcessCall call;
    call.inputs.emplace_back(2, 256);
    EXPECT_EQ(call.run(inst.plugin, 256), CLAP_PROCESS_CONTINUE);
}

TEST(Process, ZeroFrameBlockLeavesBuffersAloneButAppliesEvents) {
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, 256));
    zt::ProcessCall call;
    call.inputs.emplace_back(2, 64);
    call.inputs[0].fill(0.25f);
    call.outputs.emplace_back(2, 64);
    call.outputs[0].fill(7.0f);
    call.in.value(1, 12.0);
    EXPECT_EQ(call.run(inst.plugin, 0), CLAP_PROCESS_CONTINUE);
    for (const auto& ch : call.outputs[0].d32)
        for (float x : ch) ASSERT_EQ(x, 7.0f);
    EXPECT_EQ(inst.get(1), 10.0);
}

TEST(Process, BlocksLongerThanTheActivatedMaximumStillWork) {
    std::printf("noise seed %u\n", SEED);
    const std::vector<float> L = noise(2048, SEED), R = noise(2048, SEED + 1);
    zt::Instance ref;
    ASSERT_TRUE(ref.activate(48000, 1, 4096));
    const Channels want = runStereo(ref, L, R, 512);
    for (uint32_t maxFrames : {0u, 64u, 511u}) {
        SCOPED_TRACE("activated with max frames " + std::to_string(maxFrames));
        zt::Instance inst;
        ASSERT_TRUE(inst.activate(48000, 1, maxFrames));
        EXPECT_EQ(runStereo(inst, L, R, 512), want);
    }
}

TEST(Process, ReactivationResetAndStartClearTheEngine) {
    struct Case {
        const char* name;
        void (*act)(zt::Instance&);
        bool tailRemains;
    };
    const Case cases[] = {
        {"nothing", [](zt::Instance&) {}, true},
        {"stop processing", [](zt::Instance& i) { i.stop(); }, true},
        {"reset", [](zt::Instance& i) { i.plugin->reset(i.plugin); }, false},
        {"reset twice", [](zt::Instance& i) { i.plugin->reset(i.plugin); i.plugin->reset(i.plugin); }, false},
        {"stop and start", [](zt::Instance& i) { i.stop(); i.start(); }, false},
        {"activate again without deactivating",
         [](zt::Instance& i) { ASSERT_TRUE(i.plugin->activate(i.plugin, 48000, 1, 256)); }, false},
        {"activate again at another rate",
         [](zt::Instance& i) { ASSERT_TRUE(i.plugin->activate(i.plugin, 96000, 1, 1024)); }, false},
        {"deactivate and activate", [](zt::Instance& i) { i.deactivate(); ASSERT_TRUE(i.activate(44100, 1, 64)); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::Instance inst;
        ASSERT_TRUE(inst.activate(48000, 1, 256));
        inst.start();
        std::vector<float> l(4864, 0.0f), r(4864, 0.0f);
        l[0] = r[0] = 1.0f;
        runStereo(inst, l, r, 256);
        c.act(inst);
        const std::vector<float> silence(2048, 0.0f);
        const Channels after = runStereo(inst, silence, silence, 256);
        EXPECT_EQ(!allZero(after[0]) || !allZero(after[1]), c.tailRemains);
    }
}

// A reset, a second activation, or a stop and start, give exactly the output a
// fresh instance gives for the same input, in every mode: hosts freeze and
// export twice and expect the same file. The modulation oscillators, the
// noise and the shifter's grains start over as at activation, so a long run
// before the restart (long enough for every oscillator to have moved) leaves
// no trace. Thing 1 and Thing 2 high: the modulation is deep.
TEST(Process, ARestartRendersWhatAFreshInstanceRenders) {
    struct Restart {
        const char* name;
        void (*act)(zt::Instance&);
    };
    const Restart restarts[] = {
        {"reset", [](zt::Instance& i) { i.plugin->reset(i.plugin); }},
        {"activate again", [](zt::Instance& i) { ASSERT_TRUE(i.plugin->activate(i.plugin, 48000, 1, 512)); }},
        {"deactivate and activate", [](zt::Instance& i) { i.deactivate(); ASSERT_TRUE(i.activate(48000, 1, 512)); }},
        {"stop and start", [](zt::Instance& i) { i.stop(); i.start(); }},
    };
    std::printf("noise seed %u\n", SEED + 7);
    // Whole 512-frame blocks: 96 of them, half with Hold on.
    const std::vector<float> L = noise(96 * 512, SEED + 7), R = noise(96 * 512, SEED + 8);
    const std::vector<float> l(L.begin(), L.begin() + 12288), r(R.begin(), R.begin() + 12288);
    for (int mode = 0; mode < 6; ++mode) {
        auto prime = [&](zt::Instance& inst) {
            ASSERT_TRUE(inst.activate(48000, 1, 512));
            zt::InputEvents ev;
            ev.value(0, mode);
            ev.value(6, 9);
            ev.value(7, 8);
            inst.flush(ev);
            inst.start();
        };
        zt::Instance fresh;
        prime(fresh);
        const Channels want = runStereo(fresh, l, r, 512);
        for (const Restart& c : restarts) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            zt::Instance inst;
            prime(inst);
            // Hold on for a while, then off: its ramps and the tank's make-up start over too.
            const size_t half = L.size() / 2;
            runStereo(inst, {L.begin(), L.begin() + half}, {R.begin(), R.begin() + half}, 512);
            zt::InputEvents on, off;
            on.value(8, 1);
            off.value(8, 0);
            inst.flush(on);
            runStereo(inst, {L.begin() + half, L.end()}, {R.begin() + half, R.end()}, 512);
            inst.flush(off);
            runStereo(inst, l, r, 512);
            c.act(inst);
            if (!inst.processing) inst.start();
            const Channels got = runStereo(inst, l, r, 512);
            size_t first = got[0].size();
            for (size_t i = 0; i < got[0].size() && first == got[0].size(); ++i)
                if (got[0][i] != want[0][i] || got[1][i] != want[1][i]) first = i;
            EXPECT_EQ(first, got[0].size()) << "first differing frame";
        }
    }
}

// The chunk loop both formats cut a host block with covers every frame once, in
// order, also for counts whose last offsets lie within a chunk of 2^32 (an
// offset stepped by a whole chunk would wrap there and never end).
TEST(Process, ChunksCoverEveryBlockLengthUpTo2To32) {
    const uint32_t counts[] = {0, 1, zor::CHUNK - 1, zor::CHUNK, zor::CHUNK + 1, 0xFFFFFC00u, 0xFFFFFC01u,
                               0xFFFFFFFFu - zor::CHUNK, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t n : counts) {
        SCOPED_TRACE(n);
        uint64_t next = 0, calls = 0;
        bool ordered = true;
        zor::forEachChunk(n, [&](uint32_t off, uint32_t m) {
            ordered = ordered && off == next && m >= 1 && m <= zor::CHUNK;
            next = uint64_t(off) + m;
            ++calls;
        });
        EXPECT_TRUE(ordered);
        EXPECT_EQ(next, n);
        EXPECT_EQ(calls, (uint64_t(n) + zor::CHUNK - 1) / zor::CHUNK);
    }
}

// The block runs with flush-to-zero and denormals-are-zero; the host gets its
// own floating-point mode back, whether it had those flags or not.
TEST(Process, LeavesTheHostsFloatingPointModeAsItFoundIt) {
    const unsigned modes[] = {0x1f80, 0x1f80 | 0x8040, 0x1f80 | 0x8000, 0x1f80 | 0x6000};
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, 256));
    const std::vector<float> x(256, 0.25f);
    for (unsigned m : modes) {
        const unsigned before = _mm_getcsr();
        _mm_setcsr(m);
        if ((_mm_getcsr() & ~0x3fu) != m) {
            _mm_setcsr(before);
            GTEST_SKIP() << "MXCSR does not keep these flags here (an emulator such as valgrind)";
        }
        runStereo(inst, x, x, 256);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(before);
        EXPECT_EQ(after & ~0x3fu, m) << std::hex << m;  // exception flags may have been raised
    }
}

TEST(Process, EventsInABlockApplyToTheWholeBlock) {
    struct Case {
        const char* name;
        std::vector<clap_event_param_value> late, early;  // late in one instance's block, at time 0 in the other's
    };
    const Case cases[] = {
        {"Mode at sample 300", {zt::paramValue(0, 1, 300)}, {zt::paramValue(0, 1, 0)}},
        {"Decay twice, the last wins", {zt::paramValue(1, 2, 0), zt::paramValue(1, 9, 300)}, {zt::paramValue(1, 9, 0)}},
        {"Hold at the block's last sample", {zt::paramValue(8, 1, 511)}, {zt::paramValue(8, 1, 0)}},
    };
    std::printf("noise seed %u\n", SEED);
    // The events arrive after 2.5 s of sound: more than an empty tank takes
    // before Hold closes it, so that Hold acts at once; the comparison runs
    // half a second after them, as a mode change primes the new mode first.
    const size_t lead = 235 * 512;
    const std::vector<float> L = noise(lead + 24576, SEED), R = noise(lead + 24576, SEED + 1);
    const std::vector<float> l1(L.begin(), L.begin() + lead), r1(R.begin(), R.begin() + lead);
    const std::vector<float> l2(L.begin() + lead, L.end()), r2(R.begin() + lead, R.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::Instance a, b, plain;
        Channels out[3];
        zt::Instance* insts[] = {&a, &b, &plain};
        for (int k = 0; k < 3; ++k) {
            zt::Instance& inst = *insts[k];
            ASSERT_TRUE(inst.activate(48000, 1, 512));
            runStereo(inst, l1, r1, 512);  // the events arrive mid-stream
            zt::ProcessCall call;
            call.inputs.emplace_back(2, 512);
            call.outputs.emplace_back(2, 512);
            std::copy(l2.begin(), l2.begin() + 512, call.inputs[0].d32[0].begin());
            std::copy(r2.begin(), r2.begin() + 512, call.inputs[0].d32[1].begin());
            if (k < 2)
                for (const auto& e : k == 0 ? c.late : c.early) call.in.add(e);
            call.run(inst.plugin, 512);
            out[k] = {std::vector<double>(call.outputs[0].d32[0].begin(), call.outputs[0].d32[0].end()),
                      std::vector<double>(call.outputs[0].d32[1].begin(), call.outputs[0].d32[1].end())};
            const std::vector<float> restL(l2.begin() + 512, l2.end()), restR(r2.begin() + 512, r2.end());
            const Channels rest = runStereo(inst, restL, restR, 512);
            for (int ch = 0; ch < 2; ++ch) out[k][ch].insert(out[k][ch].end(), rest[ch].begin(), rest[ch].end());
        }
        EXPECT_EQ(out[0], out[1]);
        EXPECT_NE(out[0], out[2]);
    }
}

// ---- the silence sleep --------------------------------------------------------

// Runs `blocks` blocks of `block` frames whose only input is `level` at sample
// `at` on both channels; returns per block whether the whole output was zero.
std::vector<bool> probe(zt::Instance& inst, uint32_t block, int blocks, float level, uint32_t at = 0) {
    std::vector<float> in(block, 0.0f);
    in[at] = level;
    std::vector<bool> zero;
    for (int k = 0; k < blocks; ++k) {
        const Channels out = runStereo(inst, in, in, block);
        zero.push_back(allZero(out[0]) && allZero(out[1]));
    }
    return zero;
}

int firstZeroBlock(const std::vector<bool>& z) {
    for (size_t i = 0; i < z.size(); ++i)
        if (z[i]) return int(i) + 1;
    return 0;
}

// A probe of 0.9e-6 counts as silence but its dry part makes an awake engine's
// output non-zero, so the block in which the output turns to exact zeros is
// the first block after the engine went to sleep.
constexpr float BELOW = 0.9e-6f;

// A new instance sleeps until sound comes; one sample of 1e-6 wakes it, here
// the block's last, so that the silence counts from the next block on.
void wake(zt::Instance& inst, uint32_t block) {
    EXPECT_EQ(probe(inst, block, 1, BELOW)[0], true) << "asleep before the first sound";
    EXPECT_EQ(probe(inst, block, 1, 1e-6f, block - 1)[0], false) << "awake at the first sound";
}

TEST(Sleep, FallsAsleepAfterTwoSecondsOfSilenceAtTheExactBlock) {
    struct Case {
        double rate;
        uint32_t block;
        int firstZero;  // 1-based block number whose output is all zero
    };
    const Case cases[] = {
        {48000, 1000, 97},   // 96 blocks make 96000 samples
        {48000, 700, 139},   // 138 blocks make 96600 >= 96000, 137 make 95900
        {48000, 4096, 25},   // 24 blocks make 98304
        {48000, 96000, 2},
        {44100, 1000, 90},   // 88200 samples
        {44100.5, 1000, 90}, // trunc(88201) = 88201 needs 89 blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block));
        zt::Instance inst;
        ASSERT_TRUE(inst.activate(c.rate, 1, c.block));
        wake(inst, c.block);
        const std::vector<bool> z = probe(inst, c.block, c.firstZero + 3, BELOW);
        EXPECT_EQ(firstZeroBlock(z), c.firstZero);
        for (size_t i = size_t(c.firstZero - 1); i < z.size(); ++i) EXPECT_TRUE(z[i]) << "block " << i + 1;
    }
}

TEST(Sleep, WhatWakesItAndWhatDoesNot) {
    struct Case {
        const char* name;
        float level;
        uint32_t at;
        int action;  // 0 none, 1 Hold on, 2 reset, 3 Decay change, 4 Hold value 0.5
        bool wakes;
        int nextSleep;  // first all-zero block of the following probe run; 0: not checked
        uint32_t block = 1000;  // frames of the probing block
    };
    const Case cases[] = {
        // The loud sample itself restarts the count; after a reset the waking block already counts.
        {"an input sample of 1e-6", 1e-6f, 500, 0, true, 97},
        {"an input sample of -1e-6 at the block's end", -1e-6f, 999, 0, true, 97},
        {"an input sample of 0.9e-6", BELOW, 500, 0, false, 1},
        {"an input sample of 1e-6 among a block's last three frames", 1e-6f, 1001, 0, true, 97, 1003},
        {"a NaN input sample", NAN, 500, 0, false, 1},
        {"a NaN input sample among a block's last three frames", NAN, 1002, 0, false, 1, 1003},
        // Asleep, the tank is empty: Hold would wait for sound there anyway.
        {"hold on", BELOW, 0, 1, false, 1},
        {"hold on, then sound", 1e-6f, 500, 1, true, 0},
        {"hold at exactly 0.5 is off", BELOW, 0, 4, false, 1},
        // A reset starts the engine over, asleep as a new one.
        {"a reset request", BELOW, 0, 2, false, 1},
        {"a reset request, then sound", 1e-6f, 500, 2, true, 97},
        {"a parameter change", BELOW, 0, 3, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::Instance inst;
        ASSERT_TRUE(inst.activate(48000, 1, 1000));
        wake(inst, 1000);
        ASSERT_EQ(firstZeroBlock(probe(inst, 1000, 97, BELOW)), 97);
        if (c.action == 1) inst.set(8, 1.0);
        if (c.action == 2) inst.plugin->reset(inst.plugin);
        if (c.action == 3) inst.set(1, 8.0);
        if (c.action == 4) inst.set(8, 0.5);
        const std::vector<bool> z = probe(inst, c.block, 1, c.level, c.at);
        EXPECT_EQ(!z[0], c.wakes);
        if (c.nextSleep) {
            EXPECT_EQ(firstZeroBlock(probe(inst, 1000, 97, BELOW)), c.nextSleep);
        }
        else EXPECT_EQ(firstZeroBlock(probe(inst, 1000, 97, BELOW)), 0);
    }
}

TEST(Sleep, HoldKeepsItAwake) {
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, 1000));
    wake(inst, 1000);
    inst.set(8, 1.0);
    const std::vector<bool> z = probe(inst, 1000, 200, BELOW);
    EXPECT_EQ(firstZeroBlock(z), 0);
}

TEST(Sleep, ATailCountsAsSoundUntilItFallsBelowTheThreshold) {
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, 1000));
    inst.set(1, 0.0);  // the shortest decay
    std::vector<float> imp(1000, 0.0f);
    imp[0] = 1.0f;
    runStereo(inst, imp, imp, 1000);
    const std::vector<bool> z = probe(inst, 1000, 400, 0.0f);
    const int first = firstZeroBlock(z);
    // The ringing blocks do not count; sleep comes two seconds after the tail
    // has fallen below the output threshold, and within a few seconds in all.
    EXPECT_GT(first, 97);
    EXPECT_LT(first, 300);
    for (size_t i = size_t(first - 1); i < z.size(); ++i) ASSERT_TRUE(z[i]) << "block " << i + 1;
}

// A host that starts the transport with a pre-roll runs the plug-in on silence
// first, for as long as the pre-roll and its block size make it. The sound that
// follows must come out the same however long that was, sample for sample,
// only later: an export twice from different start points gives one file. The
// cases cover every mode (the modulated ones would show any oscillator that ran
// during the silence), pre-rolls shorter than a block, across several blocks
// and longer than the sleep delay, and host blocks that cut the first sound at
// any frame. Hold on as well: over the empty tank it waits for sound.
TEST(Sleep, LeadingSilenceOnlyDelaysTheOutput) {
    constexpr uint32_t seed = SEED + 31;
    std::printf("leading silence seed %u\n", seed);
    std::mt19937 g(seed);
    constexpr double RATE = 48000;
    // 0.15 s of noise and 0.15 s of its tail: enough for the slowest oscillator
    // to have moved by many samples' worth of phase.
    const uint32_t sound = 7200, total = 14400;
    std::vector<float> xL = noise(sound, seed + 1), xR = noise(sound, seed + 2);
    xL.resize(total, 0.0f);
    xR.resize(total, 0.0f);
    struct Case {
        int mode;
        bool hold;
        uint32_t silence;  // frames before the sound
        uint32_t block;
    };
    std::uniform_int_distribution<uint32_t> anyLead(1, 20000), anyBlock(1, 1500);
    std::vector<Case> cases;
    for (int mode = 0; mode < 6; ++mode) {
        cases.push_back({mode, false, 256, 256});
        cases.push_back({mode, false, 1, 64});
        cases.push_back({mode, false, anyLead(g), anyBlock(g)});
        cases.push_back({mode, false, uint32_t(2.5 * RATE) + 5, 1000});
    }
    cases.push_back({0, true, 700, 256});
    // No silence, only another cut of the sound into blocks: what that alone
    // changes in the last bits, the bound of the cases above.
    for (int mode = 0; mode < 6; ++mode) cases.push_back({mode, false, 0, 360});
    cases.push_back({4, true, anyLead(g), anyBlock(g)});

    auto render = [&](const Case& c, uint32_t lead, uint32_t block) {
        zt::Instance inst;
        EXPECT_TRUE(inst.activate(RATE, 1, 4096));
        zt::InputEvents ev;
        ev.value(0, c.mode);
        ev.value(6, 9);  // deep modulation
        ev.value(7, 8);
        ev.value(8, c.hold ? 1 : 0);
        inst.flush(ev);
        inst.start();
        std::vector<float> l(lead, 0.0f), r(lead, 0.0f);
        l.insert(l.end(), xL.begin(), xL.end());
        r.insert(r.end(), xR.begin(), xR.end());
        std::vector<float> oL(l.size()), oR(l.size());
        for (size_t off = 0; off < l.size(); off += block) {
            const uint32_t n = uint32_t(std::min<size_t>(block, l.size() - off));
            EXPECT_EQ(inst.process(&l[off], &r[off], &oL[off], &oR[off], n), CLAP_PROCESS_CONTINUE);
        }
        return Channels{{oL.begin() + lead, oL.end()}, {oR.begin() + lead, oR.end()}};
    };
    std::printf("%-9s %4s %7s %6s %12s\n", "mode", "hold", "silence", "block", "peak diff");
    for (const Case& c : cases) {
        const std::string name = std::string(MODE_NAMES[c.mode]) + (c.hold ? ", hold" : "") + ", " +
                                 std::to_string(c.silence) + " frames of silence, blocks of " +
                                 std::to_string(c.block);
        SCOPED_TRACE(name);
        // The sound alone, from the first frame of a fresh instance.
        const Channels want = render(c, 0, 512);
        const Channels got = render(c, c.silence, c.block);
        ASSERT_EQ(got[0].size(), want[0].size());
        double diff = 0, level = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < want[ch].size(); ++i) {
                diff = std::max(diff, std::fabs(got[ch][i] - want[ch][i]));
                level = std::max(level, std::fabs(want[ch][i]));
            }
        std::printf("%-9s %4s %7u %6u %12s\n", MODE_NAMES[c.mode], c.hold ? "on" : "off", c.silence, c.block,
                    diff > 0 ? (std::to_string(20 * std::log10(diff)) + " dB").c_str() : "0");
        EXPECT_GT(level, 0.01);
        // Blocks that cut the sound at the same frames as the reference's give
        // the same samples exactly. Other cuts round some sums differently, some
        // 170 dB down; 1e-7 is -140 dBFS.
        const bool sameCuts = c.silence % c.block == 0 && 512 % c.block == 0;
        if (sameCuts)
            EXPECT_EQ(diff, 0.0);
        else
            EXPECT_LT(diff, 1e-7);
    }
}

// ---- real-time safety ---------------------------------------------------------

TEST(RealTime, SteadyProcessingAllocatesNothing) {
    if (!zt::allocCounting()) GTEST_SKIP() << "allocation counting is off in sanitizer builds";
    std::printf("seed %u\n", SEED);
    std::mt19937 g(SEED);
    std::uniform_real_distribution<double> knob(0.0, 10.0);
    const uint32_t BLOCK = 1024;
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, BLOCK));
    inst.start();
    zt::Stereo loud(BLOCK), quiet(BLOCK), out(BLOCK);
    loud.l = noise(BLOCK, SEED);
    loud.r = noise(BLOCK, SEED + 1);
    // Phases: edits every block, then silence long enough to sleep, then waking
    // input with hold toggling and mode changes.
    struct Step {
        const zt::Stereo* in;
        std::unique_ptr<zt::InputEvents> ev;
    };
    std::vector<Step> steps;
    for (int k = 0; k < 480; ++k) {
        auto ev = std::make_unique<zt::InputEvents>();
        const bool silentPhase = k >= 120 && k < 320;
        if (k == 120) {
            ev->value(0, 3);  // Room at its shortest decay, hold off: the tail dies fast
            ev->value(1, 0);
            ev->value(8, 0);
        } else if (!silentPhase) {
            ev->value(1 + g() % 7, knob(g), g() % BLOCK);
            if (k % 20 == 0) ev->value(0, double(g() % 6));
            if (k % 50 == 0) ev->value(8, k % 100 == 0 ? 1.0 : 0.0);
        }
        steps.push_back({silentPhase ? &quiet : &loud, std::move(ev)});
    }
    // Then every mode with its controls at rest, where the voices take their
    // longest runs.
    for (int m = 0; m < 6; ++m)
        for (int k = 0; k < 60; ++k) {
            auto ev = std::make_unique<zt::InputEvents>();
            if (k == 0) ev->value(0, double(m));
            steps.push_back({&loud, std::move(ev)});
        }
    zt::OutputEvents oev;
    inst.process(loud, out, nullptr, &oev);  // the first block may set things up
    int sleepingBlocks = 0;
    zt::allocStart();
    for (const Step& s : steps) {
        inst.process(*s.in, out, s.ev.get(), &oev);
        bool zero = true;
        for (uint32_t i = 0; i < BLOCK; ++i) zero = zero && out.l[i] == 0.0f && out.r[i] == 0.0f;
        sleepingBlocks += zero && s.in == &quiet;
    }
    const zt::AllocCount n = zt::allocStop();
    EXPECT_EQ(n.allocs, 0);
    EXPECT_EQ(n.frees, 0);
    EXPECT_GT(sleepingBlocks, 0);  // the sleep and wake paths were taken
}

}  // namespace
