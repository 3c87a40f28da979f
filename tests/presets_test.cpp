// Presets through the loaded plug-in, as a host's browser uses them: the
// preset-discovery factory lists the factory bank and the user's files, the
// preset-load extension loads them, and the state keeps the preset's name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/user_presets.h"
#include "host/host.h"
#include "support/preset_crawl.h"

namespace {

namespace fs = std::filesystem;

// Every saved state names the release that wrote it, after the preset's name.
const std::string VERSION_LINE = "version=" ZOR_PROJECT_VERSION "\n";

// A user data folder of the test's own, removed afterwards.
struct TempData {
    // The process id keeps parallel runs apart and the counter keeps folders apart within one run,
    // so the first folder of process 4711 ends in 4711-1.
    fs::path dir;
    TempData() {
        dir = fs::temp_directory_path() / ("zor-presets-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        fs::create_directories(dir);
        // The last argument overwrites whatever the environment holds. The destructor does not
        // restore either variable, so a test that looks at user presets needs its own TempData
        // before it crawls, loads or saves.
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        setenv("HOME", dir.c_str(), 1);  // saves also write LV2 preset bundles into ~/.lv2
    }
    ~TempData() {
        // With an error code, remove_all reports failure without throwing; an exception leaving a
        // destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Only builds the path. The folder comes into being with the first write(), and the bank test
    // relies on that to see a single location.
    fs::path presets() const { return dir / "zorava-reverb" / "presets"; }
    fs::path write(const std::string& file, const std::string& text) const {
        fs::create_directories(presets());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path is returned. Binary mode writes the bytes unchanged,
        // including zeros and line ends.
        std::ofstream(presets() / file, std::ios::binary) << text;
        return presets() / file;
    }
    static inline int count = 0;
};

using zortest::Crawl;
using zortest::Found;

// The factory files of the source tree: load key -> the nine values they set.
std::map<std::string, std::vector<double>> bankFiles() {
    std::map<std::string, std::vector<double>> out;
    for (const auto& e : fs::directory_iterator(fs::path(ZOR_SOURCE_DIR) / "presets")) {
        std::string file = e.path().filename();
        // The load key is what follows the first dash, up to the last dot:
        // "07-plate-vocal.zrpreset" gives "plate-vocal". Later dashes stay in the key.
        std::string key = file.substr(file.find('-') + 1);
        key = key.substr(0, key.rfind('.'));
        // A value the file does not set stays NAN, which equals nothing, so the comparison in the
        // load test fails instead of passing by chance against a default.
        std::vector<double> v(9, NAN);
        std::ifstream in(e.path());
        std::string line;
        // Takes only lines of one digit from 0 to 8, an equals sign and some text: "1=2.5" sets
        // v[1] to 2.5, while "name=..." is passed over. The digit is the index, so the order of
        // lines does not matter.
        while (std::getline(in, line))
            if (line.size() > 2 && line[0] >= '0' && line[0] <= '8' && line[1] == '=') v[line[0] - '0'] = std::stod(line.substr(2));
        out[key] = v;
    }
    return out;
}

const clap_plugin_preset_load* presetLoad(const zt::Instance& inst) {
    return inst.ext<clap_plugin_preset_load>("clap.preset-load");
}

// Reads ids 0 to 8 in the same order as bankFiles() stores them, so the two vectors compare
// directly.
std::vector<double> values(const zt::Instance& inst) {
    std::vector<double> v;
    for (clap_id i = 0; i < 9; ++i) v.push_back(inst.get(i));
    return v;
}

// Has a name but only two of the nine values. As a preset file this must be refused, although a
// plug-in state may leave values out, as the states loaded further down do.
const std::string BAD_TEXT = "name=Broken\n1=3\n2=4\n";

TEST(Presets, BankListsUniqueNamedPresetsForThisPlugin) {
    TempData data;
    Crawl c;
    c.run();
    // A fatal assertion inside run() would return only from run(), so the test has to stop here
    // itself before it uses a half-filled crawl.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(c.locations.size(), 1u) << "no user folder yet: only the bank";
    EXPECT_EQ(c.locations[0].first, uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
    EXPECT_EQ(c.extensions, std::vector<std::string>{"zrpreset"});
    const auto files = bankFiles();
    // Equal sizes, together with the unique keys and the file lookup checked below, make the match
    // one to one: no preset without a file and no file left unlisted.
    ASSERT_EQ(c.presets.size(), files.size());
    EXPECT_GE(c.presets.size(), 20u);
    std::set<std::string> names, keys, modes;
    for (const Found& p : c.presets) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(names.insert(p.name).second) << "names are unique";
        EXPECT_TRUE(keys.insert(p.key).second) << "load keys are unique";
        EXPECT_EQ(files.count(p.key), 1u);
        EXPECT_FALSE(p.name.empty());
        EXPECT_FALSE(p.description.empty());
        ASSERT_FALSE(p.features.empty());
        EXPECT_EQ(p.features[0], "reverb");
        EXPECT_EQ(p.pluginIds, std::vector<std::string>{std::string("clap:") + zt::pluginId()});
        // Builds a tag from value 0 as a whole number, plus "h" when value 8 is above 0.5: values
        // 4 and 1 give "4h". The count check keeps at() from throwing after a failed lookup above.
        if (files.count(p.key)) modes.insert(std::to_string(int(files.at(p.key)[0])) + (files.at(p.key)[8] > 0.5 ? "h" : ""));
    }
    // The bank must cover these nine tags at least; further combinations are allowed.
    for (const char* m : {"0", "1", "2", "3", "4", "5", "0h", "4h", "5h"}) EXPECT_EQ(modes.count(m), 1u) << "mode " << m;
}

// Every factory preset through the host's load: the values of its file, the
// host told (loaded, values rescanned), its name in the state, finite sound.
TEST(Presets, EveryFactoryPresetLoadsAndRenders) {
    TempData data;
    Crawl c;
    c.run();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = bankFiles();
    // One instance takes the whole bank in turn, so each preset is loaded over the values of the
    // one before it, with processing already started.
    zt::Instance inst;
    ASSERT_TRUE(inst.activate(48000, 1, 512));
    inst.start();
    const clap_plugin_preset_load* pl = presetLoad(inst);
    ASSERT_NE(pl, nullptr);
    zt::Stereo in(512), out;
    for (const Found& p : c.presets) {
        SCOPED_TRACE(p.name);
        // Emptied before each load, so the single entry expected below can only come from this
        // load.
        inst.host.presetLoaded.clear();
        ASSERT_TRUE(pl->from_location(inst.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, p.key.c_str()));
        ASSERT_EQ(inst.host.presetLoaded.size(), 1u);
        EXPECT_EQ(inst.host.presetLoaded[0].key, p.key);
        EXPECT_FALSE(inst.host.presetLoaded[0].hasLocation);
        EXPECT_EQ(values(inst), files.at(p.key));
        std::string state;
        ASSERT_TRUE(inst.save(state));
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test. It also proves that no edit mark stands between the name and the
        // version right after a load.
        EXPECT_EQ(state.rfind("name=" + p.name + "\n" + VERSION_LINE + "0=", 0), 0u) << state;

        double energy = 0;
        bool finite = true;
        for (int block = 0; block < 40; ++block) {
            // The input is cleared for every block, so the only sound going in is one sample of
            // 0.5 at the start of each of the first four blocks. The other 36 blocks hear just the
            // tail.
            std::fill(in.l.begin(), in.l.end(), 0.0f);
            if (block < 4) in.l[0] = in.r[0] = 0.5f;
            inst.process(in, out);
            for (size_t i = 0; i < out.frames(); ++i) {
                // The flag stays false once one sample is infinite or not a number, so a single
                // bad sample anywhere in the 40 blocks is enough to fail.
                finite = finite && std::isfinite(out.l[i]) && std::isfinite(out.r[i]);
                energy += double(out.l[i]) * out.l[i] + double(out.r[i]) * out.r[i];
            }
        }
        EXPECT_TRUE(finite);
        // A bound against runaway feedback: 40 blocks of 512 frames in two channels are 40960
        // samples, so 1e4 allows a mean square of about 0.24, or roughly 0.49 RMS.
        EXPECT_LT(energy, 1e4);
    }
}

// Loads that cannot succeed report why through on_error and change nothing.
TEST(Presets, BadOrMissingPresetIsReportedAndChangesNothing) {
    TempData data;
    struct Case {
        const char* what;
        uint32_t kind;
        std::string location;  // "" passes null
        const char* key;
        // Whether the host should get a nonzero system error code along with the message. Of the
        // cases below only the missing file expects one.
        bool osError;
    };
    const fs::path bad = data.write("Broken.zrpreset", BAD_TEXT);
    const fs::path empty = data.write("Empty.zrpreset", "");
    // The length is given because the text holds a zero byte, which would otherwise end it after
    // four bytes. The literal is split after \x7f because the following E would be read as another
    // hex digit.
    const fs::path binary = data.write("Binary.zrpreset", std::string("\x7f" "ELF\0\1\2=\xff", 9));
    // 70000 line ends plus four bytes make 70004, above the limit of 65536, so the size alone is
    // reason enough to refuse it.
    const fs::path huge = data.write("Huge.zrpreset", std::string(70000, '\n') + "0=1\n");
    // The last row pairs an unknown kind with a load key that works elsewhere, so the refusal can
    // only come from the kind.
    const Case cases[] = {
        {"missing file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, (data.presets() / "Nope.zrpreset").string(), nullptr, true},
        {"a folder", CLAP_PRESET_DISCOVERY_LOCATION_FILE, data.presets().string(), nullptr, false},
        {"parameters missing", CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad.string(), nullptr, false},
        {"empty file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, empty.string(), nullptr, false},
        {"binary file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, binary.string(), nullptr, false},
        {"over 64 KiB", CLAP_PRESET_DISCOVERY_LOCATION_FILE, huge.string(), nullptr, false},
        {"no path", CLAP_PRESET_DISCOVERY_LOCATION_FILE, "", nullptr, false},
        {"unknown load key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "no-such-preset", false},
        {"no load key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", nullptr, false},
        {"unknown kind", 7, "", "plate-vocal", false},
    };
    zt::Instance inst;
    // Starts from a name and values of its own, so that a failed load which resets the values or
    // drops the name shows up in the comparisons below.
    ASSERT_TRUE(inst.load("name=Mine\n0=3\n1=2.5\n6=8\n"));
    const std::vector<double> before = values(inst);
    // The saved text also covers the name and the edit mark, which the nine values cannot show.
    std::string stateBefore;
    ASSERT_TRUE(inst.save(stateBefore));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inst.host.presetErrors.clear();
        // The count is compared with its value just before the load, not with zero, since earlier
        // calls on this instance may already have raised it.
        const int rescans = inst.host.rescan.load();
        const char* location = c.location.empty() ? nullptr : c.location.c_str();
        EXPECT_FALSE(presetLoad(inst)->from_location(inst.plugin, c.kind, location, c.key));
        ASSERT_EQ(inst.host.presetErrors.size(), 1u);
        const auto& e = inst.host.presetErrors[0];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.location, c.location);
        EXPECT_FALSE(e.message.empty());
        EXPECT_EQ(e.osError != 0, c.osError) << e.message;
        if (location) {
            EXPECT_NE(e.message.find(c.location), std::string::npos) << "the message names the file";
        }
        EXPECT_TRUE(inst.host.presetLoaded.empty());
        EXPECT_EQ(inst.host.rescan.load(), rescans);
        EXPECT_EQ(values(inst), before);
        std::string state;
        ASSERT_TRUE(inst.save(state));
        EXPECT_EQ(state, stateBefore);
    }
}

// The user's folder: files found by the crawl, loaded by path; saving from the
// state keeps the name; a file without a name line is named after the file.
TEST(Presets, UserFilesAreFoundAndLoaded) {
    TempData data;
    data.write("Wide Room.zrpreset", "name=Wide Room\ndescription=mine\nfeatures=reverb,pad\n0=3\n1=6\n2=4\n3=5\n4=5\n5=5\n6=5\n7=5\n8=0\n");
    // The values differ from one another, 1 to 8 and then 0, so two swapped parameters would be
    // noticed. There is no name line, so the name has to come from the file name.
    data.write("Untitled.zrpreset", "0=1\n1=2\n2=3\n3=4\n4=5\n5=6\n6=7\n7=8\n8=0\n");
    data.write("Broken.zrpreset", BAD_TEXT);
    data.write("notes.txt", "not a preset");
    Crawl c;
    c.run();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(c.locations.size(), 2u);
    // The bank stays first and the user's folder follows it; the pair is compared as kind and
    // path.
    EXPECT_EQ(c.locations[1], std::make_pair(uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_FILE), data.presets().string()));
    std::map<std::string, Found> user;
    for (const Found& p : c.presets)
        if (p.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) user[p.name] = p;
    ASSERT_EQ(user.size(), 2u) << "the broken file is reported, not listed";
    EXPECT_EQ(c.errors.size(), 2u) << "Broken.zrpreset and notes.txt";
    EXPECT_EQ(user["Wide Room"].description, "mine");
    EXPECT_EQ(user["Wide Room"].features, (std::vector<std::string>{"reverb", "pad"}));
    EXPECT_TRUE(user["Wide Room"].key.empty());

    zt::Instance inst;
    const std::string path = user["Untitled"].location;
    ASSERT_TRUE(presetLoad(inst)->from_location(inst.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), nullptr));
    ASSERT_EQ(inst.host.presetLoaded.size(), 1u);
    EXPECT_EQ(inst.host.presetLoaded[0].location, path);
    EXPECT_FALSE(inst.host.presetLoaded[0].hasKey) << "a file is not a container";
    EXPECT_EQ(values(inst), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
    std::string state;
    ASSERT_TRUE(inst.save(state));
    // "Untitled" is the file name without its extension, and it reaches the saved state as if the
    // file had named itself.
    EXPECT_EQ(state.rfind("name=Untitled\n" + VERSION_LINE + "0=1\n", 0), 0u) << state;
}

// A load while the host shows the plug-in: values and texts rescanned (the
// mode changes what every knob's text says) on the main-thread callback the
// load asks for, the edit mark cleared.
TEST(Presets, HostLoadTellsTheHostValuesAndTexts) {
    TempData data;
    zt::Instance inst;
    const clap_plugin_preset_load* pl = presetLoad(inst);
    ASSERT_TRUE(pl->from_location(inst.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "plate-vocal"));
    EXPECT_TRUE(inst.host.rescans.empty()) << "not from inside the load";
    EXPECT_EQ(inst.host.requestCallback.load(), 1);
    // The test plays the host here: it runs the callback that the load asked for once, and only
    // then may the rescan requests arrive.
    inst.plugin->on_main_thread(inst.plugin);
    ASSERT_FALSE(inst.host.rescans.empty());
    // The flags are merged because the plug-in may ask for values and texts in one call or in
    // several.
    uint32_t flags = 0;
    for (uint32_t f : inst.host.rescans) flags |= f;
    EXPECT_TRUE(flags & CLAP_PARAM_RESCAN_VALUES);
    EXPECT_TRUE(flags & CLAP_PARAM_RESCAN_TEXT);
    char text[64];
    ASSERT_TRUE(zt::params(inst.plugin)->value_to_text(inst.plugin, 0, inst.get(0), text, sizeof text));
    EXPECT_STREQ(text, "Plate");

    // Loading the same preset again changes no value: nothing to rescan.
    inst.host.rescans.clear();
    ASSERT_TRUE(pl->from_location(inst.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "plate-vocal"));
    // The callback is run again so that a rescan still waiting would be delivered and seen;
    // without this call the check below would prove nothing.
    inst.plugin->on_main_thread(inst.plugin);
    EXPECT_TRUE(inst.host.rescans.empty());
}

// The name travels with the state: kept through save and load, marked when a
// value moved since the preset was loaded, dropped by a state without one.
TEST(Presets, StateKeepsTheNameAndTheEditMark) {
    TempData data;
    zt::Instance inst;
    ASSERT_TRUE(presetLoad(inst)->from_location(inst.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "room-drum"));
    std::string state;
    ASSERT_TRUE(inst.save(state));
    EXPECT_EQ(state.find("edited"), std::string::npos);
    // Moves one value after the load, which is what should add the edit mark to the next save.
    ASSERT_TRUE(inst.set(1, 7.25));
    std::string edited;
    ASSERT_TRUE(inst.save(edited));
    EXPECT_EQ(edited.rfind("name=Drum Room\nedited=1\n" + VERSION_LINE + "0=3\n", 0), 0u) << edited;

    struct Case {
        const char* what;
        std::string text;
        std::string saved;  // what saving right after the load writes before "0="
    };
    // The rows also fix what saving tidies: spaces around the name go, unknown lines are not
    // written back, and a carriage return does not become part of the name. "\x01" and "C" are
    // separate literals because C is a hex digit.
    const Case cases[] = {
        {"saved preset", state, "name=Drum Room\n" + VERSION_LINE},
        {"edited preset", edited, "name=Drum Room\nedited=1\n" + VERSION_LINE},
        {"older state without a name", "0=1\n1=4\n", VERSION_LINE},
        {"unknown lines around the name", "colour=red\nname =  Wet Plate \nfuture=2\n0=1\n", "name=Wet Plate\n" + VERSION_LINE},
        {"CRLF lines", "name=Dark\r\n0=2\r\n", "name=Dark\n" + VERSION_LINE},
        {"control characters dropped", std::string("name=A\tB\x01" "C\n0=2\n"), "name=ABC\n" + VERSION_LINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh instance for every case, so a name left from an earlier one cannot hide that a
        // nameless state failed to clear it.
        zt::Instance other;
        ASSERT_TRUE(other.load(c.text));
        std::string again;
        ASSERT_TRUE(other.save(again));
        // Keeps what stands before the first value line, that is the name, the edit mark if there
        // is one, and the version.
        EXPECT_EQ(again.substr(0, again.find("0=")), c.saved);
        std::string twice;
        zt::Instance third;
        ASSERT_TRUE(third.load(again));
        ASSERT_TRUE(third.save(twice));
        EXPECT_EQ(twice, again) << "save -> load -> save is stable";
    }
}

// A FIFO (or any node a read would wait on) among the user's files: the
// browser's crawl and a host's load of it return at once, with a reason.
TEST(Presets, PipeAmongUserFilesReturnsAtOnce) {
    TempData data;
    data.write("Fine.zrpreset", "name=Fine\n0=1\n1=2\n2=3\n3=4\n4=5\n5=6\n6=7\n7=8\n8=0\n");
    const fs::path fifo = data.presets() / "Stuck.zrpreset";
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would wait
    // forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    zt::Instance inst;
    alarm(20);  // a blocked open would otherwise hang the run
    const auto t0 = std::chrono::steady_clock::now();
    Crawl c;
    c.run();
    const bool loaded = presetLoad(inst)->from_location(inst.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                        fifo.c_str(), nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Cancels the timer; left running, its signal would kill the process during a later test.
    alarm(0);
    std::printf("crawl and load with a FIFO among the user's files: %.4f s\n", s);
    EXPECT_LT(s, 1.0);
    EXPECT_FALSE(loaded);
    // The crawl keeps its errors in c.errors, so this one entry belongs to the load by path.
    ASSERT_EQ(inst.host.presetErrors.size(), 1u);
    EXPECT_NE(inst.host.presetErrors[0].message.find("not a preset file"), std::string::npos)
        << inst.host.presetErrors[0].message;
    size_t user = 0;
    for (const Found& p : c.presets) user += p.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE;
    EXPECT_EQ(user, 1u) << "Fine is listed, the pipe is not";
    EXPECT_EQ(c.errors.size(), 1u);
}

// Names as the browser gets them from user files: one line of valid UTF-8,
// without control characters, at most 200 bytes, cut between characters.
TEST(Presets, UserFileNamesAreCleanText) {
    TempData data;
    const std::string values = "0=1\n1=2\n2=3\n3=4\n4=5\n5=6\n6=7\n7=8\n8=0\n";
    std::string euro67;
    // Each euro sign takes three bytes, so 67 of them are 201 bytes, one over the limit. The cut
    // falls back to 66 whole characters, the 198 bytes expected below.
    for (int i = 0; i < 67; ++i) euro67 += "\xE2\x82\xAC";
    struct Case {
        const char* what;
        std::string file, text, name, description;
    };
    // \xEF\xBF\xBD is the replacement character, expected once for each invalid byte: three for
    // the encoded surrogate ED A0 80, four for F4 90 80 80, which lies beyond U+10FFFF. Control
    // characters vanish without a replacement, so of an escape sequence the printable "[31m"
    // remains. The last file name is 237 letters plus a nine-byte extension, 246 bytes.
    const Case cases[] = {
        {"control characters in the file name", "Tab\tNew\nLine\x1b\x7f.zrpreset", values, "TabNewLine", ""},
        {"escape sequence and C1 controls in the name line", "a.zrpreset",
         "name=Red\x1b[31m Alert\xC2\x85!\ndescription=two\x07 lines\n" + values, "Red[31m Alert!", "two lines"},
        {"invalid UTF-8 in the name line", "b.zrpreset", "name=Caf\xE9 \xED\xA0\x80 \xF4\x90\x80\x80\n" + values,
         "Caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        {"67 x euro cut between characters", "c.zrpreset", "name=" + euro67 + "\n" + values, euro67.substr(0, 198), ""},
        {"invalid UTF-8 file name", "Fi\xE9le.zrpreset", values, "Fi\xEF\xBF\xBDle", ""},
        {"a 246-byte file name", std::string(237, 'L') + ".zrpreset", values, std::string(200, 'L'), ""},
    };
    for (const Case& k : cases) data.write(k.file, k.text);
    Crawl c;
    c.run();
    ASSERT_FALSE(HasFatalFailure());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Looked up by path, since the name is what is under test and the location must still hold
        // the raw bytes of the file name.
        const Found* f = nullptr;
        for (const Found& p : c.presets)
            if (p.location == (data.presets() / k.file).string()) f = &p;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, k.name);
        if (!k.description.empty()) EXPECT_EQ(f->description, k.description);
    }
}

// A save killed in the middle of writing (here by the file size limit, at the
// second write) leaves no preset file, partial or whole, and an existing
// preset it was replacing as it was.
TEST(Presets, SaveKilledHalfwayLeavesNoPartialFile) {
    TempData data;
    const std::string keep = "name=Keep\n0=1\n1=2\n2=3\n3=4\n4=5\n5=6\n6=7\n7=8\n8=0\n";
    data.write("Keep.zrpreset", keep);
    struct Case {
        const char* what;
        const char* name;
        bool replace;
    };
    const Case cases[] = {{"a new preset", "Fresh", false}, {"replacing one", "Keep", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The save runs in a child process because it is meant to die. The child inherits the
        // environment, so it writes into the same folder that the parent inspects.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Limits files to 64 bytes in the child alone. A write that crosses the limit is cut
            // short there, and the next one raises SIGXFSZ, which ends the process by default.
            const rlimit small{64, 64};
            setrlimit(RLIMIT_FSIZE, &small);
            // The first two values differ from those in Keep.zrpreset, so a replacement that went
            // through would change the bytes compared below.
            const double v[9] = {2, 7, 3, 4, 5, 6, 7, 8, 0};
            std::string saved, error;
            writeUserPreset(v, k.name, "the test", k.replace, saved, error);
            // Reached only if the save was not cut off, and then the check for a signal fails.
            // _exit also skips the destructors, so the child cannot delete the folder the parent
            // still needs.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the write was cut off";
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        std::vector<std::string> presets;
        for (const auto& e : fs::directory_iterator(data.presets()))
            if (e.path().extension() == ".zrpreset") presets.push_back(e.path().filename());
        EXPECT_EQ(presets, std::vector<std::string>{"Keep.zrpreset"});
        std::ifstream in(data.presets() / "Keep.zrpreset", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), keep);
        Crawl c;
        c.run();
        size_t user = 0;
        for (const Found& p : c.presets) user += p.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE;
        EXPECT_EQ(user, 1u) << "the browser lists Keep alone";
    }
    // What the killed saves left behind goes once it is an hour old.
    size_t left = 0;
    for (const auto& e : fs::directory_iterator(data.presets())) {
        // Whatever lacks the preset extension is a leftover of the killed saves.
        if (e.path().extension() == ".zrpreset") continue;
        ++left;
        // The first entry leaves the access time alone; the second sets the modification time two
        // hours back, well past the one-hour limit.
        const timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 7200, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), old, 0), 0);
    }
    EXPECT_EQ(left, 2u) << "one partial temporary file per killed save";
    const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ASSERT_EQ(utimensat(AT_FDCWD, data.presets().c_str(), now, 0), 0);  // a changed folder is listed again
    // Called for its side effect of clearing old leftovers; the list it makes is not looked at.
    listUserPresets();
    size_t files = 0;
    // Counts every entry whatever its extension, so a surviving temporary file would raise the
    // total above one.
    for (auto it = fs::directory_iterator(data.presets()); it != fs::directory_iterator(); ++it) ++files;
    EXPECT_EQ(files, 1u) << "only Keep.zrpreset is left";
}

}  // namespace
