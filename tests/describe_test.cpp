/*
 * Checks the one-line texts that describe prints for a control of a setting, and the decay figures
 * behind them. Most tests fill a Setting and pass it to text(), which calls describe with a roomy
 * buffer and checks the returned length on the way. Control 0 is the decay line, 1 the mix, 2 the
 * output, 3 and 4 Low and Hi, while 5 and 6 change meaning with the mode. Decay lines are compared
 * with what shownDecay returns, and separate tests check how those figures follow the knobs.
 * Buffer limits are tested on describe directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "engine/banddecay.h"
#include "engine/describe.h"

namespace {

using zor::Setting;

struct Case {
    int32_t mode;
    int32_t which;
    double decay = 0.5, mix = 0.5, output = 0.5, low = 0.5, hi = 0.5, thing1 = 0.5, thing2 = 0.5;
    const char* text = "";
};

// The control number is not part of a Setting, so callers pass k.which to text() separately.
Setting settingOf(const Case& c) {
    Setting s;
    s.mode = c.mode;
    s.decay = c.decay;
    s.mix = c.mix;
    s.output = c.output;
    s.low = c.low;
    s.hi = c.hi;
    s.thing1 = c.thing1;
    s.thing2 = c.thing2;
    return s;
}

// The returned length must match the string, so a text cut at 199 characters would fail here as
// well. EXPECT is needed because gtest's ASSERT macros do not compile in a function that returns a
// value.
std::string text(const Setting& s, int32_t which) {
    char buf[200];
    int32_t n = zor::describe(s, which, buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buf)));
    return buf;
}

// Builders keep the table readable: only the positions that differ from 0.5 are named.
Case c(int32_t mode, int32_t which, const char* t) {
    Case k{mode, which};
    k.text = t;
    return k;
}
// Takes the case by value and returns the changed copy, so calls can be nested to set several
// positions.
Case with(Case k, double Case::*field, double v) {
    k.*field = v;
    return k;
}

TEST(Describe, ExpectedTexts) {
    const Case cases[] = {
        c(0, 1, "MIX dry 100 %, reverb 51 %"),
        c(0, 2, "OUTPUT +0.0 dB"),
        c(0, 5, "MODULATION 0.20 ms"),
        c(0, 6, "EARLY REFLECTIONS x1.00"),
        c(1, 5, "PRE-DELAY 62 ms"),
        c(1, 6, "BRIGHT EARLY DECAY: input band 7.1 kHz"),
        c(2, 5, "RATTLE DECAY 1.12 s"),
        c(2, 6, "RATTLE LEVEL 21 %"),
        c(3, 5, "PRE-DELAY 30 ms"),
        c(4, 5, "MOD RATE 0.77 Hz"),
        c(4, 6, "MOD DEPTH 0.25 ms"),
        c(5, 5, "SPARKLE LEVEL 50 %"),
        c(5, 6, "SPARKLE LENGTH x1.00 (octaves decay)"),
        with(c(1, 5, "PRE-DELAY 250 ms"), &Case::thing1, 1),
        with(c(3, 5, "PRE-DELAY 120 ms"), &Case::thing1, 1),
        with(c(2, 5, "RATTLE DECAY 5.00 s"), &Case::thing1, 1),
        with(c(2, 6, "RATTLE LEVEL 60 %"), &Case::thing2, 1),
        with(c(4, 5, "MOD RATE 6.00 Hz"), &Case::thing1, 1),
        with(c(4, 6, "MOD DEPTH 4.00 ms"), &Case::thing2, 1),
        with(c(1, 6, "BRIGHT EARLY DECAY: input band 20.0 kHz"), &Case::thing2, 1),
        with(c(5, 6, "SPARKLE LENGTH x5.00 (octaves decay)"), &Case::thing2, 1),
        with(c(0, 1, "MIX dry 100 %, reverb 0 %"), &Case::mix, 0),
        with(c(3, 1, "MIX dry 100 %, reverb 100 % (equal)"), &Case::mix, 0.7),
        with(c(4, 1, "MIX dry 99 %, reverb 100 % (equal)"), &Case::mix, 0.704),
        with(c(1, 1, "MIX dry 50 %, reverb 100 %"), &Case::mix, 0.85),
        with(c(2, 1, "MIX dry 0 %, reverb 100 %"), &Case::mix, 1),
        with(c(3, 2, "OUTPUT -20.0 dB"), &Case::output, 0),
        with(c(1, 2, "OUTPUT +12.0 dB"), &Case::output, 0.8),
        // Out-of-range modes read as the nearest mode; other controls ask for Thing 2.
        c(-3, 5, "MODULATION 0.20 ms"),
        c(9, 5, "SPARKLE LEVEL 50 %"),
        c(0, -1, "EARLY REFLECTIONS x1.00"),
        c(0, 7, "EARLY REFLECTIONS x1.00"),
        c(2, -1, "RATTLE LEVEL 21 %"),
        c(5, 7, "SPARKLE LENGTH x1.00 (octaves decay)"),
        c(1, 1000, "BRIGHT EARLY DECAY: input band 7.1 kHz"),
    };
    for (const Case& k : cases) {
        // Several rows share a mode and control pair, so the trace narrows a failure down and the
        // printed text identifies the row.
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " which " << k.which);
        EXPECT_EQ(text(settingOf(k), k.which), k.text);
    }
}

std::string fmt(const char* f, double a, double b) {
    char buf[120];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// The decay figures are those of the running loops in the bands users read
// (their measurement against the engine is in the acoustic tests), and the Low
// and Hi factors are the low and high figures over the mid one; the equaliser
// part of the Low and Hi lines follows the positions as they are.
TEST(Describe, DecayFiguresAreTheLoopsBandTimes) {
    struct Knobs {
        double decay, low, hi, thing1, thing2;
    };
    const Knobs knobs[] = {{0.5, 0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0, 0},     {1, 1, 1, 1, 1},
                           {0.1, 0.25, 0.8, 0.3, 0.9}, {0.9, 0.7, 0.2, 0.6, 0.1}};
    // Runs one step past both ends of the mode range, so clamped modes are covered too.
    for (int32_t mode = -1; mode <= zor::NMODES; ++mode)
        for (const Knobs& k : knobs) {
            Setting s;
            s.mode = mode;
            s.decay = k.decay, s.low = k.low, s.hi = k.hi, s.thing1 = k.thing1, s.thing2 = k.thing2;
            SCOPED_TRACE(testing::Message() << "mode " << mode << " decay " << k.decay << " low " << k.low << " hi " << k.hi);
            // The wanted text is built from shownDecay itself, so this proves that describe prints
            // those figures, not that the figures are right. Both must use TEXT_RATE, or they
            // could differ with the sample rate.
            const zor::ShownDecay t = zor::shownDecay(s, zor::TEXT_RATE);
            char want[200];
            // The spring's figures are approximate.
            const bool approx = zor::clampMode(mode) == 2;
            std::snprintf(want, sizeof want, "DECAY %.2f s mid (low %.2f s, high %.2f s)%s", t.mid, t.low, t.high,
                          approx ? ", approx." : "");
            EXPECT_EQ(text(s, 0), want);
            EXPECT_GT(t.low, 0);
            EXPECT_GT(t.high, 0);
            // Below the middle, Low is a cut rising from 20 Hz to 600 Hz at 0: position 0.25 gives
            // 20 * sqrt(30), about 110 Hz. From 0.5 up it is a gain, +2.4 dB at 0.7.
            const std::string low = s.low < 0.5 ? fmt("LOW low cut %.0f Hz, low decay x%.2f", 20 * std::pow(30.0, 2 * (0.5 - s.low)), t.low / t.mid)
                                                : fmt("LOW %+.1f dB at 200 Hz, low decay x%.2f", 12 * (s.low - 0.5), t.low / t.mid);
            // Hi mirrors this with a cut falling from 20 kHz to 1.25 kHz at 0; position 0.2 gives
            // about 3.8 kHz.
            const std::string hi = s.hi < 0.5 ? fmt("HI high cut %.1f kHz, high decay x%.2f", 20 * std::pow(0.0625, 2 * (0.5 - s.hi)), t.high / t.mid)
                                              : fmt("HI %+.1f dB at 4 kHz, high decay x%.2f", 12 * (s.hi - 0.5), t.high / t.mid);
            EXPECT_EQ(text(s, 3), low);
            EXPECT_EQ(text(s, 4), hi);
        }
}

// The figures move the way the knobs promise: more Decay, longer everywhere;
// more Low, longer lows; more Hi, longer highs; in Sparkle, more Thing 2, longer highs.
TEST(Describe, DecayFiguresFollowTheKnobs) {
    for (int32_t mode = 0; mode < zor::NMODES; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Setting a, b;
        a.mode = b.mode = mode;
        a.decay = 0.3, b.decay = 0.7;
        const zor::ShownDecay ta = zor::shownDecay(a, 48000), tb = zor::shownDecay(b, 48000);
        EXPECT_GT(tb.low, ta.low);
        EXPECT_GT(tb.mid, ta.mid);
        EXPECT_GT(tb.high, ta.high);
        // Back to defaults, or the different Decay positions would blur the effect of Low. The
        // reset also clears the mode, which is set again.
        a = b = Setting{};
        a.mode = b.mode = mode;
        a.low = 0, b.low = 1;
        // Mode 2 is exempt from the Low check but still has to pass the one for Hi.
        if (mode != 2) {
            EXPECT_GT(zor::shownDecay(b, 48000).low, 1.5 * zor::shownDecay(a, 48000).low);
        }
        a.low = b.low = 0.5;
        a.hi = 0, b.hi = 1;
        EXPECT_GT(zor::shownDecay(b, 48000).high, 1.5 * zor::shownDecay(a, 48000).high);
    }
    Setting a, b;
    a.mode = b.mode = 5;
    a.thing2 = 0, b.thing2 = 1;
    EXPECT_GT(zor::shownDecay(b, 48000).high, 2 * zor::shownDecay(a, 48000).high);
}

// Printed values round from the exact double, ties to even.
TEST(Describe, TiesRoundToEven) {
    Setting s;
    s.mode = 1;  // Plate pre-delay 250 * 0.25 = 62.5 ms exactly
    EXPECT_EQ(text(s, 5), "PRE-DELAY 62 ms");
    s.hi = 0;  // high cut 20 * 0.0625 = 1.25 kHz exactly
    EXPECT_EQ(text(s, 4).substr(0, 19), "HI high cut 1.2 kHz");
    s.hi = 0.5;
    s.output = 0.515625;  // +0.625 dB exactly
    EXPECT_EQ(text(s, 2), "OUTPUT +0.6 dB");
}

TEST(Describe, ShortBuffersAreCutAndTerminated) {
    const Setting s;
    const std::string full = text(s, 0);
    ASSERT_EQ(full.substr(0, 6), "DECAY ");
    char buf[16];

    std::memset(buf, 'x', sizeof buf);
    // The return value is the full length even when the text is cut. Size 10 leaves nine
    // characters and the terminator, and the x at index 10 shows that nothing was written past
    // them.
    EXPECT_EQ(zor::describe(s, 0, buf, 10), static_cast<int32_t>(full.size()));
    EXPECT_STREQ(buf, full.substr(0, 9).c_str());
    EXPECT_EQ(buf[10], 'x');

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zor::describe(s, 0, buf, 1), static_cast<int32_t>(full.size()));
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');

    // A size of zero or less leaves no room even for a terminator, so the buffer must stay
    // untouched.
    for (int32_t size : {0, -5}) {
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(zor::describe(s, 0, buf, size), static_cast<int32_t>(full.size()));
        EXPECT_EQ(buf[0], 'x');
    }
    // A null buffer still yields the length, whatever size is claimed.
    EXPECT_EQ(zor::describe(s, 0, nullptr, 100), static_cast<int32_t>(full.size()));
}

// Callers size their buffers for one line; in-range settings must fit easily.
TEST(Describe, InRangeTextsStayShort) {
    const unsigned seed = 71921;
    std::printf("seed %u\n", seed);
    // The seed repeats a run with the same standard library; another library's distribution may
    // turn the same generator output into other positions.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0, 1);
    size_t longest = 0;
    for (int k = 0; k < 2000; ++k) {
        Setting s;
        s.mode = static_cast<int32_t>(rng() % zor::NMODES);
        s.decay = pos(rng), s.mix = pos(rng), s.output = pos(rng), s.low = pos(rng);
        s.hi = pos(rng), s.thing1 = pos(rng), s.thing2 = pos(rng);
        for (int32_t which = 0; which <= 6; ++which) longest = std::max(longest, text(s, which).size());
    }
    EXPECT_LE(longest, 60u);
}

TEST(Describe, NonFinitePositionsReadLikeDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (int32_t mode = 0; mode < zor::NMODES; ++mode) {
        for (double bad : {nan, inf, -inf}) {
            Setting odd;
            odd.mode = mode;
            odd.decay = odd.mix = odd.output = odd.low = odd.hi = odd.thing1 = odd.thing2 = bad;
            Setting normal;
            normal.mode = mode;
            // Controls 3 and 4 are left out because their texts show the raw position and so
            // differ from the default ones.
            for (int32_t which : {0, 1, 2, 5, 6}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " which " << which << " value " << bad);
                EXPECT_EQ(text(odd, which), text(normal, which));
            }
            // Low and Hi print their raw position first; their decay factor still reads as default.
            const std::string low = text(odd, 3), hi = text(odd, 4);
            const std::string lowDecay = text(normal, 3), hiDecay = text(normal, 4);
            // Compares from the first comma on, which is the decay factor. Were the comma missing,
            // substr would throw and fail the test.
            EXPECT_EQ(low.substr(low.find(", ")), lowDecay.substr(lowDecay.find(", ")));
            EXPECT_EQ(hi.substr(hi.find(", ")), hiDecay.substr(hiDecay.find(", ")));
        }
    }
    Setting s;
    s.low = s.hi = nan;
    // NaN is not below 0.5, so both lines take the gain form. Searching for the word allows for a
    // sign in front of it.
    EXPECT_NE(text(s, 3).find("nan"), std::string::npos);
    EXPECT_NE(text(s, 4).find("nan"), std::string::npos);
}

}  // namespace
