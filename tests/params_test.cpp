// The nine parameters as a host sees them: info, values, texts both ways, and
// the one rounding rule shared by texts, tail and the editor's setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "editor/setting_of.h"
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
    zor::Setting editorSetting() { return zorgui::settingOf([&](int i) { return inst.get(i); }); }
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

TEST_F(Params, EnumeratedTextsRoundAndLimit) {
    struct Case { clap_id id; double v; const char* text; };
    const Case cases[] = {
        {0, 5.6, "Sparkle"}, {0, -0.4, "Hall"}, {0, 2.5, "Room"},     {0, 2.49, "Spring"}, {0, 1, "Plate"},
        {0, 4, "Modulated"}, {0, 1e300, "Sparkle"}, {0, -1e300, "Hall"}, {0, NaN, "Hall"},
        {0, std::numeric_limits<double>::infinity(), "Sparkle"},
        {8, 0.5, "On"},      {8, 0.49, "Off"},  {8, 0, "Off"},        {8, 7, "On"},        {8, -3, "Off"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.id, c.v), c.text) << "id " << c.id << " value " << c.v;
}

TEST_F(Params, KnobTextsDescribeTheValueInTheCurrentSetting) {
    // The context: the other parameters of the instance, here a Sparkle with Low raised.
    ASSERT_TRUE(inst.load("0=5\n4=8\n6=2\n"));
    zor::Setting ctx;
    ctx.mode = 5;
    ctx.low = 0.8;
    ctx.thing1 = 0.2;
    struct Case { clap_id id; double v; const char* prefix; double pos; };
    const Case cases[] = {
        {1, 5.0, "5.0: ", 0.5},  {1, 12.0, "12.0: ", 1.0}, {1, -2.0, "-2.0: ", 0.0}, {1, 0.5, "0.5: ", 0.05},
        {2, 7.25, "7.2: ", 0.725}, {4, 10, "10.0: ", 1.0}, {6, 3, "3.0: ", 0.3},     {7, 9.5, "9.5: ", 0.95},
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
        EXPECT_EQ(t, std::string("5.0: ") + d) << "mode " << m;
        EXPECT_NE(t, last);
        last = t;
    }
}

TEST_F(Params, SmallBuffersAreCutAndTerminated) {
    char d[160];
    zor::describe(zor::Setting{}, 0, d, sizeof d);
    const std::string decay = std::string("5.0: ") + d;
    struct Case { clap_id id; double v; uint32_t size; std::string text; };
    const Case cases[] = {
        {0, 5, 4, "Spa"}, {0, 5, 8, "Sparkle"}, {0, 5, 1, ""}, {8, 1, 2, "O"},
        {1, 5, 3, "5."}, {1, 5, 6, "5.0: "}, {1, 5, 20, decay.substr(0, 19)},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.id, c.v, c.size), c.text) << "id " << c.id << " size " << c.size;
    // Size 0: nothing may be written at all.
    char buf[4] = {'#', '#', '#', 0};
    EXPECT_TRUE(pp->value_to_text(inst.plugin, 1, 5, buf, 0));
    EXPECT_STREQ(buf, "###");
}

TEST_F(Params, TextToValue) {
    struct Case { clap_id id; const char* t; double v; };
    const Case cases[] = {
        {0, "Spring reverb", 2}, {0, "spring", 0}, {0, "3", 3},     {0, "Sparkle", 5}, {0, "Modulated!", 4},
        {0, "2.6", 2.6},         {8, "On", 1},     {8, "Off", 0},   {8, "1", 1},       {8, "Only", 1},
        {1, " 7.25 dB", 7.25},   {1, "abc", 0},    {1, "15", 15},   {1, "", 0},        {7, "-3", -3},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.id, c.t), c.v) << "id " << c.id << " '" << c.t << "'";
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

    // Hold at exactly 0.5 reads "On" as a stepped text, but neither the tail nor
    // the setting switches hold on until the value is above it.
    ASSERT_TRUE(inst.load("8=0.5\n"));
    EXPECT_EQ(text(8, inst.get(8)), "On");
    EXPECT_NE(tail->get(inst.plugin), UINT32_MAX);
    EXPECT_FALSE(editorSetting().hold);
    ASSERT_TRUE(inst.load("8=0.5000001\n"));
    EXPECT_EQ(tail->get(inst.plugin), UINT32_MAX);
    EXPECT_TRUE(editorSetting().hold);
}

}  // namespace
