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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// lilv-style LV2 preset text for this plug-in.
std::string lv2PresetText(const std::string& label, double decay) {
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "<> a pset:Preset ;\n  lv2:appliesTo <https://lumetra.com/plugins/zorava-reverb> ;\n  rdfs:label \"" +
           label + "\" ;\n  lv2:port [ lv2:symbol \"decay\" ; pset:value " + std::to_string(decay) + " ] .\n";
}

// A bundle as a host saves one: manifest and preset, plus any extra files.
fs::path hostBundle(const fs::path& dir, const std::string& label, double decay,
                    const std::vector<std::string>& extra = {}) {
    fs::create_directories(dir);
    std::ofstream(dir / "manifest.ttl") << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                           "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                           "<preset.ttl> a pset:Preset ;\n"
                                           "  lv2:appliesTo <https://lumetra.com/plugins/zorava-reverb> ;\n"
                                           "  rdfs:seeAlso <preset.ttl> .\n";
    std::ofstream(dir / "preset.ttl") << lv2PresetText(label, decay);
    for (const std::string& f : extra) std::ofstream(dir / f) << "# another file\n";
    return dir / "preset.ttl";
}

std::string pathOf(const std::string& name) {
    for (const UserPreset& u : listUserPresets())
        if (u.text.name == name) return u.path;
    return {};
}

// Deleting a user preset: the file goes with its LV2 copy (so hosts no longer
// list it), a host's preset goes with its bundle, and a path from anywhere
// else, or to anything but a lone preset, deletes nothing.
TEST(Lv2UserPresets, DeleteRemovesThePresetAndItsLv2CopyAndNothingElse) {
    Home home;
    const double a[NPARAMS] = {0, 3, 5, 5, 5, 5, 5, 5, 0}, b[NPARAMS] = {1, 6, 5, 5, 5, 5, 5, 5, 0};
    std::string saved, error;
    ASSERT_EQ(writeUserPreset(a, "Gone Soon", "", false, saved, error), SaveResult::saved) << error;
    ASSERT_EQ(writeUserPreset(b, "Stays", "", false, saved, error), SaveResult::saved) << error;
    const fs::path lv2 = home.dir / ".lv2";
    hostBundle(lv2 / "Zorava_Reverb_Host_Kept.lv2", "Host Kept", 4);
    const fs::path users = fs::path(userPresetDir());

    // Paths no list gives, each refused with its files left where they are.
    const fs::path outside = home.dir / "outside";
    fs::create_directories(outside / "Victim.lv2");
    std::ofstream(outside / "victim.zrpreset") << "name=Victim\n1=2\n";
    const std::string victimTtl = hostBundle(outside / "Victim.lv2", "Victim", 2).string();
    fs::create_directory_symlink(outside / "Victim.lv2", lv2 / "Linked.lv2");
    hostBundle(lv2 / "Crowded.lv2", "Crowded", 3, {"other.ttl"});
    hostBundle(lv2 / "WithFolder.lv2", "With Folder", 3);
    fs::create_directories(lv2 / "WithFolder.lv2" / "sub");
    hostBundle(lv2 / "NotOurs.lv2", "Not Ours", 3);
    std::string another = lv2PresetText("Not Ours", 3);  // a preset of another plug-in
    another.replace(another.find("lumetra"), 7, "example");
    std::ofstream(lv2 / "NotOurs.lv2" / "preset.ttl") << another;
    fs::create_directories(users / "sub");
    std::ofstream(users / "sub" / "Deep.zrpreset") << "name=Deep\n";
    std::ofstream(users / "notes.txt") << "name=Notes\n";
    ASSERT_EQ(mkfifo((users / "Pipe.zrpreset").c_str(), 0644), 0);
    std::string ownBundle;
    for (const auto& e : fs::directory_iterator(lv2))
        if (e.path().filename().string().rfind("zorava-reverb-user-Stays", 0) == 0) ownBundle = e.path();
    ASSERT_FALSE(ownBundle.empty());
    const std::string refused[] = {
        (outside / "victim.zrpreset").string(),
        (users / ".." / ".." / "outside" / "victim.zrpreset").string(),
        (users / "sub" / "Deep.zrpreset").string(),
        (users / "notes.txt").string(),
        (users / "Pipe.zrpreset").string(),
        (users / "Missing.zrpreset").string(),
        users.string(),
        "",
        "Stays.zrpreset",
        victimTtl,
        (lv2 / ".." / "outside" / "Victim.lv2" / "preset.ttl").string(),
        (lv2 / "Linked.lv2" / "preset.ttl").string(),
        (lv2 / "Crowded.lv2" / "preset.ttl").string(),
        (lv2 / "WithFolder.lv2" / "preset.ttl").string(),
        (lv2 / "NotOurs.lv2" / "preset.ttl").string(),
        (lv2 / "Zorava_Reverb_Host_Kept.lv2" / "manifest.ttl").string(),
        ownBundle + "/preset.ttl",
    };
    auto snapshot = [&] {
        std::vector<std::string> all;
        for (const fs::path& root : {home.dir})
            for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
                all.push_back(it->path().string());
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::vector<std::string> before = snapshot();
    alarm(20);  // a pipe opened for reading would wait here for ever
    for (const std::string& path : refused) {
        error.clear();
        EXPECT_FALSE(deleteUserPreset(path, error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    alarm(0);
    EXPECT_EQ(snapshot(), before) << "nothing was removed";

    // The preset file and its LV2 copy; the host no longer lists it.
    ASSERT_TRUE(deleteUserPreset(pathOf("Gone Soon"), error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(pathOf("Gone Soon").empty());
    home.load();
    ASSERT_NE(home.plugin, nullptr);
    auto listed = home.presets();
    EXPECT_EQ(listed.count("Gone Soon"), 0u) << "no LV2 bundle left behind";
    EXPECT_EQ(listed.count("Stays"), 1u);
    EXPECT_EQ(listed.count("Host Kept"), 1u);

    // A host's preset with its bundle.
    ASSERT_TRUE(deleteUserPreset(pathOf("Host Kept"), error)) << error;
    EXPECT_FALSE(fs::exists(lv2 / "Zorava_Reverb_Host_Kept.lv2"));
    home.load();
    EXPECT_EQ(home.presets().count("Host Kept"), 0u);

    // Two files of one name share the LV2 copy: it keeps the other's values until both are gone.
    std::ofstream(users / "Stays (2).zrpreset") << "name=Stays\n0=1\n1=8.5\n2=5\n3=5\n4=5\n5=5\n6=5\n7=5\n8=0\n";
    std::string first;
    for (const UserPreset& u : listUserPresets())
        if (u.text.name == "Stays" && u.path.find("(2)") == std::string::npos) first = u.path;
    ASSERT_TRUE(deleteUserPreset(first, error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    home.load();
    ASSERT_EQ(home.presets().count("Stays"), 1u);
    EXPECT_EQ(home.presets().at("Stays").at("decay"), 8.5f);
    ASSERT_TRUE(deleteUserPreset(pathOf("Stays"), error)) << error;
    EXPECT_FALSE(fs::exists(ownBundle));
    EXPECT_TRUE(fs::exists(outside / "Victim.lv2" / "preset.ttl"));
    EXPECT_TRUE(fs::exists(outside / "victim.zrpreset"));
}

// Saving under the name of a preset an LV2 host saved asks first; replacing it
// leaves one preset of that name for the editor and for LV2 hosts.
TEST(Lv2UserPresets, SavingUnderAHostsPresetNameReplacesIt) {
    Home home;
    const fs::path bundle = home.dir / ".lv2" / "Zorava_Reverb_Shared.lv2";
    hostBundle(bundle, "Shared", 4);
    const double v[NPARAMS] = {2, 6.5, 5, 5, 5, 5, 5, 5, 0};
    std::string saved, error;
    EXPECT_EQ(writeUserPreset(v, "Shared", "", false, saved, error), SaveResult::exists);
    EXPECT_TRUE(fs::exists(bundle / "preset.ttl"));
    ASSERT_EQ(writeUserPreset(v, "Shared", "", true, saved, error), SaveResult::saved) << error;
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_FALSE(fs::exists(bundle));
    int n = 0;
    for (const UserPreset& u : listUserPresets()) n += u.text.name == "Shared";
    EXPECT_EQ(n, 1);
    home.load();
    const auto listed = home.presets();
    ASSERT_EQ(listed.count("Shared"), 1u);
    EXPECT_EQ(listed.at("Shared").at("decay"), 6.5f);

    // A host's bundle that holds more than the preset stays; the save says so.
    const fs::path crowded = home.dir / ".lv2" / "Zorava_Reverb_Crowded.lv2";
    hostBundle(crowded, "Crowded", 4, {"notes.ttl"});
    ASSERT_EQ(writeUserPreset(v, "Crowded", "", true, saved, error), SaveResult::saved) << error;
    EXPECT_NE(error.find("the host's copy stays"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(crowded / "preset.ttl"));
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
