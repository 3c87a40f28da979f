// The shared object's boundary: export list, entry, factory, descriptor,
// instance creation and the plug-in's lifecycle and extension lookup.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "host/alloc_counter.h"
#include "host/host.h"

namespace {

// Every function of the plug-in library is reached through this pointer, so the tests that use it
// assert that it is not null first.
const clap_plugin_factory* factory() { return zt::library().factory; }

// Runs cmd through the shell and collects its stdout in pieces of up to 511 characters. A failed
// popen gives the same empty string as a silent command, and the exit status is dropped, so a
// caller can judge by the text alone.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    return out;
}

TEST(Entry, ExportsOnlyTheEntryRecord) {
    // --defined-only leaves out the symbols the library merely imports. The quotes keep a path
    // with spaces in one piece, and 2>&1 brings an error of nm itself into the text that a failure
    // prints.
    std::string out = run(std::string("nm -D --defined-only '") + ZOR_CLAP_PATH + "' 2>&1");
    ASSERT_FALSE(out.empty());
    std::set<std::string> names;
    char type;
    char name[512];
    // Walks the text line by line. A last line without a newline advances by its own length onto
    // the terminating zero, which ends the loop.
    for (const char* line = out.c_str(); *line;) {
        const char* end = std::strchr(line, '\n');
        std::string l(line, end ? end - line : std::strlen(line));
        // A line such as "0000000000004010 D clap_entry" holds address, type and name. %*s skips
        // the address without counting it, so a complete line gives 2. The width 511 leaves room
        // for the terminating zero in name.
        if (std::sscanf(l.c_str(), "%*s %c %511s", &type, name) == 2) names.insert(name);
        line = end ? end + 1 : line + l.size();
    }
    EXPECT_EQ(names, std::set<std::string>{"clap_entry"}) << out;
}

TEST(Entry, InitIsRepeatableAndOffersOnlyThePluginFactory) {
    const zt::Library& lib = zt::library();
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    ASSERT_NE(lib.entry, nullptr);
    EXPECT_EQ(lib.entry->clap_version.major, 1u);
    EXPECT_EQ(lib.entry->clap_version.minor, 2u);
    EXPECT_EQ(lib.entry->clap_version.revision, 2u);
    // The result must not depend on the path: an empty one, one that does not exist and a repeated
    // one are all accepted.
    for (const char* path : {ZOR_CLAP_PATH, "", "/nonexistent/elsewhere.clap", ZOR_CLAP_PATH})
        EXPECT_TRUE(lib.entry->init(path)) << path;
    // Extra init calls need no matching deinit; deinit is harmless as well.
    lib.entry->deinit();
    // Shows that init works again after a deinit, and leaves the entry initialised for the lookups
    // below.
    ASSERT_TRUE(lib.entry->init(ZOR_CLAP_PATH));

    // The header's constant and the literal spelling must lead to the same factory object.
    const void* f = lib.entry->get_factory(CLAP_PLUGIN_FACTORY_ID);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f, lib.entry->get_factory("clap.plugin-factory"));
    // The near misses catch a loose comparison: one character short or a suffix too many would
    // pass a prefix match, and the capitals would pass one that ignores case.
    for (const char* id : {"", "clap.plugin-factor", "clap.plugin-factory ", "CLAP.PLUGIN-FACTORY",
                           "clap.plugin-factory.draft0", "clap.preset-discovery-factory/1",
                           "clap.plugin-state-converter-factory/1", "clap.plugin-invalidation-factory/1"})
        EXPECT_EQ(lib.entry->get_factory(id), nullptr) << '"' << id << '"';
    // Preset discovery has its own factory object, reached by its current id and by its draft id
    // alike.
    const void* presets = lib.entry->get_factory("clap.preset-discovery-factory/2");
    EXPECT_NE(presets, nullptr);
    EXPECT_NE(presets, f);
    EXPECT_EQ(presets, lib.entry->get_factory("clap.preset-discovery-factory/draft-2"));
}

// A second copy of the file is a separate image, so its entry has never
// seen init.
TEST(Entry, FactoryCountsOneBeforeInit) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time from writing to the same file.
    fs::path copy = fs::temp_directory_path() / ("zor-entry-" + std::to_string(getpid()) + ".clap");
    fs::copy_file(ZOR_CLAP_PATH, copy, fs::copy_options::overwrite_existing);
    // RTLD_NOW resolves every function here, so a missing one fails at the assertion below and not
    // at some later call. RTLD_LOCAL keeps the copy's symbols out of the lookup of other
    // libraries.
    void* h = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto* entry = static_cast<const clap_plugin_entry*>(dlsym(h, "clap_entry"));
    ASSERT_NE(entry, nullptr);
    // If the loader had handed back the image already in use, the checks below would run on an
    // initialised entry and prove nothing.
    EXPECT_NE(entry, zt::library().entry);
    auto* f = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_NE(f->get_plugin_descriptor(f, 0), nullptr);
    // entry, f and the descriptor lie inside this image, so nothing may use them after this call.
    dlclose(h);
    fs::remove(copy);
}

TEST(Factory, DescribesOnePlugin) {
    const clap_plugin_factory* f = factory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    // 1 is the first index past the end. The largest value catches a signed comparison: 0xffffffff
    // read as an int is -1, which would pass a test for "less than 1".
    for (uint32_t i : {1u, 2u, 9u, 0x7fffffffu, 0xffffffffu}) EXPECT_EQ(f->get_plugin_descriptor(f, i), nullptr) << i;

    const clap_plugin_descriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    // The descriptor has one fixed address, which an instance's desc is compared with in
    // CreateAcceptsOnlyTheExactId.
    EXPECT_EQ(d, f->get_plugin_descriptor(f, 0));
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    ASSERT_NE(d->id, nullptr);
    // regex_match must cover the whole string: three lower-case parts joined by dots, the last
    // with at least one hyphenated piece. "a.b.c-d" fits, "a.b.c" does not.
    EXPECT_TRUE(std::regex_match(d->id, std::regex("[a-z]+\\.[a-z]+\\.[a-z]+(-[a-z]+)+"))) << d->id;

    ASSERT_NE(d->name, nullptr);
    EXPECT_TRUE(std::regex_match(d->name, std::regex("Zorava Reverb \\([^()]+\\)"))) << d->name;
    EXPECT_STREQ(d->vendor, "lumetra");
    for (const char* s : {d->url, d->manual_url, d->support_url}) {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, "");
    }
    EXPECT_STREQ(d->version, ZOR_PROJECT_VERSION);

    ASSERT_NE(d->description, nullptr);
    const std::string fixed =
        ": hall, plate (Dattorro), spring (dispersive waveguides), room, modulated, sparkle (octave shimmer); "
        "decay, mix, output, low, hi, thing 1/2, infinite hold; mono in, stereo out";
    std::string desc = d->description;
    EXPECT_EQ(desc.find('\n'), std::string::npos);
    // Guards the subtraction below: with a shorter description the unsigned difference would wrap
    // round and substr would throw. Being strictly longer also means that the lead-in is not
    // empty.
    ASSERT_GT(desc.size(), fixed.size());
    EXPECT_EQ(desc.substr(desc.size() - fixed.size()), fixed);
    EXPECT_EQ(desc.find(": "), desc.size() - fixed.size()) << "the lead-in holds no \": \"";

    ASSERT_NE(d->features, nullptr);
    std::vector<std::string> features;
    // The list has no count and ends at a null pointer. The comparison with a vector fixes the
    // order of the features too.
    for (const char* const* p = d->features; *p; ++p) features.push_back(*p);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "reverb", "stereo"}));
}

TEST(Factory, CreateAcceptsOnlyTheExactId) {
    const clap_plugin_factory* f = factory();
    ASSERT_NE(f, nullptr);
    const std::string id = zt::pluginId();
    ASSERT_FALSE(id.empty());

    std::vector<std::string> wrong = {"", id + "x", id + " ", " " + id, id + ".", "COM.LUMETRA.ZORAVA-REVERB"};
    // Lengths run from 1 to one less than the full id, as the empty string is already in the list
    // and the full id is the right one.
    for (size_t n = 1; n < id.size(); ++n) wrong.push_back(id.substr(0, n));  // every prefix
    for (size_t i = 0; i < id.size(); ++i) {                                    // every single-character change
        std::string s = id;
        // An 'x' becomes 'y' and any other character becomes 'x', so the changed string differs
        // from the id at every position tried.
        s[i] = s[i] == 'x' ? 'y' : 'x';
        wrong.push_back(s);
    }
    zt::Host host;
    for (const std::string& w : wrong) {
        // The counter runs around create_plugin alone, since the assertions allocate too. A wrong
        // id has to be refused before any memory is taken.
        zt::allocStart();
        const clap_plugin* p = f->create_plugin(f, &host.clap, w.c_str());
        zt::AllocCount n = zt::allocStop();
        EXPECT_EQ(p, nullptr) << '"' << w << '"';
        if (p) p->destroy(p);
        if (zt::allocCounting()) {
            EXPECT_EQ(n.allocs, 0) << '"' << w << '"';
        }
    }
    EXPECT_EQ(f->create_plugin(f, &host.clap, nullptr), nullptr);
    // None of the refused calls may have queried the host either.
    EXPECT_TRUE(host.asked.empty());

    const clap_plugin* p = f->create_plugin(f, &host.clap, id.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->desc, f->get_plugin_descriptor(f, 0));
    EXPECT_NE(p->plugin_data, nullptr);
    p->destroy(p);  // without init, as a host may do
}

// Every allocation of construction in turn fails: create answers null and
// nothing escapes, until enough memory is there.
TEST(Factory, CreateSurvivesMemoryExhaustion) {
    if (!zt::allocCounting()) GTEST_SKIP() << "allocation counting is off in this build";
    const clap_plugin_factory* f = factory();
    ASSERT_NE(f, nullptr);
    const std::string id = zt::pluginId();
    zt::Host host;
    // A wrong id yields no instance, so there is nothing to destroy. Whatever a first call sets up
    // just once is done before the counted rounds begin.
    zt::allocStart();
    f->create_plugin(f, &host.clap, "warm-up");
    zt::allocStop();
    // Round k grants k allocations and fails the rest. If construction needs 3, rounds 0, 1 and 2
    // answer null with 0, 1 and 2 frees, and round 3 succeeds and ends the test. The bound of 64
    // keeps a create that never succeeds from looping for ever.
    for (long k = 0; k < 64; ++k) {
        zt::allocStart();
        zt::allocFailFrom(k);
        const clap_plugin* p = nullptr;
        bool threw = false;
        // An exception must not cross the C interface. Catching it here lets allocStop still run
        // and the failure name its k.
        try {
            p = f->create_plugin(f, &host.clap, id.c_str());
        } catch (...) {
            threw = true;
        }
        zt::AllocCount n = zt::allocStop();
        EXPECT_FALSE(threw) << "failing from allocation " << k;
        if (p) {
            // Construction must have used all k allocations it was granted; with fewer, the round
            // before would have succeeded already.
            EXPECT_LE(k, n.allocs);
            p->destroy(p);
            SUCCEED() << "construction needs " << k << " allocations";
            return;
        }
        EXPECT_EQ(n.frees, k) << "every allocation before the failing one is released, k=" << k;
    }
    ADD_FAILURE() << "create never succeeded";
}

TEST(Plugin, RecordAndLifecycle) {
    zt::Instance inst;
    const clap_plugin* p = inst.plugin;
    ASSERT_NE(p, nullptr);
    // The casts give pointers of different function types one common type, so that a single list
    // can hold them.
    for (auto fn : {(const void*)p->init, (const void*)p->destroy, (const void*)p->activate,
                    (const void*)p->deactivate, (const void*)p->start_processing, (const void*)p->stop_processing,
                    (const void*)p->reset, (const void*)p->process, (const void*)p->get_extension,
                    (const void*)p->on_main_thread})
        EXPECT_NE(fn, nullptr);
    EXPECT_TRUE(p->init(p));
    EXPECT_TRUE(inst.host.asked.empty()) << "creation and init query nothing from the host";
    // Both calls come before the first activation and must be accepted in that state.
    p->on_main_thread(p);
    p->reset(p);

    ASSERT_TRUE(inst.activate(44100, 1, 256));
    // Processing may start and stop repeatedly within one activation, with a reset while it is
    // running.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(inst.start());
        p->reset(p);
        inst.stop();
    }
    inst.deactivate();
    // Activates again at another rate and with a fixed block size, minimum equal to maximum. The
    // instance is then left running, so that destroy has to wind it down.
    ASSERT_TRUE(inst.activate(96000, 32, 32));
    EXPECT_TRUE(inst.start());
    inst.destroy();  // stop, deactivate, destroy
    EXPECT_EQ(inst.plugin, nullptr);
}

TEST(Plugin, FreshInstanceHoldsTheDefaults) {
    zt::Instance inst;
    ASSERT_NE(inst.plugin, nullptr);
    if (!zt::params(inst.plugin)) GTEST_SKIP() << "no params extension yet";
    // The index is the parameter id. 0 and 5 are exact as doubles, so comparing with == is sound.
    const double def[9] = {0, 5, 5, 5, 5, 5, 5, 5, 0};
    for (clap_id i = 0; i < 9; ++i) EXPECT_EQ(inst.get(i), def[i]) << "param " << i;
}

TEST(Plugin, InstancesAreIndependent) {
    zt::Instance a, b;
    ASSERT_NE(a.plugin, nullptr);
    ASSERT_NE(b.plugin, nullptr);
    EXPECT_NE(a.plugin, b.plugin);
    EXPECT_NE(a.plugin->plugin_data, b.plugin->plugin_data);
    EXPECT_EQ(a.plugin->desc, b.plugin->desc);
    // Two null tables would compare equal as well, which is why the missing extension is handled
    // only after this.
    EXPECT_EQ(zt::params(a.plugin), zt::params(b.plugin)) << "the tables are shared constants";
    if (!zt::params(a.plugin)) GTEST_SKIP() << "no params extension yet";
    // Each instance changes a different parameter. With shared storage a would read 3 for id 0 and
    // b would read 9 for id 1.
    ASSERT_TRUE(a.set(1, 9.0));
    ASSERT_TRUE(b.set(0, 3.0));
    EXPECT_EQ(a.get(1), 9.0);
    EXPECT_EQ(a.get(0), 0.0);
    EXPECT_EQ(b.get(1), 5.0);
    EXPECT_EQ(b.get(0), 3.0);
    b.destroy();
    EXPECT_EQ(a.get(1), 9.0) << "destroying one leaves the other intact";
}

TEST(Plugin, ExtensionLookup) {
    zt::Instance inst;
    ASSERT_NE(inst.plugin, nullptr);
    const clap_plugin* p = inst.plugin;

    const char* offered[] = {"clap.gui",      "clap.timer-support", "clap.latency",
                             "clap.tail",     "clap.params",        "clap.audio-ports",
                             "clap.configurable-audio-ports/1", "clap.configurable-audio-ports.draft1",
                             "clap.state"};
    std::set<const void*> tables;
    std::string missing;
    for (const char* id : offered) {
        const void* t = p->get_extension(p, id);
        if (!t) missing += std::string(" ") + id;
        else tables.insert(t);
        // A second query must give the same pointer, or null again for an id that is not offered.
        EXPECT_EQ(t, p->get_extension(p, id)) << id;
    }
    const void* cap = p->get_extension(p, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    EXPECT_EQ(cap, p->get_extension(p, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT));
    // Counts the distinct tables expected. With all nine ids offered it is 9 - 1 = 8, because the
    // two port-configuration ids share one. Each id without a table takes off one more, and if
    // both port ids are missing the shared one is not subtracted: 9 - 2 = 7.
    size_t present = std::size(offered) - (cap ? 1 : 0);
    for (const char* id : offered) present -= p->get_extension(p, id) ? 0 : 1;
    EXPECT_EQ(tables.size(), present) << "each id but the two port-configuration ids has its own table";

    // Mixes extensions the plug-in does not offer with misspelt, unversioned or wrongly versioned
    // forms of ids it does.
    for (const char* id : {"clap.note-ports", "clap.render", "clap.audio-ports-config", "clap.note-name",
                           "clap.voice-info", "clap.thread-pool", "clap.log", "clap.posix-fd-support",
                           "clap.state-context/2", "clap.preset-load/1", "clap.remote-controls",
                           "clap.configurable-audio-ports", "clap.configurable-audio-ports/2",
                           "clap.gui ", "clap.GUI", "clap.param", "clap.params.draft0", "gui", ""})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << '"' << id << '"';
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
    // The plain id and the two "/2" forms share one table, although "clap.preset-load/1" is
    // refused above.
    const void* presetLoad = p->get_extension(p, "clap.preset-load");
    EXPECT_NE(presetLoad, nullptr);
    for (const char* id : {"clap.preset-load/2", "clap.preset-load.draft/2"})
        EXPECT_EQ(p->get_extension(p, id), presetLoad) << id;

    // Skips only at the end, so that the checks above have run for whatever is offered.
    if (!missing.empty()) GTEST_SKIP() << "not yet offered:" << missing;
}

TEST(Plugin, ConfigurablePortIdsShareOneTable) {
    zt::Instance inst;
    ASSERT_NE(inst.plugin, nullptr);
    const void* now = inst.plugin->get_extension(inst.plugin, "clap.configurable-audio-ports/1");
    // Without this, two null answers would count as one shared table.
    if (!now) GTEST_SKIP() << "configurable audio ports not offered yet";
    EXPECT_EQ(now, inst.plugin->get_extension(inst.plugin, "clap.configurable-audio-ports.draft1"));
}

// The test host's own counter, which other tests rely on.
TEST(TestHost, AllocationCounterSeesThisThreadOnly) {
    if (!zt::allocCounting()) GTEST_SKIP() << "allocation counting is off in this build";
    zt::allocStart();
    // The volatile pointers keep the compiler from removing an allocation whose result is never
    // used.
    void* volatile a = std::malloc(24);
    std::free(a);
    int* volatile b = new int(3);
    delete b;
    // join makes sure that the other thread has allocated while the counter is still running here.
    std::thread([] { void* volatile c = std::malloc(64); std::free(c); }).join();
    zt::AllocCount n = zt::allocStop();
    // std::thread allocates its state on this thread: at least the two above.
    EXPECT_GE(n.allocs, 2);
    EXPECT_GE(n.frees, 2);
    zt::allocStart();
    // If the other thread were counted, its ten allocations alone would reach the limit. What
    // std::thread needs on this thread stays below it.
    std::thread([] { for (int i = 0; i < 10; ++i) { void* volatile c = std::malloc(64); std::free(c); } }).join();
    zt::AllocCount m = zt::allocStop();
    EXPECT_LT(m.allocs, 10) << "allocations of another thread are not counted";

    zt::allocStart();
    // With 0 the very first allocation fails: malloc answers null and new throws bad_alloc.
    zt::allocFailFrom(0);
    void* volatile d = std::malloc(8);
    bool threw = false;
    try {
        int* volatile e = new int(1);
        delete e;
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    // Stops before the assertions, which may allocate themselves.
    zt::allocStop();
    EXPECT_EQ(d, nullptr);
    EXPECT_TRUE(threw);
}

}  // namespace
