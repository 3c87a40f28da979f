// The factory bank as a musician hears it through the loaded plug-in: every
// preset plays near the level that comes in and keeps a loud tone below full
// scale, and the presets that hold a tail start with sound in a new instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

namespace fs = std::filesystem;

constexpr double RATE = 48000;
constexpr uint32_t BLOCK = 512;
constexpr uint32_t SEED = 29018;

struct BankFile {
    std::string key, name;
    double values[9];
};

// The factory files of the source tree, in file order.
std::vector<BankFile> bankFiles() {
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(fs::path(ZOR_SOURCE_DIR) / "presets"))
        if (e.path().extension() == ".txt") paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::vector<BankFile> out;
    for (const fs::path& p : paths) {
        BankFile b;
        const std::string file = p.stem();
        b.key = file.substr(file.find('-') + 1);
        std::fill(std::begin(b.values), std::end(b.values), NAN);
        std::ifstream in(p);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("name=", 0) == 0) b.name = line.substr(5);
            if (line.size() > 2 && line[0] >= '0' && line[0] <= '8' && line[1] == '=')
                b.values[line[0] - '0'] = std::stod(line.substr(2));
        }
        out.push_back(b);
    }
    return out;
}

// A fresh instance at RATE with the factory preset `key` loaded as a host's
// browser loads it.
bool loadFresh(zt::Instance& inst, const std::string& key) {
    if (!inst.activate(RATE, 1, BLOCK) || !inst.start()) return false;
    auto* load = inst.ext<clap_plugin_preset_load>("clap.preset-load");
    return load && load->from_location(inst.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str());
}

// in through the instance in host blocks of BLOCK frames.
zt::Stereo render(zt::Instance& inst, const zt::Stereo& in) {
    zt::Stereo out(in.frames()), a(BLOCK), b(BLOCK);
    for (size_t off = 0; off < in.frames(); off += BLOCK) {
        const size_t n = std::min<size_t>(BLOCK, in.frames() - off);
        a.l.assign(in.l.begin() + off, in.l.begin() + off + n);
        a.r.assign(in.r.begin() + off, in.r.begin() + off + n);
        inst.process(a, b);
        std::copy(b.l.begin(), b.l.begin() + n, out.l.begin() + off);
        std::copy(b.r.begin(), b.r.begin() + n, out.r.begin() + off);
    }
    return out;
}

// Pink noise (white Gaussian noise through a 3 dB per octave filter) at
// `rmsDb` dBFS RMS, the same in both channels: a mono source on a stereo track.
zt::Stereo pink(double seconds, double rmsDb, uint32_t seed) {
    std::mt19937 g(seed);
    std::normal_distribution<double> white(0, 1);
    const size_t n = size_t(seconds * RATE);
    std::vector<double> x(n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, power = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = white(g);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        x[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        power += x[i] * x[i];
    }
    const double scale = std::pow(10, rmsDb / 20) / std::sqrt(power / double(n));
    zt::Stereo s(n);
    for (size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = float(x[i] * scale);
    return s;
}

// Sines at the given frequencies, summed and scaled to `peak`.
zt::Stereo tones(double seconds, std::initializer_list<double> hz, double peak) {
    const size_t n = size_t(seconds * RATE);
    std::vector<double> x(n, 0.0);
    for (double f : hz)
        for (size_t i = 0; i < n; ++i) x[i] += std::sin(2 * M_PI * f * double(i) / RATE);
    double top = 0;
    for (double v : x) top = std::max(top, std::fabs(v));
    zt::Stereo s(n);
    for (size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = float(x[i] * peak / top);
    return s;
}

// dB of the RMS of both channels over frames from .. to.
double rmsDb(const zt::Stereo& s, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i];
    return 10 * std::log10(e / double(2 * (to - from)) + 1e-30);
}

double peakDb(const zt::Stereo& s) {
    double p = 0;
    for (size_t i = 0; i < s.frames(); ++i) p = std::max({p, double(std::fabs(s.l[i])), double(std::fabs(s.r[i]))});
    return 20 * std::log10(p + 1e-30);
}

// ---- levels -------------------------------------------------------------------

// Auditioning the bank, a preset should sound neither louder nor softer than
// the track it is put on, and a loud sustained note must not clip: pink noise
// at -18 dBFS RMS comes out within LEVEL_DB of its own level (measured once
// the longest tails have built up), and a -6 dBFS sine at 440 Hz or an A minor
// chord with the same peak never goes above PEAK_DB. The limits leave a
// margin below the promise (+-2 dB, 0 dBFS), so that small changes in the
// engine's voicing do not push a preset over it unnoticed.
TEST(BankLevels, EveryPresetPlaysAtTheTracksLevelAndBelowFullScale) {
    constexpr double LEVEL_DB = 1.5, PEAK_DB = -0.5;
    std::printf("pink noise seed %u\n", SEED);
    const double seconds = 8, from = 4;
    const zt::Stereo noise = pink(seconds, -18, SEED);
    const zt::Stereo sine = tones(seconds, {440}, 0.5);
    const zt::Stereo chord = tones(seconds, {440, 523.2511, 659.2551}, 0.5);
    const double inDb = rmsDb(noise, size_t(from * RATE), noise.frames());
    std::printf("%-20s %9s %9s %9s\n", "preset", "noise dB", "sine pk", "chord pk");
    for (const BankFile& b : bankFiles()) {
        SCOPED_TRACE(b.name);
        double level, sinePeak, chordPeak;
        {
            zt::Instance inst;
            ASSERT_TRUE(loadFresh(inst, b.key));
            const zt::Stereo out = render(inst, noise);
            level = rmsDb(out, size_t(from * RATE), out.frames()) - inDb;
        }
        {
            zt::Instance inst;
            ASSERT_TRUE(loadFresh(inst, b.key));
            sinePeak = peakDb(render(inst, sine));
        }
        {
            zt::Instance inst;
            ASSERT_TRUE(loadFresh(inst, b.key));
            chordPeak = peakDb(render(inst, chord));
        }
        std::printf("%-20s %+9.2f %+9.2f %+9.2f\n", b.name.c_str(), level, sinePeak, chordPeak);
        EXPECT_LE(std::fabs(level), LEVEL_DB) << "pink noise level re input, dB";
        EXPECT_LE(sinePeak, PEAK_DB) << "440 Hz sine at -6 dBFS, output peak dBFS";
        EXPECT_LE(chordPeak, PEAK_DB) << "A minor chord peaking at -6 dBFS, output peak dBFS";
    }
}

// ---- presets that hold a tail ------------------------------------------------------

// A preset with Hold on, loaded where nothing rings yet (a new instance, an
// export, a reopened session), takes the first sound into its tank and then
// holds it: noise for 3 s and then silence leave a tail that rings on at a
// steady level, and a burst played once the tail is held leaves no trace in
// it. Loaded over a tail that has taken that much sound, it holds the tail at
// once, as switching Hold on does: a burst half a second later leaves no trace.
TEST(BankHold, HoldPresetsStartWithSoundAndThenHold) {
    std::printf("noise seed %u\n", SEED);
    const double seconds = 7;
    const size_t noiseEnd = size_t(3 * RATE), burstFrom = size_t(4 * RATE), burstTo = size_t(4.2 * RATE);
    const zt::Stereo noise = pink(seconds, -18, SEED);
    zt::Stereo plain = noise, burst = noise;
    for (size_t i = noiseEnd; i < noise.frames(); ++i) {
        plain.l[i] = plain.r[i] = 0;
        const bool inBurst = i >= burstFrom && i < burstTo;
        burst.l[i] = burst.r[i] = inBurst ? noise.l[i] * 4 : 0.0f;
    }
    int held = 0;
    for (const BankFile& b : bankFiles()) {
        if (!(b.values[8] > 0.5)) continue;
        ++held;
        SCOPED_TRACE(b.name);
        const double inDb = rmsDb(noise, 0, noiseEnd);

        // A new instance.
        zt::Instance x, y;
        ASSERT_TRUE(loadFresh(x, b.key));
        ASSERT_TRUE(loadFresh(y, b.key));
        const zt::Stereo quiet = render(x, plain), hit = render(y, burst);
        const double early = rmsDb(quiet, size_t(3.5 * RATE), size_t(4.5 * RATE)) - inDb;
        const double late = rmsDb(quiet, size_t(6 * RATE), size_t(7 * RATE)) - inDb;
        std::printf("%-16s new instance: tail %+.1f dB at 3.5-4.5 s, %+.1f dB at 6-7 s (re the noise)\n",
                    b.name.c_str(), early, late);
        EXPECT_GT(late, -30) << "the held tail is heard";
        EXPECT_NEAR(late, early, 1.0) << "and does not decay";
        EXPECT_TRUE(std::equal(quiet.l.begin() + burstTo, quiet.l.end(), hit.l.begin() + burstTo) &&
                    std::equal(quiet.r.begin() + burstTo, quiet.r.end(), hit.r.begin() + burstTo))
            << "a burst after the tank is full leaves the tail as it was";

        // A running instance: the preset's setting without Hold rings, then the preset loads.
        zt::Instance a, c;
        for (zt::Instance* inst : {&a, &c}) {
            ASSERT_TRUE(inst->activate(RATE, 1, BLOCK) && inst->start());
            std::string text;
            for (int i = 0; i < 8; ++i) text += std::to_string(i) + "=" + std::to_string(b.values[i]) + "\n";
            ASSERT_TRUE(inst->load(text));
        }
        zt::Stereo lead(size_t(2.5 * RATE));  // more than an empty tank takes before it holds
        std::copy(noise.l.begin(), noise.l.begin() + lead.frames(), lead.l.begin());
        std::copy(noise.r.begin(), noise.r.begin() + lead.frames(), lead.r.begin());
        render(a, lead);
        render(c, lead);
        for (zt::Instance* inst : {&a, &c}) {
            auto* load = inst->ext<clap_plugin_preset_load>("clap.preset-load");
            ASSERT_TRUE(load->from_location(inst->plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, b.key.c_str()));
        }
        zt::Stereo silence(size_t(2 * RATE)), bursting(size_t(2 * RATE));
        for (size_t i = size_t(0.5 * RATE); i < size_t(0.7 * RATE); ++i) bursting.l[i] = bursting.r[i] = noise.l[i] * 4;
        const zt::Stereo ringing = render(a, silence), after = render(c, bursting);
        const size_t end = size_t(0.7 * RATE);
        EXPECT_GT(rmsDb(ringing, end, ringing.frames()) - inDb, -30) << "the ringing tail is held";
        EXPECT_TRUE(std::equal(ringing.l.begin() + end, ringing.l.end(), after.l.begin() + end) &&
                    std::equal(ringing.r.begin() + end, ringing.r.end(), after.r.begin() + end))
            << "loaded over a ringing tail, hold closes at once";
    }
    EXPECT_EQ(held, 3) << "Endless Hall, Frozen Pad and Frozen Shimmer";
}

}  // namespace
