// The same blocks through the built plug-in's process callback, to show what
// the shell adds; and a plug-in asleep after two seconds of silence.
#include "bench/bench_common.h"
#include "host/host.h"

#include <memory>

using namespace zorbench;

namespace {

struct Rig {
    zt::Library lib;
    std::unique_ptr<zt::Instance> inst;
    const char* error = "the plug-in does not load";
    int32_t frames;
    std::vector<float> in;
    std::vector<float> outL, outR;
    size_t pos = 0;
    bool ok = false;

    Rig(int mode, bool silent, int32_t blockFrames = BLOCK)
        : frames(blockFrames),
          in(silent ? std::vector<float>(size_t(RATE) * 4, 0.0f) : noise(size_t(RATE) * 4)),
          outL(size_t(blockFrames)),
          outR(size_t(blockFrames)) {
        lib = zt::openLibrary(ZOR_CLAP_PATH);
        inst = std::make_unique<zt::Instance>(lib);
        if (!inst->plugin) return;
        error = "the plug-in refuses the settings";
        if (!inst->set(0, mode) || !inst->activate(RATE, 1, uint32_t(frames)) || !inst->start()) return;
        ok = true;
        // Three seconds: the tail fills, or silence puts the plug-in to sleep.
        for (int i = 0; i < 3 * int(RATE) / frames; ++i) block();
    }
    ~Rig() {
        inst.reset();
        zt::closeLibrary(lib);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    void block() {
        if (pos + size_t(frames) > in.size()) pos = 0;
        inst->process(in.data() + pos, in.data() + pos, outL.data(), outR.data(), uint32_t(frames));
        pos += size_t(frames);
    }
};

void run(benchmark::State& state, bool silent, int32_t frames = BLOCK) {
    Rig rig(int(state.range(0)), silent, frames);
    if (!rig.ok) {
        state.SkipWithError(rig.error);
        return;
    }
    for (auto _ : state) {
        rig.block();
        benchmark::DoNotOptimize(rig.outL.data());
    }
    count(state, frames);
    std::string label = MODES[state.range(0)];
    if (frames != BLOCK) label.append(1, ' ').append(std::to_string(frames));
    state.SetLabel(label);
}

void pluginProcess(benchmark::State& state) { run(state, false); }
void pluginAsleep(benchmark::State& state) { run(state, true); }
BENCHMARK(pluginProcess)->DenseRange(0, 5);
BENCHMARK(pluginAsleep)->DenseRange(0, 5);

// The host's block size should hardly matter per frame. Timings on a shared
// machine drift; --benchmark_enable_random_interleaving=true with repetitions
// spreads the drift over all sizes alike.
void pluginBlocks(benchmark::State& state) { run(state, false, int32_t(state.range(1))); }
BENCHMARK(pluginBlocks)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {32, 64, 256, 1024}});

}  // namespace

// Callgrind counts instructions only inside this function.
extern "C" __attribute__((noinline)) void zor_bench_blocks(Rig* rig, long n) {
    for (long i = 0; i < n; ++i) rig->block();
}

int main(int argc, char** argv) {
    Fixed f;
    if (fixedRun(argc, argv, f)) {
        Rig rig(f.mode, f.silent, f.block);
        if (!rig.ok) return 2;
        zor_bench_blocks(&rig, f.blocks);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
