// Ports, their configuration by the host, latency and the tail length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "host/host.h"

namespace {

struct PortInfo {
    bool ok;
    clap_audio_port_info info;
};

PortInfo port(const zt::Instance& inst, uint32_t index, bool input) {
    PortInfo r;
    std::memset(&r.info, 0x5a, sizeof r.info);
    r.ok = zt::audioPorts(inst.plugin)->get(inst.plugin, index, input, &r.info);
    return r;
}

void expectPort(const zt::Instance& inst, bool input, uint32_t channels) {
    SCOPED_TRACE(input ? "input" : "output");
    PortInfo p = port(inst, 0, input);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.info.id, 0u);
    EXPECT_STREQ(p.info.name, input ? "Input" : "Output");
    EXPECT_EQ(p.info.flags, uint32_t(CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS));
    EXPECT_EQ(p.info.channel_count, channels);
    ASSERT_NE(p.info.port_type, nullptr);
    EXPECT_STREQ(p.info.port_type, channels == 1 ? "mono" : "stereo");
    EXPECT_EQ(p.info.in_place_pair, CLAP_INVALID_ID);
}

TEST(Ports, OneMainStereoPortEachWay) {
    zt::Instance inst;
    ASSERT_NE(inst.plugin, nullptr);
    const clap_plugin_audio_ports* ap = zt::audioPorts(inst.plugin);
    ASSERT_NE(ap, nullptr);
    EXPECT_EQ(ap->count(inst.plugin, true), 1u);
    EXPECT_EQ(ap->count(inst.plugin, false), 1u);
    expectPort(inst, true, 2);
    expectPort(inst, false, 2);
    for (bool input : {true, false}) {
        EXPECT_FALSE(port(inst, 1, input).ok);
        EXPECT_FALSE(port(inst, UINT32_MAX, input).ok);
    }
}

clap_audio_port_configuration_request req(bool input, uint32_t channels, const char* type, uint32_t index = 0) {
    return {input, index, channels, type, nullptr};
}

TEST(Ports, ConfigurationIsAllOrNothing) {
    using Reqs = std::vector<clap_audio_port_configuration_request>;
    struct Case {
        const char* what;
        Reqs reqs;
        bool ok;
        uint32_t in, out;  // channel counts afterwards
    };
    const Case cases[] = {
        {"empty list", {}, true, 2, 2},
        {"mono input", {req(true, 1, "mono")}, true, 1, 2},
        {"mono output", {req(false, 1, "mono")}, true, 2, 1},
        {"both mono", {req(true, 1, "mono"), req(false, 1, nullptr)}, true, 1, 1},
        {"stereo with null type", {req(true, 2, nullptr)}, true, 2, 2},
        {"later request wins", {req(true, 1, "mono"), req(true, 2, "stereo")}, true, 2, 2},
        {"three channels", {req(true, 3, nullptr)}, false, 2, 2},
        {"no channels", {req(false, 0, nullptr)}, false, 2, 2},
        {"port index 1", {req(true, 1, "mono", 1)}, false, 2, 2},
        {"two channels called mono", {req(true, 2, "mono")}, false, 2, 2},
        {"one channel called stereo", {req(false, 1, "stereo")}, false, 2, 2},
        {"unknown type", {req(true, 2, "surround")}, false, 2, 2},
        {"good then bad", {req(true, 1, "mono"), req(false, 1, "mono"), req(false, 3, nullptr)}, false, 2, 2},
    };
    for (const char* id : {CLAP_EXT_CONFIGURABLE_AUDIO_PORTS, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(id) + ": " + c.what);
            zt::Instance inst;
            auto cap = inst.ext<clap_plugin_configurable_audio_ports>(id);
            ASSERT_NE(cap, nullptr);
            EXPECT_EQ(cap, zt::configurablePorts(inst.plugin));
            EXPECT_EQ(cap->can_apply_configuration(inst.plugin, c.reqs.data(), uint32_t(c.reqs.size())), c.ok);
            // Asking changes nothing.
            expectPort(inst, true, 2);
            EXPECT_EQ(cap->apply_configuration(inst.plugin, c.reqs.data(), uint32_t(c.reqs.size())), c.ok);
            expectPort(inst, true, c.in);
            expectPort(inst, false, c.out);
        }
    }
}

TEST(Ports, LatencyIsZero) {
    zt::Instance inst;
    const clap_plugin_latency* lat = zt::latency(inst.plugin);
    ASSERT_NE(lat, nullptr);
    EXPECT_EQ(lat->get(inst.plugin), 0u);
    ASSERT_TRUE(inst.activate(96000, 1, 512));
    EXPECT_EQ(lat->get(inst.plugin), 0u);
}

TEST(Tail, FollowsModeDecayLowAndHold) {
    struct Case { const char* state; uint32_t samples; };
    const Case cases[] = {
        {"0=0\n", 181636},                               // Hall, Decay 5: 20 ms + 0.6 * sqrt(20 / 0.6) s + 0.3 s
        {"0=5\n1=10\n4=10\n", 5775360},                 // Sparkle: (0.02 + 30 * 2 * 2 + 0.3) s
        {"0=3\n1=0\n", 23040},                          // Room at its shortest, after its 30 ms pre-delay
        {"4=7.5\n", 250511},                            // Low 7.5 stretches by sqrt 2
        {"4=0\n", 181636},                              // a Low cut never shortens the tail
        {"4=2\n", 181636},
        {"4=4.999\n", 181636},
        {"1=2\n0=1\n", 65462},                          // Plate: 1.1 times the law, after 62.5 ms
        {"0=2\n1=10\n4=9\n", 1017274},                  // Spring: 1.5 times the law
        {"0=2\n1=0\n7=10\n6=10\n", 254400},            // Spring's rattle at 5 s outlasts its loops
        {"0=4.6\n1=10\n4=10\n", 5775360},               // Mode rounds to Sparkle
        {"2=0\n3=10\n5=0\n", 181636},                    // the other knobs do not count
        {"8=1\n", UINT32_MAX},
        {"8=0.7\n0=3\n1=0\n", UINT32_MAX},
    };
    zt::Instance inst;
    const clap_plugin_tail* tail = zt::tail(inst.plugin);
    ASSERT_NE(tail, nullptr);
    for (const Case& c : cases) {
        ASSERT_TRUE(inst.load(c.state));
        EXPECT_EQ(tail->get(inst.plugin), c.samples) << "state '" << c.state << "'";
    }
}

TEST(Tail, FollowsTheActivatedRate) {
    zt::Instance inst;
    const clap_plugin_tail* tail = zt::tail(inst.plugin);
    ASSERT_NE(tail, nullptr);
    ASSERT_TRUE(inst.activate(96000, 1, 256));
    EXPECT_EQ(tail->get(inst.plugin), 363273u);
    inst.deactivate();
    EXPECT_EQ(tail->get(inst.plugin), 363273u);  // the last rate stays
}

// A host may stop processing once the tail has passed, so what the output
// still holds then must be inaudible: in every octave band from 125 Hz to
// 8 kHz, the energy after the tail is at least 55 dB below the band's whole
// (an exponential's is 60 dB below at its decay time). The input is a tenth
// of a second of noise, loud enough that the plug-in does not fall asleep
// (below -90 dB) before its tail has passed. The settings are the longest of
// each mode's kind: the Spring's rattle (5 s at Thing 1 10, past the loops'
// 1 s at Decay 0), its smeared loops at Hi 10, Modulated with its reads
// swinging fast and deep, a Plate's pre-delay, a Sparkle and a Room.
TEST(Tail, CoversTheSlowestBand) {
    const char* states[] = {
        "0=2\n1=0\n6=10\n7=10\n",       "0=2\n1=3\n4=0\n5=10\n6=0\n7=0\n", "0=4\n1=9\n5=10\n6=10\n7=10\n",
        "0=4\n1=9\n4=0\n6=10\n7=10\n", "0=1\n1=1\n4=10\n6=10\n",         "0=5\n1=5\n5=10\n6=10\n",
        "0=3\n1=9\n4=10\n5=10\n",       "0=0\n1=9\n5=10\n",
    };
    const double fs = 48000;
    const double centres[] = {125, 250, 500, 1000, 2000, 4000, 8000};
    const size_t burst = 4800;
    const uint32_t seed = 4711;
    std::printf("seed %u\nenergy after the tail, per band (dB against the band's whole)\n", seed);
    for (const char* state : states) {
        zt::Instance inst;
        ASSERT_TRUE(inst.load(std::string(state) + "2=10\n"));  // Mix 10: the wet output alone
        ASSERT_TRUE(inst.activate(fs, 1, 512));
        ASSERT_TRUE(inst.start());
        const uint32_t tail = zt::tail(inst.plugin)->get(inst.plugin);
        const size_t end = burst + tail, n = end + static_cast<size_t>(fs);
        std::vector<double> l, r;
        zt::Stereo in(512), out;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (size_t at = 0; at < n; at += 512) {
            for (size_t i = 0; i < 512; ++i) {
                in.l[i] = at + i < burst ? noise(rng) : 0.0f;
                in.r[i] = at + i < burst ? noise(rng) : 0.0f;
            }
            inst.process(in, out);
            l.insert(l.end(), out.l.begin(), out.l.end());
            r.insert(r.end(), out.r.begin(), out.r.end());
        }
        std::string row;
        for (double c : centres) {
            const std::vector<double> e =
                zortest::stereoEnvelope(zortest::octaveBandSteep(l, fs, c), zortest::octaveBandSteep(r, fs, c));
            const double db = 10 * std::log10(zortest::energy(e, end) / zortest::energy(e) + 1e-30);
            row += " " + std::to_string(static_cast<int>(std::lround(db)));
            EXPECT_LT(db, -55) << "state '" << state << "' band " << c;
        }
        std::string name = state;
        for (char& ch : name) ch = ch == '\n' ? ' ' : ch;
        std::printf("%-30s tail %5.2f s:%s\n", name.c_str(), tail / fs, row.c_str());
    }
}

// A refused activation keeps the rate the tail was computed for: 48 kHz before
// any activation, and Sparkle's longest tail there.
TEST(Tail, RefusedRatesAreNotKept) {
    zt::Instance inst;
    const clap_plugin_tail* tail = zt::tail(inst.plugin);
    ASSERT_NE(tail, nullptr);
    ASSERT_TRUE(inst.load("0=5\n1=10\n4=10\n"));
    for (double rate : {1e9, 40e6, 1e-308, 999.0}) {
        EXPECT_FALSE(inst.activate(rate, 1, 64)) << rate;
        EXPECT_EQ(tail->get(inst.plugin), 5775360u) << rate;
    }
    ASSERT_TRUE(inst.activate(96000, 1, 64));
    EXPECT_FALSE(inst.activate(1e9, 1, 64));
    EXPECT_EQ(tail->get(inst.plugin), 11550720u);
    ASSERT_TRUE(inst.load("8=1\n"));
    EXPECT_EQ(tail->get(inst.plugin), UINT32_MAX);
}

}  // namespace
