// zorava-render end to end: the built binary is run on real files, and what it
// writes is compared with the same plug-in driven by the test host.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/host.h"

namespace fs = std::filesystem;

namespace {

// The code stays -1 unless the command ran and exited by itself, so a failed start cannot pass for
// the exit codes 0 and 2 that the tests expect.
struct Result {
    int code = -1;
    std::string out;  // stdout and stderr together
};

// The arguments go through a shell as one string, so a space splits them and a path must not
// contain one. The tests build their paths under the temporary directory, whose name has none.
Result run(const std::string& args) {
    Result r;
    const std::string cmd = std::string(ZOR_RENDER_PATH) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the command and returns a wait status, not an exit code, hence the
    // unpacking below. The -1 for a failed popen does not count as a normal exit, so the code is
    // -1 then as well.
    const int status = p ? pclose(p) : -1;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct Sound {
    int rate = 0, channels = 0, format = 0;
    std::vector<float> data;  // interleaved
    // An unread sound has no channels; the check gives 0 frames instead of dividing by zero.
    size_t frames() const { return channels ? data.size() / size_t(channels) : 0; }
};

// A file that cannot be opened comes back as an empty Sound with rate and channels 0, so callers
// notice it through their checks on channels, frames or data.
Sound readSound(const fs::path& p) {
    // libsndfile wants the format field zero when it opens a file for reading; it fills in the
    // rest.
    SF_INFO info{};
    Sound s;
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) return s;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.format = info.format;
    s.data.resize(size_t(info.frames) * size_t(info.channels));
    // Integer formats arrive scaled to the range -1 to 1, so PCM and float files can be handled
    // alike from here on.
    sf_readf_float(f, s.data.data(), info.frames);
    sf_close(f);
    return s;
}

// Noise bursts with silences between them, from a fixed seed.
void writeSound(const fs::path& p, int rate, int channels, int format, double seconds, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    const size_t n = size_t(seconds * rate);
    std::vector<float> d(n * size_t(channels));
    // Each stretch lasts an eighth of a second by integer division, and the even ones hold noise.
    // At 48 kHz that is 6000 frames: 0 to 5999 sound, 6000 to 11999 are silent, and a file of 0.6
    // s (28800 frames) ends inside a burst. Each channel draws its own random values, so left and
    // right differ.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) d[i * size_t(channels) + size_t(c)] = (i / (rate / 8)) % 2 ? 0.0f : u(rng);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    // A fatal assertion needs a function that returns void, and it leaves only this helper, not
    // the test that called it. reference() returns a value and therefore uses EXPECT_TRUE.
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, d.data(), sf_count_t(n));
    sf_close(f);
}

// What the plug-in makes of the file, driven block by block as the tool does:
// the input in blocks of `block`, then silent blocks of `block`.
zt::Stereo reference(const Sound& in, size_t frames, uint32_t block, const std::vector<std::pair<clap_id, double>>& params) {
    // A new instance for each call, so no reverb tail from an earlier rendering leaks into the
    // comparison.
    zt::Instance inst;
    for (auto [id, v] : params) inst.set(id, v);
    EXPECT_TRUE(inst.activate(in.rate, 1, block));
    inst.start();
    zt::Stereo all(frames);
    size_t pos = 0;
    while (pos < frames) {
        // The last input block is cut at the end of the file, and the silence starts with a fresh
        // block. With 28800 frames and blocks of 512, 56 full blocks reach frame 28672, one of 128
        // follows, and silent blocks run from 28800. The caller must ask for at least as many
        // frames as the input has, since the first case does not look at that limit.
        size_t k = pos < in.frames() ? std::min<size_t>(block, in.frames() - pos) : std::min<size_t>(block, frames - pos);
        zt::Stereo x(k), y;
        for (size_t i = 0; i < k && pos + i < in.frames(); ++i) {
            // Left takes the first channel and right the last. For mono both indexes are the same,
            // so the one channel feeds both sides.
            x.l[i] = in.data[(pos + i) * size_t(in.channels)];
            x.r[i] = in.data[(pos + i) * size_t(in.channels) + size_t(in.channels) - 1];
        }
        inst.process(x, y);
        std::copy(y.l.begin(), y.l.end(), all.l.begin() + long(pos));
        std::copy(y.r.begin(), y.r.end(), all.r.begin() + long(pos));
        pos += k;
    }
    return all;
}

// Each test gets its own temporary directory, removed with everything in it afterwards, so files
// of one test cannot be seen by another.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zorava-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Directory order is unspecified; sorting lets a test compare the result with a fixed list.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

// The settings are written twice, as tool options in args and as parameter ids in params, and both
// must agree: "--mode Plate --decay 3" pairs with {0, 1} and {1, 3}. Likewise block must equal the
// --block option, or 512 where args has none.
struct RenderCase {
    const char* name;
    int rate, channels, format;
    const char* args;
    uint32_t block;
    std::vector<std::pair<clap_id, double>> params;
    double tailMax;  // > 0: the tail is cut at exactly this length
};

TEST_F(RenderTest, OutputIsThePlugInsStereoRenderingPlusItsTail) {
    const unsigned seed = 20240611;
    std::printf("seed %u\n", seed);
    const RenderCase cases[] = {
        {"stereo float, defaults", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "", 512, {}, 0},
        {"mono 16-bit at 44.1 kHz, odd block", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         "--mode Plate --decay 3 --block 300", 300, {{0, 1}, {1, 3}}, 0},
        {"spring, mix and tone", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         "--mode spring --mix 8 --low 2 --hi 7.5", 512, {{0, 2}, {2, 8}, {4, 2}, {5, 7.5}}, 0},
        {"hall tail capped", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "--decay 8 --tail-max 0.5", 512, {{1, 8}}, 0.5},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / "in.wav", out = dir / "out.wav";
        writeSound(in, c.rate, c.channels, c.format, 0.6, seed);
        const Result r = run(in.string() + " " + out.string() + " " + c.args);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("realtime"), std::string::npos) << r.out;
        const Sound src = readSound(in), got = readSound(out);
        ASSERT_EQ(got.channels, 2);
        EXPECT_EQ(got.rate, c.rate);
        // The output is stereo float WAV whatever the input was, including the mono 16-bit case.
        EXPECT_EQ(got.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

        // The tail: longer than nothing, no longer than the plug-in's, ending where it fell below -90 dBFS.
        zt::Instance probe;
        // The probe gets the case's settings before it is asked, because its answer is the upper
        // limit for the tail length in frames.
        for (auto [id, v] : c.params) probe.set(id, v);
        ASSERT_TRUE(probe.activate(c.rate, 1, c.block));
        const uint32_t tail = probe.ext<clap_plugin_tail>(CLAP_EXT_TAIL)->get(probe.plugin);
        const size_t frames = got.frames();
        if (c.tailMax > 0) {
            // With a cap the length is exact: 28800 input frames plus 0.5 s at 48 kHz, 24000
            // frames, make 52800.
            EXPECT_EQ(frames, src.frames() + size_t(c.tailMax * c.rate));
        } else {
            EXPECT_GT(frames, src.frames() + size_t(0.1 * c.rate));
            EXPECT_LE(frames, src.frames() + tail);
            // The louder side of the last frame is checked. The limit of 1e-3 is -60 dBFS, looser
            // than the -90 dBFS (about 3.2e-5) named above.
            const float last = std::max(std::fabs(got.data[2 * frames - 2]), std::fabs(got.data[2 * frames - 1]));
            EXPECT_LT(last, 1e-3f);
        }
        const zt::Stereo want = reference(src, frames, c.block, c.params);
        // Samples must match exactly, without a tolerance, which is why the reference uses the
        // same block size. Counting the differing frames gives one failure message instead of
        // thousands.
        size_t differ = 0;
        for (size_t i = 0; i < frames; ++i)
            differ += got.data[2 * i] != want.l[i] || got.data[2 * i + 1] != want.r[i];
        EXPECT_EQ(differ, 0u);
        // The next case uses the same name; with the file gone, it cannot read this result by
        // mistake.
        fs::remove(out);
    }
}

TEST_F(RenderTest, ModeByTextAndByNumberGiveTheSameFile) {
    const fs::path in = dir / "in.wav";
    writeSound(in, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.3, 7);
    // The first form is the baseline for the others; together they cover letter case, the equals
    // sign and the plain number.
    const char* forms[] = {"--mode plate", "--mode Plate", "--mode=PLATE", "--mode 1"};
    std::vector<Sound> outs;
    for (const char* f : forms) {
        const fs::path out = dir / "out.wav";
        const Result r = run(in.string() + " " + out.string() + " " + f);
        ASSERT_EQ(r.code, 0) << f << ": " << r.out;
        outs.push_back(readSound(out));
    }
    for (size_t i = 1; i < outs.size(); ++i) EXPECT_EQ(outs[i].data, outs[0].data) << forms[i];
    const Result hall = run(in.string() + " " + (dir / "hall.wav").string() + " --mode hall");
    ASSERT_EQ(hall.code, 0) << hall.out;
    // Without this check the test would also pass if the tool ignored --mode altogether.
    EXPECT_NE(readSound(dir / "hall.wav").data, outs[0].data);
}

TEST_F(RenderTest, BadInputsGiveAClearErrorAndWriteNothing) {
    const fs::path in = dir / "in.wav", junk = dir / "junk.wav";
    writeSound(in, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.2, 3);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool runs.
    std::ofstream(junk) << "not a sound file";
    // A readable sound file whose only trouble is its rate, so the refusal has to come after
    // reading has succeeded.
    writeSound(dir / "fast.wav", 2000000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.01, 3);
    const std::string out = (dir / "out.wav").string();
    // Each case pairs a command line with a piece of the message it must produce. The libm case
    // needs a real shared library at that path, so that loading works and only the entry point is
    // missing.
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {(dir / "missing.wav").string() + " " + out, "cannot read"},
        {junk.string() + " " + out, "cannot read"},
        {in.string() + " " + out + " --colour 3", "unknown parameter --colour"},
        {in.string() + " " + out + " --mode cathedral", "does not take \"cathedral\""},
        {in.string() + " " + out + " --decay 11", "outside 0 to 10"},
        {in.string() + " " + out + " --hold maybe", "does not take \"maybe\""},
        {in.string() + " " + out + " --plugin " + (dir / "none.clap").string(), "cannot load plug-in"},
        {in.string() + " " + out + " --plugin " + junk.string(), "cannot load plug-in"},
        {in.string() + " " + out + " --plugin /lib/x86_64-linux-gnu/libm.so.6", "has no clap_entry"},
        {in.string() + " " + out + " --state " + (dir / "none.state").string(), "cannot read state"},
        {in.string() + " " + (dir / "no-such-dir" / "out.wav").string(), "cannot write"},
        {in.string(), "an output file is needed"},
        {(dir / "fast.wav").string() + " " + out, "refuses the sample rate 2000000 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // The listing must be exactly the three files made above. That rules out a partly written
        // output, a lost input and a newly created no-such-dir.
        EXPECT_EQ(listing(), (std::vector<std::string>{"fast.wav", "in.wav", "junk.wav"}));
    }
}

// --presets with a FIFO among the user's files lists the rest and returns at
// once (the plug-in opens preset files without waiting on them).
TEST_F(RenderTest, PresetListingPassesOverAPipe) {
    // This is the layout looked up below XDG_DATA_HOME, which the command sets to the test's own
    // directory so that the listing includes these files.
    const fs::path presets = dir / "data" / "zorava-reverb" / "presets";
    fs::create_directories(presets);
    std::ofstream(presets / "Fine.zrpreset") << "name=Fine\n0=1\n1=2\n2=3\n3=4\n4=5\n5=6\n6=7\n7=8\n8=0\n";
    // Opening a FIFO for reading normally blocks until a writer appears, and here none does.
    ASSERT_EQ(mkfifo((presets / "Stuck.zrpreset").c_str(), 0644), 0);
    // timeout: a listing that waits on the pipe ends with 124 instead of hanging the run.
    const std::string cmd = "XDG_DATA_HOME=" + (dir / "data").string() + " timeout 10 " + ZOR_RENDER_PATH +
                            " --presets 2>&1";
    const auto t1 = std::chrono::steady_clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    std::printf("zorava-render --presets with a FIFO among the user's files: %.3f s\n", s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("Fine"), std::string::npos) << out;
    // The limit lies well below the 10 s timeout, so a slow return fails even when the exit code
    // is 0.
    EXPECT_LT(s, 5.0) << "returned without waiting on the pipe";
}

// --at changes parameters within the file: the output is the plug-in's with
// each change arriving at its frame, whether or not a block starts there (the
// tool cuts the block): Hall, then Plate from 0.3 s, then Decay 2 from 0.45 s.
TEST_F(RenderTest, TimedChangesArriveAtTheirFrames) {
    const unsigned seed = 20261218;
    std::printf("seed %u\n", seed);
    const fs::path in = dir / "in.wav", out = dir / "out.wav";
    writeSound(in, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.6, seed);
    // The changes are given out of time order on purpose: 0.45 s comes before 0.3 s. Each --at
    // governs the options after it, while --mix stands before the first one and holds from the
    // start.
    const Result r = run(in.string() + " " + out.string() + " --mix 10 --tail-max 1 --at 0.45 --decay 2 --at 0.3 --mode plate");
    ASSERT_EQ(r.code, 0) << r.out;
    const Sound src = readSound(in), got = readSound(out);
    ASSERT_EQ(got.frames(), src.frames() + 48000);

    const size_t at[] = {14400, 21600};  // 0.3 s and 0.45 s
    zt::Instance inst;
    inst.set(2, 10);
    ASSERT_TRUE(inst.activate(48000, 1, 512));
    inst.start();
    size_t pos = 0, differ = 0, firstDiffer = SIZE_MAX;
    while (pos < got.frames()) {
        // A block ends at the first of four limits: 512 frames, the end of the output, the end of
        // the input, or the next change. From frame 14336 the change at 14400 cuts the block to 64
        // frames. Changes at or before the position are skipped, or the length would become 0 and
        // the loop would not advance.
        size_t k = std::min<size_t>(512, got.frames() - pos);
        if (pos < src.frames()) k = std::min(k, src.frames() - pos);
        for (size_t a : at)
            if (a > pos) k = std::min(k, a - pos);
        zt::Stereo x(k), y;
        for (size_t i = 0; i < k && pos + i < src.frames(); ++i) {
            x.l[i] = src.data[2 * (pos + i)];
            x.r[i] = src.data[2 * (pos + i) + 1];
        }
        zt::InputEvents ev;
        // The cuts above make a block start exactly at each change, so these comparisons each hold
        // once and the event comes with that block.
        if (pos == at[0]) ev.value(0, 1);
        if (pos == at[1]) ev.value(1, 2);
        inst.process(x, y, &ev);
        for (size_t i = 0; i < k; ++i)
            if (got.data[2 * (pos + i)] != y.l[i] || got.data[2 * (pos + i) + 1] != y.r[i]) {
                ++differ;
                firstDiffer = std::min(firstDiffer, pos + i);
            }
        pos += k;
    }
    EXPECT_EQ(differ, 0u) << "first at frame " << firstDiffer;
    // And the change is heard: Hall alone gives another file after 0.3 s.
    ASSERT_EQ(run(in.string() + " " + (dir / "hall.wav").string() + " --mix 10 --tail-max 1").code, 0);
    const Sound hall = readSound(dir / "hall.wav");
    // std::equal below gets no end for the second range, so the lengths have to match first.
    ASSERT_EQ(hall.frames(), got.frames());
    // The first 14400 frames, two samples each, must be identical: a change may not act before its
    // time.
    EXPECT_TRUE(std::equal(got.data.begin(), got.data.begin() + 2 * 14400, hall.data.begin()));
    EXPECT_FALSE(std::equal(got.data.begin(), got.data.end(), hall.data.begin()));
    // Timed changes are refused together with --ir, with the same exit code as other bad input.
    EXPECT_EQ(run("--ir --at 1 --mode plate").code, 2);
}

TEST_F(RenderTest, StateFileSetsTheParameters) {
    const fs::path in = dir / "in.wav", st = dir / "plate.state";
    writeSound(in, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.3, 11);
    // Only two ids are given; this must equal the run that sets just mode and decay by option and
    // leaves the rest alone.
    std::ofstream(st) << "0=1\n1=3\n";
    ASSERT_EQ(run(in.string() + " " + (dir / "a.wav").string() + " --state " + st.string()).code, 0);
    ASSERT_EQ(run(in.string() + " " + (dir / "b.wav").string() + " --mode plate --decay 3").code, 0);
    EXPECT_EQ(readSound(dir / "a.wav").data, readSound(dir / "b.wav").data);
}

// Reads the number right after the first occurrence of the label; strtod skips spaces and stops at
// the unit. A missing label gives NAN, which fails the near and less-than checks, so a changed
// report cannot pass unnoticed.
double figureAfter(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST_F(RenderTest, HallImpulseResponseDecaysAsTheDisplaySays) {
    const fs::path png = dir / "hall.png";
    const Result r = run("--ir --mode hall --plot " + png.string());
    ASSERT_EQ(r.code, 0) << r.out;
    // The label includes the control's value 5.00, so the number read is the decay time shown
    // after it.
    const double shown = figureAfter(r.out, "The plug-in says: 5.00: DECAY");
    ASSERT_TRUE(std::isfinite(shown)) << r.out;
    const double mid = figureAfter(r.out, "Mid-band RT60 (500 Hz and 1 kHz):");
    // The measured time may differ from the displayed one by 5 percent: for 2 s shown, from 1.9 to
    // 2.1 s.
    EXPECT_NEAR(mid, shown, 0.05 * shown) << r.out;
    // Another mode's report shows that mode's own figures.
    const Result plate = run("--ir --mode plate");
    ASSERT_EQ(plate.code, 0) << plate.out;
    const double plateShown = figureAfter(plate.out, "The plug-in says: 5.00: DECAY");
    EXPECT_NEAR(figureAfter(plate.out, "Mid-band RT60 (500 Hz and 1 kHz):"), plateShown, 0.05 * plateShown)
        << plate.out;
    EXPECT_NE(plate.out.find("PRE-DELAY"), std::string::npos) << plate.out;
    EXPECT_EQ(plate.out.find("<< outside"), std::string::npos) << plate.out;
    // Every band stands next to its shown figure, and the default setting keeps them all.
    EXPECT_NE(r.out.find("1 kHz"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("every figure within tolerance"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("<< outside"), std::string::npos) << r.out;
    const double corr = figureAfter(r.out, "Left/right correlation of the tail (after 80 ms):");
    EXPECT_LT(std::fabs(corr), 0.5) << r.out;
    std::ifstream f(png, std::ios::binary);
    // Zeroed, so that a missing or short file fails the comparison. A PNG file has these three
    // letters at bytes 1 to 3, after one non-text byte.
    char sig[8] = {};
    f.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

}  // namespace
