// The LV2 bundle as an LV2 host loads it, through lilv: it instantiates at the
// common rates, gives the CLAP plug-in's output sample for sample for the same
// settings, and shares the CLAP plug-in's state text and factory presets.
// LV2_PATH is the build's bundle folder (ZOR_TEST_LV2_PATH overrides it, e.g.
// to test an installed copy in ~/.lv2).
#include <gtest/gtest.h>
#include <lilv/lilv.h>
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
#include "lv2/plugin_ports.h"

namespace {

constexpr uint32_t SEED = 24061;

// The host's URID map: a URI's number is its place in the list, from 1.
struct Urids {
    std::vector<std::string> uris;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto& u = static_cast<Urids*>(h)->uris;
                         auto it = std::find(u.begin(), u.end(), uri);
                         if (it != u.end()) return LV2_URID(it - u.begin() + 1);
                         u.push_back(uri);
                         return LV2_URID(u.size());
                     }};
    LV2_URID_Unmap unmap{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) -> const char* {
                             auto& u = static_cast<Urids*>(h)->uris;
                             return id >= 1 && id <= u.size() ? u[id - 1].c_str() : nullptr;
                         }};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    const LV2_Feature* features[3] = {&mapFeature, &unmapFeature, nullptr};
};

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

    explicit Lv2(double rate) {
        inst = lilv_plugin_instantiate(lv2().plugin, rate, lv2().urids.features);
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

// A control port moved after a restore wins, as a host's value event does in CLAP.
TEST(Lv2State, APortMovedAfterARestoreSetsItsValue) {
    ASSERT_NE(lv2().plugin, nullptr);
    Lv2 p(48000);
    ASSERT_NE(p.inst, nullptr);
    std::vector<float> in(64, 0.0f), outL(64), outR(64);
    p.audio(in.data(), in.data(), outL.data(), outR.data());
    lilv_instance_activate(p.inst);
    lilv_instance_run(p.inst, 64);  // ports at their defaults read
    ASSERT_EQ(p.restore("0=1\n1=8\n"), LV2_STATE_SUCCESS);
    lilv_instance_run(p.inst, 64);
    EXPECT_EQ(p.save(), "version=" ZOR_PROJECT_VERSION "\n0=1\n1=8\n2=5\n3=5\n4=5\n5=5\n6=5\n7=5\n8=0\n") << "ports that stay put keep the state";
    p.controls[2] = 7.5f;
    lilv_instance_run(p.inst, 64);
    EXPECT_EQ(p.save(), "version=" ZOR_PROJECT_VERSION "\n0=1\n1=8\n2=7.5\n3=5\n4=5\n5=5\n6=5\n7=5\n8=0\n");
    EXPECT_EQ(p.restore(""), LV2_STATE_ERR_UNKNOWN) << "an empty text is refused, as in CLAP";
}

// ---- presets ----------------------------------------------------------------------

// Every factory preset as an LV2 preset: a host restoring it with lilv gets the
// port values and state text the CLAP plug-in has after loading the same preset.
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
        const std::string label = lilv_state_get_label(st) ? lilv_state_get_label(st) : "";
        lilv_state_free(st);

        ASSERT_TRUE(load->from_location(clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str()));
        std::string clapText;
        ASSERT_TRUE(clap.save(clapText));
        EXPECT_EQ(p.save(), clapText);
        EXPECT_EQ(clapText.rfind("name=" + label + "\n", 0), 0u) << "label " << label;
        const std::vector<double> values = clapValues(clap);
        for (int i = 0; i < NPARAMS; ++i) EXPECT_EQ(ports.bySymbol[PD[i].symbol], float(values[i])) << PD[i].symbol;
    }
    lilv_nodes_free(presets);
}

}  // namespace
