// The block-wise engine against the same engine run strictly sample by sample:
// every mode, three rates, odd block sizes, noise, impulses, silence, glides,
// hold, mode changes and mono input, on the baseline and on the AVX2 kernels.
//
// The baseline kernels repeat the sample loop's arithmetic term by term, so
// their output is identical. The AVX2 kernels fuse multiplications and
// additions (one rounding instead of two); a line stores floats, so such a
// difference can flip a stored sample's last bit, and that travels round the
// loops. It stays at float resolution: the bound is 2e-6 of the signal's peak
// (-114 dB), far below anything audible and far above what a real fault gives.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "engine/reverb.h"
#include "engine/kernels.h"

namespace {

using zor::Reverb;
using zor::Setting;
using zor::Simd;

constexpr uint32_t SEED = 20261216;
constexpr int32_t BLOCKS[] = {1, 7, 16, 100, 512, 4096, 13, 64};

struct Case {
    int mode;
    double fs;
};

// What happens over the run, as a function of the time in seconds.
Setting settingAt(int mode, double t) {
    Setting s;
    s.mode = mode;
    if (t >= 1.0) {  // every control glides at once
        s.decay = 0.9;
        s.low = 0.2;
        s.hi = 0.8;
        s.thing1 = 0.8;
        s.thing2 = 0.1;
        s.mix = 0.8;
    }
    s.hold = t >= 1.5 && t < 2.0;
    if (t >= 2.2 && t < 2.4) s.mode = (mode + 1) % zor::NMODES;
    if (t >= 2.4 && t < 2.41) s.mode = (mode + 3) % zor::NMODES;  // changed again while fading
    if (t >= 2.6 && t < 2.62) s.mode = (mode + 2) % zor::NMODES;
    if (t >= 2.62) s.mode = mode;
    if (t >= 2.8) s.thing1 = 0.0;  // Hall's modulation glides to nothing
    return s;
}

float inputAt(std::mt19937& rng, double t, size_t i, double fs) {
    std::normal_distribution<float> g(0.0f, 0.2f);
    if (t >= 0.5 && t < 1.0) return i % size_t(0.1 * fs) == 0 ? 1.0f : 0.0f;  // impulses
    if (t >= 2.0 && t < 2.2) return 0.0f;                                       // silence
    return g(rng);
}

struct Diff {
    double maxDiff = 0, peak = 0;
};

Diff compare(const Case& c, Simd level) {
    auto a = std::make_unique<Reverb>();
    auto b = std::make_unique<Reverb>();
    a->setup(c.fs, level);
    b->setup(c.fs, level);
    std::mt19937 rng(SEED);
    const size_t total = size_t(3.0 * c.fs);
    std::vector<float> inL(total), inR(total);
    for (size_t i = 0; i < total; ++i) {
        const double t = i / c.fs;
        inL[i] = inputAt(rng, t, i, c.fs);
        inR[i] = t < 0.3 ? inL[i] : inputAt(rng, t, i, c.fs);
    }
    std::vector<float> aL(4096), aR(4096), bL(4096), bR(4096);
    Diff d;
    size_t i = 0;
    for (int blk = 0; i < total; ++blk) {
        const int32_t n = int32_t(std::min<size_t>(BLOCKS[blk % 8], total - i));
        const Setting s = settingAt(c.mode, i / c.fs);
        const float* r = blk % 5 == 3 ? nullptr : inR.data() + i;  // now and then mono input
        a->process(inL.data() + i, r, aL.data(), aR.data(), n, s);
        b->processReference(inL.data() + i, r, bL.data(), bR.data(), n, s);
        for (int32_t j = 0; j < n; ++j) {
            d.maxDiff = std::max({d.maxDiff, std::fabs(double(aL[j]) - bL[j]), std::fabs(double(aR[j]) - bR[j])});
            d.peak = std::max({d.peak, std::fabs(double(bL[j])), std::fabs(double(bR[j]))});
        }
        i += size_t(n);
    }
    return d;
}

class ReferenceTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceTest, BaselineKernelsGiveTheSampleLoopsOutputExactly) {
    std::printf("seed %u\n", SEED);
    const Diff d = compare(GetParam(), Simd::Baseline);
    std::printf("mode %d at %.0f Hz: peak %.4f, largest difference %.3g\n", GetParam().mode, GetParam().fs, d.peak,
                d.maxDiff);
    EXPECT_GT(d.peak, 0.01);
    EXPECT_EQ(d.maxDiff, 0.0);
}

TEST_P(ReferenceTest, Avx2KernelsStayWithinFloatResolution) {
    if (zor::bestSimd() != Simd::Avx2) GTEST_SKIP() << "this processor has no AVX2 with FMA";
    std::printf("seed %u\n", SEED);
    const Diff d = compare(GetParam(), Simd::Avx2);
    std::printf("mode %d at %.0f Hz: peak %.4f, largest difference %.3g (%.3g of peak)\n", GetParam().mode,
                GetParam().fs, d.peak, d.maxDiff, d.maxDiff / d.peak);
    EXPECT_GT(d.peak, 0.01);
    EXPECT_LE(d.maxDiff, 2e-6 * d.peak);
}

// With flush-to-zero and denormals-are-zero set, as the plug-in runs its
// blocks, the kernels store their samples as they narrow and leave the hand
// flush out; the sample loop follows the same rule, so the comparison holds as
// it does without the flags.
TEST(ReferenceUnderFlushToZero, KernelsGiveTheSampleLoopsOutputAsWithout) {
    const unsigned before = _mm_getcsr();
    _mm_setcsr(before | 0x8040u);
    if ((_mm_getcsr() & 0x8040u) != 0x8040u) {
        _mm_setcsr(before);
        GTEST_SKIP() << "MXCSR does not keep these flags here (an emulator such as valgrind)";
    }
    std::printf("seed %u\n", SEED);
    for (int m = 0; m < zor::NMODES; ++m) {
        const Diff base = compare({m, 48000.0}, Simd::Baseline);
        EXPECT_GT(base.peak, 0.01) << zor::MODE_NAME[m];
        EXPECT_EQ(base.maxDiff, 0.0) << zor::MODE_NAME[m];
        if (zor::bestSimd() != Simd::Avx2) continue;
        const Diff wide = compare({m, 48000.0}, Simd::Avx2);
        std::printf("%s: baseline difference %.3g, AVX2 %.3g of peak\n", zor::MODE_NAME[m], base.maxDiff,
                    wide.maxDiff / wide.peak);
        EXPECT_LE(wide.maxDiff, 2e-6 * wide.peak) << zor::MODE_NAME[m];
    }
    _mm_setcsr(before);
}

std::vector<Case> cases() {
    std::vector<Case> v;
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (int m = 0; m < zor::NMODES; ++m) v.push_back({m, fs});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Modes, ReferenceTest, ::testing::ValuesIn(cases()), [](const auto& info) {
    return std::string(zor::MODE_NAME[info.param.mode]) + "_" + std::to_string(int(info.param.fs));
});

// Setting an engine up again moves its lines: nothing the block form kept from
// before may survive that, whatever it holds between calls. (The network modes
// without the shifter: the plate's first oscillator and the shifter's random
// grain offsets keep running through a new setup by design.)
TEST(ReferenceEngine, SetUpAgainItMatchesAFreshEngine) {
    std::printf("seed %u\n", SEED);
    std::mt19937 rng(SEED);
    std::normal_distribution<float> g(0.0f, 0.2f);
    std::vector<float> in(48000);
    for (float& v : in) v = g(rng);
    std::vector<float> aL(512), aR(512), bL(512), bR(512);
    for (int mode : {0, 3, 4}) {
        Setting s;
        s.mode = mode;
        auto a = std::make_unique<Reverb>();
        auto b = std::make_unique<Reverb>();
        a->setup(48000);
        for (size_t i = 0; i + 512 <= in.size(); i += 512) a->process(&in[i], &in[i], aL.data(), aR.data(), 512, s);
        a->setup(96000);
        a->reset();
        b->setup(96000);
        b->reset();
        double worst = 0;
        for (size_t i = 0; i + 512 <= in.size(); i += 512) {
            a->process(&in[i], &in[i], aL.data(), aR.data(), 512, s);
            b->process(&in[i], &in[i], bL.data(), bR.data(), 512, s);
            for (int j = 0; j < 512; ++j)
                worst = std::max({worst, std::fabs(double(aL[j]) - bL[j]), std::fabs(double(aR[j]) - bR[j])});
        }
        EXPECT_EQ(worst, 0.0) << "mode " << mode;
    }
}

TEST(SimdLevel, NeverAsksForMoreThanTheProcessorHas) {
    EXPECT_EQ(zor::kernelsFor(Simd::Avx2).level, zor::bestSimd());
    EXPECT_EQ(zor::kernelsFor(Simd::Baseline).level, Simd::Baseline);
}

}  // namespace
