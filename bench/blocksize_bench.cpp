// The engine per mode at host block sizes 32 to 1024, three ways in one run:
// the sample-by-sample loop (what the engine did before it worked in runs
// between control ticks), the block form on the SSE2 baseline, and on AVX2.
#include "bench/bench_common.h"
#include "engine/reverb.h"
#include "engine/kernels.h"

using namespace zorbench;

namespace {

const char* const PATH[] = {"sample-loop", "baseline", "avx2"};

void engineBlocks(benchmark::State& state) {
    const int mode = int(state.range(0)), block = int(state.range(1)), path = int(state.range(2));
    if (path == 2 && zor::bestSimd() != zor::Simd::Avx2) {
        state.SkipWithError("no AVX2 with FMA on this processor");
        return;
    }
    zor::Reverb rev;
    zor::Setting s;
    s.mode = mode;
    rev.setup(RATE, path == 2 ? zor::Simd::Avx2 : zor::Simd::Baseline);
    const std::vector<float> in = noise(size_t(RATE) * 4);
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    size_t pos = 0;
    auto run = [&] {
        if (pos + size_t(block) > in.size()) pos = 0;
        if (path == 0)
            rev.processReference(in.data() + pos, in.data() + pos, outL.data(), outR.data(), block, s);
        else
            rev.process(in.data() + pos, in.data() + pos, outL.data(), outR.data(), block, s);
        pos += size_t(block);
    };
    for (int i = 0; i < int(RATE) / block; ++i) run();  // a second to fill the tail
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(outL.data());
    }
    const double frames = double(state.iterations()) * block;
    state.counters["frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(MODES[mode]) + " " + PATH[path]);
}
BENCHMARK(engineBlocks)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {32, 64, 256, 1024}, {0, 1, 2}});

}  // namespace

BENCHMARK_MAIN();
