// The audio thread processing while the main thread edits: editor edits and
// state loads race with blocks. Meant to run clean under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "shell/plugin.h"

namespace {

constexpr uint32_t SEED = 777001;

// What the host saw of the editor's events, in order.
struct Seen {
    double lastValue[NPARAMS];
    bool gotValue[NPARAMS] = {};
    int begins[NPARAMS] = {}, ends[NPARAMS] = {};
    bool open[NPARAMS] = {};
    bool unbalanced = false;  // a begin for an open parameter or an end for a closed one

    void take(zt::OutputEvents& oev) {
        for (const auto& r : oev.recs()) {
            if (r.type == CLAP_EVENT_PARAM_VALUE) {
                lastValue[r.param] = r.value;
                gotValue[r.param] = true;
            } else if (r.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) {
                unbalanced = unbalanced || open[r.param];
                open[r.param] = true;
                ++begins[r.param];
            } else if (r.type == CLAP_EVENT_PARAM_GESTURE_END) {
                unbalanced = unbalanced || !open[r.param];
                open[r.param] = false;
                ++ends[r.param];
            }
        }
        oev.clear();
    }
};

TEST(Threads, EditsAndStateLoadsWhileProcessing) {
    std::printf("seed %u\n", SEED);
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, 256));
    inst.start();
    Plugin* pl = static_cast<Plugin*>(inst.plugin->plugin_data);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    bool finite = true;
    Seen seen;
    std::thread audio([&] {
        std::mt19937 g(SEED + 1);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        zt::Stereo in(256), out(256);
        zt::OutputEvents oev;
        while (!stop.load()) {
            for (uint32_t i = 0; i < 256; ++i) in.l[i] = in.r[i] = d(g);
            inst.process(in, out, nullptr, &oev);
            seen.take(oev);
            for (uint32_t i = 0; i < 256; ++i) finite = finite && std::isfinite(out.l[i]) && std::isfinite(out.r[i]);
            blocks.fetch_add(1);
        }
    });

    std::mt19937 g(SEED);
    std::uniform_real_distribution<double> knob(0.0, 10.0);
    double expect[NPARAMS] = {0, 5, 5, 5, 5, 5, 5, 5, 0};
    bool viaEditor[NPARAMS] = {};
    auto value = [&](int id) { return id == 0 ? double(g() % 6) : id == 8 ? double(g() % 2) : knob(g); };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    long ops = 0;
    while (std::chrono::steady_clock::now() < until) {
        const int id = int(g() % NPARAMS);
        switch (g() % 4) {
            case 0: {  // a click
                const double v = value(id);
                guiSetParam(pl, id, v);
                if (v != expect[id]) viaEditor[id] = true;
                expect[id] = v;
                break;
            }
            case 1: {  // a drag
                guiGesture(pl, id, true);
                for (int s = 0; s < 5; ++s) {
                    const double v = value(id);
                    guiSetParam(pl, id, v);
                    if (v != expect[id]) viaEditor[id] = true;
                    expect[id] = v;
                }
                guiGesture(pl, id, false);
                break;
            }
            case 2: {  // a drag left open for the next operation to close
                guiGesture(pl, id, true);
                break;
            }
            case 3: {  // the host restores a project
                std::string st;
                for (int i = 0; i < NPARAMS; ++i) {
                    expect[i] = value(i);
                    viaEditor[i] = false;
                    char line[64];
                    std::snprintf(line, sizeof line, "%d=%.17g\n", i, expect[i]);
                    st += line;
                }
                ASSERT_TRUE(inst.load(st));
                break;
            }
        }
        ++ops;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    guiGesture(pl, pl->gestureParam, false);  // close whatever is still open
    stop.store(true);
    audio.join();

    // Not processing any more: the main thread may flush what is still queued.
    zt::OutputEvents rest;
    ASSERT_TRUE(inst.flush(zt::InputEvents{}, &rest));
    seen.take(rest);

    std::printf("%ld edits against %ld blocks\n", ops, blocks.load());
    EXPECT_GT(blocks.load(), 10);
    EXPECT_TRUE(finite);
    EXPECT_FALSE(seen.unbalanced);
    for (int i = 0; i < NPARAMS; ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i));
        EXPECT_EQ(inst.get(clap_id(i)), expect[i]);
        EXPECT_EQ(seen.begins[i], seen.ends[i]);
        if (viaEditor[i]) {
            ASSERT_TRUE(seen.gotValue[i]);
            EXPECT_EQ(seen.lastValue[i], expect[i]);
        }
    }
}

// Editor and host set the same parameters at once. Whatever the interleaving,
// the value the host last sent or last heard from the plug-in is the value the
// plug-in holds: an edit the host's value superseded is never handed out.
TEST(Threads, HostAndEditorAgreeOnTheLastValue) {
    std::printf("seed %u\n", SEED + 2);
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, 64));
    inst.start();
    Plugin* pl = static_cast<Plugin*>(inst.plugin->plugin_data);

    std::atomic<bool> stop{false};
    double hostView[3] = {0, 5, 5};  // Mode, Decay, Mix as the host sees them
    std::thread audio([&] {
        std::mt19937 g(SEED + 3);
        zt::Stereo in(64), out(64);
        zt::InputEvents ev;
        zt::OutputEvents oev;
        while (!stop.load()) {
            ev.clear();
            if (g() % 2) {
                const clap_id id = g() % 3;
                const double v = id == 0 ? double(g() % 6) : double(g() % 11);
                ev.value(id, v);
                hostView[id] = v;
            }
            inst.process(in, out, &ev, &oev);
            for (const auto& r : oev.recs())
                if (r.type == CLAP_EVENT_PARAM_VALUE && r.param < 3) hostView[r.param] = r.value;
            oev.clear();
        }
    });
    std::mt19937 g(SEED + 2);
    for (int i = 0; i < 20000; ++i) {
        const int id = int(g() % 3);
        guiSetParam(pl, id, id == 0 ? double(g() % 6) : double(g() % 11));
        if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    stop.store(true);
    audio.join();
    zt::OutputEvents rest;
    ASSERT_TRUE(inst.flush(zt::InputEvents{}, &rest));
    for (const auto& r : rest.recs())
        if (r.type == CLAP_EVENT_PARAM_VALUE && r.param < 3) hostView[r.param] = r.value;
    for (clap_id id = 0; id < 3; ++id) EXPECT_EQ(inst.get(id), hostView[id]) << "parameter " << id;
}

// A block never waits for the editor: while the main thread holds the edit
// queue (here a thread that keeps it for 200 ms), process and flush return at
// once and the edits wait; the first block after hands them on, in order.
TEST(Threads, ABlockDoesNotWaitForTheEditorsQueue) {
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, 256));
    ASSERT_TRUE(inst.start());
    Plugin* pl = static_cast<Plugin*>(inst.plugin->plugin_data);
    guiSetParam(pl, 1, 7);
    std::atomic<bool> held{false}, release{false};
    std::thread editor([&] {
        std::lock_guard<std::mutex> lock(pl->queueMutex);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    release = true;
    zt::Stereo in(256), out;
    zt::OutputEvents oev;
    const auto t0 = std::chrono::steady_clock::now();
    inst.process(in, out, nullptr, &oev);
    zt::InputEvents none;
    inst.flush(none, &oev);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    editor.join();
    EXPECT_LT(took, 0.1) << "seconds for a block and a flush while the queue was held";
    EXPECT_EQ(oev.size(), 0u) << "the edits wait";
    inst.process(in, out, nullptr, &oev);
    Seen seen;
    seen.take(oev);
    EXPECT_TRUE(seen.gotValue[1]);
    EXPECT_EQ(seen.lastValue[1], 7.0);
    EXPECT_EQ(seen.begins[1], 1);
    EXPECT_EQ(seen.ends[1], 1);
    EXPECT_FALSE(seen.unbalanced);
}

}  // namespace
