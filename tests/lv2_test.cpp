// The LV2 bundle as an LV2 host loads it, through lilv: it instantiates at the
// common rates, gives the CLAP plug-in's output sample for sample for the same
// settings, and shares the CLAP plug-in's state text and factory presets.
// LV2_PATH is the build's bundle folder (ZOR_TEST_LV2_PATH overrides it, e.g.
// to test an installed copy in ~/.lv2).
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <sndfile.h>
#include <unistd.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/host.h"
#include "support/urids.h"
#include "lv2/plugin_ports.h"

namespace {

constexpr uint32_t SEED = 24061;

using zt::Urids;

// One lilv world for the whole program, loaded from LV2_PATH.
struct World {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    Urids urids;
};

World& lv2() {
    static World* w = [] {
        const char* path = std::getenv("ZOR_TEST_LV2_PATH");
        setenv("LV2_PATH", path ? path : ZOR_LV2_PATH, 1);
        auto* w = new World;
        w->world = lilv_world_new();
        lilv_world_load_all(w->world);
        LilvNode* uri = lilv_new_uri(w->world, zlv2::URI);
        w->plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w->world), uri);
        lilv_node_free(uri);
        return w;
    }();
    return *w;
}

// An instance with its control ports connected to its own floats.
struct Lv2 {
    LilvInstance* inst = nullptr;
    float controls[NPARAMS];
    float latency = -1, load = -1;

    explicit Lv2(double rate, const LV2_Feature* const* features = lv2().urids.features) {
        inst = lilv_plugin_instantiate(lv2().plugin, rate, features);
        if (!inst) return;
        for (int i = 0; i < NPARAMS; ++i) {
            controls[i] = float(PD[i].def);
            lilv_instance_connect_port(inst, uint32_t(i), &controls[i]);
        }
        lilv_instance_connect_port(inst, zlv2::LATENCY, &latency);
        lilv_instance_connect_port(inst, zlv2::LOAD, &load);
    }
    ~Lv2() {
        if (inst) lilv_instance_free(inst);
    }
    Lv2(const Lv2&) = delete;
    Lv2& operator=(const Lv2&) = delete;

    // inR null leaves the right input unconnected.
    void audio(const float* inL, const float* inR, float* outL, float* outR) {
        lilv_instance_connect_port(inst, zlv2::IN_L, const_cast<float*>(inL));
        lilv_instance_connect_port(inst, zlv2::IN_R, const_cast<float*>(inR));
        lilv_instance_connect_port(inst, zlv2::OUT_L, outL);
        lilv_instance_connect_port(inst, zlv2::OUT_R, outR);
    }

    const LV2_State_Interface* state() const {
        return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(inst, LV2_STATE__interface));
    }
    // Runs inL/inR (inR may be null: mono) in blocks of `block` frames; the output, left then right.
    std::vector<float> render(const std::vector<float>& inL, const std::vector<float>* inR, uint32_t block) {
        std::vector<float> outL(inL.size()), outR(inL.size());
        for (size_t off = 0; off < inL.size(); off += block) {
            const uint32_t n = uint32_t(std::min<size_t>(block, inL.size() - off));
            audio(inL.data() + off, inR ? inR->data() + off : nullptr, outL.data() + off, outR.data() + off);
            lilv_instance_run(inst, n);
        }
        outL.insert(outL.end(), outR.begin(), outR.end());
        return outL;
    }

    // The state text the plug-in stores, as a host's save receives it.
    std::string save() const {
        struct Out {
            std::string text;
            LV2_URID key, type;
        } out{"", lv2().urids.map.map(lv2().urids.map.handle, zlv2::STATE_KEY),
              lv2().urids.map.map(lv2().urids.map.handle, LV2_ATOM__String)};
        auto store = [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                        uint32_t) -> LV2_State_Status {
            Out& o = *static_cast<Out*>(h);
            if (key == o.key && type == o.type && size > 0)
                o.text.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
            return LV2_STATE_SUCCESS;
        };
        EXPECT_EQ(state()->save(lilv_instance_get_handle(inst), store, &out, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, lv2().urids.features),
                  LV2_STATE_SUCCESS);
        return out.text;
    }
    // Hands the plug-in a state holding text, as a host's restore does.
    LV2_State_Status restore(const std::string& text) const {
        struct In {
            const std::string* text;
            LV2_URID key, type;
        } in{&text, lv2().urids.map.map(lv2().urids.map.handle, zlv2::STATE_KEY),
             lv2().urids.map.map(lv2().urids.map.handle, LV2_ATOM__String)};
        auto retrieve = [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                           uint32_t* flags) -> const void* {
            const In& i = *static_cast<const In*>(h);
            if (key != i.key) return nullptr;
            *size = i.text->size() + 1;
            *type = i.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return i.text->c_str();
        };
        return state()->restore(lilv_instance_get_handle(inst), retrieve, const_cast<In*>(&in), 0, lv2().urids.features);
    }
};

// ---- the bundle ---------------------------------------------------------------

TEST(Lv2Bundle, InstantiatesAtTheCommonRatesAndRefusesAbsurdOnes) {
    ASSERT_NE(lv2().plugin, nullptr) << "no " << zlv2::URI << " on LV2_PATH";
    struct Case {
        double rate;
        bool ok;
    };
    const Case CASES[] = {{44100, true}, {48000, true}, {96000, true}, {500, false}, {1e8, false}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.rate);
        Lv2 p(c.rate);
        ASSERT_EQ(p.inst != nullptr, c.ok);
        if (!p.inst) continue;
        std::vector<float> in(256, 0.25f), outL(256, 9), outR(256, 9);
        p.audio(in.data(), in.data(), outL.data(), outR.data());
        lilv_instance_activate(p.inst);
        lilv_instance_run(p.inst, 256);
        EXPECT_EQ(p.latency, 0.0f);
        EXPECT_GE(p.load, 0.0f);
        EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [](float x) { return std::isfinite(x) && x != 9; }));
        lilv_instance_deactivate(p.inst);
    }
}

std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = d(g);
    return v;
}

// A host without urid:map (a batch processor) gets the sound; the state, the
// one thing that needs the map, answers that a feature is missing.
TEST(Lv2Bundle, ProcessesWithoutAMapAndItsStateSaysWhatIsMissing) {
    ASSERT_NE(lv2().plugin, nullptr);
    std::printf("seed %u\n", SEED + 1);
    const std::vector<float> inL = noise(9000, SEED + 1), inR = noise(9000, SEED + 2);
    const LV2_Feature* none[] = {nullptr};
    for (const LV2_Feature* const* features : {static_cast<const LV2_Feature* const*>(none),
                                              static_cast<const LV2_Feature* const*>(nullptr)}) {
        Lv2 bare(48000, features), full(48000);
        ASSERT_NE(bare.inst, nullptr);
        ASSERT_NE(full.inst, nullptr);
        for (Lv2* p : {&bare, &full}) {
            p->controls[0] = 1;
            p->controls[2] = 7;
            lilv_instance_activate(p->inst);
        }
        EXPECT_EQ(bare.render(inL, &inR, 700), full.render(inL, &inR, 700));
        ASSERT_NE(bare.state(), nullptr);
        auto store = [](LV2_State_Handle, uint32_t, const void*, size_t, uint32_t, uint32_t) {
            return LV2_STATE_SUCCESS;
        };
        auto retrieve = [](LV2_State_Handle, uint32_t, size_t*, uint32_t*, uint32_t*) -> const void* {
            return nullptr;
        };
        EXPECT_EQ(bare.state()->save(lilv_instance_get_handle(bare.inst), store, nullptr, 0, none),
                  LV2_STATE_ERR_NO_FEATURE);
        EXPECT_EQ(bare.state()->restore(lilv_instance_get_handle(bare.inst), retrieve, nullptr, 0, none),
                  LV2_STATE_ERR_NO_FEATURE);
        lilv_instance_deactivate(bare.inst);
        lilv_instance_deactivate(full.inst);
    }
}

// Activating again starts afresh: after a long run, deactivate and activate
// give what a new instance gives for the same input, sample for sample, in
// every mode (the modulation's oscillators and noise included).
TEST(Lv2Bundle, ActivatingAgainRendersWhatANewInstanceRenders) {
    ASSERT_NE(lv2().plugin, nullptr);
    std::printf("seed %u\n", SEED + 3);
    const std::vector<float> longL = noise(30000, SEED + 3), longR = noise(30000, SEED + 4);
    const std::vector<float> inL(longL.begin(), longL.begin() + 8000), inR(longR.begin(), longR.begin() + 8000);
    for (int mode = 0; mode < 6; ++mode) {
        SCOPED_TRACE(mode);
        Lv2 used(48000), fresh(48000);
        ASSERT_NE(used.inst, nullptr);
        ASSERT_NE(fresh.inst, nullptr);
        for (Lv2* p : {&used, &fresh}) {
            p->controls[0] = float(mode);
            p->controls[6] = 9;
            p->controls[7] = 8;
        }
        lilv_instance_activate(used.inst);
        used.render(longL, &longR, 512);
        lilv_instance_deactivate(used.inst);
        lilv_instance_activate(used.inst);
        lilv_instance_activate(fresh.inst);
        EXPECT_EQ(used.render(inL, &inR, 512), fresh.render(inL, &inR, 512));
        lilv_instance_deactivate(used.inst);
        lilv_instance_deactivate(fresh.inst);
    }
}

// A host's pre-roll of silence before the sound delays the output and changes
// nothing else: the LV2 bundle runs the same sleep as the CLAP plug-in, and an
// LV2 host starts the transport with a pre-roll as often. Exact where the
// blocks cut the sound at the same frames as the reference's, otherwise within
// the last-bit rounding another cut gives (below -140 dBFS).
TEST(Lv2Bundle, LeadingSilenceOnlyDelaysTheOutput) {
    ASSERT_NE(lv2().plugin, nullptr);
    constexpr uint32_t seed = SEED + 11;
    std::printf("seed %u\n", seed);
    std::mt19937 g(seed);
    std::vector<float> xL = noise(6000, seed + 1), xR = noise(6000, seed + 2);
    xL.resize(12000, 0.0f);
    xR.resize(12000, 0.0f);
    struct Case {
        int mode;
        uint32_t silence, block;
    };
    std::uniform_int_distribution<uint32_t> anyLead(1, 30000), anyBlock(1, 1500);
    std::vector<Case> cases;
    for (int mode : {0, 1, 3, 4, 5}) {
        cases.push_back({mode, 256, 256});
        cases.push_back({mode, anyLead(g), anyBlock(g)});
    }
    cases.push_back({2, 100000, 1024});
    auto render = [&](const Case& c, uint32_t lead, uint32_t block) {
        Lv2 lv(48000);
        EXPECT_NE(lv.inst, nullptr);
        lv.controls[0] = float(c.mode);
        lv.controls[6] = 9;
        lv.controls[7] = 8;
        lilv_instance_activate(lv.inst);
        std::vector<float> l(lead, 0.0f), r(lead, 0.0f);
        l.insert(l.end(), xL.begin(), xL.end());
        r.insert(r.end(), xR.begin(), xR.end());
        std::vector<float> out = lv.render(l, &r, block);
        lilv_instance_deactivate(lv.inst);
        // Left then right, each without the silence.
        const size_t n = l.size();
        std::vector<float> sound(out.begin() + lead, out.begin() + n);
        sound.insert(sound.end(), out.begin() + n + lead, out.end());
        return sound;
    };
    std::printf("%-5s %7s %6s %12s\n", "mode", "silence", "block", "peak diff");
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.silence) +
                     " frames of silence, blocks of " + std::to_string(c.block));
        const std::vector<float> want = render(c, 0, 512), got = render(c, c.silence, c.block);
        ASSERT_EQ(got.size(), want.size());
        double diff = 0;
        for (size_t i = 0; i < want.size(); ++i) diff = std::max(diff, std::fabs(double(got[i]) - want[i]));
        std::printf("%-5d %7u %6u %12.1f\n", c.mode, c.silence, c.block, diff > 0 ? 20 * std::log10(diff) : -INFINITY);
        if (c.silence % c.block == 0 && 512 % c.block == 0)
            EXPECT_EQ(diff, 0.0);
        else
            EXPECT_LT(diff, 1e-7);
    }
}

// Debian's batch processor renders a file through the bundle: lv2apply passes
// no features at all. Its output is the CLAP plug-in's for the same input and
// Mix, sample for sample.
TEST(Lv2Bundle, Lv2applyRendersAFile) {
    ASSERT_NE(lv2().plugin, nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // An instrumented plug-in needs its sanitizer runtime loaded first, which
    // lv2apply is not built with; the other LV2 tests cover that build.
    GTEST_SKIP() << "a sanitizer build's plug-in does not load into lv2apply";
#endif
    if (std::system("command -v lv2apply >/dev/null 2>&1") != 0) GTEST_SKIP() << "lv2apply (lilv-utils) missing";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("zor-lv2apply-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::printf("seed %u\n", SEED + 5);
    const uint32_t frames = 12000;
    std::vector<float> inL = noise(frames, SEED + 5), inR = noise(frames, SEED + 6);
    std::fill(inL.begin() + 4000, inL.end(), 0.0f);
    std::fill(inR.begin() + 4000, inR.end(), 0.0f);
    std::vector<float> interleaved(2 * frames);
    for (uint32_t i = 0; i < frames; ++i) interleaved[2 * i] = inL[i], interleaved[2 * i + 1] = inR[i];
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
    SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_writef_float(f, interleaved.data(), frames), sf_count_t(frames));
    sf_close(f);

    const std::string cmd = "LV2_PATH='" + std::string(ZOR_LV2_PATH) + "' lv2apply -i '" + in + "' -o '" + out +
                            "' -c mix 7 " + zlv2::URI + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    SF_INFO got{};
    f = sf_open(out.c_str(), SFM_READ, &got);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(got.channels, 2);
    ASSERT_EQ(got.frames, sf_count_t(frames));
    std::vector<float> rendered(2 * frames);
    ASSERT_EQ(sf_readf_float(f, rendered.data(), frames), sf_count_t(frames));
    sf_close(f);
    std::filesystem::remove_all(dir);

    zt::Instance clap;
    ASSERT_TRUE(clap.activate(48000, 1, frames));
    clap.set(2, 7);
    ASSERT_TRUE(clap.start());
    zt::Stereo src(frames), want;
    src.l = inL;
    src.r = inR;
    clap.process(src, want);
    uint32_t differing = 0;
    double energy = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        differing += rendered[2 * i] != want.l[i] || rendered[2 * i + 1] != want.r[i];
        energy += double(want.l[i]) * want.l[i];
    }
    EXPECT_EQ(differing, 0u) << "frames differing of " << frames;
    EXPECT_GT(energy, 1.0);
}

// ---- the same output as the CLAP plug-in -----------------------------------------

struct RenderCase {
    const char* name;
    double rate;
    double values[NPARAMS];
    bool mono;            // CLAP: a one-channel input port; LV2: the right input unconnected
    double noiseSeconds;  // then silence
    double seconds;
    int changeBlock;      // from this block on, parameter changeParam is changeValue (-1: never)
    int changeParam;
    double changeValue;
};

// Host block sizes in turn: short ones, and longer than the plug-in's chunks.
const uint32_t BLOCKS[] = {256, 1500, 64, 1024, 333, 2048};

// The CLAP plug-in gets the values as events at the start of a block, the LV2
// plug-in as control port values before the same block's run.
TEST(Lv2Output, EqualsTheClapPluginSampleForSample) {
    ASSERT_NE(lv2().plugin, nullptr);
    std::printf("seed %u\n", SEED);
    const RenderCase CASES[] = {
        {"hall", 44100, {0, 6, 5, 5, 5, 5, 5, 5, 0}, false, 0.5, 1.0, -1, 0, 0},
        {"plate", 48000, {1, 7.5, 6, 4, 3, 7, 2, 8, 0}, false, 0.5, 1.0, -1, 0, 0},
        {"spring", 96000, {2, 4, 7, 6, 6, 4, 9, 1, 0}, false, 0.4, 0.8, -1, 0, 0},
        {"room, mono input", 44100, {3, 5, 6, 5, 4, 6, 3, 7, 0}, true, 0.5, 1.0, -1, 0, 0},
        {"modulated, decay moved midway", 48000, {4, 3, 5, 5, 5, 5, 8, 2, 0}, false, 0.6, 1.0, 12, 1, 9},
        {"sparkle", 96000, {5, 8, 6, 5, 5, 6, 7, 7, 0}, false, 0.4, 0.8, -1, 0, 0},
        {"hold switched on midway", 48000, {0, 5, 5, 5, 5, 5, 5, 5, 0}, false, 0.3, 1.0, 10, 8, 1},
        {"values off the range, mode between two", 48000, {2.6, 12, -1, 5, 5, 5, 5, 5, 0.2}, false, 0.4, 0.8, -1, 0, 0},
        {"short room falls asleep", 44100, {3, 0.5, 5, 5, 5, 5, 5, 5, 0}, false, 0.2, 3.0, -1, 0, 0},
    };
    for (const RenderCase& c : CASES) {
        SCOPED_TRACE(c.name);
        std::mt19937 g(SEED);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        const uint32_t total = uint32_t(c.seconds * c.rate), noisy = uint32_t(c.noiseSeconds * c.rate);
        std::vector<float> inL(total, 0.0f), inR(total, 0.0f);
        for (uint32_t i = 0; i < noisy; ++i) {
            inL[i] = noise(g);
            inR[i] = noise(g);
        }
        const uint32_t maxBlock = *std::max_element(std::begin(BLOCKS), std::end(BLOCKS));

        zt::Instance clap;
        ASSERT_TRUE(clap.activate(c.rate, 1, maxBlock));
        ASSERT_TRUE(clap.start());
        zt::ProcessCall call;
        call.inputs.emplace_back(c.mono ? 1 : 2, maxBlock);
        call.outputs.emplace_back(2, maxBlock);

        Lv2 lv(c.rate);
        ASSERT_NE(lv.inst, nullptr);
        std::vector<float> lOutL(maxBlock), lOutR(maxBlock);
        for (int i = 0; i < NPARAMS; ++i) lv.controls[i] = float(c.values[i]);
        lilv_instance_activate(lv.inst);

        uint64_t differing = 0;
        double energy = 0;
        bool asleepAtEnd = false;
        int block = 0;
        for (uint32_t off = 0; off < total; ++block) {
            const uint32_t n = std::min(BLOCKS[block % std::size(BLOCKS)], total - off);
            call.in.clear();
            if (block == 0)
                for (int i = 0; i < NPARAMS; ++i) call.in.value(clap_id(i), float(c.values[i]));
            if (block == c.changeBlock) {
                call.in.value(clap_id(c.changeParam), float(c.changeValue));
                lv.controls[c.changeParam] = float(c.changeValue);
            }
            std::copy(inL.begin() + off, inL.begin() + off + n, call.inputs[0].d32[0].begin());
            if (!c.mono) std::copy(inR.begin() + off, inR.begin() + off + n, call.inputs[0].d32[1].begin());
            call.run(clap.plugin, n);

            lv.audio(inL.data() + off, c.mono ? nullptr : inR.data() + off, lOutL.data(), lOutR.data());
            lilv_instance_run(lv.inst, n);

            const std::vector<float>& cL = call.outputs[0].d32[0];
            const std::vector<float>& cR = call.outputs[0].d32[1];
            asleepAtEnd = true;
            for (uint32_t i = 0; i < n; ++i) {
                if (cL[i] != lOutL[i] || cR[i] != lOutR[i]) {
                    if (differing == 0)
                        ADD_FAILURE() << "first difference at frame " << off + i << ": CLAP " << cL[i] << " "
                                      << cR[i] << ", LV2 " << lOutL[i] << " " << lOutR[i];
                    ++differing;
                }
                energy += double(cL[i]) * cL[i] + double(cR[i]) * cR[i];
                asleepAtEnd &= cL[i] == 0 && cR[i] == 0;
            }
            off += n;
        }
        EXPECT_EQ(differing, 0u) << "frames differing of " << total;
        EXPECT_GT(energy, 1.0) << "a silent comparison proves nothing";
        if (std::string(c.name).find("asleep") != std::string::npos) {
            EXPECT_TRUE(asleepAtEnd) << "the case is meant to reach the silence sleep";
            EXPECT_EQ(lv.load, 0.0f) << "an idle engine shows no load";
        } else {
            EXPECT_GT(lv.load, 0.0f);
        }
        lilv_instance_deactivate(lv.inst);
    }
}

// ---- state ----------------------------------------------------------------------

// get_value for lilv: the control port values a host saves beside the state.
struct PortValues {
    std::map<std::string, float> bySymbol;
};

const void* getValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
    auto& pv = *static_cast<PortValues*>(data);
    auto it = pv.bySymbol.find(symbol);
    if (it == pv.bySymbol.end()) return nullptr;
    *size = sizeof(float);
    *type = lv2().urids.map.map(lv2().urids.map.handle, LV2_ATOM__Float);
    return &it->second;
}

void setValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
    if (size == sizeof(float) && type == lv2().urids.map.map(lv2().urids.map.handle, LV2_ATOM__Float))
        static_cast<PortValues*>(data)->bySymbol[symbol] = *static_cast<const float*>(value);
}

std::vector<double> clapValues(const zt::Instance& inst) {
    std::vector<double> v;
    for (int i = 0; i < NPARAMS; ++i) v.push_back(inst.get(clap_id(i)));
    return v;
}

// A CLAP state goes into the LV2 plug-in, through a host's save and restore
// with lilv (state and port values as Turtle text), and back into the CLAP
// plug-in: every step keeps the same text and values, also for texts that only
// the tolerant reading accepts.
TEST(Lv2State, ClapStateThroughLv2AndBackKeepsTheValues) {
    ASSERT_NE(lv2().plugin, nullptr);
    World& w = lv2();
    const std::string TEXTS[] = {
        "0=3\n1=7.25\n2=4\n3=6\n4=5\n5=5\n6=1\n7=9\n8=1\n",
        "name=Vocal Plate\nedited=1\n0=1\n1=6.5\n2=3\n3=5\n4=4.75\n5=6\n6=2\n7=7\n8=0\n",
        "junk\r\n1=12\r\n0=2.6\r\nfoo=bar\r\n6=-3\r\nname=  Odd Name  \r\n",
        "2=0x10\n3=nan\n4=1e400\n5= 7.5 \n7=0.0000001\n",
    };
    for (const std::string& text : TEXTS) {
        SCOPED_TRACE(text);
        zt::Instance clap;
        ASSERT_TRUE(clap.load(text));
        std::string fromClap;
        ASSERT_TRUE(clap.save(fromClap));
        const std::vector<double> values = clapValues(clap);

        // The host of instance a restores the CLAP text and has the same port values.
        Lv2 a(48000);
        ASSERT_NE(a.inst, nullptr);
        for (int i = 0; i < NPARAMS; ++i) a.controls[i] = float(values[i]);
        ASSERT_EQ(a.restore(fromClap), LV2_STATE_SUCCESS);
        EXPECT_EQ(a.save(), fromClap);
        PortValues ports;
        for (int i = 0; i < NPARAMS; ++i) ports.bySymbol[PD[i].symbol] = float(values[i]);
        LilvState* saved = lilv_state_new_from_instance(w.plugin, a.inst, &w.urids.map, nullptr, nullptr, nullptr,
                                                        nullptr, getValue, &ports, 0, w.urids.features);
        ASSERT_NE(saved, nullptr);
        char* ttl = lilv_state_to_string(w.world, &w.urids.map, &w.urids.unmap, saved, "urn:zorava:test-state",
                                         nullptr);
        lilv_state_free(saved);
        ASSERT_NE(ttl, nullptr);

        // A session reopened: a new instance, state and ports restored, then run.
        LilvState* reread = lilv_state_new_from_string(w.world, &w.urids.map, ttl);
        lilv_free(ttl);
        ASSERT_NE(reread, nullptr);
        Lv2 b(48000);
        ASSERT_NE(b.inst, nullptr);
        PortValues restoredPorts;
        lilv_state_restore(reread, b.inst, setValue, &restoredPorts, 0, w.urids.features);
        lilv_state_free(reread);
        for (int i = 0; i < NPARAMS; ++i) {
            ASSERT_EQ(restoredPorts.bySymbol.count(PD[i].symbol), 1u) << PD[i].symbol;
            b.controls[i] = restoredPorts.bySymbol[PD[i].symbol];
        }
        std::vector<float> in(64, 0.0f), outL(64), outR(64);
        b.audio(in.data(), in.data(), outL.data(), outR.data());
        lilv_instance_activate(b.inst);
        lilv_instance_run(b.inst, 64);
        const std::string fromLv2 = b.save();
        EXPECT_EQ(fromLv2, fromClap);

        zt::Instance back;
        ASSERT_TRUE(back.load(fromLv2));
        EXPECT_EQ(clapValues(back), values);
        std::string again;
        ASSERT_TRUE(back.save(again));
        EXPECT_EQ(again, fromClap);
    }
}

// A control port moved after a restore wins, as a host's value event does in
// CLAP; a port holding the text's value as a float keeps the text's figures.
TEST(Lv2State, APortMovedAfterARestoreSetsItsValue) {
    ASSERT_NE(lv2().plugin, nullptr);
    Lv2 p(48000);
    ASSERT_NE(p.inst, nullptr);
    std::vector<float> in(64, 0.0f), outL(64), outR(64);
    p.audio(in.data(), in.data(), outL.data(), outR.data());
    lilv_instance_activate(p.inst);
    lilv_instance_run(p.inst, 64);  // ports at their defaults read
    p.controls[0] = 1;
    p.controls[1] = float(8.1);  // the host sets the ports from the same state
    ASSERT_EQ(p.restore("0=1\n1=8.0999999999999996\n"), LV2_STATE_SUCCESS);
    lilv_instance_run(p.inst, 64);
    EXPECT_EQ(p.save(), "version=" ZOR_PROJECT_VERSION "\n0=1\n1=8.0999999999999996\n2=5\n3=5\n4=5\n5=5\n6=5\n7=5\n8=0\n");
    p.controls[2] = 7.5f;
    lilv_instance_run(p.inst, 64);
    EXPECT_EQ(p.save(), "version=" ZOR_PROJECT_VERSION "\n0=1\n1=8.0999999999999996\n2=7.5\n3=5\n4=5\n5=5\n6=5\n7=5\n8=0\n");
    EXPECT_EQ(p.restore(""), LV2_STATE_ERR_UNKNOWN) << "an empty text is refused, as in CLAP";
}

// A host may save while its transport is stopped and it has not run the
// plug-in since the ports moved (or ever): the state holds what the ports
// show, with the preset's name, and marks the preset edited where a port
// left its value.
TEST(Lv2State, SavedWithoutRunTheStateIsThePorts) {
    ASSERT_NE(lv2().plugin, nullptr);
    World& w = lv2();
    const double DUB[NPARAMS] = {2, 7.5, 4.5, 4.6, 6, 4, 7, 7, 0};
    struct Case {
        const char* name;
        const char* restored;  // a state restored first (null: none)
        int moved;             // then this port moves (-1: none)
        float to;
        bool ran;  // the host ran the plug-in once before the ports were set
        const char* saved;
    };
    // The version that wrote a state comes before its values.
#define V "version=" ZOR_PROJECT_VERSION "\n"
    const Case CASES[] = {
        {"never run", nullptr, -1, 0, false, V "0=2\n1=7.5\n2=4.5\n3=4.5999999999999996\n4=6\n5=4\n6=7\n7=7\n8=0\n"},
        {"ran at the defaults, then the ports moved", nullptr, -1, 0, true,
         V "0=2\n1=7.5\n2=4.5\n3=4.5999999999999996\n4=6\n5=4\n6=7\n7=7\n8=0\n"},
        {"a preset restored, then one port moved", "name=Dub Spring\n0=2\n1=7.5\n2=4.5\n3=4.5999999999999996\n4=6\n5=4\n6=7\n7=7\n8=0\n",
         2, 6, true, "name=Dub Spring\nedited=1\n" V "0=2\n1=7.5\n2=6\n3=4.5999999999999996\n4=6\n5=4\n6=7\n7=7\n8=0\n"},
        {"a preset restored, ports unmoved", "name=Dub Spring\n0=2\n1=7.5\n2=4.5\n3=4.5999999999999996\n4=6\n5=4\n6=7\n7=7\n8=0\n", -1,
         0, false, "name=Dub Spring\n" V "0=2\n1=7.5\n2=4.5\n3=4.5999999999999996\n4=6\n5=4\n6=7\n7=7\n8=0\n"},
    };
#undef V
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Lv2 p(48000);
        ASSERT_NE(p.inst, nullptr);
        std::vector<float> in(64, 0.0f), outL(64), outR(64);
        p.audio(in.data(), in.data(), outL.data(), outR.data());
        if (c.ran) {
            lilv_instance_activate(p.inst);
            lilv_instance_run(p.inst, 64);
        }
        for (int i = 0; i < NPARAMS; ++i) p.controls[i] = float(DUB[i]);
        if (c.restored) {
            ASSERT_EQ(p.restore(c.restored), LV2_STATE_SUCCESS);
        }
        if (c.moved >= 0) p.controls[c.moved] = c.to;
        EXPECT_EQ(p.save(), c.saved);

        // As a host saves: the port values beside the plug-in's own state.
        PortValues ports;
        for (int i = 0; i < NPARAMS; ++i) ports.bySymbol[PD[i].symbol] = p.controls[i];
        LilvState* st = lilv_state_new_from_instance(w.plugin, p.inst, &w.urids.map, nullptr, nullptr, nullptr,
                                                     nullptr, getValue, &ports, 0, w.urids.features);
        ASSERT_NE(st, nullptr);
        Lv2 q(48000);
        ASSERT_NE(q.inst, nullptr);
        PortValues restored;
        lilv_state_restore(st, q.inst, setValue, &restored, 0, w.urids.features);
        lilv_state_free(st);
        for (int i = 0; i < NPARAMS; ++i) q.controls[i] = restored.bySymbol[PD[i].symbol];
        EXPECT_EQ(q.save(), c.saved) << "the state reopened";
    }
}

// A host that keeps its own copy of the port values (Ardour) sets that copy on a
// restore and writes the port buffers only at its next run: a save before the
// run holds the restored setting, not what the buffers held before; once run
// has read the ports, they have the last word again.
TEST(Lv2State, SavedBeforeTheRunAfterARestoreKeepsTheRestoredSetting) {
    ASSERT_NE(lv2().plugin, nullptr);
    const std::string dub = "name=Dub Spring\n0=2\n1=7.5\n2=4.5\n3=4.5999999999999996\n4=6\n5=4\n6=7\n7=7\n8=0\n";
    Lv2 p(48000);
    ASSERT_NE(p.inst, nullptr);
    std::vector<float> in(64, 0.0f), outL(64), outR(64);
    p.audio(in.data(), in.data(), outL.data(), outR.data());
    lilv_instance_activate(p.inst);
    lilv_instance_run(p.inst, 64);  // the buffers hold the defaults and were read
    ASSERT_EQ(p.restore(dub), LV2_STATE_SUCCESS);
    EXPECT_EQ(p.save(), "name=Dub Spring\nversion=" ZOR_PROJECT_VERSION
                        "\n0=2\n1=7.5\n2=4.5\n3=4.5999999999999996\n4=6\n5=4\n6=7\n7=7\n8=0\n");
    p.controls[1] = 3;  // a buffer the host moved after the restore counts
    EXPECT_NE(p.save().find("edited=1\n"), std::string::npos);
    EXPECT_NE(p.save().find("\n1=3\n"), std::string::npos);
    p.controls[1] = 5;
    lilv_instance_run(p.inst, 64);  // read: the buffers win
    EXPECT_NE(p.save().find("\n0=0\n1=5\n"), std::string::npos) << p.save();
    lilv_instance_deactivate(p.inst);
}

// Renders `seconds` of seeded noise from a fresh start of the engine (after an
// activation) and returns both channels.
std::vector<float> renderNoise(Lv2& p, double seconds, uint32_t seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    const uint32_t total = uint32_t(seconds * 48000), block = 256;
    std::vector<float> inL(block), inR(block), outL(block), outR(block), out;
    p.audio(inL.data(), inR.data(), outL.data(), outR.data());
    for (uint32_t off = 0; off < total; off += block) {
        for (uint32_t i = 0; i < block; ++i) {
            inL[i] = noise(g);
            inR[i] = noise(g);
        }
        lilv_instance_run(p.inst, block);
        out.insert(out.end(), outL.begin(), outL.end());
        out.insert(out.end(), outR.begin(), outR.end());
    }
    return out;
}

// A restored state plays what the ports then show, sample for sample as a new
// instance set to the same ports plays it, whatever text the state held: a
// stale text (Hall defaults under a Dub Spring setting, as a host that saved
// while stopped used to store) or the matching one.
TEST(Lv2State, ARestoredStatePlaysWhatThePortsShow) {
    ASSERT_NE(lv2().plugin, nullptr);
    const float DUB[NPARAMS] = {2, 7.5, 4.5, 4.6, 6, 4, 7, 7, 0};
    const std::string TEXTS[] = {
        "name=Dub Spring\n0=0\n1=5\n2=5\n3=5\n4=5\n5=5\n6=5\n7=5\n8=0\n",
        "name=Dub Spring\n0=2\n1=7.5\n2=4.5\n3=4.5999999999999996\n4=6\n5=4\n6=7\n7=7\n8=0\n",
        "0=3\n1=2\n8=1\n",
    };
    std::printf("seed %u\n", SEED);
    Lv2 fresh(48000);
    ASSERT_NE(fresh.inst, nullptr);
    std::copy(std::begin(DUB), std::end(DUB), fresh.controls);
    lilv_instance_activate(fresh.inst);
    const std::vector<float> want = renderNoise(fresh, 1.0, SEED);
    for (const std::string& text : TEXTS) {
        SCOPED_TRACE(text);
        Lv2 p(48000);
        ASSERT_NE(p.inst, nullptr);
        std::copy(std::begin(DUB), std::end(DUB), p.controls);
        lilv_instance_activate(p.inst);
        renderNoise(p, 0.1, SEED + 1);  // the ports are read
        lilv_instance_deactivate(p.inst);
        ASSERT_EQ(p.restore(text), LV2_STATE_SUCCESS);  // the ports keep their values
        lilv_instance_activate(p.inst);
        EXPECT_TRUE(renderNoise(p, 1.0, SEED) == want);
    }
}

// Stepped ports written between two steps set the whole step the engine runs;
// the state, which a CLAP host may load, never holds a fraction.
TEST(Lv2State, SteppedPortsSetWholeSteps) {
    ASSERT_NE(lv2().plugin, nullptr);
    struct Case { float mode, hold; const char* text; };
    const Case cases[] = {{2.5f, 0.7f, "\n0=3\n"}, {2.4f, 0.5f, "\n0=2\n"}, {4.6f, 0.2f, "\n0=5\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Lv2 p(48000);
        ASSERT_NE(p.inst, nullptr);
        std::vector<float> in(64, 0.0f), outL(64), outR(64);
        p.audio(in.data(), in.data(), outL.data(), outR.data());
        p.controls[0] = c.mode;
        p.controls[8] = c.hold;
        lilv_instance_activate(p.inst);
        lilv_instance_run(p.inst, 64);
        const std::string saved = p.save();
        EXPECT_NE(saved.find(c.text), std::string::npos) << saved;
        EXPECT_NE(saved.find(c.hold > 0.5f ? "8=1\n" : "8=0\n"), std::string::npos) << saved;
        lilv_instance_deactivate(p.inst);
    }
}

// ---- presets ----------------------------------------------------------------------

// Every factory preset as an LV2 preset: a host restoring it with lilv gets the
// port values and state text the CLAP plug-in has after loading the same
// preset, and finds it in the bank of its mode.
TEST(Lv2Presets, LoadTheSameValuesAsTheClapBank) {
    ASSERT_NE(lv2().plugin, nullptr);
    World& w = lv2();
    LilvNode* presetClass = lilv_new_uri(w.world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(w.plugin, presetClass);
    lilv_node_free(presetClass);
    ASSERT_NE(presets, nullptr);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(ZOR_SOURCE_DIR "/presets"))
        files += e.path().extension() == ".txt";
    EXPECT_EQ(lilv_nodes_size(presets), files);

    zt::Instance clap;
    ASSERT_TRUE(clap.activate(48000, 1, 512));
    auto* load = clap.ext<clap_plugin_preset_load>("clap.preset-load");
    ASSERT_NE(load, nullptr);
    LilvNode* bankOf = lilv_new_uri(w.world, LV2_PRESETS__bank);
    LilvNode* labelOf = lilv_new_uri(w.world, "http://www.w3.org/2000/01/rdf-schema#label");
    LILV_FOREACH(nodes, it, presets) {
        const LilvNode* node = lilv_nodes_get(presets, it);
        const std::string uri = lilv_node_as_uri(node);
        SCOPED_TRACE(uri);
        const size_t hash = uri.find("#preset-");
        ASSERT_NE(hash, std::string::npos);
        const std::string key = uri.substr(hash + 8);
        lilv_world_load_resource(w.world, node);
        LilvState* st = lilv_state_new_from_world(w.world, &w.urids.map, node);
        ASSERT_NE(st, nullptr);

        Lv2 p(48000);
        ASSERT_NE(p.inst, nullptr);
        PortValues ports;
        lilv_state_restore(st, p.inst, setValue, &ports, 0, w.urids.features);
        for (int i = 0; i < NPARAMS; ++i) p.controls[i] = ports.bySymbol[PD[i].symbol];  // the host sets the ports
        const std::string label = lilv_state_get_label(st) ? lilv_state_get_label(st) : "";
        lilv_state_free(st);

        ASSERT_TRUE(load->from_location(clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str()));
        std::string clapText;
        ASSERT_TRUE(clap.save(clapText));
        EXPECT_EQ(p.save(), clapText);
        EXPECT_EQ(clapText.rfind("name=" + label + "\n", 0), 0u) << "label " << label;
        const std::vector<double> values = clapValues(clap);
        // Grouped by mode: the bank's label is the mode's name.
        LilvNode* bank = lilv_world_get(w.world, node, bankOf, nullptr);
        ASSERT_NE(bank, nullptr) << "no pset:bank";
        LilvNode* bankLabel = lilv_world_get(w.world, bank, labelOf, nullptr);
        ASSERT_NE(bankLabel, nullptr);
        EXPECT_STREQ(lilv_node_as_string(bankLabel), PD[0].names[std::lround(values[0])]);
        lilv_node_free(bankLabel);
        lilv_node_free(bank);
        for (int i = 0; i < NPARAMS; ++i) EXPECT_EQ(ports.bySymbol[PD[i].symbol], float(values[i])) << PD[i].symbol;
    }
    lilv_node_free(labelOf);
    lilv_node_free(bankOf);
    lilv_nodes_free(presets);
}

// The factory presets that hold a tail, loaded by a host into a new instance
// (an export, a reopened session), start with sound: 3 s of noise and then
// silence leave a held tail that rings on at a steady level.
TEST(Lv2Presets, HoldPresetsFromANewInstancePlayTheirTail) {
    ASSERT_NE(lv2().plugin, nullptr);
    World& w = lv2();
    LilvNode* presetClass = lilv_new_uri(w.world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(w.plugin, presetClass);
    lilv_node_free(presetClass);
    ASSERT_NE(presets, nullptr);
    std::printf("seed %u\n", SEED);
    int held = 0;
    LILV_FOREACH(nodes, it, presets) {
        const LilvNode* node = lilv_nodes_get(presets, it);
        lilv_world_load_resource(w.world, node);
        LilvState* st = lilv_state_new_from_world(w.world, &w.urids.map, node);
        ASSERT_NE(st, nullptr);
        PortValues ports;
        Lv2 p(48000);
        ASSERT_NE(p.inst, nullptr);
        lilv_state_restore(st, p.inst, setValue, &ports, 0, w.urids.features);
        const std::string label = lilv_state_get_label(st) ? lilv_state_get_label(st) : "";
        lilv_state_free(st);
        if (!(ports.bySymbol[PD[8].symbol] > 0.5f)) continue;
        ++held;
        SCOPED_TRACE(label);
        for (int i = 0; i < NPARAMS; ++i) p.controls[i] = ports.bySymbol[PD[i].symbol];

        std::mt19937 g(SEED);
        std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
        const uint32_t block = 480, total = 5 * 48000, noisy = 3 * 48000;
        std::vector<float> inL(block), inR(block), outL(block), outR(block);
        p.audio(inL.data(), inR.data(), outL.data(), outR.data());
        lilv_instance_activate(p.inst);
        double early = 0, late = 0;
        for (uint32_t off = 0; off < total; off += block) {
            for (uint32_t i = 0; i < block; ++i) inL[i] = inR[i] = off < noisy ? noise(g) : 0.0f;
            lilv_instance_run(p.inst, block);
            double e = 0;
            for (uint32_t i = 0; i < block; ++i) e += double(outL[i]) * outL[i] + double(outR[i]) * outR[i];
            if (off >= 3 * 48000 + 24000 && off < 4 * 48000) early += e;
            if (off >= 4 * 48000 + 24000) late += e;
        }
        const double inPower = 0.25 * 0.25 / 3;  // of the uniform noise, per channel
        const double earlyDb = 10 * std::log10(early / (2 * 24000) / inPower + 1e-30);
        const double lateDb = 10 * std::log10(late / (2 * 24000) / inPower + 1e-30);
        std::printf("%-16s held tail %+.1f dB, then %+.1f dB (re the noise)\n", label.c_str(), earlyDb, lateDb);
        EXPECT_GT(lateDb, -30) << "the held tail is heard";
        EXPECT_NEAR(lateDb, earlyDb, 1.0) << "and does not decay";
    }
    lilv_nodes_free(presets);
    EXPECT_EQ(held, 3);
}

}  // namespace
