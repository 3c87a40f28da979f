// What subnormal input costs against noise, through the built plug-in's
// process callback in each mode and each sample format. A host's faded-out or
// badly dithered track sends such numbers; a part of the path outside
// flush-to-zero and denormals-are-zero would show here as a dearer block.
//
// Each iteration is a round as conformance suites time it: the plug-in reset
// (outside the timing), then 50 blocks of 512 frames. The host thread keeps the
// processor's default modes, so only what the plug-in sets itself is in force.
// Compare the rows of one mode and format: "subnormal" and (64-bit only)
// "subnormal64", each against "noise".
#include "bench/bench_common.h"
#include "host/host.h"

#include <memory>
#include <string>

using namespace zorbench;

namespace {

constexpr int ROUND_BLOCKS = 50;
constexpr unsigned SEED = 4711;

enum Input { NOISE, SUBNORMAL32, SUBNORMAL64 };
const char* const INPUT_NAME[] = {"noise", "subnormal", "subnormal64"};

// Full-scale noise, numbers below the smallest normal float (in either format,
// as a float source sends them), or below the smallest normal double.
std::vector<double> input(Input kind) {
    std::mt19937 rng(SEED + unsigned(kind));
    const double span = kind == NOISE ? 1.0 : kind == SUBNORMAL32 ? 1.1754942e-38 : 2.2250738585072009e-308;
    std::uniform_real_distribution<double> u(-span, span);
    std::vector<double> x(size_t(2 * BLOCK * ROUND_BLOCKS));
    for (double& v : x) v = u(rng);
    return x;
}

struct Rig {
    zt::Library lib;
    std::unique_ptr<zt::Instance> inst;
    const clap_plugin* plugin = nullptr;
    std::vector<zt::ProcessCall> blocks;  // one call per block, its input filled in beforehand
    const char* error = "the plug-in does not load";

    Rig(int mode, zt::Format format, Input kind) : blocks(ROUND_BLOCKS) {
        lib = zt::openLibrary(ZOR_CLAP_PATH);
        inst = std::make_unique<zt::Instance>(lib);
        if (!inst->plugin) return;
        error = "the plug-in refuses the settings";
        if (!inst->set(0, mode) || !inst->activate(RATE, 1, uint32_t(BLOCK)) || !inst->start()) return;
        const std::vector<double> x = input(kind);
        for (int b = 0; b < ROUND_BLOCKS; ++b) {
            zt::ProcessCall& call = blocks[size_t(b)];
            call.inputs.emplace_back(2, uint32_t(BLOCK), format);
            call.outputs.emplace_back(2, uint32_t(BLOCK), format);
            zt::AudioPort& in = call.inputs[0];
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < size_t(BLOCK); ++i) {
                    const double v = x[(2 * size_t(b) + c) * size_t(BLOCK) + i];
                    if (format == zt::Format::F32) in.d32[c][i] = float(v);
                    else in.d64[c][i] = v;
                }
        }
        plugin = inst->plugin;
        error = nullptr;
    }
    ~Rig() {
        blocks.clear();
        inst.reset();
        zt::closeLibrary(lib);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
};

// Arguments: mode, 32 or 64 bits, input kind.
void subnormalInput(benchmark::State& state) {
    const int mode = int(state.range(0));
    const zt::Format format = state.range(1) == 64 ? zt::Format::F64 : zt::Format::F32;
    const Input kind = Input(state.range(2));
    Rig rig(mode, format, kind);
    if (rig.error) {
        state.SkipWithError(rig.error);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        rig.plugin->reset(rig.plugin);
        state.ResumeTiming();
        for (zt::ProcessCall& call : rig.blocks) call.run(rig.plugin, uint32_t(BLOCK));
    }
    count(state, BLOCK * ROUND_BLOCKS);
    state.counters["block"] =
        benchmark::Counter(double(state.iterations()) * ROUND_BLOCKS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(MODES[mode]) + (format == zt::Format::F64 ? " 64-bit " : " 32-bit ") + INPUT_NAME[kind]);
}

void arguments(benchmark::internal::Benchmark* b) {
    for (int mode = 0; mode < 6; ++mode) {
        for (int bits : {32, 64}) {
            b->Args({mode, bits, NOISE});
            b->Args({mode, bits, SUBNORMAL32});
            if (bits == 64) b->Args({mode, bits, SUBNORMAL64});
        }
    }
}
BENCHMARK(subnormalInput)->Apply(arguments);

}  // namespace

BENCHMARK_MAIN();
