// One version everywhere a user or a host reads it: the CLAP descriptor, the
// LV2 bundle's Turtle, the renderer and the saved state all say the version
// the build was configured with. And a saved state stays readable both ways:
// texts from before the version line load as before, and what this release
// writes loads the same under the plug-in's first loader, which took any key
// that is not a number for parameter 0.
//
// ZOR_TEST_CLAP_PATH and ZOR_TEST_LV2_PATH point the test at an installed copy.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/state_text.h"
#include "host/host.h"

namespace {

const std::string VERSION = ZOR_PROJECT_VERSION;
const char* const PLUGIN_URI = "https://lumetra.com/plugins/zorava-reverb";

// The version's three numbers.
std::vector<int> numbers(const std::string& v) {
    std::vector<int> n;
    std::istringstream in(v);
    std::string part;
    while (std::getline(in, part, '.')) n.push_back(std::atoi(part.c_str()));
    return n;
}

TEST(Version, BuildVersionHasThreeNumbers) {
    std::printf("build version %s\n", VERSION.c_str());
    ASSERT_EQ(numbers(VERSION).size(), 3u) << VERSION;
}

TEST(Version, ClapDescriptor) {
    const zt::Library& lib = zt::library();
    ASSERT_TRUE(lib.initialised);
    const clap_plugin_descriptor* d = zt::firstDescriptor(lib);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->version), VERSION);
}

// lv2:minorVersion and lv2:microVersion hold the release doubled (even numbers
// mark a stable release to LV2 hosts), doap:release the version as written.
TEST(Version, Lv2Turtle) {
    const char* path = std::getenv("ZOR_TEST_LV2_PATH");
    setenv("LV2_PATH", path ? path : ZOR_LV2_PATH, 1);
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, PLUGIN_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    ASSERT_NE(plugin, nullptr) << "no bundle in " << (path ? path : ZOR_LV2_PATH);

    auto integer = [&](const char* property) {
        LilvNode* p = lilv_new_uri(world, property);
        LilvNodes* values = lilv_plugin_get_value(plugin, p);
        int v = values && lilv_nodes_size(values) == 1 ? lilv_node_as_int(lilv_nodes_get_first(values)) : -1;
        lilv_nodes_free(values);
        lilv_node_free(p);
        return v;
    };
    const std::vector<int> n = numbers(VERSION);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(integer(LILV_NS_LV2 "minorVersion"), 2 * (100 * n[0] + n[1]));
    EXPECT_EQ(integer(LILV_NS_LV2 "microVersion"), 2 * n[2]);

    LilvNode* release = lilv_new_uri(world, LILV_NS_DOAP "release");
    LilvNode* revision = lilv_new_uri(world, LILV_NS_DOAP "revision");
    LilvNodes* releases = lilv_world_find_nodes(world, uri, release, nullptr);
    std::vector<std::string> revisions;
    LILV_FOREACH (nodes, i, releases) {
        LilvNodes* r = lilv_world_find_nodes(world, lilv_nodes_get(releases, i), revision, nullptr);
        LILV_FOREACH (nodes, j, r) revisions.push_back(lilv_node_as_string(lilv_nodes_get(r, j)));
        lilv_nodes_free(r);
    }
    EXPECT_EQ(revisions, std::vector<std::string>{VERSION});
    lilv_nodes_free(releases);
    lilv_node_free(revision);
    lilv_node_free(release);
    lilv_node_free(uri);
    lilv_world_free(world);
}

// The renderer's own version, and the version of the plug-in it loads.
TEST(Version, Renderer) {
#ifdef ZOR_RENDER_PATH
    const char* clap = std::getenv("ZOR_TEST_CLAP_PATH");
    const std::string cmd =
        std::string(ZOR_RENDER_PATH) + " --version --plugin '" + (clap && *clap ? clap : ZOR_CLAP_PATH) + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[1024];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    std::istringstream lines(out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first, "zorava-render " + VERSION);
    EXPECT_EQ(second.rfind("plug-in Zorava Reverb", 0), 0u) << second;
    EXPECT_NE(second.find(" " + VERSION + " ("), std::string::npos) << second;
#else
    GTEST_SKIP() << "built without the tools";
#endif
}

// The plug-in's first loader: a line's key through strtoll (anything that is
// not a number reads as 0), its value through strtod.
std::vector<double> firstLoader(const std::string& text) {
    std::vector<double> v(NPARAMS);
    for (int i = 0; i < NPARAMS; ++i) v[size_t(i)] = PD[i].def;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const long long id = std::strtoll(line.substr(0, eq).c_str(), nullptr, 10);
        const double x = std::strtod(line.substr(eq + 1).c_str(), nullptr);
        if (id >= 0 && id < NPARAMS && std::isfinite(x)) v[size_t(id)] = clampParam(int(id), x);
    }
    return v;
}

TEST(Version, StateNamesTheReleaseAndLoadsBothWays) {
    zt::Instance inst;
    zt::InputEvents ev;
    const std::vector<double> set = {3, 7.25, 4, 6, 2.5, 8, 1.5, 9, 1};
    for (clap_id i = 0; i < NPARAMS; ++i) ev.value(i, set[i]);
    ASSERT_TRUE(inst.flush(ev));
    std::string saved;
    ASSERT_TRUE(inst.save(saved));
    StateText st;
    parseStateText(saved, st);
    EXPECT_EQ(st.version, VERSION) << saved;
    EXPECT_EQ(std::vector<double>(st.values, st.values + NPARAMS), set) << saved;
    EXPECT_EQ(firstLoader(saved), set) << "the first loader reads this release's text\n" << saved;

    struct Case {
        const char* what;
        std::string text;
        std::string version;
    };
    const Case cases[] = {
        {"before the version line", "0=3\n1=7.25\n2=4\n3=6\n4=2.5\n5=8\n6=1.5\n7=9\n8=1\n", ""},
        {"before the version line, with a name", "name=Mine\nedited=1\n0=3\n1=7.25\n2=4\n3=6\n4=2.5\n5=8\n6=1.5\n7=9\n8=1\n", ""},
        {"a later release with lines this one does not know",
         "name=Mine\nversion=7.3.1\nwidth=0.5\n0=3\n1=7.25\n2=4\n3=6\n4=2.5\n5=8\n6=1.5\n7=9\n8=1\nlfo=sine\n", "7.3.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parseStateText(c.text, st);
        EXPECT_EQ(st.version, c.version);
        zt::Instance other;
        ASSERT_TRUE(other.load(c.text));
        for (clap_id i = 0; i < NPARAMS; ++i) EXPECT_EQ(other.get(i), set[i]) << PD[i].name;
        std::string again;
        ASSERT_TRUE(other.save(again));
        parseStateText(again, st);
        EXPECT_EQ(st.version, VERSION) << "a save names the release that wrote it";
    }
}

}  // namespace
