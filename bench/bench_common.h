// What both benchmark programs share: the block, the input, the counters, and
// a plain fixed-count run for instruction counting under callgrind.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace zorbench {

constexpr int32_t BLOCK = 512;
constexpr double RATE = 48000;
inline const char* const MODES[] = {"Hall", "Plate", "Spring", "Room", "Modulated", "Sparkle"};

// Pink-ish noise from a fixed seed, so every run hears the same input.
inline std::vector<float> noise(size_t n) {
    std::mt19937 rng(12345);
    std::normal_distribution<float> g(0.0f, 0.1f);
    std::vector<float> x(n);
    float lp = 0;
    for (float& v : x) v = lp = 0.7f * lp + g(rng);
    return x;
}

// Time per stereo frame (CPU time, shown in ns), and the load: core-seconds per
// second of 48 kHz audio (0.0133 is 1.33 % of one core).
inline void count(benchmark::State& state, int32_t block = BLOCK) {
    const double frames = double(state.iterations()) * block;
    state.counters["frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["load@48k"] = benchmark::Counter(frames / RATE, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// "--blocks N --mode M [--block F] [--silent] [--hold] [--sse2]": N blocks of F
// frames without the benchmark library (--hold: with Hold on after the tail
// fills; --sse2: the engine on its baseline kernels).
struct Fixed {
    long blocks = 0;
    int mode = 0;
    int32_t block = BLOCK;
    bool silent = false;
    bool hold = false;
    bool sse2 = false;
};
inline bool fixedRun(int argc, char** argv, Fixed& f) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--blocks") && i + 1 < argc) f.blocks = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) f.mode = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--block") && i + 1 < argc) f.block = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--silent")) f.silent = true;
        else if (!std::strcmp(argv[i], "--hold")) f.hold = true;
        else if (!std::strcmp(argv[i], "--sse2")) f.sse2 = true;
    }
    return f.blocks > 0 && f.block > 0 && f.block <= 4096;
}

}  // namespace zorbench
