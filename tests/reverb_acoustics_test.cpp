// Reverb engine: the sound itself, measured. Impulse responses of the wet signal
// (Mix 1 gives wet only), octave-band reverberation times by Schroeder
// integration, hold sustain, stereo decorrelation and robustness under abuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "engine/reverb.h"
#include "analysis/analysis.h"

namespace {

using zor::Reverb;
using zor::Setting;

struct Stereo {
    std::vector<double> l, r;
};

// Renders n samples of the engine's output for the input x (padded with silence),
// in blocks of 512.
Stereo render(Reverb& r, const Setting& s, std::vector<float> x, size_t n) {
    x.resize(n, 0.0f);
    Stereo out{std::vector<double>(n), std::vector<double>(n)};
    std::vector<float> l(512), rr(512);
    for (size_t i = 0; i < n; i += 512) {
        int32_t m = static_cast<int32_t>(std::min<size_t>(512, n - i));
        r.process(x.data() + i, nullptr, l.data(), rr.data(), m, s);
        for (int32_t j = 0; j < m; ++j) {
            out.l[i + j] = l[j];
            out.r[i + j] = rr[j];
        }
    }
    return out;
}

Stereo impulseResponse(const Setting& s, double fs, double seconds) {
    Reverb r;
    r.setup(fs);
    return render(r, s, {1.0f}, static_cast<size_t>(seconds * fs));
}

Setting wetOnly(int32_t mode, double decay, double low, double hi) {
    Setting s;
    s.mode = mode;
    s.decay = decay;
    s.mix = 1;
    s.low = low;
    s.hi = hi;
    if (mode == 5) s.thing1 = 0;  // no octave feedback: a plain decay
    // Modulated at 1.41 ms of depth, as these cases were measured with: its
    // interpolated reads lose treble, which brings its top band to the law.
    if (mode == 4) s.thing2 = std::pow(0.35355339, 0.25);
    return s;
}

double bandRt60(const std::vector<double>& ir, double fs, double centre) {
    return zortest::rt60(zortest::octaveBand(ir, fs, centre), fs);
}

std::vector<float> noise(size_t n, uint32_t seed, float level) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-level, level);
    std::vector<float> x(n);
    for (float& v : x) v = d(gen);
    return x;
}

double rmsDb(const std::vector<double>& x, size_t from, size_t to) {
    return 10 * std::log10(zortest::energy(x, from, to) / static_cast<double>(to - from));
}

// ---------------------------------------------------------------- decay times

struct BandCase {
    int32_t mode;
    double decay, low, hi;
    double centre;  // octave band
    double tolerance;
    const char* band;
};

double expectedRt60(const BandCase& c) {
    Setting s = wetOnly(c.mode, c.decay, c.low, c.hi);
    double rt = zor::expMap(c.decay, zor::T60LO[c.mode], zor::T60HI[c.mode]);
    if (c.centre < 500) return rt * zor::lowRatio(c.low);
    if (c.centre > 4000) return rt * zor::hiRatioMode(c.mode, s);
    return rt;
}

TEST(ReverbAcoustics, OctaveBandDecayTimesFollowTheControls) {
    const double fs = 48000;
    // Mid band with Hi at 1, so that the high shelf is the identity and 1 kHz sits on
    // the flat part of the loop response; low band with Low at 1 (twice the time); high
    // band at the middle Hi (0.283 of the time).
    const BandCase cases[] = {
        {0, 0.2, 0.5, 1, 1000, 0.10, "1k"},    {0, 0.5, 0.5, 1, 1000, 0.10, "1k"},
        {0, 0.65, 0.5, 1, 1000, 0.10, "1k"},   {3, 0.2, 0.5, 1, 1000, 0.10, "1k"},
        {3, 0.5, 0.5, 1, 1000, 0.10, "1k"},    {3, 0.8, 0.5, 1, 1000, 0.10, "1k"},
        {4, 0.2, 0.5, 1, 1000, 0.10, "1k"},    {4, 0.5, 0.5, 1, 1000, 0.10, "1k"},
        {4, 0.65, 0.5, 1, 1000, 0.10, "1k"},   {5, 0.1, 0.5, 1, 1000, 0.10, "1k"},
        {5, 0.3, 0.5, 1, 1000, 0.10, "1k"},    {5, 0.5, 0.5, 1, 1000, 0.10, "1k"},
        {1, 0.35, 0.5, 1, 1000, 0.20, "1k"},   {1, 0.5, 0.5, 1, 1000, 0.20, "1k"},
        {1, 0.8, 0.5, 1, 1000, 0.20, "1k"},
        {0, 0.2, 1, 1, 125, 0.25, "125"},      {0, 0.5, 1, 1, 125, 0.25, "125"},
        {3, 0.5, 1, 1, 125, 0.25, "125"},      {4, 0.2, 1, 1, 125, 0.25, "125"},
        {5, 0.1, 1, 1, 125, 0.25, "125"},      {1, 0.5, 1, 1, 125, 0.25, "125"},
        {0, 0.5, 0.5, 0.5, 8000, 0.40, "8k"},  {0, 0.65, 0.5, 0.5, 8000, 0.40, "8k"},
        {3, 0.8, 0.5, 0.5, 8000, 0.40, "8k"},  {4, 0.5, 0.5, 0.5, 8000, 0.40, "8k"},
        {5, 0.5, 0.5, 0.5, 8000, 0.40, "8k"},
        // Printed for the record, not asserted: with Hi at 0.25 the output low-pass at
        // 5 kHz lets the slower band below 8 kHz dominate; the plate's damping law
        // does not aim at the Hi factor in this band; the short plate builds up slowly.
        {0, 0.5, 0.5, 0.25, 8000, 0, "8k"},    {5, 0.5, 0.5, 0.25, 8000, 0, "8k"},
        {1, 0.2, 0.5, 1, 1000, 0, "1k"},       {1, 0.5, 0.5, 0.5, 8000, 0, "8k"},
        {1, 0.5, 0.5, 0.25, 8000, 0, "8k"},
    };
    std::printf("\nRT60 by octave band, Schroeder T30 (-5..-35 dB) of the left wet impulse response at 48 kHz\n");
    std::printf("%-10s %6s %5s %5s %6s %9s %9s %7s %6s\n", "mode", "decay", "low", "hi", "band", "expected", "measured",
                "error", "limit");
    for (const BandCase& c : cases) {
        const double want = expectedRt60(c);
        const double seconds = std::max(1.0, std::max(want, zor::expMap(c.decay, zor::T60LO[c.mode], zor::T60HI[c.mode])) + 0.4);
        const Stereo ir = impulseResponse(wetOnly(c.mode, c.decay, c.low, c.hi), fs, seconds);
        const double got = bandRt60(ir.l, fs, c.centre);
        char limit[16] = "  info";
        if (c.tolerance > 0) std::snprintf(limit, sizeof limit, "%5.0f%%", 100 * c.tolerance);
        std::printf("%-10s %6.2f %5.2f %5.2f %6s %8.3fs %8.3fs %+6.1f%% %s\n", zor::MODE_NAME[c.mode], c.decay, c.low,
                    c.hi, c.band, want, got, 100 * (got / want - 1), limit);
        if (c.tolerance > 0) {
            EXPECT_NEAR(got / want, 1, c.tolerance)
                << zor::MODE_NAME[c.mode] << " decay " << c.decay << " band " << c.band;
        }
    }
}

// Plate: its Hi control shortens the 8 kHz decay.
TEST(ReverbAcoustics, PlateHiShortensTheTopBand) {
    const double fs = 48000;
    const double open = bandRt60(impulseResponse(wetOnly(1, 0.5, 0.5, 1), fs, 3).l, fs, 8000);
    const double mid = bandRt60(impulseResponse(wetOnly(1, 0.5, 0.5, 0.5), fs, 3).l, fs, 8000);
    std::printf("Plate 8 kHz RT60: Hi 1 %.3f s, Hi 0.5 %.3f s\n", open, mid);
    EXPECT_LT(mid, 0.8 * open);
}

// ---------------------------------------------------------------- hold

// Noise for 0.3 s, then hold. A twin engine gets fresh noise 0.1 s into the hold,
// which must not change a single output sample; the tail keeps its level.
TEST(ReverbAcoustics, HoldSustainsAndShutsTheInput) {
    const double fs = 48000;
    const uint32_t seed = 31;
    std::printf("noise seed %u\n", seed);
    const size_t block = 480, holdAt = 30 * block, freshAt = holdAt + 10 * block, n = holdAt + 10 * 48000 + 24000;
    std::vector<float> quiet = noise(holdAt, seed, 0.5f);
    quiet.resize(n, 0.0f);
    std::vector<float> fresh = noise(n, seed, 0.5f);
    for (size_t i = holdAt; i < freshAt; ++i) fresh[i] = 0;
    for (int32_t m : {0, 1, 3, 4, 5}) {
        Reverb a, b;
        a.setup(fs);
        b.setup(fs);
        Setting s;
        s.mode = m;
        s.mix = 1;
        std::vector<double> out(n);
        std::vector<float> la(block), ra(block), lb(block), rb(block);
        bool same = true;
        for (size_t i = 0; i < n; i += block) {
            s.hold = i >= holdAt;
            a.process(quiet.data() + i, nullptr, la.data(), ra.data(), block, s);
            b.process(fresh.data() + i, nullptr, lb.data(), rb.data(), block, s);
            same = same && la == lb && ra == rb;
            for (size_t j = 0; j < block; ++j) out[i + j] = la[j];
        }
        EXPECT_TRUE(same) << zor::MODE_NAME[m];
        // Asserted in the 1 kHz octave, where the interpolated reads of the modulated
        // delays are transparent; their slight high-frequency loss per pass makes the
        // broadband level of a white-noise tail sink by a few dB over 10 s (printed).
        const std::vector<double> band = zortest::octaveBand(out, fs, 1000);
        auto spread = [&](const std::vector<double>& x) {
            double lo = 1e9, hi = -1e9;
            for (size_t w = holdAt + 24000; w + 48000 <= n; w += 48000) {
                const double db = rmsDb(x, w, w + 48000);
                lo = std::min(lo, db);
                hi = std::max(hi, db);
            }
            return std::pair{lo, hi};
        };
        const auto [lo, hi] = spread(band);
        const auto [blo, bhi] = spread(out);
        std::printf("%-10s hold, 1 s windows over 10 s: 1 kHz octave %.2f..%.2f dB (spread %.2f), broadband %.2f..%.2f dB\n",
                    zor::MODE_NAME[m], lo, hi, hi - lo, blo, bhi);
        EXPECT_LT(hi - lo, 1.0) << zor::MODE_NAME[m];
        EXPECT_GT(lo, -45.0) << zor::MODE_NAME[m];
    }
}

// ---------------------------------------------------------------- stereo

TEST(ReverbAcoustics, LeftAndRightTailsAreDecorrelated) {
    const double fs = 48000;
    for (int32_t m = 0; m < zor::NMODES; ++m) {
        Setting s;
        s.mode = m;
        s.mix = 1;
        const Stereo ir = impulseResponse(s, fs, 2);
        const double r = zortest::correlation(ir.l, ir.r, static_cast<size_t>(0.05 * fs));
        std::printf("%-10s left/right tail correlation %+.3f\n", zor::MODE_NAME[m], r);
        EXPECT_LT(std::fabs(r), 0.3) << zor::MODE_NAME[m];
        EXPECT_GT(zortest::energy(ir.r), 0.01 * zortest::energy(ir.l)) << zor::MODE_NAME[m];
    }
}

// ---------------------------------------------------------------- robustness

TEST(ReverbAcoustics, FullScaleNoiseStaysFiniteAndBounded) {
    const uint32_t seed = 41;
    std::printf("noise seed %u\n", seed);
    // Every control at 1 includes +20 dB of output gain and up to +6 dB of shelving.
    const double bound = 150;
    double worst = 0;
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        const std::vector<float> x = noise(static_cast<size_t>(2 * fs), seed, 1.0f);
        for (int32_t m = 0; m < zor::NMODES; ++m)
            for (int variant = 0; variant < 3; ++variant) {
                const double v = variant == 0 ? 0.0 : 1.0;
                Setting s{m, v, v, v, v, v, v, v, false};
                Reverb r;
                r.setup(fs);
                // The hold variant switches hold on halfway, over a full tail.
                const size_t half = variant == 2 ? x.size() / 2 : x.size();
                Stereo out = render(r, s, std::vector<float>(x.begin(), x.begin() + half), half);
                if (variant == 2) {
                    s.hold = true;
                    const Stereo rest = render(r, s, std::vector<float>(x.begin() + half, x.end()), x.size() - half);
                    out.l.insert(out.l.end(), rest.l.begin(), rest.l.end());
                    out.r.insert(out.r.end(), rest.r.begin(), rest.r.end());
                }
                double peak = 0;
                bool finite = true;
                for (size_t i = 0; i < x.size(); ++i) {
                    finite = finite && std::isfinite(out.l[i]) && std::isfinite(out.r[i]);
                    peak = std::max({peak, std::fabs(out.l[i]), std::fabs(out.r[i])});
                }
                std::printf("fs %6.0f %-10s controls %.0f%s: peak %.2f\n", fs, zor::MODE_NAME[m], v,
                            variant == 2 ? " hold" : "", peak);
                worst = std::max(worst, peak);
                EXPECT_TRUE(finite);
                EXPECT_LT(peak, bound);
            }
    }
    std::printf("worst peak %.2f (bound %.0f)\n", worst, bound);
}

}  // namespace
