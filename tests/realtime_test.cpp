// The audio path allocates nothing on the parts the steady-processing check in
// process_test does not reach: editor edits drained into host events by blocks
// and flushes, 64-bit and mono ports, and blocks of changing size up to the
// activated maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "host/alloc_counter.h"
#include "host/host.h"
#include "shell/plugin.h"

namespace {

constexpr uint32_t SEED = 90210;
constexpr uint32_t MAXFRAMES = 512;

Plugin* plugin(zt::Instance& inst) { return static_cast<Plugin*>(inst.plugin->plugin_data); }

TEST(RealTime, EditorTrafficAndOddLayoutsAllocateNothingOnTheAudioThread) {
    if (!zt::allocCounting()) GTEST_SKIP() << "allocation counting is off in sanitizer builds";
    std::printf("seed %u\n", SEED);
    std::mt19937 g(SEED);
    std::uniform_real_distribution<double> knob(0.0, 10.0);
    std::uniform_real_distribution<float> sound(-0.5f, 0.5f);

    zt::Instance inst;
    ASSERT_TRUE(inst.activate(44100, 1, MAXFRAMES));
    inst.start();
    Plugin* pl = plugin(inst);

    struct Layout {
        uint32_t inCh;
        zt::Format inFmt;
        uint32_t outCh;
        zt::Format outFmt;
    };
    const Layout LAYOUTS[] = {
        {2, zt::Format::F64, 2, zt::Format::F64},
        {1, zt::Format::F32, 1, zt::Format::F32},
        {1, zt::Format::F64, 2, zt::Format::F32},
        {2, zt::Format::F32, 1, zt::Format::F64},
        {4, zt::Format::Both, 3, zt::Format::Both},
    };
    // Everything the host side owns is built before counting starts.
    std::vector<std::unique_ptr<zt::ProcessCall>> calls;
    for (const Layout& l : LAYOUTS) {
        auto c = std::make_unique<zt::ProcessCall>();
        c->inputs.emplace_back(l.inCh, MAXFRAMES, l.inFmt);
        c->outputs.emplace_back(l.outCh, MAXFRAMES, l.outFmt);
        for (auto& ch : c->inputs[0].d32)
            for (float& x : ch) x = sound(g);
        for (auto& ch : c->inputs[0].d64)
            for (double& x : ch) x = sound(g);
        calls.push_back(std::move(c));
    }
    zt::InputEvents none;
    zt::OutputEvents flushed;
    const clap_plugin_params* pp = zt::params(inst.plugin);

    long allocs = 0, frees = 0, blocks = 0;
    size_t hostEvents = 0;
    for (int k = 0; k < 600; ++k) {
        // The main thread's part: editor edits, sometimes inside a drag.
        const int id = 1 + int(g() % 7);
        if (k % 9 == 0) guiGesture(pl, id, true);
        guiSetParam(pl, id, knob(g));
        if (k % 9 == 4) guiGesture(pl, id, false);
        if (k % 40 == 0) guiSetParam(pl, 0, double(g() % 6));
        if (k % 70 == 0) guiSetParam(pl, 8, k % 140 == 0 ? 1.0 : 0.0);

        // The audio thread's part, counted.
        zt::ProcessCall& c = *calls[size_t(k) % calls.size()];
        c.out.clear();
        flushed.clear();
        const uint32_t frames = 1 + g() % MAXFRAMES;
        zt::allocStart();
        if (k % 5 == 4)
            pp->flush(inst.plugin, &none.clap, &flushed.clap);
        else
            c.run(inst.plugin, frames);
        const zt::AllocCount n = zt::allocStop();
        allocs += n.allocs;
        frees += n.frees;
        hostEvents += c.out.size() + flushed.size();
        blocks++;
    }
    std::printf("%ld calls, %zu events to the host, %ld allocations, %ld frees\n", blocks, hostEvents, allocs, frees);
    EXPECT_GT(hostEvents, 1000u);  // the drain really ran
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(frees, 0);  // freeing can take the allocator's lock too
}

}  // namespace
