// Sizing and clearing of the engine's memory. Everything that allocates is here.
#include <algorithm>
#include <cmath>

#include "engine/primes.h"
#include "engine/reverb.h"

namespace zor {

namespace {

// Room left in each network's lines for the modulated reads, in seconds.
constexpr double MOD_HEADROOM[NMODES] = {0.0016, 0, 0, 0.0002, 0.0085, 0.0005};

// The lines' oscillators at their starting phases, spread around the circle.
void startOscillators(Fdn& N) {
    for (int k = 0; k < 16; ++k) {
        double theta = 2 * M_PI * 0.23125 * k;
        N.net.oc[k] = std::cos(theta);
        N.net.os[k] = std::sin(theta);
        N.net.op[k] = N.net.os[k];
    }
    N.net.count = 0;
    N.net.phase = 0;
}

void buildNetwork(Fdn& N, int32_t m, double fs) {
    NetBlock& b = N.net;
    for (int k = 0; k < 16; ++k) {
        double L = static_cast<double>(fdnLength(m, k, fs));
        b.len[k] = L;
        // Room beyond the line for the modulated reads: for network 4 at 48 kHz, 0.0085 s is 408
        // samples, and 8 more. size - 1 serves as a mask below, which needs a power of two.
        const int32_t size = lineSize(L + MOD_HEADROOM[m] * fs + 8);
        N.store[k].assign(static_cast<size_t>(size), 0.0f);
        // Taken after assign, which may move the storage; a later reallocation of store would
        // leave buf dangling.
        b.buf[k] = N.store[k].data();
        b.mask[k] = size - 1;
        b.pos[k] = 0;
    }
    startOscillators(N);
}

// The oscillators keep their phases.
void clearNetwork(Fdn& N) {
    for (int k = 0; k < 16; ++k) {
        std::fill(N.store[k].begin(), N.store[k].end(), 0.0f);
        N.net.pos[k] = 0;
        N.net.ls[k] = 0;
        N.net.hs[k] = 0;
    }
}

void buildDiffuser(Allpass& a, double ms, double g, double fs) {
    // At least 2 samples, however low the rate; 1 ms at 48 kHz gives 48.
    a.len = static_cast<int32_t>(std::max(2L, std::lround(0.001 * ms * fs)));
    a.g = g;
    a.line.init(a.len + 4);
}

}  // namespace

// Null for the plate, the springs and any number outside the modes, so callers test the result or
// rule those out first.
Fdn* Reverb::network(int32_t m) {
    switch (static_cast<Mode>(m)) {
        case Mode::Hall: return &hall;
        case Mode::Room: return &room;
        case Mode::Modulated: return &modulated;
        case Mode::Sparkle: return &sparkle;
        default: return nullptr;
    }
}

void Reverb::setup(double rate, Simd level) {
    build(rate, level);
    // The spare gets build, not setup, as otherwise each engine would make a spare of its own
    // without end. A second setup reuses both engines.
    if (!spare) spare = std::make_unique<Reverb>();
    if (!scratch) scratch = std::make_unique<Reverb>();
    spare->build(rate, level);
}

void Reverb::build(double rate, Simd level) {
    kernels = &kernelsFor(level);
    fs = rate;
    controlPole = tickPole(fs);
    buildNetwork(hall, 0, fs);
    buildNetwork(room, 3, fs);
    buildNetwork(modulated, 4, fs);
    buildNetwork(sparkle, 5, fs);

    plate.init(fs);

    springs.assign(3, springrev::Spring{});
    for (int m = 0; m < 3; ++m) springs[m].design(fs, springParams, m);

    // Always even and at least 64, so half a grain is a whole number: at 48 kHz 2 * 1200 = 2400
    // samples.
    grain = 2 * static_cast<int32_t>(std::max(32L, std::lround(0.025 * fs)));
    window.resize(size_t(grain));
    // Half a sine: two windows half a grain apart have squares that sum to 1.
    for (int32_t p = 0; p < grain; ++p) window[size_t(p)] = std::sin(M_PI * p / grain);
    // The grains' reads reach 1.4 grains back from the end of a run written whole.
    shimmer.init(1.45 * grain + 8 + RUN);
    shimmerRelease = std::exp(-1 / (SHIMMER_RELEASE_SECONDS * fs));
    shimmerSmooth = 1 - std::exp(-1 / (SHIMMER_SMOOTH_SECONDS * fs));
    phase = 0;
    jitterA = 0;
    jitterB = grain / 5;

    shimmerHp = highpass(std::min(300.0, 0.45 * fs), fs);
    octaveGuard(shimmerGuard);
    // A factor above 1: applied once per sample, it multiplies up to e over the release time.
    ceiling.recover = std::exp(1 / (WET_CEILING_RELEASE_SECONDS * fs));
    roomBell = peaking(std::min(ROOM_BELL_HZ, 0.45 * fs), ROOM_BELL_DB, ROOM_BELL_Q, fs);

    for (int i = 0; i < 4; ++i) {
        buildDiffuser(diffA[i], DIFF_A_MS[i], DIFF_A_G[i], fs);
        buildDiffuser(diffB[i], DIFF_B_MS[i], DIFF_B_G, fs);
    }
    for (int i = 0; i < HALL_DIFFUSERS; ++i) buildDiffuser(hallDiff[i], HALL_DIFF_MS[i], HALL_DIFF_G, fs);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < EARLY_DIFFUSERS; ++i) buildDiffuser(earlyDiff[c][i], EARLY_DIFF_MS[c][i], EARLY_DIFF_G, fs);

    predelay.init(0.1 * fs + 0.3 * fs);

    early1 = earlyTaps(Mode::Hall, fs);
    early2 = earlyTaps(Mode::Room, fs);
    for (int32_t m = 0; m < NMODES; ++m) runLimit[m] = voiceRun(m);

    // Comes last, since it clears lines that must already have their sizes.
    reset();
}

// Clears one mode's voice and the stages around the voices, but not the pre-delay, which clearAll
// clears. A number with neither a network nor the plate's index falls to the springs.
void Reverb::clearMode(int32_t m) {
    if (Fdn* N = network(m)) {
        clearNetwork(*N);
    } else if (m == index(Mode::Plate)) {
        plate.clear();
    } else {
        for (auto& sp : springs) sp.clear();
    }

    shimmer.clear();
    phase = 0;
    jitterA = 0;
    jitterB = grain / 5;
    shimmerHp.clear();
    roomBell.clear();
    ceiling.gain = 1;
    for (Biquad& q : shimmerGuard) q.clear();
    for (int i = 0; i < 4; ++i) {
        diffA[i].line.clear();
        diffB[i].line.clear();
    }
    for (Allpass& a : hallDiff) a.line.clear();
    for (auto& side : earlyDiff)
        for (Allpass& a : side) a.line.clear();
    shimmerFeed = 0;
    std::fill(shimmerStage, shimmerStage + GUARD_SECTIONS, 0.0);
    shimmerEnv = 0;
    shimmerLevel = 0;
    for (int c = 0; c < 2; ++c) {
        toneHp[c].clear();
        toneLow[c].clear();
        toneLp[c].clear();
        toneHigh[c].clear();
    }
}

void Reverb::clearAll() {
    clearNetwork(hall);
    clearNetwork(room);
    clearNetwork(modulated);
    clearNetwork(sparkle);
    plate.clear();
    for (auto& sp : springs) sp.clear();
    predelay.clear();
    // The running voice is already clear by now; the call is for the stages around it.
    clearMode(mode);
}

// Everything that runs on its own, the oscillators, the shifter's random
// grains and the plate's modulation, starts where setup left it: the output
// after a reset is the output of a new engine, sample for sample.
void Reverb::reset() {
    clearAll();
    for (Fdn* N : {&hall, &room, &modulated, &sparkle}) startOscillators(*N);
    plate.restartModulation();
    rng = 51109;
    primed = false;
    tick = 0;
    dirty = true;
    changing = false;
    inGain = 1;
}

}  // namespace zor
