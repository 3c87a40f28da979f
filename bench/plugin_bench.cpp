// The same blocks through the built plug-in's process callback, to show what
// the shell adds; and a plug-in asleep after two seconds of silence.
#include "bench/bench_common.h"
#include "tools/render/host.h"

using namespace zorbench;

namespace {

struct Rig {
    zr::Host host;
    std::vector<float> in;
    std::vector<float> outL = std::vector<float>(BLOCK), outR = std::vector<float>(BLOCK);
    size_t pos = 0;
    bool ok = false;

    Rig(int mode, bool silent) : in(silent ? std::vector<float>(size_t(RATE) * 4, 0.0f) : noise(size_t(RATE) * 4)) {
        if (!host.load(ZOR_CLAP_PATH)) return;
        host.set(0, mode);
        if (!host.activate(RATE, BLOCK)) return;
        ok = true;
        // Three seconds: the tail fills, or silence puts the plug-in to sleep.
        for (int i = 0; i < 3 * int(RATE) / BLOCK; ++i) block();
    }
    void block() {
        if (pos + BLOCK > in.size()) pos = 0;
        host.process(in.data() + pos, in.data() + pos, outL.data(), outR.data(), BLOCK);
        pos += BLOCK;
    }
};

void run(benchmark::State& state, bool silent) {
    Rig rig(int(state.range(0)), silent);
    if (!rig.ok) {
        state.SkipWithError(rig.host.error.c_str());
        return;
    }
    for (auto _ : state) {
        rig.block();
        benchmark::DoNotOptimize(rig.outL.data());
    }
    count(state);
    state.SetLabel(MODES[state.range(0)]);
}

void pluginProcess(benchmark::State& state) { run(state, false); }
void pluginAsleep(benchmark::State& state) { run(state, true); }
BENCHMARK(pluginProcess)->DenseRange(0, 5);
BENCHMARK(pluginAsleep)->DenseRange(0, 5);

}  // namespace

// Callgrind counts instructions only inside this function.
extern "C" __attribute__((noinline)) void zor_bench_blocks(Rig* rig, long n) {
    for (long i = 0; i < n; ++i) rig->block();
}

int main(int argc, char** argv) {
    Fixed f;
    if (fixedRun(argc, argv, f)) {
        Rig rig(f.mode, f.silent);
        if (!rig.ok) return 2;
        zor_bench_blocks(&rig, f.blocks);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
