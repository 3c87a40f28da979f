// The reverb engine alone: one 512-frame block of process per iteration; and
// the figures the status band shows for a setting.
#include <iterator>

#include "bench/bench_common.h"
#include "engine/banddecay.h"
#include "engine/reverb.h"

using namespace zorbench;

namespace {

struct Rig {
    zor::Reverb rev;
    zor::Setting s;
    std::vector<float> in = noise(size_t(RATE) * 4);
    std::vector<float> outL = std::vector<float>(BLOCK), outR = std::vector<float>(BLOCK);
    size_t pos = 0;

    explicit Rig(int mode, zor::Simd level = zor::bestSimd()) {
        s.mode = mode;
        rev.setup(RATE, level);
        rev.reset();
        for (int i = 0; i < int(RATE) / BLOCK; ++i) block();  // a second to fill the tail
    }
    void block() {
        if (pos + BLOCK > in.size()) pos = 0;
        rev.process(in.data() + pos, in.data() + pos, outL.data(), outR.data(), BLOCK, s);
        pos += BLOCK;
    }
};

void engineProcess(benchmark::State& state) {
    Rig rig(int(state.range(0)));
    for (auto _ : state) {
        rig.block();
        benchmark::DoNotOptimize(rig.outL.data());
    }
    count(state);
    state.SetLabel(MODES[state.range(0)]);
}
BENCHMARK(engineProcess)->DenseRange(0, 5);

// The status band's three figures of a setting not asked for before, as the
// editor computes them when a click loads it: a short Room and a short Plate,
// whose figures are read from the engine's rendered tails, and Hall at its
// defaults, from the loop model alone. Each iteration moves Decay by a hair, so
// the figures kept from earlier settings never answer.
struct FigureCase {
    const char* label;
    int mode;
    double decay;
};
constexpr FigureCase FIGURE_CASES[] = {{"Room, Decay 0.2", 3, 0.2}, {"Plate, Decay 0.2", 1, 0.2}, {"Hall", 0, 0.5}};

void shownFigures(benchmark::State& state) {
    const FigureCase& c = FIGURE_CASES[state.range(0)];
    zor::Setting s;
    s.mode = c.mode;
    static long n = 0;  // on over repetitions too
    for (auto _ : state) {
        s.decay = c.decay + 1e-9 * double(++n % 100000);
        benchmark::DoNotOptimize(zor::shownDecay(s, zor::TEXT_RATE));
    }
    state.SetLabel(c.label);
}
BENCHMARK(shownFigures)->DenseRange(0, int(std::size(FIGURE_CASES)) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

// Callgrind counts instructions only inside this function.
extern "C" __attribute__((noinline)) void zor_bench_blocks(Rig* rig, long n) {
    for (long i = 0; i < n; ++i) rig->block();
}

int main(int argc, char** argv) {
    Fixed f;
    if (fixedRun(argc, argv, f)) {
        Rig rig(f.mode, f.sse2 ? zor::Simd::Baseline : zor::bestSimd());
        if (f.hold) {  // held, and past the reads' glide to whole samples
            rig.s.hold = true;
            for (int i = 0; i < int(RATE) / BLOCK; ++i) rig.block();
        }
        zor_bench_blocks(&rig, f.blocks);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
