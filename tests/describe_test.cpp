#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "engine/describe.h"

namespace {

using zor::Setting;

struct Case {
    int32_t mode;
    int32_t which;
    double decay = 0.5, mix = 0.5, output = 0.5, low = 0.5, hi = 0.5, thing1 = 0.5, thing2 = 0.5;
    const char* text = "";
};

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
Case with(Case k, double Case::*field, double v) {
    k.*field = v;
    return k;
}

TEST(Describe, ExpectedTexts) {
    const Case cases[] = {
        c(0, 0, "DECAY 3.46 s mid (low 3.46 s, high 0.98 s)"),
        c(0, 1, "MIX dry 100 %, reverb 51 %"),
        c(0, 2, "OUTPUT +0.0 dB"),
        c(0, 3, "LOW +0.0 dB at 200 Hz, low decay x1.00"),
        c(0, 4, "HI +0.0 dB at 4 kHz, high decay x0.28"),
        c(0, 5, "MODULATION 0.20 ms"),
        c(0, 6, "EARLY REFLECTIONS x1.00"),
        c(1, 0, "DECAY 2.24 s mid (low 2.24 s, high 0.63 s)"),
        c(2, 0, "DECAY 2.53 s mid (low 2.53 s, high 0.72 s), approx."),
        c(3, 0, "DECAY 0.77 s mid (low 0.77 s, high 0.22 s)"),
        c(5, 0, "DECAY 5.48 s mid (low 5.48 s, high 1.55 s)"),
        c(1, 5, "PRE-DELAY 62 ms"),
        c(1, 6, "BRIGHT EARLY DECAY: input band 7.1 kHz"),
        c(2, 5, "RATTLE DECAY 1.12 s"),
        c(2, 6, "RATTLE LEVEL 21 %"),
        c(3, 5, "PRE-DELAY 30 ms"),
        c(4, 5, "MOD RATE 0.77 Hz"),
        c(4, 6, "MOD DEPTH 1.41 ms"),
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
        with(c(0, 3, "LOW low cut 600 Hz, low decay x0.50"), &Case::low, 0),
        with(c(2, 3, "LOW low cut 110 Hz, low decay x0.71"), &Case::low, 0.25),
        with(c(5, 3, "LOW +6.0 dB at 200 Hz, low decay x2.00"), &Case::low, 1),
        with(c(0, 4, "HI high cut 1.2 kHz, high decay x0.08"), &Case::hi, 0),
        with(c(0, 4, "HI high cut 5.0 kHz, high decay x0.15"), &Case::hi, 0.25),
        with(c(0, 4, "HI +6.0 dB at 4 kHz, high decay x1.00"), &Case::hi, 1),
        with(c(5, 4, "HI +0.0 dB at 4 kHz, high decay x0.06"), &Case::thing2, 0),
        with(c(5, 4, "HI +0.0 dB at 4 kHz, high decay x1.00"), &Case::thing2, 1),
        with(c(3, 2, "OUTPUT -20.0 dB"), &Case::output, 0),
        with(c(1, 2, "OUTPUT +12.0 dB"), &Case::output, 0.8),
        with(with(with(c(0, 0, "DECAY 20.00 s mid (low 40.00 s, high 20.00 s)"), &Case::decay, 1), &Case::low, 1),
             &Case::hi, 1),
        with(with(with(c(3, 0, "DECAY 0.15 s mid (low 0.07 s, high 0.01 s)"), &Case::decay, 0), &Case::low, 0),
             &Case::hi, 0),
        // Out-of-range modes read as the nearest mode; other controls ask for Thing 2.
        c(-3, 5, "MODULATION 0.20 ms"),
        c(9, 0, "DECAY 5.48 s mid (low 5.48 s, high 1.55 s)"),
        c(0, -1, "EARLY REFLECTIONS x1.00"),
        c(0, 7, "EARLY REFLECTIONS x1.00"),
        c(2, -1, "RATTLE LEVEL 21 %"),
        c(5, 7, "SPARKLE LENGTH x1.00 (octaves decay)"),
        c(1, 1000, "BRIGHT EARLY DECAY: input band 7.1 kHz"),
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " which " << k.which);
        EXPECT_EQ(text(settingOf(k), k.which), k.text);
    }
}

// Printed values round from the exact double, ties to even.
TEST(Describe, TiesRoundToEven) {
    Setting s;
    s.mode = 1;  // Plate pre-delay 250 * 0.25 = 62.5 ms exactly
    EXPECT_EQ(text(s, 5), "PRE-DELAY 62 ms");
    s.hi = 0;  // high cut 20 * 0.0625 = 1.25 kHz exactly
    EXPECT_EQ(text(s, 4), "HI high cut 1.2 kHz, high decay x0.08");
    s.hi = 0.5;
    s.output = 0.515625;  // +0.625 dB exactly
    EXPECT_EQ(text(s, 2), "OUTPUT +0.6 dB");
}

TEST(Describe, ShortBuffersAreCutAndTerminated) {
    const Setting s;
    const std::string full = "DECAY 3.46 s mid (low 3.46 s, high 0.98 s)";
    char buf[16];

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zor::describe(s, 0, buf, 10), static_cast<int32_t>(full.size()));
    EXPECT_STREQ(buf, full.substr(0, 9).c_str());
    EXPECT_EQ(buf[10], 'x');

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zor::describe(s, 0, buf, 1), static_cast<int32_t>(full.size()));
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');

    for (int32_t size : {0, -5}) {
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(zor::describe(s, 0, buf, size), static_cast<int32_t>(full.size()));
        EXPECT_EQ(buf[0], 'x');
    }
    EXPECT_EQ(zor::describe(s, 0, nullptr, 100), static_cast<int32_t>(full.size()));
}

// Callers size their buffers for one line; in-range settings must fit easily.
TEST(Describe, InRangeTextsStayShort) {
    const unsigned seed = 71921;
    std::printf("seed %u\n", seed);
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
            for (int32_t which : {0, 1, 2, 5, 6}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " which " << which << " value " << bad);
                EXPECT_EQ(text(odd, which), text(normal, which));
            }
            // Low and Hi print their raw position first; their decay factor still reads as default.
            const std::string low = text(odd, 3), hi = text(odd, 4);
            const std::string lowDecay = text(normal, 3), hiDecay = text(normal, 4);
            EXPECT_EQ(low.substr(low.find(", ")), lowDecay.substr(lowDecay.find(", ")));
            EXPECT_EQ(hi.substr(hi.find(", ")), hiDecay.substr(hiDecay.find(", ")));
        }
    }
    Setting s;
    s.low = s.hi = nan;
    EXPECT_NE(text(s, 3).find("nan"), std::string::npos);
    EXPECT_NE(text(s, 4).find("nan"), std::string::npos);
}

}  // namespace
