// One world of user presets for both plug-in formats, seen through lilv as an
// LV2 host sees it: a preset saved from the editor is an LV2 preset in the
// user's LV2 folder that hosts list and load with its values, and a preset an
// LV2 host saved there for this plug-in is among the user presets the editor
// lists and loads.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/lv2_presets.h"
#include "core/user_presets.h"
#include "host/host.h"
#include "support/urids.h"
#include "lv2/plugin_ports.h"

namespace {

namespace fs = std::filesystem;

using zt::Urids;

// A home of the test's own (HOME and XDG_DATA_HOME), and a lilv world that
// reads the build's bundle and the LV2 folder in that home, as a host started
// afterwards would.
struct Home {
    fs::path dir;
    Urids urids;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;

    Home() {
        dir = fs::temp_directory_path() / ("zor-lv2presets-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    ~Home() {
        if (world) lilv_world_free(world);
        fs::remove_all(dir);
    }
    void load() {
        if (world) lilv_world_free(world);
        setenv("LV2_PATH", (std::string(ZOR_LV2_PATH) + ":" + (dir / ".lv2").string()).c_str(), 1);
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, zlv2::URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    // Label -> port values of every preset the host lists for the plug-in.
    std::map<std::string, std::map<std::string, float>> presets() {
        std::map<std::string, std::map<std::string, float>> out;
        LilvNode* cls = lilv_new_uri(world, LV2_PRESETS__Preset);
        LilvNodes* all = lilv_plugin_get_related(plugin, cls);
        lilv_node_free(cls);
        LILV_FOREACH(nodes, it, all) {
            const LilvNode* node = lilv_nodes_get(all, it);
            lilv_world_load_resource(world, node);
            LilvState* st = lilv_state_new_from_world(world, &urids.map, node);
            if (!st) continue;
            std::map<std::string, float> ports;
            lilv_state_emit_port_values(
                st,
                [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                    if (size == sizeof(float))
                        (*static_cast<std::map<std::string, float>*>(data))[symbol] = *static_cast<const float*>(value);
                },
                &ports);
            out[lilv_state_get_label(st) ? lilv_state_get_label(st) : ""] = ports;
            lilv_state_free(st);
        }
        lilv_nodes_free(all);
        return out;
    }
};

TEST(Lv2UserPresets, SavedPresetIsAnLv2PresetHostsListAndLoad) {
    Home home;
    const double values[NPARAMS] = {2, 6.5, 4.25, 5, 3, 7, 1.5, 8, 0};
    const std::string name = "Caf\xC3\xA9 \"Room\" \\ 2";
    std::string saved, error;
    ASSERT_EQ(writeUserPreset(values, name, "Dub Spring", false, saved, error), SaveResult::saved) << error;
    EXPECT_TRUE(error.empty()) << error;
    home.load();
    ASSERT_NE(home.plugin, nullptr);
    const auto presets = home.presets();
    ASSERT_EQ(presets.count(name), 1u) << "the host lists the saved preset";
    const auto& ports = presets.at(name);
    for (int i = 0; i < NPARAMS; ++i) EXPECT_EQ(ports.at(PD[i].symbol), float(values[i])) << PD[i].symbol;
    size_t user = 0;
    for (const UserPreset& u : listUserPresets()) user += u.text.name == name;
    EXPECT_EQ(user, 1u) << "the editor lists it once, not again from its LV2 copy";

    // Replacing the preset replaces its LV2 copy.
    const double changed[NPARAMS] = {3, 2, 4.25, 5, 3, 7, 1.5, 8, 1};
    ASSERT_EQ(writeUserPreset(changed, name, "", true, saved, error), SaveResult::saved) << error;
    home.load();
    EXPECT_EQ(home.presets().at(name).at("decay"), 2.0f);
    EXPECT_EQ(home.presets().at(name).at("hold"), 1.0f);
}

const void* portValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
    auto& v = *static_cast<std::pair<Urids*, std::map<std::string, float>>*>(data);
    auto it = v.second.find(symbol);
    if (it == v.second.end()) return nullptr;
    *size = sizeof(float);
    *type = v.first->map.map(v.first->map.handle, LV2_ATOM__Float);
    return &it->second;
}

TEST(Lv2UserPresets, HostSavedLv2PresetIsAUserPreset) {
    Home home;
    home.load();
    ASSERT_NE(home.plugin, nullptr);
    // The host saves a preset the way lilv-based hosts do: port values and the plug-in's state.
    LilvInstance* inst = lilv_plugin_instantiate(home.plugin, 48000, home.urids.features);
    ASSERT_NE(inst, nullptr);
    float controls[NPARAMS], latency = 0, load = 0;
    const float wanted[NPARAMS] = {4, 3.5, 6, 4.5, 5, 2, 7, 3, 0};
    std::pair<Urids*, std::map<std::string, float>> ports{&home.urids, {}};
    for (int i = 0; i < NPARAMS; ++i) {
        controls[i] = wanted[i];
        ports.second[PD[i].symbol] = wanted[i];
        lilv_instance_connect_port(inst, uint32_t(i), &controls[i]);
    }
    lilv_instance_connect_port(inst, zlv2::LATENCY, &latency);
    lilv_instance_connect_port(inst, zlv2::LOAD, &load);
    LilvState* st = lilv_state_new_from_instance(home.plugin, inst, &home.urids.map, nullptr, nullptr, nullptr,
                                                 nullptr, portValue, &ports, 0, home.urids.features);
    ASSERT_NE(st, nullptr);
    lilv_state_set_label(st, "Host Saved \xE2\x82\xAC");
    const fs::path bundle = home.dir / ".lv2" / "Zorava_Reverb_Host_Saved.lv2";
    fs::create_directories(bundle);
    ASSERT_EQ(lilv_state_save(home.world, &home.urids.map, &home.urids.unmap, st, nullptr, bundle.c_str(),
                              "Host_Saved.ttl"),
              0);
    lilv_state_free(st);
    lilv_instance_free(inst);

    const UserPreset* found = nullptr;
    const std::vector<UserPreset> all = listUserPresets();
    for (const UserPreset& u : all)
        if (u.text.name == "Host Saved \xE2\x82\xAC") found = &u;
    ASSERT_NE(found, nullptr) << "the editor's USER list has the host's preset";
    for (int i = 0; i < NPARAMS; ++i) EXPECT_EQ(float(found->text.state.values[i]), wanted[i]) << PD[i].symbol;

    // The CLAP plug-in loads it from its file, as its editor's menu does.
    zt::Instance clap;
    const auto* pl = clap.ext<clap_plugin_preset_load>("clap.preset-load");
    ASSERT_NE(pl, nullptr);
    ASSERT_TRUE(pl->from_location(clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, found->path.c_str(), nullptr));
    for (int i = 0; i < NPARAMS; ++i) EXPECT_EQ(float(clap.get(clap_id(i))), wanted[i]) << PD[i].symbol;
    std::string state;
    ASSERT_TRUE(clap.save(state));
    EXPECT_EQ(state.rfind("name=Host Saved \xE2\x82\xAC\n", 0), 0u) << state;
}

// Preset files as a careless program or a damaged disk leaves them: every cut
// and byte change of a lilv-style preset is read or refused, quickly, and
// never gives a value outside its range or a name that is not clean text.
TEST(Lv2UserPresets, DamagedPresetFilesAreReadOrRefused) {
    const std::string good =
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <https://lumetra.com/plugins/zorava-reverb> ;\n"
        "\trdfs:label \"Caf\\u00E9 \\\"x\\\"\"@en ;\n\tlv2:port [\n\t\tlv2:symbol \"decay\" ;\n"
        "\t\tpset:value \"4.5\"^^<http://www.w3.org/2001/XMLSchema#float>\n\t] , [\n\t\tlv2:symbol \"mode\" ;\n"
        "\t\tpset:value 3.0\n\t] .\n";
    PresetText t;
    std::string error;
    ASSERT_TRUE(parseLv2Preset(good, t, error)) << error;
    EXPECT_EQ(t.name, "Caf\xC3\xA9 \"x\"");
    EXPECT_EQ(t.state.values[1], 4.5);
    EXPECT_EQ(t.state.values[0], 3.0);

    constexpr unsigned SEED = 2917;
    std::printf("seed %u\n", SEED);
    std::mt19937 rng(SEED);
    const char bytes[] = "<>\"'\\[];,.#:@^ \n\x00\xff\xc3" "a19";
    for (int round = 0; round < 3000; ++round) {
        std::string text = good;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text.erase(at, 1 + rng() % 20); break;
            case 1: text.insert(at, 1, bytes[rng() % (sizeof bytes - 1)]); break;
            default: text[at] = bytes[rng() % (sizeof bytes - 1)]; break;
            }
        }
        PresetText out;
        if (!parseLv2Preset(text, out, error)) continue;
        for (int i = 0; i < NPARAMS; ++i) {
            EXPECT_GE(out.state.values[i], PD[i].min) << text;
            EXPECT_LE(out.state.values[i], PD[i].max) << text;
        }
        EXPECT_EQ(out.name.find_first_of(std::string("\n\r\t\0", 4)), std::string::npos) << text;
    }
}

}  // namespace
