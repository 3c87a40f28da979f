// Hosts that call the plug-in in orders and at rates a careful host would not:
// odd lifecycle sequences, destruction without deactivation, and sample rates
// from 8 kHz to 384 kHz in every mode.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/alloc_counter.h"
#include "host/host.h"
#include "analysis/analysis.h"

namespace {

constexpr uint32_t SEED = 4711;
constexpr uint32_t BLOCK = 256;

bool finite(const zt::Stereo& s) {
    for (size_t i = 0; i < s.frames(); ++i)
        if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i])) return false;
    return true;
}

bool silent(const zt::Stereo& s) {
    for (size_t i = 0; i < s.frames(); ++i)
        if (s.l[i] != 0.0f || s.r[i] != 0.0f) return false;
    return true;
}

// Runs one call sequence, one letter per host call:
//   A activate at 48 kHz   n activation at a rate outside 1 kHz .. 1.536 MHz (refused;
//                          an active instance goes on as it was)
//   D deactivate  S start processing  s stop processing  R reset
//   P one block of loud input (silent output expected while inactive)
//   X destroy, whatever state the instance is in
// The instance and everything it allocated are gone when this returns.
void runSequence(const std::string& seq) {
    zt::Instance inst;
    ASSERT_NE(inst.plugin, nullptr);
    const clap_plugin* p = inst.plugin;
    zt::Stereo in(BLOCK), out(BLOCK);
    for (uint32_t i = 0; i < BLOCK; ++i) in.l[i] = in.r[i] = (i % 32 == 0) ? 0.9f : -0.1f;
    bool active = false;
    const double NOT_RATES[] = {0.0, -48000.0, NAN, INFINITY, 1e-308, 999.0, 1e9};
    int refusals = 0;
    for (char c : seq) {
        switch (c) {
            case 'A': ASSERT_TRUE(p->activate(p, 48000, 1, BLOCK)); active = inst.active = true; break;
            case 'n': EXPECT_FALSE(p->activate(p, NOT_RATES[refusals++ % 7], 1, BLOCK)); break;
            case 'D': p->deactivate(p); active = inst.active = false; break;
            case 'S': p->start_processing(p); break;
            case 's': p->stop_processing(p); break;
            case 'R': p->reset(p); break;
            case 'P':
                std::fill(out.l.begin(), out.l.end(), 7.0f);
                std::fill(out.r.begin(), out.r.end(), 7.0f);
                EXPECT_EQ(inst.process(in, out), CLAP_PROCESS_CONTINUE);
                EXPECT_TRUE(finite(out));
                if (!active) {
                    EXPECT_TRUE(silent(out));
                }
                if (active) {
                    EXPECT_FALSE(silent(out));
                }
                break;
            case 'X':
                p->destroy(p);
                inst.plugin = nullptr;  // nothing more to call
                return;
        }
    }
}

TEST(Hostile, OddLifecycleSequencesLeaveNothingBehind) {
    struct Case {
        const char* name;
        const char* seq;
    };
    const Case cases[] = {
        {"process before activate", "PP"},
        {"start and reset before activate", "SRPA"},
        {"deactivate without activate", "DDP"},
        {"deactivate twice", "ASPDDP"},
        {"activate twice without deactivate", "AASPAPP"},
        {"process after stop, no start", "APsP"},
        {"stop twice, reset while stopped", "ASPssRP"},
        {"refused rates, then a good one", "nnnnnnnPASP"},
        {"refused rates while active", "ASPnnnnnnnPDP"},
        {"process after deactivate", "ASPDP"},
        {"destroy without deactivate", "ASPPX"},
        {"destroy after activate only", "AX"},
        {"destroy a fresh instance", "X"},
        {"destroy after a refused rate", "nX"},
    };
    {
        // Loading the library and the host's first block allocate once for good.
        zt::Instance warm;
        ASSERT_TRUE(warm.activate(48000, 1, BLOCK));
        zt::Stereo in(BLOCK), out(BLOCK);
        warm.process(in, out);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.seq);
        const std::string seq = c.seq;
        // Whatever the instance allocated on this thread, destroy gave back.
        zt::allocStart();
        runSequence(seq);
        const zt::AllocCount n = zt::allocStop();
        if (zt::allocCounting()) {
            EXPECT_EQ(n.allocs, n.frees);
        }
    }
}

// Every mode at the sample-rate extremes: a short full-scale noise burst must
// leave a tail that stays finite and dies away.
TEST(Hostile, EveryModeAtExtremeSampleRatesRunsAndDecays) {
    std::printf("noise seed %u\n", SEED);
    const double RATES[] = {1000, 1234.5678, 8000, 22050, 192000, 384000};
    const char* const MODES[] = {"Hall", "Plate", "Spring", "Room", "Modulated", "Sparkle"};
    for (double fs : RATES) {
        for (int mode = 0; mode < 6; ++mode) {
            SCOPED_TRACE(std::string(MODES[mode]) + " at " + std::to_string(fs) + " Hz");
            zt::Instance inst;
            ASSERT_TRUE(inst.activate(fs, 1, 1024));
            ASSERT_TRUE(inst.start());
            ASSERT_TRUE(inst.set(0, mode));
            ASSERT_TRUE(inst.set(1, 0.0));  // the shortest decay, so the test stays short
            const size_t total = size_t(3.0 * fs), burst = size_t(0.01 * fs);
            std::mt19937 g(SEED);
            std::uniform_real_distribution<float> full(-1.0f, 1.0f);
            std::vector<double> left(total), right(total);
            zt::Stereo in(1024), out(1024);
            bool allFinite = true;
            for (size_t off = 0; off < total; off += 1024) {
                for (size_t i = 0; i < 1024; ++i) in.l[i] = in.r[i] = off + i < burst ? full(g) : 0.0f;
                inst.process(in, out);
                allFinite = allFinite && finite(out);
                for (size_t i = 0; i < 1024 && off + i < total; ++i) {
                    left[off + i] = out.l[i];
                    right[off + i] = out.r[i];
                }
            }
            ASSERT_TRUE(allFinite);
            const size_t early0 = size_t(0.05 * fs), early1 = size_t(0.25 * fs);
            const size_t late0 = size_t(2.5 * fs);
            const double early = zortest::energy(left, early0, early1) + zortest::energy(right, early0, early1);
            const double late = zortest::energy(left, late0) + zortest::energy(right, late0);
            EXPECT_GT(early, 1e-4) << "no tail after the burst";
            EXPECT_LT(late, 1e-4 * early) << "late " << late << " early " << early;
        }
    }
}

// Input far beyond full scale, as a broken host or a runaway plug-in before
// this one delivers it, in 32- and 64-bit buffers: the output stays finite and
// the reverb recovers once sane input returns.
TEST(Hostile, AbsurdlyLoudInputNeverPoisonsTheOutput) {
    struct Case {
        const char* name;
        zt::Format fmt;
        double level;
    };
    const Case cases[] = {
        {"32-bit, largest float", zt::Format::F32, -FLT_MAX},
        {"32-bit, 1e30", zt::Format::F32, 1e30},
        {"64-bit, largest float", zt::Format::F64, FLT_MAX},
        {"64-bit, 1e300", zt::Format::F64, -1e300},
        {"64-bit, twice the largest float", zt::Format::F64, 2.0 * FLT_MAX},
    };
    const char* const MODES[] = {"Hall", "Plate", "Spring", "Room", "Modulated", "Sparkle"};
    for (const Case& c : cases) {
        for (int mode = 0; mode < 6; ++mode) {
            SCOPED_TRACE(std::string(c.name) + ", " + MODES[mode]);
            zt::Instance inst;
            ASSERT_TRUE(inst.activate(48000, 1, 1024));
            ASSERT_TRUE(inst.set(0, mode));
            ASSERT_TRUE(inst.set(1, 10.0));  // the longest decay keeps the most energy inside
            zt::ProcessCall call;
            call.inputs.emplace_back(2, 1024, c.fmt);
            call.outputs.emplace_back(2, 1024, c.fmt);
            bool allFinite = true, lastFinite = true;
            double lastPeak = 0;
            for (int k = 0; k < 60; ++k) {
                zt::AudioPort& in = call.inputs[0];
                for (size_t ch = 0; ch < 2; ++ch)
                    for (size_t i = 0; i < 1024; ++i) {
                        // 5 blocks of a loud square wave, then a quiet sine.
                        const double x = k < 5 ? ((i / 50) % 2 ? c.level : -c.level) : 0.1 * std::sin(0.05 * i);
                        if (!in.d32.empty()) in.d32[ch][i] = float(x);
                        if (!in.d64.empty()) in.d64[ch][i] = x;
                    }
                call.run(inst.plugin, 1024);
                const zt::AudioPort& out = call.outputs[0];
                lastPeak = 0;
                lastFinite = true;
                for (size_t ch = 0; ch < 2; ++ch)
                    for (size_t i = 0; i < 1024; ++i) {
                        const double y = c.fmt == zt::Format::F64 ? out.d64[ch][i] : out.d32[ch][i];
                        lastFinite = lastFinite && std::isfinite(y);
                        lastPeak = std::max(lastPeak, std::fabs(y));
                    }
                allFinite = allFinite && lastFinite;
            }
            EXPECT_TRUE(allFinite);
            EXPECT_GT(lastPeak, 0.01) << "the reverb went silent for good";
        }
    }
}

// Channel pointers that are null inside a port's non-null array: an input
// channel reads as silence, an output channel is skipped, and the other
// channels carry what they would with the silent channel present.
TEST(Hostile, NullChannelPointersInsideAPort) {
    struct Case {
        const char* name;
        uint32_t inChannels, outChannels;
        int nullIn, nullOut;  // channel index, -1 none
    };
    const Case cases[] = {
        {"left input", 2, 2, 0, -1},
        {"right input", 2, 2, 1, -1},
        {"mono input", 1, 2, 0, -1},
        {"left output", 2, 2, -1, 0},
        {"right output", 2, 2, -1, 1},
        {"mono output", 2, 1, -1, 0},
        {"third output", 2, 3, -1, 2},
        {"left input and right output", 2, 2, 0, 1},
    };
    static constexpr uint32_t N = 512;
    std::printf("noise seed %u\n", SEED);
    // Output channels of four blocks of noise through Plate; a null channel
    // comes back empty.
    auto run = [](const Case& c, zt::Format fmt, bool withNulls) {
        zt::Instance inst;
        EXPECT_TRUE(inst.activate(48000, 1, N));
        EXPECT_TRUE(inst.set(0, 1));
        zt::ProcessCall call;
        call.inputs.emplace_back(c.inChannels, N, fmt);
        call.outputs.emplace_back(c.outChannels, N, fmt);
        zt::AudioPort& in = call.inputs[0];
        zt::AudioPort& out = call.outputs[0];
        auto drop = [fmt](zt::AudioPort& port, int ch) {
            if (ch < 0) return;
            if (fmt == zt::Format::F32) port.p32[size_t(ch)] = nullptr;
            else port.p64[size_t(ch)] = nullptr;
        };
        if (withNulls) {
            drop(in, c.nullIn);
            drop(out, c.nullOut);
        }
        std::mt19937 g(SEED);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<std::vector<double>> got(c.outChannels);
        for (int k = 0; k < 4; ++k) {
            for (uint32_t ch = 0; ch < c.inChannels; ++ch)
                for (uint32_t i = 0; i < N; ++i) {
                    // The channel that is null in the other run is silent here.
                    const float x = int(ch) == c.nullIn ? 0.0f : noise(g);
                    if (fmt == zt::Format::F32) in.d32[ch][i] = x;
                    else in.d64[ch][i] = x;
                }
            EXPECT_EQ(call.run(inst.plugin, N), CLAP_PROCESS_CONTINUE);
            for (uint32_t ch = 0; ch < c.outChannels; ++ch) {
                if (withNulls && int(ch) == c.nullOut) continue;
                for (uint32_t i = 0; i < N; ++i)
                    got[ch].push_back(fmt == zt::Format::F32 ? out.d32[ch][i] : out.d64[ch][i]);
            }
        }
        return got;
    };
    for (const Case& c : cases) {
        for (zt::Format fmt : {zt::Format::F32, zt::Format::F64}) {
            SCOPED_TRACE(std::string("null ") + c.name + (fmt == zt::Format::F32 ? ", 32-bit" : ", 64-bit"));
            const auto want = run(c, fmt, false);
            const auto got = run(c, fmt, true);
            for (uint32_t ch = 0; ch < c.outChannels; ++ch) {
                if (int(ch) == c.nullOut) {
                    EXPECT_TRUE(got[ch].empty());
                    continue;
                }
                EXPECT_EQ(got[ch], want[ch]) << "output channel " << ch;
            }
        }
    }
}

// Whatever maximum block size the host announces, activation takes the same
// memory, and blocks longer than the maximum (and than the plug-in's own
// working size) allocate nothing and sound as short blocks do.
TEST(Hostile, AnnouncedMaximumBlockSizeDoesNotSizeMemory) {
    std::printf("noise seed %u\n", SEED);
    constexpr uint32_t LONG = 5000, SHORT = 100, TOTAL = 20000;
    std::mt19937 g(SEED);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    zt::Stereo sig(TOTAL);
    for (uint32_t i = 0; i < TOTAL; ++i) sig.l[i] = noise(g), sig.r[i] = noise(g);
    auto render = [&](zt::Instance& inst, uint32_t block) {
        zt::Stereo all(TOTAL), in(block), out(block);
        for (uint32_t off = 0; off < TOTAL; off += block) {
            std::copy(sig.l.begin() + off, sig.l.begin() + off + block, in.l.begin());
            std::copy(sig.r.begin() + off, sig.r.begin() + off + block, in.r.begin());
            zt::allocStart();
            inst.process(in, out);
            const zt::AllocCount n = zt::allocStop();
            if (zt::allocCounting()) {
                EXPECT_EQ(n.allocs, 0) << "block at " << off;
            }
            std::copy(out.l.begin(), out.l.end(), all.l.begin() + off);
            std::copy(out.r.begin(), out.r.end(), all.r.begin() + off);
        }
        return all;
    };
    auto heapBytes = [] {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks) + double(m.hblkhd);
    };
    zt::Instance ref;
    ASSERT_TRUE(ref.activate(48000, 1, SHORT));
    const zt::Stereo want = render(ref, SHORT);
    double base = -1;
    for (uint32_t maxFrames : {256u, 1u, 1u << 28, UINT32_MAX}) {
        SCOPED_TRACE("activated with max frames " + std::to_string(maxFrames));
        zt::Instance inst;
        const double before = heapBytes();
        ASSERT_TRUE(inst.activate(48000, 1, maxFrames));
        const double taken = heapBytes() - before;
        if (base < 0) base = taken;
        if (zt::allocCounting()) {
            EXPECT_LT(std::fabs(taken - base), 65536.0) << "activation took " << taken << " bytes";
        }
        const zt::Stereo got = render(inst, LONG);
        EXPECT_EQ(got.l, want.l);
        EXPECT_EQ(got.r, want.r);
    }
}

}  // namespace
