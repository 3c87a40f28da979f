// Saving and restoring the nine values, and loading whatever a stream holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

using Values = std::vector<double>;
// The index is the parameter id, here and in the arrays below. These are the values a load must
// give to a parameter the text does not set.
const Values DEFAULTS = {0, 5, 5, 5, 5, 5, 5, 5, 0};
// The upper limit of each id; the lower limit is 0 for all nine. Id 0 runs in whole steps and id 8
// is a switch, as the rounding cases below show.
const double MAXV[9] = {5, 10, 10, 10, 10, 10, 10, 10, 1};
// Not the defaults, so that a load visibly puts defaults back.
const std::string OTHER = "0=4\n1=1\n2=2\n3=3\n4=4\n5=6\n6=7\n7=8\n8=1\n";
// What OTHER must load as, so the two have to be changed together. Each of the nine values differs
// from its default, so neither a load that does nothing nor one that resets can pass for the
// other.
const Values OTHER_V = {4, 1, 2, 3, 4, 6, 7, 8, 1};

Values values(const zt::Instance& inst) {
    Values v;
    for (clap_id i = 0; i < 9; ++i) v.push_back(inst.get(i));
    return v;
}

// Stricter than == on the vectors: comparing bytes tells -0 from 0, which == calls equal. The size
// is checked first so that memcmp never reads past the shorter one.
bool sameBits(const Values& a, const Values& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// These two take a stream the test has set up, so that it can limit or fail single calls; the
// string forms on Instance give no hold on that.
bool load(const zt::Instance& inst, zt::IStream& s) { return zt::state(inst.plugin)->load(inst.plugin, &s.clap); }
bool save(const zt::Instance& inst, zt::OStream& s) { return zt::state(inst.plugin)->save(inst.plugin, &s.clap); }

TEST(State, FreshInstanceSavesNineLines) {
    zt::Instance inst;
    std::string s;
    ASSERT_TRUE(inst.save(s));
    // The first line has a name for a key, so a load skips it like any other line whose key is not
    // a decimal index.
    EXPECT_EQ(s, "version=" ZOR_PROJECT_VERSION "\n0=0\n1=5\n2=5\n3=5\n4=5\n5=5\n6=5\n7=5\n8=0\n");
}

TEST(State, SaveLoadSaveRestoresEveryBit) {
    const unsigned seed = 20240611;
    std::printf("seed %u\n", seed);
    std::mt19937_64 rng(seed);
    for (int round = 0; round < 50; ++round) {
        zt::Instance a, b;
        zt::InputEvents ev;
        for (clap_id i = 0; i < 9; ++i) {
            double v = std::uniform_real_distribution<double>(0, MAXV[i])(rng);
            if (round == 0) v = i == 8 ? 1 : MAXV[i] / 3;  // thirds print with all 17 digits
            // Odd ids get 5e-324, the smallest positive double, which a save with too few digits
            // or a load that flushes subnormals to zero would lose. Even ids get their limit, for
            // example 5 for id 0 and 1 for id 8.
            if (round == 1) v = i % 2 ? 5e-324 : MAXV[i];   // a subnormal and the upper limits
            ev.value(i, v);
        }
        // What was sent is never compared with what comes back: id 0 may be rounded to a step on
        // the way in. The check is between what a holds and what b holds after the load.
        ASSERT_TRUE(a.flush(ev));
        std::string first, second;
        ASSERT_TRUE(a.save(first));
        // Moves b away from its fresh state, so that agreement with a must come from the load that
        // follows.
        ASSERT_TRUE(b.load(OTHER));
        ASSERT_TRUE(b.load(first));
        ASSERT_TRUE(b.save(second));
        EXPECT_EQ(first, second) << "round " << round;
        EXPECT_TRUE(sameBits(values(a), values(b))) << "round " << round << "\n" << first;
    }
}

// A line is a decimal index, '=' and a decimal number, blanks around each part
// allowed; every other line is skipped and leaves its parameter to the other
// lines or to the default.
TEST(State, LoaderTolerance) {
    struct Case { const char* what; std::string text; Values expect; };
    // Starts from the defaults and not from OTHER, because a load resets what its text leaves out:
    // {{1, 7.5}} stands for 0, 7.5, 5, 5, 5, 5, 5, 5, 0.
    auto with = [](std::initializer_list<std::pair<int, double>> changes) {
        Values v = DEFAULTS;
        for (auto [i, x] : changes) v[i] = x;
        return v;
    };
    // The huge indexes are chosen to hit a real id if they wrap: 4294967297 is 2^32 + 1 and would
    // become id 1, and so would -4294967295. Texts with a NUL carry an explicit length, since a
    // string built from the bare literal would stop at the first NUL.
    const Case cases[] = {
        {"no final line feed", "1=7.5", with({{1, 7.5}})},
        {"later line wins", "1=7.5\n1=2\n", with({{1, 2}})},
        {"id 9", "9=3\n", DEFAULTS},
        {"id -1", "-1=3\n", DEFAULTS},
        {"infinity", "3=inf\n", DEFAULTS},
        {"minus infinity", "3=-inf\n", DEFAULTS},
        {"nan", "3=nan\n", DEFAULTS},
        {"overflowing value", "3=1e999\n", DEFAULTS},
        {"clamped low", "4=-3\n", with({{4, 0}})},
        {"clamped high", "2=15\n", with({{2, 10}})},
        {"hold clamped", "8=7\n", with({{8, 1}})},
        {"mode rounded to its whole step", "0=2.6\n", with({{0, 3}})},
        {"hold 0.5 is off", "8=0.5\n", with({{8, 0}})},
        {"minus zero", "5=-0\n", with({{5, 0}})},
        {"exponent and leading zeros", "01=75e-1\n2=.5\n3=5.\n", with({{1, 7.5}, {2, 0.5}, {3, 5}})},
        {"blanks", " 2 = 4 \n", with({{2, 4}})},
        {"tabs", "\t2\t=\t4\t\n", with({{2, 4}})},
        {"carriage returns", "1=7.5\r\n2=3\r\n", with({{1, 7.5}, {2, 3}})},
        {"carriage returns only", "1=7.5\r2=3\r3=1", with({{1, 7.5}, {2, 3}, {3, 1}})},
        {"line ends mixed", "1=7.5\r\n2=3\n\r3=1\r", with({{1, 7.5}, {2, 3}, {3, 1}})},
        {"empty lines", "\n\n7=1\n\n", with({{7, 1}})},
        {"key without digits", "x=3\n", DEFAULTS},
        {"key a name", "mode=3\ndecay=10\n", DEFAULTS},
        {"empty key", "=5\n", DEFAULTS},
        {"hex key", "0x1=8\n", DEFAULTS},
        {"fractional key", "1.9=8\n", DEFAULTS},
        {"plus sign on the key", "+6=1\n", DEFAULTS},
        {"blank inside the key", "1 2=1\n", DEFAULTS},
        {"empty value", "1=\n", DEFAULTS},
        {"value without number", "1=abc\n", DEFAULTS},
        {"letters after value", "1=7.5x\n", DEFAULTS},
        {"units after value", "3=2.5 dB\n", DEFAULTS},
        {"hex value", "3=0x1p3\n", DEFAULTS},
        {"two numbers", "3=2 5\n", DEFAULTS},
        {"second equals", "5=6=7\n", DEFAULTS},
        {"no equals sign", "3 4\n5\n", DEFAULTS},
        {"malformed lines among good ones", "1=7\nmode=3\n1=abc\n2=3\n", with({{1, 7}, {2, 3}})},
        {"index past 32 bits", "4294967297=3\n", DEFAULTS},
        {"index 2^32", "4294967296=3\n", DEFAULTS},
        {"index past 64 bits", "18446744073709551617=3\n", DEFAULTS},
        {"huge negative index", "-4294967295=3\n", DEFAULTS},
        {"NUL inside value", std::string("1=7\0" "9\n2=3", 9), with({{2, 3}})},
        {"NUL after value", std::string("2=3\0", 4), DEFAULTS},
        {"NUL inside key", std::string("2\0" "8=6\n", 5), DEFAULTS},
        {"NUL line", std::string("\0\0\0\n3=1", 7), with({{3, 1}})},
    };
    zt::Instance inst;
    for (const Case& c : cases) {
        ASSERT_TRUE(inst.load(OTHER));
        // The load succeeds even when all lines are skipped; bad lines never make it fail.
        EXPECT_TRUE(inst.load(c.text)) << c.what;
        // Plain == is enough here, so "5=-0" passes with either sign of zero.
        EXPECT_EQ(values(inst), c.expect) << c.what;
    }
}

// Streams that end in an error, claim more bytes than they were asked for, or
// hold nothing: the load answers false and every value stays as it was.
TEST(State, RefusedStreamsChangeNothing) {
    // Three lines of four bytes, 12 in all: offset 8 falls between lines and offset 5 inside the
    // second. The values differ from both the defaults and OTHER, so a line applied too early
    // shows.
    const std::string text = "1=7\n2=3\n3=9\n";
    struct Case {
        const char* what;
        std::string data;
        // Number of bytes handed out before a read fails; -1 in the rows that test something else.
        int64_t failAt;
        // Most bytes one read may hand out; UINT64_MAX sets no limit, and 0 makes the stream look
        // ended from the start.
        uint64_t maxPerCall;
        uint64_t overReport;      // added to what a read answers...
        uint64_t overReportFrom;  // ...once this many bytes were handed out
    };
    const Case cases[] = {
        {"read error at once", text, 0, UINT64_MAX, 0, 0},
        {"read error after two lines", text, 8, 3, 0, 0},
        {"read error inside a line", text, 5, UINT64_MAX, 0, 0},
        {"read error instead of the end", text, int64_t(text.size()), 4, 0, 0},
        {"one byte more than asked", text, -1, UINT64_MAX, 1, 0},
        {"far more than asked", text, -1, 3, uint64_t(1) << 40, 0},
        {"more than asked after two lines", text, -1, 4, 300, 8},
        {"empty stream", "", -1, UINT64_MAX, 0, 0},
        {"a stream that hands out nothing", text, -1, 0, 0, 0},
    };
    zt::Instance inst;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(inst.load(OTHER));
        zt::IStream in(c.data);
        in.failAt = c.failAt;
        in.maxPerCall = c.maxPerCall;
        in.overReport = c.overReport;
        in.overReportFrom = c.overReportFrom;
        EXPECT_FALSE(load(inst, in));
        // Good lines read before the failure must not show, nor may the defaults, so a load has to
        // see the stream through to its end before it changes a value.
        EXPECT_TRUE(sameBits(values(inst), OTHER_V));
    }
}

TEST(State, AtMost65536Bytes) {
    // A long comment line (no '=') pads the text to the wanted size; the line
    // after it must still be applied.
    auto text = [](size_t total) {
        std::string tail = "\n3=2\n";
        return std::string(total - tail.size(), 'x') + tail;
    };
    zt::Instance inst;
    ASSERT_TRUE(inst.load(OTHER));
    // The same limit must hold however the bytes arrive: unlimited, one at a time, or in pieces
    // just below and far above the 256 bytes a read may ask for.
    for (uint64_t chunk : {uint64_t(UINT64_MAX), uint64_t(1), uint64_t(255), uint64_t(4096)}) {
        SCOPED_TRACE(chunk);
        zt::IStream in(text(65536));
        in.maxPerCall = chunk;
        ASSERT_TRUE(load(inst, in));
        EXPECT_EQ(values(inst), (Values{0, 5, 5, 2, 5, 5, 5, 5, 0}));
        EXPECT_LE(in.largestRequest, 256u);

        ASSERT_TRUE(inst.load(OTHER));
        // One byte over the limit refuses the whole text, although its last line is well formed.
        zt::IStream big(text(65537));
        big.maxPerCall = chunk;
        EXPECT_FALSE(load(inst, big));
        EXPECT_EQ(values(inst), OTHER_V);
    }
}

TEST(State, ShortWritesAndReads) {
    zt::Instance a, b;
    // The later line for id 1 wins, giving a a value that needs all 17 digits.
    ASSERT_TRUE(a.load(OTHER + "1=1.2345678901234567\n"));
    std::string whole;
    ASSERT_TRUE(a.save(whole));
    for (uint64_t chunk : {1, 2, 7}) {
        SCOPED_TRACE(chunk);
        zt::OStream out;
        out.maxPerCall = chunk;
        ASSERT_TRUE(save(a, out));
        EXPECT_EQ(out.data, whole);
        // Division rounded up: 50 bytes in pieces of 7 take (50 + 6) / 7 = 8 calls. The exact
        // count means the save offers at least a full piece until the last call; writing line by
        // line would take more calls.
        EXPECT_EQ(out.calls, int((whole.size() + chunk - 1) / chunk));

        zt::IStream in(whole);
        in.maxPerCall = chunk;
        ASSERT_TRUE(load(b, in));
        EXPECT_TRUE(sameBits(values(a), values(b)));
        // Takes b off the values just checked, so the next round cannot pass on leftovers.
        ASSERT_TRUE(b.load(OTHER));
    }
}

TEST(State, FailingWriteFailsTheSave) {
    zt::Instance inst;
    // All four points lie before the end of the text, whose nine value lines alone are 36 bytes.
    // With 8 bytes a call, 20 is reached as 8 + 8 + 4, in the middle of a piece.
    for (int64_t at : {0, 1, 20, 35}) {
        // An answer of 0 must count as failure just as -1 does; a save that took it for progress
        // would try again for ever.
        for (bool zero : {false, true}) {
            zt::OStream out;
            out.failAfter = at;
            out.zeroAfterFail = zero;
            out.maxPerCall = 8;
            EXPECT_FALSE(save(inst, out)) << "fail after " << at << (zero ? ", answer 0" : ", answer -1");
            EXPECT_EQ(out.data.size(), size_t(at));
        }
    }
}

// Random bytes and random lines built from awkward pieces: the load answers by
// size alone (nothing, or more than 65536 bytes, is refused), and every value stays finite and in range.
TEST(State, AnyStreamLeavesValidValues) {
    const unsigned seed = 77031;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    const char* keys[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-1", "x", " 8", "+5", "",
                          "4294967297", "4294967304", "99999999999999999999", "-0", "0x3", "1e1", "\t7"};
    const char* vals[] = {"inf", "-inf", "nan", "-nan", "1e308", "-1e308", "1e400", "4.9e-324", "7.5", "-0",
                          "0x1p3", " 3\r", "abc", "", "10.0000000000000001", "5.", ".5", "1e-320", "nan(0x1)",
                          "99999999999999999999999", "2.5=3"};
    // Takes the array by reference, because sizeof on a pointer would give the wrong count.
    auto pick = [&](auto& arr) { return arr[rng() % (sizeof arr / sizeof arr[0])]; };
    zt::Instance inst;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        switch (round % 3) {
        case 0: {  // raw bytes, mostly short
            size_t n = rng() % 3000;
            for (size_t i = 0; i < n; ++i) text += char(rng() & 0xff);
            break;
        }
        case 1: {  // line soup
            int lines = rng() % 40;
            for (int l = 0; l < lines; ++l) {
                text += pick(keys);
                // About one line in eight lacks its '=', and below one in six lacks its line end
                // and runs into the next.
                if (rng() % 8) text += '=';
                text += pick(vals);
                if (rng() % 6) text += rng() % 4 ? "\n" : "\r\n";
                if (rng() % 10 == 0) text += '\0';
            }
            break;
        }
        default: {  // sizes around the limit
            // Sizes run from 65530 to 65541, so seven of the twelve are accepted and five refused.
            // The resize then cuts the last line wherever it falls.
            size_t n = 65530 + rng() % 12;
            while (text.size() < n) text += std::string(pick(keys)) + "=" + pick(vals) + "\n";
            text.resize(n);
        }
        }
        // The instance is not reset between rounds, so a refused load is checked against whatever
        // the rounds before left.
        Values before = values(inst);
        zt::IStream in(text);
        in.maxPerCall = 1 + rng() % 300;
        bool ok = load(inst, in);
        ASSERT_EQ(ok, !text.empty() && text.size() <= 65536) << "round " << round << " size " << text.size();
        Values after = values(inst);
        if (!ok) {
            EXPECT_TRUE(sameBits(before, after)) << "round " << round;
        }
        for (int i = 0; i < 9; ++i) {
            ASSERT_TRUE(std::isfinite(after[i])) << "round " << round << " id " << i;
            ASSERT_GE(after[i], 0) << "round " << round << " id " << i;
            ASSERT_LE(after[i], MAXV[i]) << "round " << round << " id " << i;
        }
    }
}

}  // namespace
