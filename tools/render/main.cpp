// zorava-render: runs sound files through the built or installed plug-in,
// measures its impulse response and draws it. Everything goes through the
// plug-in's clap_entry, exactly as a host would use it.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/generate.h"
#include "tools/render/host.h"
#include "tools/render/ir.h"
#include "tools/render/plot.h"
#include "tools/render/presets.h"

namespace {

// parseArgs treats a name it does not recognise as a plug-in parameter, so a new option has to be
// added there as well as here; otherwise resolve reports it as an unknown parameter.
constexpr const char* USAGE =
    "usage: zorava-render IN OUT [--PARAM VALUE]... [options]\n"
    "       zorava-render --ir [--plot FILE.png] [--rate HZ] [--PARAM VALUE]...\n"
    "       zorava-render --params\n"
    "       zorava-render --presets\n"
    "       zorava-render --generate FILE [--rate HZ]\n"
    "       zorava-render --version [--plugin PATH]\n"
    "\n"
    "Parameters by name, in the plug-in's units or as its value texts:\n"
    "  --mode hall|plate|spring|room|modulated|sparkle (or 0..5)   --decay --mix --output\n"
    "  --low --hi --thing1 --thing2 (0..10)   --hold on|off\n"
    "  --at S            the parameters after it change S seconds into the input (file renders;\n"
    "                    several --at may follow each other)\n"
    "Options:\n"
    "  --plugin PATH     the .clap to load (default: the build's, else ~/.clap, /usr/lib/clap)\n"
    "  --state FILE      load a saved plug-in state before the parameters above\n"
    "  --preset NAME     load one of the plug-in's presets (after --state, before the parameters)\n"
    "  --block N         frames per process call (default 512)\n"
    "  --tail-max S      longest tail to append, in seconds (default 30)\n"
    "  --keep-format     write the input's sample format instead of 32-bit float\n"
    "  --ir              print the impulse response's decay times per octave band\n"
    "  --plot FILE.png   draw the impulse response's decay curves and energy map\n"
    "  --rate HZ         sample rate for --ir/--plot/--generate without an input (default 48000)\n"
    "  --params          list the plug-in's parameters\n"
    "  --presets         list the plug-in's presets: the factory bank and the user's files\n"
    "  --version         print this program's version and the version of the plug-in it loads\n";

// A linear amplitude, 10^(-90/20), compared with the absolute value of single samples in render.
constexpr double QUIET = 3.1622776601683795e-5;  // -90 dBFS
constexpr double QUIET_RUN = 0.3;                // seconds below QUIET that end a tail

// A parameter that changes at a time within the input.
struct Timed {
    // Seconds from the start of the input; render turns them into a frame once the file's rate is
    // known.
    double at;
    std::string key, text;
};

// Filled by parseArgs and not changed afterwards. Parameters stay as text because their names,
// ranges and value texts are only known once the plug-in is loaded. When files are given, main
// insists on exactly two, so render can index them directly.
struct Options {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<Timed> later;
    std::string plugin, state, plot, generate, preset;
    uint32_t block = 512;
    double tailMax = 30;
    double rate = 48000;
    bool keepFormat = false, ir = false, listParams = false, listPresets = false, version = false;
};

// Returns the exit status as well as printing, so render and main can both end with "return
// fail(...)"; main relies on it being non-zero.
int fail(const std::string& message) {
    std::fprintf(stderr, "zorava-render: %s\n", message.c_str());
    return 2;
}

bool isFile(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

// Returns the first readable candidate, with places relative to the running program before the
// user's and the system's directories. If none is readable it returns the last one, so the host
// still gets a concrete path to try.
std::string defaultPlugin() {
    std::vector<std::string> places;
    char exe[4096];
    // readlink does not terminate the string, so the length n is used to build it. On failure n is
    // negative and the two places relative to the program are left out.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, size_t(n));
        dir = dir.substr(0, dir.rfind('/'));
        places.push_back(dir + "/../../zorava-reverb.clap");  // build tree: <build>/tools/render
        places.push_back(dir + "/../lib/clap/zorava-reverb.clap");  // installed: <prefix>/bin
    }
#ifdef ZOR_CLAP_BUILD_PATH
    places.push_back(ZOR_CLAP_BUILD_PATH);
#endif
    if (const char* home = std::getenv("HOME")) places.push_back(std::string(home) + "/.clap/zorava-reverb.clap");
    places.push_back("/usr/local/lib/clap/zorava-reverb.clap");
    places.push_back("/usr/lib/clap/zorava-reverb.clap");
    for (const std::string& p : places)
        if (isFile(p)) return p;
    return places.empty() ? "zorava-reverb.clap" : places.back();
}

// Accepts the text only if strtod consumes all of it, so "3s" fails. The empty string needs its
// own test, since there the end pointer also stands on a terminator. "inf" and "nan" parse but are
// refused as not finite.
bool number(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0' && std::isfinite(v);
}

// Order matters for --at alone: it sets a time that applies to every parameter after it until the
// next --at. Options such as --block are matched before that test, so they act on the whole run
// wherever they stand.
bool parseArgs(int argc, char** argv, Options& o, std::string& error) {
    double at = -1;  // the time of the parameters that follow; none yet
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Anything shorter than three characters or without the leading "--" is a file name, so
        // "-" and "-x" end up in files too.
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            o.files.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        bool hasValue = false;
        // Splits at the first "=", so a value may contain further ones. hasValue is kept apart
        // from the text so that "--name=" gives an empty value instead of taking the next
        // argument.
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        if (name == "ir") { o.ir = true; continue; }
        if (name == "params") { o.listParams = true; continue; }
        if (name == "presets") { o.listPresets = true; continue; }
        if (name == "keep-format") { o.keepFormat = true; continue; }
        if (name == "version") { o.version = true; continue; }
        if (name == "help") { std::fputs(USAGE, stdout); std::exit(0); }
        // The next argument is taken as it stands, which lets negative values through: "--output
        // -6" gives "-6" and not a file name.
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = "--" + name + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        double v = 0;
        if (name == "plugin") o.plugin = value;
        else if (name == "state") o.state = value;
        else if (name == "preset") o.preset = value;
        else if (name == "plot") o.plot = value;
        else if (name == "generate") o.generate = value;
        else if (name == "block") {
            // number() yields a double, so the floor comparison is what refuses 512.5. The limits
            // also keep the cast to uint32_t exact.
            if (!number(value, v) || v < 1 || v > 65536 || v != std::floor(v)) {
                error = "--block takes a whole number of frames from 1 to 65536";
                return false;
            }
            o.block = uint32_t(v);
        } else if (name == "tail-max") {
            if (!number(value, v) || v < 0) {
                error = "--tail-max takes seconds, 0 or more";
                return false;
            }
            o.tailMax = v;
        } else if (name == "rate") {
            if (!number(value, v) || v < 1) {
                error = "--rate takes a sample rate in Hz";
                return false;
            }
            o.rate = v;
        } else if (name == "at") {
            if (!number(value, v) || v < 0) {
                error = "--at takes seconds, 0 or more";
                return false;
            }
            at = v;
        } else if (at >= 0) {
            // Names are not checked here; resolve does that later against the loaded plug-in.
            o.later.push_back({at, name, value});
        } else {
            o.params.emplace_back(name, value);
        }
    }
    return true;
}

std::string lower(std::string s) {
    // The cast to unsigned char is required: tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A number in the parameter's range, or (for a stepped parameter) one of the
// plug-in's own value texts, matched without regard to case.
bool resolve(const zr::Host& h, const std::string& key, const std::string& text, double& v, std::string& error) {
    const zr::ParamInfo* p = h.find(lower(key));
    if (!p) {
        error = "unknown parameter --" + key + "; the plug-in has:";
        for (const zr::ParamInfo& q : h.params) error += " --" + q.key;
        return false;
    }
    // Numbers are tried before value texts, so "--mode 2" is read as the value 2. On a range error
    // v already holds the refused number, so callers use it only after a true result.
    if (number(text, v)) {
        if (v < p->min || v > p->max) {
            char b[160];
            std::snprintf(b, sizeof b, "--%s %s is outside %g to %g", p->key.c_str(), text.c_str(), p->min, p->max);
            error = b;
            return false;
        }
        return true;
    }
    std::string accepted;
    if (p->stepped) {
        // Asks the plug-in for the text of each whole step and converts the matching text back
        // through the plug-in, in its own spelling. The texts passed over are collected for the
        // error message below.
        for (double i = p->min; i <= p->max; i += 1) {
            const std::string t = h.valueText(p->id, i);
            if (strcasecmp(t.c_str(), text.c_str()) == 0 && h.textToValue(p->id, t, v)) return true;
            accepted += (accepted.empty() ? "" : ", ") + t;
        }
    }
    error = "--" + p->key + " does not take \"" + text + "\"; it takes ";
    if (!accepted.empty()) error += accepted + " or ";
    char b[96];
    std::snprintf(b, sizeof b, "a number from %g to %g", p->min, p->max);
    error += b;
    return false;
}

// Loads the plug-in and applies the saved state and the parameters.
bool prepare(zr::Host& h, const Options& o, const std::string& plugin, const std::string& state, std::string& error) {
    if (!h.load(plugin)) {
        error = h.error;
        return false;
    }
    // o.state is the file's path and only serves the test and the message; state holds the bytes
    // that main has already read.
    if (!o.state.empty() && !h.loadState(state)) {
        error = o.state + ": " + h.error;
        return false;
    }
    // The order here sets precedence: the preset is loaded over the state, and single parameters
    // are set over both.
    if (!o.preset.empty()) {
        zr::PresetRef p;
        if (!zr::findPreset(h, o.preset, p, error) || !zr::loadPreset(h, p, error)) return false;
    }
    for (const auto& [key, text] : o.params) {
        double v = 0;
        if (!resolve(h, key, text, v, error)) return false;
        // The lookup cannot return null here, because resolve has just succeeded with the same
        // lowered key.
        h.set(h.find(lower(key))->id, v);
    }
    h.flush();
    return true;
}

void listParams(const zr::Host& h) {
    std::printf("%s (%s), %zu parameters:\n", h.desc->name, h.path.c_str(), h.params.size());
    for (const zr::ParamInfo& p : h.params) {
        std::printf("  --%-8s %-16s %g to %g, default %g: %s\n", p.key.c_str(), p.name.c_str(), p.min, p.max, p.def,
                    h.valueText(p.id, p.def).c_str());
        if (p.stepped) {
            std::printf("             values:");
            // Walks the range in steps of one, as resolve does, so the numbers and texts listed
            // are ones it takes.
            for (double i = p.min; i <= p.max; i += 1) std::printf(" %g %s%s", i, h.valueText(p.id, i).c_str(), i + 1 <= p.max ? "," : "");
            std::printf("\n");
        }
    }
}

bool listPresets(const zr::Host& h, std::string& error) {
    std::vector<zr::PresetRef> all;
    if (!zr::listPresets(h, all, error)) return false;
    std::printf("%s: %zu presets\n", h.desc->name, all.size());
    for (const zr::PresetRef& p : all)
        std::printf("  %-20s %-7s %s\n", p.name.c_str(), p.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN ? "factory" : "user",
                    p.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN ? p.description.c_str() : p.location.c_str());
    return true;
}

// Draws on stderr, so the result line on stdout stays clean when redirected. Nothing appears
// unless stderr is a terminal.
struct Progress {
    bool tty = isatty(2) != 0;
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), last = start;

    void update(double done, double total) {
        if (!tty) return;
        const auto now = std::chrono::steady_clock::now();
        // Quiet for the first second, so short renders show no bar at all, then redrawn at most
        // ten times a second.
        if (now - start < std::chrono::seconds(1) || now - last < std::chrono::milliseconds(100)) return;
        last = now;
        shown = true;
        const int width = 40, fill = int(width * std::min(1.0, done / total));
        std::fprintf(stderr, "\r[%s%s] %3.0f%%  %.1f / %.1f s", std::string(size_t(fill), '#').c_str(),
                     std::string(size_t(width - fill), '-').c_str(), 100 * std::min(1.0, done / total), done, total);
        std::fflush(stderr);
    }
    void clear() {
        // Returns to the line start and erases it, but only if a bar was drawn, so no escape codes
        // reach a redirected stderr.
        if (shown) std::fprintf(stderr, "\r\033[K");
    }
};

// Runs the input through the plug-in, then feeds silence until the tail has died away or its limit
// is reached, and writes the part worth keeping. The host must come from prepare and still be
// inactive. Returns 0 or fail's status.
int render(zr::Host& h, const Options& o, const zr::Audio& in) {
    std::string error;
    const std::string& outPath = o.files[1];
    if (!h.activate(in.rate, o.block)) return fail(h.error);
    zr::Writer w;
    if (!w.open(outPath, in.rate, in.format, o.keepFormat, error)) return fail(error);

    const uint32_t tail = h.tail();
    // UINT32_MAX stands for an endless tail and becomes a huge number, so --tail-max decides: 30 s
    // at 48000 Hz gives 1440000 frames. A shorter tail reported by the plug-in wins over the
    // limit.
    const double tailFrames = std::min(tail == UINT32_MAX ? 1e300 : double(tail), o.tailMax * in.rate);
    const size_t total = in.frames() + size_t(tailFrames);
    const size_t quietRun = size_t(QUIET_RUN * in.rate);
    // Sized for the longest possible result, so the loop can write at any pos below total. The
    // block of silence is enough because no call exceeds o.block frames.
    std::vector<float> outL(total), outR(total), zero(o.block, 0.0f);
    // The timed changes in order of their frames; a block is cut short so
    // that each arrives with the block that starts at its frame.
    struct Change {
        size_t frame;
        clap_id id;
        double v;
    };
    std::vector<Change> changes;
    for (const Timed& t : o.later) {
        double v = 0;
        if (!resolve(h, t.key, t.text, v, error)) return fail(error);
        changes.push_back({size_t(std::llround(t.at * in.rate)), h.find(lower(t.key))->id, v});
    }
    // The stable sort keeps command-line order among changes on the same frame, so when one
    // parameter is given twice for a time, the later one is set last.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.frame < b.frame; });
    size_t next = 0;
    size_t pos = 0, lastLoud = 0;
    Progress bar;
    const auto t0 = std::chrono::steady_clock::now();
    while (pos < total) {
        // Applies everything due at or before pos. The next change then lies strictly after pos,
        // so the shortened block below still has at least one frame and the loop advances.
        for (; next < changes.size() && changes[next].frame <= pos; ++next) h.set(changes[next].id, changes[next].v);
        size_t room = std::min<size_t>(o.block, total - pos);
        if (next < changes.size()) room = std::min(room, changes[next].frame - pos);
        const uint32_t n = uint32_t(room);
        const bool input = pos < in.frames();
        // A block also ends where the input ends, so no call reads past it: 1000 input frames in
        // blocks of 512 run as 512, then 488, then silence.
        const uint32_t k = input ? uint32_t(std::min<size_t>(n, in.frames() - pos)) : n;
        if (input)
            h.process(in.l.data() + pos, in.channels == 2 ? in.r.data() + pos : nullptr, outL.data() + pos,
                      outR.data() + pos, k);
        else
            h.process(zero.data(), nullptr, outL.data() + pos, outR.data() + pos, k);
        // lastLoud is one past the last frame at or above QUIET in either channel, so it can serve
        // directly as a length.
        for (size_t i = pos; i < pos + k; ++i)
            if (std::fabs(outL[i]) >= QUIET || std::fabs(outR[i]) >= QUIET) lastLoud = i + 1;
        pos += k;
        bar.update(double(pos) / in.rate, double(total) / in.rate);
        // Quiet is counted from the end of the input at the earliest, so pauses within it cannot
        // stop the render. At 48000 Hz the run is 14400 frames.
        if (pos >= in.frames() && pos - std::max(lastLoud, in.frames()) >= quietRun) break;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bar.clear();
    // Cuts the quiet end off the tail but never goes below the input's length, even if the output
    // is silent.
    const size_t length = std::max(in.frames(), std::min(pos, lastLoud));

    float peak = 0;
    size_t clipped = 0;
    for (size_t i = 0; i < length; ++i) {
        // Only the kept frames count. Each channel is tallied by itself, so a frame over full
        // scale on both sides adds two; exactly 1.0 is not counted.
        for (float x : {outL[i], outR[i]}) {
            peak = std::max(peak, std::fabs(x));
            if (std::fabs(x) > 1.0f) ++clipped;
        }
    }
    // Committed only after a complete write; a failed one is discarded.
    if (!w.write(outL.data(), outR.data(), length)) {
        w.discard();
        return fail("cannot write " + outPath);
    }
    if (!w.commit(error)) return fail(error);

    const double secs = double(length) / in.rate;
    std::printf("%s: %.2f s (%.2f s in + %.2f s tail), stereo, %.0f Hz; %.0fx realtime; peak %.1f dBFS", outPath.c_str(),
                secs, double(in.frames()) / in.rate, double(length - in.frames()) / in.rate, in.rate,
                elapsed > 0 ? secs / elapsed : 0.0, peak > 0 ? 20 * std::log10(peak) : -INFINITY);
    // Follows on the same line as the summary, which is why the newline is printed separately.
    if (clipped) std::printf("; %zu clipped samples", clipped);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (!parseArgs(argc, argv, o, error)) return fail(error);
    // Handled before the checks on files and tasks, so --version works alone and ignores other
    // work asked for.
    if (o.version) {
        // The plug-in's own version too: a report names what actually ran.
        const std::string plugin = o.plugin.empty() ? defaultPlugin() : o.plugin;
        std::printf("zorava-render %s\n", ZOR_VERSION);
        zr::Host host;
        if (!host.load(plugin)) return fail(host.error);
        std::printf("plug-in %s %s (%s)\n", host.desc->name, host.desc->version, plugin.c_str());
        return 0;
    }

    if (!o.generate.empty()) {
        if (!zr::writeSample(o.generate, o.rate, error)) return fail(error);
        std::printf("%s: test sample, 5.00 s, stereo, %.0f Hz\n", o.generate.c_str(), o.rate);
        // Generating may be the whole job; with files, --ir, --plot or a listing it goes on to
        // those.
        if (o.files.empty() && !o.ir && o.plot.empty() && !o.listParams && !o.listPresets) return 0;
    }
    // Timed changes are used only by render, so without an input and an output they are refused
    // instead of silently dropped.
    if (!o.later.empty() && o.files.size() != 2) return fail("--at applies to the render of a file (IN OUT)");
    if (o.files.size() == 1 || o.files.size() > 2)
        return fail(o.files.size() == 1 ? "an output file is needed after " + o.files[0] : "too many file names");
    if (o.files.empty() && !o.ir && o.plot.empty() && !o.listParams && !o.listPresets) return fail("nothing to do; see --help");

    const std::string plugin = o.plugin.empty() ? defaultPlugin() : o.plugin;
    std::string state;
    // Read once into memory, because prepare may run twice, for the file render and again for the
    // impulse response.
    if (!o.state.empty()) {
        std::ifstream f(o.state, std::ios::binary);
        if (!f) return fail("cannot read state file " + o.state);
        std::ostringstream ss;
        ss << f.rdbuf();
        state = ss.str();
    }
    // Everything that can be refused is checked before anything is written.
    zr::Host host;
    if (!prepare(host, o, plugin, state, error)) return fail(error);
    zr::Audio in;
    // The input is decoded before render opens the output, so an unreadable input leaves the
    // output path untouched.
    if (!o.files.empty()) {
        if (!zr::readAudio(o.files[0], in, error)) return fail(error);
    }
    if (o.listParams) listParams(host);
    if (o.listPresets && !listPresets(host, error)) return fail(error);
    if (!o.files.empty()) {
        if (int rc = render(host, o, in)) return rc;
    }
    if (o.ir || !o.plot.empty()) {
        // renderIr needs an inactive host, and render has activated the first one and may have
        // applied --at changes to it. A second host starts from the same state, preset and plain
        // parameters.
        zr::Host irHost;
        if (!prepare(irHost, o, plugin, state, error)) return fail(error);
        zr::Ir ir;
        // With files the measurement runs at the input's rate, so it matches the render just made.
        // Even with --tail-max 0 at least one second is allowed.
        if (!zr::renderIr(irHost, o.files.empty() ? o.rate : in.rate, std::max(o.tailMax, 1.0), ir, error))
            return fail(error);
        if (o.ir) std::fputs(zr::irReport(ir).c_str(), stdout);
        if (!o.plot.empty() && !zr::plotIr(ir, o.plot, error)) return fail(error);
    }
    return 0;
}
