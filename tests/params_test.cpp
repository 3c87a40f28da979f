// The nine parameters as a host sees them: info, values, texts both ways, and
// the one rounding rule shared by texts, tail and the editor's setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include <cstdio>
#include <algorithm>
#include <string>

#include "core/setting_of.h"
#include "engine/describe.h"
#include "host/host.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct Params : ::testing::Test {
    zt::Instance inst;
    const clap_plugin_params* pp = nullptr;
    void SetUp() override {
        ASSERT_NE(inst.plugin, nullptr);
        pp = zt::params(inst.plugin);
        ASSERT_NE(pp, nullptr);
    }
    std::string text(clap_id id, double v, uint32_t size = 256) {
        char buf[256];
        std::memset(buf, '#', sizeof buf);
        EXPECT_TRUE(pp->value_to_text(inst.plugin, id, v, buf, size));
        return std::string(buf);
    }
    double parse(clap_id id, const char* t) {
        double v = NaN;
        EXPECT_TRUE(pp->text_to_value(inst.plugin, id, t, &v)) << t;
        return v;
    }
    // What the editor builds from the same parameters.
    zor::Setting editorSetting() { return zor::settingOf([&](int i) { return inst.get(i); }); }
};

TEST_F(Params, InfoForEveryIdAndNothingBeyond) {
    struct Row { const char* name; double min, max, def; bool en; };
    const Row rows[9] = {{"Mode", 0, 5, 0, true},     {"Decay", 0, 10, 5, false},  {"Mix", 0, 10, 5, false},
                         {"Output", 0, 10, 5, false}, {"Low", 0, 10, 5, false},    {"Hi", 0, 10, 5, false},
                         {"Thing 1", 0, 10, 5, false}, {"Thing 2", 0, 10, 5, false}, {"Hold (infinite)", 0, 1, 0, true}};
    ASSERT_EQ(pp->count(inst.plugin), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(rows[i].name);
        clap_param_info info;
        std::memset(&info, 0x5a, sizeof info);
        ASSERT_TRUE(pp->get_info(inst.plugin, i, &info));
        EXPECT_EQ(info.id, i);
        uint32_t flags = rows[i].en ? CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM
                                    : CLAP_PARAM_IS_AUTOMATABLE;
        EXPECT_EQ(info.flags, flags);
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.name, rows[i].name);
        EXPECT_STREQ(info.module, "Zorava Reverb");
        // The rest of both text fields is zeroed, not left as it was.
        EXPECT_EQ(info.name[sizeof info.name - 1], 0);
        EXPECT_EQ(info.module[sizeof info.module - 1], 0);
        EXPECT_EQ(info.min_value, rows[i].min);
        EXPECT_EQ(info.max_value, rows[i].max);
        EXPECT_EQ(info.default_value, rows[i].def);
        EXPECT_EQ(inst.get(i), rows[i].def);
    }
    clap_param_info info;
    double v = 0;
    char buf[32];
    EXPECT_FALSE(pp->get_info(inst.plugin, 9, &info));
    EXPECT_FALSE(pp->get_value(inst.plugin, 9, &v));
    EXPECT_FALSE(pp->value_to_text(inst.plugin, 9, 1.0, buf, sizeof buf));
    EXPECT_FALSE(pp->text_to_value(inst.plugin, 9, "1", &v));
    EXPECT_FALSE(pp->get_info(inst.plugin, UINT32_MAX, &info));
    EXPECT_FALSE(pp->get_value(inst.plugin, CLAP_INVALID_ID, &v));
}

TEST_F(Params, EnumeratedTextsRoundAsTheEngineDoes) {
    struct Case { clap_id id; double v; const char* text; };
    const Case cases[] = {
        {0, 5.6, "Sparkle"}, {0, -0.4, "Hall"}, {0, 2.5, "Room"},     {0, 2.49, "Spring"}, {0, 1, "Plate"},
        {0, 4, "Modulated"}, {0, 1e300, "Sparkle"}, {0, -1e300, "Hall"}, {0, NaN, "Hall"},
        {0, std::numeric_limits<double>::infinity(), "Sparkle"},
        // Hold is on strictly above 0.5, as in the engine's setting.
        {8, 0.5, "Off"},     {8, 0.5000001, "On"}, {8, 0.49, "Off"}, {8, 0, "Off"}, {8, 7, "On"}, {8, -3, "Off"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.id, c.v), c.text) << "id " << c.id << " value " << c.v;
}

// The text of a knob names its position with two decimals; the description is
// that of the position the text names, in the setting of the other parameters.
TEST_F(Params, KnobTextsDescribeThePositionTheyName) {
    // The context: the other parameters of the instance, here a Sparkle with Low raised.
    ASSERT_TRUE(inst.load("0=5\n4=8\n6=2\n"));
    zor::Setting ctx;
    ctx.mode = 5;
    ctx.low = 0.8;
    ctx.thing1 = 0.2;
    struct Case { clap_id id; double v; const char* prefix; double pos; };
    const Case cases[] = {
        {1, 5.0, "5.00: ", 0.5},     {1, 12.0, "10.00: ", 1.0},  {1, -2.0, "0.00: ", 0.0},
        {1, 0.505, "0.51: ", 0.051}, {1, 0.5049, "0.50: ", 0.05}, {1, -0.0, "0.00: ", 0.0},
        {2, 7.25, "7.25: ", 0.725},  {4, 10, "10.00: ", 1.0},     {6, 3, "3.00: ", 0.3}, {7, 9.996, "10.00: ", 1.0},
    };
    for (const Case& c : cases) {
        zor::Setting s = ctx;
        double* f[] = {&s.decay, &s.mix, &s.output, &s.low, &s.hi, &s.thing1, &s.thing2};
        *f[c.id - 1] = c.pos;
        char d[160];
        zor::describe(s, int32_t(c.id) - 1, d, sizeof d);
        EXPECT_EQ(text(c.id, c.v), std::string(c.prefix) + d) << "id " << c.id << " value " << c.v;
    }
    // Decay 5 reads differently in every mode, so the text really follows Mode.
    std::string last;
    for (int m = 0; m < 6; ++m) {
        ASSERT_TRUE(inst.load("0=" + std::to_string(m)));
        zor::Setting s;
        s.mode = m;
        char d[160];
        zor::describe(s, 0, d, sizeof d);
        std::string t = text(1, 5.0);
        EXPECT_EQ(t, std::string("5.00: ") + d) << "mode " << m;
        EXPECT_NE(t, last);
        last = t;
    }
    // Not a value: no text.
    char buf[64];
    EXPECT_FALSE(pp->value_to_text(inst.plugin, 1, NaN, buf, sizeof buf));
    EXPECT_FALSE(pp->value_to_text(inst.plugin, 3, -std::numeric_limits<double>::infinity(), buf, sizeof buf));
}

// value -> text -> value -> text gives the same text, for every parameter in
// every mode, at the ends, the middle, just off a printed digit, and at random.
TEST_F(Params, TextsSurviveTheRoundTrip) {
    std::vector<double> values = {0, 10, 5, 0.005, 0.0049999, 0.505, 4.995, 9.995, 9.9949999, 2.345, 7.125,
                                  1e-9, 3.3333333, 6.6666667, 0.01, 9.99};
    const unsigned seed = 20261216;
    std::printf("round-trip seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> any(0.0, 10.0);
    for (int i = 0; i < 40; ++i) values.push_back(any(rng));
    for (int m = 0; m < 6; ++m) {
        // Other parameters off their defaults, so the context matters.
        ASSERT_TRUE(inst.load("0=" + std::to_string(m) + "\n4=" + std::to_string(m * 1.7) + "\n5=" +
                              std::to_string(9 - m * 1.3) + "\n"));
        for (clap_id id = 0; id < 9; ++id) {
            for (double v : values) {
                if (id == 0) v = v / 2;
                if (id == 8) v = v / 10;
                const std::string t1 = text(id, v);
                double back = NaN;
                ASSERT_TRUE(pp->text_to_value(inst.plugin, id, t1.c_str(), &back)) << t1;
                const std::string t2 = text(id, back);
                EXPECT_EQ(t1, t2) << "mode " << m << " id " << id << " value " << v;
                if (id != 0 && id != 8) {
                    EXPECT_NEAR(back, v, 0.005 + 1e-12) << t1;
                }
            }
        }
    }
}

TEST_F(Params, SmallBuffersAreCutAndTerminated) {
    char d[160];
    zor::describe(zor::Setting{}, 0, d, sizeof d);
    const std::string decay = std::string("5.00: ") + d;
    struct Case { clap_id id; double v; uint32_t size; std::string text; };
    const Case cases[] = {
        {0, 5, 4, "Spa"}, {0, 5, 8, "Sparkle"}, {0, 5, 1, ""}, {8, 1, 2, "O"},
        {1, 5, 3, "5."}, {1, 5, 7, "5.00: "}, {1, 5, 20, decay.substr(0, 19)},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.id, c.v, c.size), c.text) << "id " << c.id << " size " << c.size;
    // Size 0: nothing may be written at all.
    char buf[4] = {'#', '#', '#', 0};
    EXPECT_TRUE(pp->value_to_text(inst.plugin, 1, 5, buf, 0));
    EXPECT_STREQ(buf, "###");
}

// What a user types into a host's value field: positions, names in any case,
// and the parameter's own figures with their units.
TEST_F(Params, TypedTextsSetTheValueTheyName) {
    struct Case { const char* ctx; clap_id id; const char* t; double v; };
    const Case cases[] = {
        {"0=0", 0, "Spring reverb", 2}, {"0=0", 0, "spring", 2},   {"0=0", 0, "PLATE", 1},     {"0=0", 0, " sparkle ", 5},
        {"0=0", 0, "3", 3},             {"0=0", 0, "2.6", 3},    {"0=0", 0, "9", 5},         {"0=0", 8, "On", 1},
        {"0=0", 8, "off", 0},           {"0=0", 8, "ON", 1},       {"0=0", 8, "1", 1},         {"0=0", 1, "7.25", 7.25},
        {"0=0", 1, " 7.25 ", 7.25},     {"0=0", 1, "15", 10},      {"0=0", 7, "-3", 0},        {"0=0", 2, "+4.5", 4.5},
        {"0=0", 1, "2,5", 2.5},         {"0=0", 1, "5.", 5},
        {"0=0", 3, "-6 dB", 3.5},       {"0=0", 3, "-6dB", 3.5},   {"0=0", 3, "+10 db", 7.5},  {"0=0", 3, "0 dB", 5},
        {"0=0", 3, "99 dB", 10},        // beyond the range: the nearest end
        {"0=0", 1, "5.00: DECAY 1.00 s mid", 5},  // the plug-in's own text names its position
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(inst.load(c.ctx));
        EXPECT_DOUBLE_EQ(parse(c.id, c.t), c.v) << "'" << c.t << "' for id " << c.id;
    }
}

// The figure a typed text lands on, checked against a scan of every step's text.
TEST_F(Params, TypedFiguresLandOnTheNearestStep) {
    struct Case { const char* ctx; clap_id id; const char* t; const char* label; double want; };
    const Case cases[] = {
        {"0=0", 1, "2.5 s", "DECAY ", 2.5},          {"0=2", 1, "2.5 s", "DECAY ", 2.5},
        {"0=3", 1, "0.9 s", "DECAY ", 0.9},       {"0=3", 1, "0.3 s", "DECAY ", 0.3},
        {"0=0", 2, "70 %", "reverb ", 70},
        {"0=1", 6, "40 ms", "PRE-DELAY ", 40},    {"0=1", 6, "0.04 s", "PRE-DELAY ", 40},
        {"0=4", 6, "0.3 Hz", "MOD RATE ", 0.3},   {"0=0", 5, "5 kHz", "high cut ", 5},
        {"0=0", 5, "5000 Hz", "high cut ", 5},       {"0=0", 4, "100 Hz", "low cut ", 100},
        {"0=5", 7, "1.5x", "LENGTH x", 1.5},      {"0=4", 7, "2 ms", "DEPTH ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.t + "' for id " + std::to_string(c.id) + " in '" + c.ctx + "'");
        ASSERT_TRUE(inst.load(c.ctx));
        const double v = parse(c.id, c.t);
        auto figure = [&](double pos) {
            const std::string t = text(c.id, pos);
            const size_t at = t.find(c.label);
            return at == std::string::npos ? NaN : std::strtod(t.c_str() + at + std::strlen(c.label), nullptr);
        };
        const double got = std::fabs(figure(v) - c.want);
        ASSERT_TRUE(std::isfinite(got)) << text(c.id, v);
        // No step comes nearer: every fourth step over the travel, and every
        // step around the answer.
        double best = INFINITY;
        const int at = int(std::lround(v * 100));
        for (int i = 0; i <= 1000; ++i)
            if (i % 4 == 0 || std::abs(i - at) <= 12) best = std::min(best, std::fabs(figure(i / 100.0) - c.want));
        EXPECT_EQ(got, best) << text(c.id, v);
    }
}

// Anything else is refused, and neither the answer nor the instance changes.
TEST_F(Params, UnreadableTextsAreRefused) {
    struct Case { clap_id id; const char* t; };
    const Case cases[] = {
        {0, "loud"},   {0, "Springs"}, {0, ""},      {0, "Hall!x"}, {8, "maybe"},  {8, "Only"},
        {1, "loud"},   {1, "spring"},  {1, ""},      {1, "   "},    {1, "nan"},    {1, "inf"},
        {1, "-inf"},   {1, "1e400"},   {1, "0x1A"},  {1, "7.5x"},   {1, "2.5 dB"}, {1, "2.5 s s"},
        {3, "-6 s"},   {2, "70 %%"},   {6, "40 Hz"}, {0, "nan"},    {8, "1e999"},  {2, "."},
        {1, "- 5"},    {1, "abc 5"},
    };
    const std::vector<double> before = {inst.get(0), inst.get(1), inst.get(2), inst.get(3), inst.get(4),
                                        inst.get(5), inst.get(6), inst.get(7), inst.get(8)};
    for (const Case& c : cases) {
        double v = 1234.5;
        EXPECT_FALSE(pp->text_to_value(inst.plugin, c.id, c.t, &v)) << "id " << c.id << " '" << c.t << "'";
        EXPECT_EQ(v, 1234.5);
    }
    for (clap_id i = 0; i < 9; ++i) EXPECT_EQ(inst.get(i), before[i]);
}

// Hosts take a stepped parameter for a whole number: whichever way a fraction
// comes in, Mode and Hold read back as the whole step the engine runs, by its
// rule (Mode rounds half up, Hold is on only above a half), and the state the
// host saves holds the whole step too.
TEST_F(Params, SteppedValuesReadBackWhole) {
    struct Case { double mode, hold, wantMode, wantHold; };
    const Case cases[] = {{2.6, 0.7, 3, 1}, {2.5, 0.5, 3, 0}, {2.4, 0.2, 2, 0}, {0.49, 0.51, 0, 1},
                          {4.5, 0.5000001, 5, 1}, {7.3, -2, 5, 0}};
    const char* const paths[] = {"event", "flush", "state", "text"};
    ASSERT_TRUE(inst.activate(48000, 1, 64));
    ASSERT_TRUE(inst.start());
    for (const char* path : paths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path) + " " + std::to_string(c.mode) + " " + std::to_string(c.hold));
            ASSERT_TRUE(inst.load("0=0\n8=0\n"));
            const std::string how = path;
            if (how == "event" || how == "flush") {
                zt::InputEvents ev;
                ev.value(0, c.mode);
                ev.value(8, c.hold);
                if (how == "flush") {
                    inst.flush(ev);
                } else {
                    zt::Stereo in(64), out;
                    inst.process(in, out, &ev);
                }
            } else if (how == "state") {
                char t[64];
                std::snprintf(t, sizeof t, "0=%.9g\n8=%.9g\n", c.mode, c.hold);
                ASSERT_TRUE(inst.load(t));
            } else {
                char m[32], h[32];
                std::snprintf(m, sizeof m, "%.9g", c.mode);
                std::snprintf(h, sizeof h, "%.9g", c.hold);
                EXPECT_EQ(parse(0, m), c.wantMode);
                EXPECT_EQ(parse(8, h), c.wantHold);
                continue;
            }
            EXPECT_EQ(inst.get(0), c.wantMode);
            EXPECT_EQ(inst.get(8), c.wantHold);
            std::string saved;
            ASSERT_TRUE(inst.save(saved));
            char want[32];
            std::snprintf(want, sizeof want, "0=%g\n", c.wantMode);
            EXPECT_NE(saved.find(want), std::string::npos) << saved;
            std::snprintf(want, sizeof want, "8=%g\n", c.wantHold);
            EXPECT_NE(saved.find(want), std::string::npos) << saved;
        }
    }
}

TEST_F(Params, TextTailAndEditorAgreeOnRounding) {
    const clap_plugin_tail* tail = zt::tail(inst.plugin);
    ASSERT_NE(tail, nullptr);
    ASSERT_TRUE(inst.load("0=3\n"));
    const uint32_t room = tail->get(inst.plugin);
    ASSERT_TRUE(inst.load("0=2\n"));
    const uint32_t spring = tail->get(inst.plugin);
    ASSERT_NE(room, spring);

    ASSERT_TRUE(inst.load("0=2.5\n"));
    EXPECT_EQ(text(0, inst.get(0)), "Room");
    EXPECT_EQ(tail->get(inst.plugin), room);
    EXPECT_EQ(editorSetting().mode, 3);

    // Hold at exactly 0.5 is off for the text, the tail and the setting alike.
    ASSERT_TRUE(inst.load("8=0.5\n"));
    EXPECT_EQ(text(8, inst.get(8)), "Off");
    EXPECT_NE(tail->get(inst.plugin), UINT32_MAX);
    EXPECT_FALSE(editorSetting().hold);
    ASSERT_TRUE(inst.load("8=0.5000001\n"));
    EXPECT_EQ(tail->get(inst.plugin), UINT32_MAX);
    EXPECT_EQ(text(8, inst.get(8)), "On");
    EXPECT_TRUE(editorSetting().hold);
}

}  // namespace
