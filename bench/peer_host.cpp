// The reverb against the reverbs a Linux user would otherwise pick, in one
// process and one harness: every plug-in is loaded as LV2 through lilv (ours
// from its own bundle), fed the same stereo pink noise block by block with
// its controls at their defaults, and timed on the thread's CPU clock. The
// plug-ins run in a freshly shuffled order each round, so whatever else the
// machine is doing falls on all of them alike; each pair's ratio is taken per
// round and summarised by its median and spread. Run by bench/peers.sh.
//
//   peer_host [--seconds S] [--rounds N] [--block B] [--seed K]
//             [--pair LABEL=OURS,PEER]... [--instr NAME=N]... ENTRY...
//   peer_host --callgrind [--seconds S] [--block B] ENTRY
// ENTRY is NAME|URI or NAME|URI|symbol=value,symbol=value.
// --callgrind runs one entry once, for `valgrind --toggle-collect=zor_peer_blocks`.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double RATE = 48000;

// Independent pink noise per channel (white noise through a fixed sum of
// one-pole sections, about -3 dB per octave over the audio band), fixed seed.
std::vector<float> pinkNoise(size_t frames, uint32_t seed) {
    // Planar layout: the whole left channel, then the whole right one. zor_peer_blocks finds the
    // right channel at in + frames and depends on this.
    std::vector<float> x(frames * 2);
    // One generator runs on through both channels, so the right one gets different numbers from
    // the left although there is a single seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int c = 0; c < 2; ++c) {
        float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        for (size_t i = 0; i < frames; ++i) {
            const float w = u(rng);
            b0 = 0.99886f * b0 + w * 0.0555179f;
            b1 = 0.99332f * b1 + w * 0.0750759f;
            b2 = 0.96900f * b2 + w * 0.1538520f;
            b3 = 0.86650f * b3 + w * 0.3104856f;
            b4 = 0.55000f * b4 + w * 0.5329522f;
            b5 = -0.7616f * b5 - w * 0.0168980f;
            x[size_t(c) * frames + i] = 0.06f * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f);
            // Stored after the output is written, so b6 adds the previous sample's white noise to
            // the next sum.
            b6 = w * 0.115926f;
        }
    }
    return x;
}

// The host features the peers ask for: URID mapping, block-size options, and
// a worker that is never needed at fixed default settings.
struct Urids {
    // The two members mirror each other: the URI with id k sits at names[k - 1]. Only mapUri adds
    // to them, and it must keep them in step.
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
};
// emplace inserts only a URI not seen before, so asking again returns the same id. Ids start at 1
// because LV2 reserves 0 for "no URID": the first URI gets 1 and lands in names[0].
LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri) {
    auto* u = static_cast<Urids*>(h);
    auto [it, added] = u->ids.emplace(uri, LV2_URID(u->names.size() + 1));
    if (added) u->names.emplace_back(uri);
    return it->second;
}
// Ids that were never handed out, 0 included, give null.
const char* unmapUri(LV2_URID_Unmap_Handle h, LV2_URID id) {
    auto* u = static_cast<Urids*>(h);
    return id >= 1 && id <= u->names.size() ? u->names[id - 1].c_str() : nullptr;
}
// Turns every job down with an error status, so no work is ever queued and no respond call
// follows.
LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle, uint32_t, const void*) {
    return LV2_WORKER_ERR_NO_SPACE;
}

// The features and options hold pointers to this object's own members, so it can't be copied and
// must stay in place while plug-ins made with it are alive. The members those pointers name are
// declared before the features that use them.
struct Host {
    LilvWorld* world = lilv_world_new();
    Urids urids;
    LV2_URID_Map map{&urids, mapUri};
    LV2_URID_Unmap unmap{&urids, unmapUri};
    LV2_Worker_Schedule worker{nullptr, scheduleWork};
    int32_t block = 256, minBlock = 1;
    float rate = float(RATE);
    std::vector<LV2_Options_Option> options;
    LV2_Feature fMap{LV2_URID__map, &map}, fUnmap{LV2_URID__unmap, &unmap};
    LV2_Feature fWorker{LV2_WORKER__schedule, &worker}, fOptions{LV2_OPTIONS__options, nullptr};
    LV2_Feature fBounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::vector<const LV2_Feature*> features;

    explicit Host(int32_t blockFrames) : block(blockFrames) {
        lilv_world_load_all(world);
        const LV2_URID intT = map.map(&urids, LV2_ATOM__Int), floatT = map.map(&urids, LV2_ATOM__Float);
        auto opt = [&](const char* key, LV2_URID type, const void* v) {
            // 4 is the size in bytes of each value, an int32_t or a float. Only the pointer is
            // stored, so v has to point to a member and not to a local.
            options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(&urids, key), 4, type, v});
        };
        opt(LV2_BUF_SIZE__maxBlockLength, intT, &block);
        opt(LV2_BUF_SIZE__nominalBlockLength, intT, &block);
        opt(LV2_BUF_SIZE__minBlockLength, intT, &minBlock);
        opt("http://lv2plug.in/ns/ext/parameters#sampleRate", floatT, &rate);
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        // Taken after the last push_back, because a growing vector may move its array and leave
        // this pointer dangling. The zeroed option pushed just before ends the list for the
        // plug-in.
        fOptions.data = options.data();
        features = {&fMap, &fUnmap, &fWorker, &fOptions, &fBounded, nullptr};
    }
    ~Host() { lilv_world_free(world); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
};

// One plug-in under test with the memory its ports are connected to. Once instantiate has run, the
// plug-in holds raw pointers to emptySeq and into the vectors, so the Entry must not move and the
// connected buffers must not be resized.
struct Entry {
    std::string name, uri;
    std::map<std::string, float> set;
    LilvInstance* inst = nullptr;
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<float> controls;                   // one per port (unused for non-control ports)
    std::vector<std::vector<uint8_t>> atomOut;     // reset before every run
    std::vector<uint32_t> atomOutPort;
    std::vector<float> cv;
    LV2_Atom_Sequence emptySeq{};
    std::vector<float> outL, outR;
    std::vector<double> seconds;                   // CPU time per round
};

// "A|urn:x|gain=0.5,mix=1" gives name A, URI urn:x and two values in set. An empty name, an empty
// URI or a setting without "=" returns false. Symbols are not checked here, since the ports are
// known only to instantiate.
bool parseEntry(const char* text, Entry& e) {
    std::string s(text);
    const size_t a = s.find('|');
    if (a == std::string::npos || a == 0) return false;
    e.name = s.substr(0, a);
    const size_t b = s.find('|', a + 1);
    e.uri = s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b == std::string::npos) return !e.uri.empty();
    std::string rest = s.substr(b + 1);
    while (!rest.empty()) {
        const size_t c = rest.find(',');
        const std::string kv = rest.substr(0, c);
        const size_t eq = kv.find('=');
        if (eq == std::string::npos) return false;
        e.set[kv.substr(0, eq)] = std::strtof(kv.c_str() + eq + 1, nullptr);
        // Without a further comma c is npos: kv took the whole remainder, and clearing rest ends
        // the loop.
        rest = c == std::string::npos ? "" : rest.substr(c + 1);
    }
    return !e.uri.empty();
}

// Looks the plug-in up by URI, sorts its ports by kind and gives each supported one its memory,
// then activates it. On failure it prints the reason to stderr and returns false. The audio inputs
// stay unconnected until zor_peer_blocks points them at the noise.
bool instantiate(Host& h, Entry& e) {
    LilvNode* uri = lilv_new_uri(h.world, e.uri.c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(h.world), uri);
    lilv_node_free(uri);
    if (!p) {
        std::fprintf(stderr, "%s: no LV2 plug-in %s installed\n", e.name.c_str(), e.uri.c_str());
        return false;
    }
    LilvNode* audio = lilv_new_uri(h.world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(h.world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(h.world, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri(h.world, LV2_ATOM__AtomPort);
    LilvNode* cvPort = lilv_new_uri(h.world, LV2_CORE__CVPort);
    LilvNode* optional = lilv_new_uri(h.world, LV2_CORE__connectionOptional);
    const uint32_t n = lilv_plugin_get_num_ports(p);
    // Sized for all ports before any is connected, because the plug-in keeps the address of its
    // element.
    e.controls.assign(n, 0.0f);
    e.cv.assign(size_t(h.block), 0.0f);
    e.inst = lilv_plugin_instantiate(p, RATE, h.features.data());
    // From here on a failure clears ok instead of returning, so that the nodes above are freed on
    // every path.
    bool ok = e.inst != nullptr;
    if (!ok) std::fprintf(stderr, "%s: does not instantiate\n", e.name.c_str());
    e.emptySeq.atom.type = h.map.map(&h.urids, LV2_ATOM__Sequence);
    // A sequence whose size covers its body header alone holds no events, so every atom input sees
    // an empty event list in each run.
    e.emptySeq.atom.size = sizeof(LV2_Atom_Sequence_Body);
    for (uint32_t i = 0; ok && i < n; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
        const bool in = lilv_port_is_a(p, port, input);
        const std::string sym = lilv_node_as_string(lilv_port_get_symbol(p, port));
        if (lilv_port_is_a(p, port, audio)) {
            (in ? e.audioIn : e.audioOut).push_back(i);
        } else if (lilv_port_is_a(p, port, control)) {
            // The port's default comes first, then a value from the command line replaces it. lilv
            // hands over ownership of def, which is why it is freed here. Output controls pass
            // through here too and get a place to write to.
            LilvNode* def = nullptr;
            lilv_port_get_range(p, port, &def, nullptr, nullptr);
            if (def) e.controls[i] = lilv_node_as_float(def);
            lilv_node_free(def);
            if (auto it = e.set.find(sym); it != e.set.end()) e.controls[i] = it->second;
            lilv_instance_connect_port(e.inst, i, &e.controls[i]);
        } else if (lilv_port_is_a(p, port, atom)) {
            if (in) {
                lilv_instance_connect_port(e.inst, i, &e.emptySeq);
            } else {
                e.atomOut.emplace_back(8192);
                e.atomOutPort.push_back(i);
            }
        } else if (lilv_port_is_a(p, port, cvPort)) {
            lilv_instance_connect_port(e.inst, i, e.cv.data());
        } else if (!lilv_port_has_property(p, port, optional)) {
            // A port may be left unconnected only if it is marked connectionOptional; any other
            // unknown kind makes the entry fail.
            std::fprintf(stderr, "%s: port %s of a kind this host does not know\n", e.name.c_str(), sym.c_str());
            ok = false;
        }
    }
    // Done after the port loop, when atomOut has stopped growing. atomOutPort[k] is the port index
    // that belongs to atomOut[k].
    for (size_t k = 0; k < e.atomOut.size(); ++k)
        lilv_instance_connect_port(e.inst, e.atomOutPort[k], e.atomOut[k].data());
    // A mistyped symbol would otherwise go unnoticed and the plug-in would be timed at its
    // default.
    for (auto& [sym, v] : e.set) {
        LilvNode* s = lilv_new_string(h.world, sym.c_str());
        if (!lilv_plugin_get_port_by_symbol(p, s)) {
            std::fprintf(stderr, "%s: no port \"%s\"\n", e.name.c_str(), sym.c_str());
            ok = false;
        }
        lilv_node_free(s);
    }
    if (ok && (e.audioIn.size() != 2 || e.audioOut.size() != 2)) {
        std::fprintf(stderr, "%s: %zu in / %zu out audio ports; this host runs stereo plug-ins only\n",
                     e.name.c_str(), e.audioIn.size(), e.audioOut.size());
        ok = false;
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    lilv_node_free(atom);
    lilv_node_free(cvPort);
    lilv_node_free(optional);
    if (!ok) return false;
    // Sized before connecting, as these two buffers serve every block. Each block overwrites the
    // last, and the level shown at the end is read from what remains.
    e.outL.assign(size_t(h.block), 0.0f);
    e.outR.assign(size_t(h.block), 0.0f);
    lilv_instance_connect_port(e.inst, e.audioOut[0], e.outL.data());
    lilv_instance_connect_port(e.inst, e.audioOut[1], e.outR.data());
    lilv_instance_activate(e.inst);
    return true;
}

}  // namespace

// The measured loop: the inputs pointed into the noise block by block, the
// outputs to fixed buffers, as a host does. Not inlined, so that callgrind can
// count this function alone.
extern "C" __attribute__((noinline)) void zor_peer_blocks(Entry* e, const float* in, size_t frames, int32_t block) {
    const float* inL = in;
    const float* inR = in + frames;
    // Runs whole blocks only: 48000 frames in blocks of 256 make 187 runs, and the last 128 frames
    // are left out. Callers pass a multiple of the block so that nothing is dropped.
    for (size_t pos = 0; pos + size_t(block) <= frames; pos += size_t(block)) {
        // Before each run an LV2 host writes the room available into an output atom's size, and
        // the plug-in replaces it with what it wrote. Here that is 8192 - 8 = 8184 bytes; without
        // the reset the plug-in would see its previous output's size as its capacity.
        for (auto& buf : e->atomOut) reinterpret_cast<LV2_Atom*>(buf.data())->size = uint32_t(buf.size() - sizeof(LV2_Atom));
        lilv_instance_connect_port(e->inst, e->audioIn[0], const_cast<float*>(inL + pos));
        lilv_instance_connect_port(e->inst, e->audioIn[1], const_cast<float*>(inR + pos));
        lilv_instance_run(e->inst, uint32_t(block));
    }
}

namespace {

// Counts the calling thread alone: time spent waiting for the processor is left out, and so is
// work a plug-in does on threads of its own.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Interpolates linearly between sorted values, on a copy so that the caller's order by round
// survives. Four values at q = 0.5 give pos = 1.5, the mean of the second and third; at q = 1 the
// guard returns the last one without reading past it.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const double pos = q * double(v.size() - 1);
    const size_t i = size_t(pos);
    const double f = pos - double(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// ours and peer are entry names, looked up only when the table is printed.
struct Pair {
    std::string label, ours, peer;
};

// Returns 2 for main to pass on as the exit status, apart from the 1 of a plug-in that fails to
// instantiate.
int usage() {
    std::fprintf(stderr,
                 "usage: peer_host [--seconds S] [--rounds N] [--block B] [--seed K] [--pair LABEL=OURS,PEER]...\n"
                 "                 [--instr NAME=N]... [--callgrind] NAME|URI[|sym=val,...]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int rounds = 32;
    int32_t block = 256;
    uint32_t seed = 20261218;
    bool callgrind = false;
    std::vector<Pair> pairs;
    std::map<std::string, double> instr;
    std::vector<Entry> entries;
    entries.reserve(size_t(argc));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value matches no branch that needs one, falls through to the
        // "--" test and ends in usage.
        const bool more = i + 1 < argc;
        if (a == "--seconds" && more) seconds = std::atof(argv[++i]);
        else if (a == "--rounds" && more) rounds = std::atoi(argv[++i]);
        else if (a == "--block" && more) block = std::atoi(argv[++i]);
        else if (a == "--seed" && more) seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--callgrind") callgrind = true;
        else if (a == "--pair" && more) {
            const std::string s = argv[++i];
            const size_t eq = s.find('='), comma = s.find(',');
            // "Room=A,B" has "=" at 4 and the comma at 6, giving label Room, ours A and peer B. A
            // comma before the "=" is refused, as the middle substr would get a wrong length.
            if (eq == std::string::npos || comma == std::string::npos || comma < eq) return usage();
            pairs.push_back({s.substr(0, eq), s.substr(eq + 1, comma - eq - 1), s.substr(comma + 1)});
        } else if (a == "--instr" && more) {
            const std::string s = argv[++i];
            const size_t eq = s.find('=');
            if (eq == std::string::npos) return usage();
            // Shown in the table as given, under the entry of the same name; it takes no part in
            // the timing.
            instr[s.substr(0, eq)] = std::atof(s.c_str() + eq + 1);
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else {
            entries.emplace_back();
            if (!parseEntry(argv[i], entries.back())) return usage();
        }
    }
    if (entries.empty() || seconds <= 0 || rounds < 1 || block < 1 || block > 8192) return usage();

    // As a DAW's audio thread runs: denormals flushed.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    Host host(block);
    // Starts only after all arguments are parsed: entries must not grow from here on, since the
    // plug-ins hold addresses inside its elements.
    for (Entry& e : entries)
        if (!instantiate(host, e)) return 1;
    // Rounded down to whole blocks: 60 s are 2880000 frames, which blocks of 7000 cut to 411 *
    // 7000 = 2877000. The per-frame figures divide by this count, so it has to match what is
    // really run.
    const size_t frames = size_t(seconds * RATE) / size_t(block) * size_t(block);
    const std::vector<float> in = pinkNoise(frames, seed);

    if (callgrind) {
        // Only the first entry runs, without warm-up or any table.
        zor_peer_blocks(&entries[0], in.data(), frames, block);
        return 0;
    }
    // Warm-up (code and tables into cache, tails filled), not recorded.
    const size_t warm = std::min(frames, size_t(2 * RATE) / size_t(block) * size_t(block));
    // The instances are not reset afterwards, so tails and other state carry over into the first
    // round and from each round to the next.
    for (Entry& e : entries) zor_peer_blocks(&e, in.data(), warm, block);

    std::printf("# seed %u, %d rounds of %.0f s stereo 48 kHz pink noise, block %d, order shuffled each round\n", seed,
                rounds, double(frames) / RATE, block);
    std::mt19937 order(seed);
    std::vector<size_t> idx(entries.size());
    // Indices are shuffled rather than the entries, which keeps connected memory in place and the
    // table in command-line order.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    for (int r = 0; r < rounds; ++r) {
        std::shuffle(idx.begin(), idx.end(), order);
        for (size_t i : idx) {
            const double t0 = cpuSeconds();
            zor_peer_blocks(&entries[i], in.data(), frames, block);
            // Each entry gains one value per round whatever its turn, so seconds[r] belongs to
            // round r in all of them. The ratios below depend on that.
            entries[i].seconds.push_back(cpuSeconds() - t0);
        }
        std::fprintf(stderr, "round %d/%d done\n", r + 1, rounds);
    }

    // The first entry wins if a name occurs twice; an unknown name gives null.
    auto find = [&](const std::string& n) -> const Entry* {
        for (const Entry& e : entries)
            if (e.name == n) return &e;
        return nullptr;
    };
    // Turns CPU seconds per round into nanoseconds per frame: 1 s over 2880000 frames is about 347
    // ns.
    const double nsPerFrame = 1e9 / double(frames);
    auto ipf = [&](const std::string& n) {
        auto it = instr.find(n);
        return it == instr.end() ? std::string("-") : std::to_string(long(std::lround(it->second)));
    };
    // The level of the last block shows that each plug-in really made sound.
    auto level = [](const Entry& e) {
        double sum = 0;
        for (size_t i = 0; i < e.outL.size(); ++i) sum += double(e.outL[i]) * e.outL[i] + double(e.outR[i]) * e.outR[i];
        // Mean square over both channels, so a constant 1.0 reads 0 dB. The tiny addend makes pure
        // silence read -300 instead of minus infinity.
        return 10 * std::log10(sum / double(2 * e.outL.size()) + 1e-30);
    };
    std::printf("\n%-20s %11s %9s %9s %9s\n", "plug-in", "instr/frame", "ns/frame", "min ns", "out dBFS");
    // rounds is at least 1, so seconds is never empty and min_element can be dereferenced.
    for (const Entry& e : entries)
        std::printf("%-20s %11s %9.1f %9.1f %9.1f\n", e.name.c_str(), ipf(e.name).c_str(),
                    quantile(e.seconds, 0.5) * nsPerFrame,
                    *std::min_element(e.seconds.begin(), e.seconds.end()) * nsPerFrame, level(e));
    if (!pairs.empty()) {
        std::printf("\n%-10s %-18s %-18s %7s %15s %15s\n", "mode", "ours", "peer", "ratio", "p25..p75", "min..max");
        for (const Pair& p : pairs) {
            const Entry* a = find(p.ours);
            const Entry* b = find(p.peer);
            // A name that matches no entry gets a "missing" row, and the other pairs are still
            // printed.
            if (!a || !b) {
                std::printf("%-10s %-18s %-18s %7s\n", p.label.c_str(), p.ours.c_str(), p.peer.c_str(), "missing");
                continue;
            }
            std::vector<double> ratio;
            // Dividing within a round cancels slow spells that hit both: 3 s against 4 s gives
            // 0.75, and a value below 1 means ours took less time.
            for (size_t r = 0; r < a->seconds.size(); ++r) ratio.push_back(a->seconds[r] / b->seconds[r]);
            std::printf("%-10s %-18s %-18s %7.3f %7.3f..%-7.3f %7.3f..%-7.3f\n", p.label.c_str(), p.ours.c_str(),
                        p.peer.c_str(), quantile(ratio, 0.5), quantile(ratio, 0.25), quantile(ratio, 0.75),
                        quantile(ratio, 0.0), quantile(ratio, 1.0));
        }
        std::printf("(ratio: our CPU time over the peer's in the same round, median over rounds)\n");
    }
    // Instances have to go before the lilv world they came from, which the Host destructor frees
    // when main returns.
    for (Entry& e : entries) {
        lilv_instance_deactivate(e.inst);
        lilv_instance_free(e.inst);
    }
    return 0;
}
