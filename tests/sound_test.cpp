// What an engineer hears in the first minutes, measured through the loaded
// plug-in at 48 kHz: mode changes under a steady signal (silence runs, level
// dips, clicks), the low end and the wet level, and the pitch of a tone
// through Modulated.
//
// ZOR_COMPARE_CLAP=path measures another build of the plug-in instead (for
// figures before and after a change); its failures then say what that build does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "analysis/analysis.h"
#include "engine/banddecay.h"
#include "host/alloc_counter.h"
#include "host/host.h"

namespace {

constexpr double FS = 48000;
constexpr uint32_t BLOCK = 256;
constexpr uint32_t SEED = 20261218;
constexpr int NMODES = 6;
const char* const MODE[NMODES] = {"Hall", "Plate", "Spring", "Room", "Modulated", "Sparkle"};

// The nine controls in the units a host shows: Mode, Decay, Mix, Output, Low,
// Hi, Thing 1, Thing 2, Hold.
using Knobs = std::array<double, 9>;
Knobs knobs(int mode, double mix = 10) { return {double(mode), 5, mix, 5, 5, 5, 5, 5, 0}; }

struct Change {
    size_t frame;  // a multiple of BLOCK
    int id;
    double value;
};

const zt::Library& plugin() {
    const char* other = std::getenv("ZOR_COMPARE_CLAP");
    if (!other) return zt::library();
    static const zt::Library lib = zt::openLibrary(other);
    return lib;
}

// In through a fresh instance at the given controls; `changes` arrive at
// block starts. `allocs` counts the heap allocations and frees the plug-in
// made while processing.
zt::Stereo render(const Knobs& k, const std::vector<float>& l, const std::vector<float>& r,
                  const std::vector<Change>& changes = {}, long* allocs = nullptr) {
    zt::Instance inst(plugin());
    EXPECT_TRUE(inst.activate(FS, 1, BLOCK));
    EXPECT_TRUE(inst.start());
    zt::Stereo out(l.size()), in(BLOCK), o(BLOCK);
    for (size_t off = 0; off < l.size(); off += BLOCK) {
        const size_t n = std::min<size_t>(BLOCK, l.size() - off);
        in.l.assign(l.begin() + off, l.begin() + off + n);
        in.r.assign(r.begin() + off, r.begin() + off + n);
        zt::InputEvents ev;
        if (off == 0)
            for (int id = 0; id < 9; ++id) ev.value(clap_id(id), k[size_t(id)]);
        for (const Change& c : changes)
            if (c.frame == off) ev.value(clap_id(c.id), c.value);
        zt::allocStart();
        inst.process(in, o, &ev);
        const zt::AllocCount a = zt::allocStop();
        if (allocs) *allocs += a.allocs + a.frees;
        std::copy(o.l.begin(), o.l.begin() + n, out.l.begin() + off);
        std::copy(o.r.begin(), o.r.begin() + n, out.r.begin() + off);
    }
    return out;
}

// Pink noise (Kellet's filter on white noise) at about -20 dBFS RMS, two
// independent channels.
std::vector<float> pink(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::normal_distribution<double> w(0, 1);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<float> v(n);
    for (float& y : v) {
        const double x = w(g);
        b0 = 0.99886 * b0 + x * 0.0555179;
        b1 = 0.99332 * b1 + x * 0.0750759;
        b2 = 0.96900 * b2 + x * 0.1538520;
        b3 = 0.86650 * b3 + x * 0.3104856;
        b4 = 0.55000 * b4 - x * 0.5329522;
        b5 = -0.7616 * b5 - x * 0.0168980;
        y = float(0.02 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + x * 0.5362));
        b6 = x * 0.115926;
    }
    return v;
}

// Energy of both outputs in windows of `win` frames every `hop` frames from `from`.
std::vector<double> windowEnergy(const zt::Stereo& s, size_t from, size_t to, size_t win, size_t hop) {
    std::vector<double> e;
    for (size_t a = from; a + win <= to; a += hop) {
        double sum = 0;
        for (size_t i = a; i < a + win; ++i) sum += double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i];
        e.push_back(sum / double(win));
    }
    return e;
}

// Longest run of frames at which both outputs are exactly zero, within [from, to).
size_t longestSilence(const zt::Stereo& s, size_t from, size_t to) {
    size_t best = 0, run = 0;
    for (size_t i = from; i < to; ++i) {
        run = (s.l[i] == 0 && s.r[i] == 0) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Energy above about 8 kHz (a second difference) in windows of 2 ms.
std::vector<double> clickEnergy(const zt::Stereo& s, size_t from, size_t to) {
    const size_t win = size_t(0.002 * FS);
    std::vector<double> e;
    for (size_t a = std::max<size_t>(from, 2); a + win <= to; a += win) {
        double sum = 0;
        for (size_t i = a; i < a + win; ++i) {
            const double dl = s.l[i] - 2.0 * s.l[i - 1] + s.l[i - 2];
            const double dr = s.r[i] - 2.0 * s.r[i - 1] + s.r[i - 2];
            sum += dl * dl + dr * dr;
        }
        e.push_back(sum);
    }
    return e;
}

double db(double e) { return 10 * std::log10(std::max(e, 1e-30)); }

// A mode change under pink noise at Mix 10, every ordered pair: against each
// mode running alone on the same noise, the level in 20 ms windows never falls
// more than 3 dB below the quieter of the two, no run of digital silence
// exceeds 1 ms, nothing is allocated or freed, and the energy above 8 kHz in 2 ms windows never exceeds the
// louder of the two by more than 6 dB (no click: a step gives tens of dB).
TEST(ModeChange, NoHoleNoDipNoClickForEveryPair) {
    std::printf("seed %u\n", SEED);
    const size_t at = size_t(1.5 * FS) / BLOCK * BLOCK, total = at + size_t(1.0 * FS);
    const std::vector<float> l = pink(total, SEED), r = pink(total, SEED + 1);
    std::vector<zt::Stereo> alone;
    for (int m = 0; m < NMODES; ++m) alone.push_back(render(knobs(m), l, r));
    const size_t win = size_t(0.02 * FS), hop = size_t(0.005 * FS);
    double worstDip = 0;
    size_t worstSilence = 0;
    double worstClick = -100;
    for (int a = 0; a < NMODES; ++a)
        for (int b = 0; b < NMODES; ++b) {
            if (a == b) continue;
            long allocs = 0;
            const zt::Stereo s = render(knobs(a), l, r, {{at, 0, double(b)}}, &allocs);
            if (zt::allocCounting()) EXPECT_EQ(allocs, 0) << MODE[a] << " -> " << MODE[b];
            const std::vector<double> e = windowEnergy(s, at, total, win, hop);
            const std::vector<double> ea = windowEnergy(alone[size_t(a)], at, total, win, hop);
            const std::vector<double> eb = windowEnergy(alone[size_t(b)], at, total, win, hop);
            double dip = 0;
            size_t dipAt = 0, below3 = 0;
            for (size_t w = 0; w < e.size(); ++w) {
                const double d = db(e[w]) - db(std::min(ea[w], eb[w]));
                if (d < dip) dip = d, dipAt = w;
                if (d < -3) below3 += hop;
            }
            const size_t silence = longestSilence(s, at, total);
            const std::vector<double> c = clickEnergy(s, at, total);
            const std::vector<double> ca = clickEnergy(alone[size_t(a)], at, total);
            const std::vector<double> cb = clickEnergy(alone[size_t(b)], at, total);
            double click = -100;
            for (size_t w = 0; w < c.size(); ++w) click = std::max(click, db(c[w]) - db(std::max(ca[w], cb[w])));
            std::printf("%-9s -> %-9s  silence %5.1f ms  dip %6.1f dB at %4.0f ms (%4.0f ms below -3 dB)  click %+5.1f dB\n",
                        MODE[a], MODE[b], 1000.0 * double(silence) / FS, dip, 1000.0 * double(dipAt * hop) / FS,
                        1000.0 * double(below3) / FS, click);
            EXPECT_LE(double(silence), 0.001 * FS) << MODE[a] << " -> " << MODE[b];
            EXPECT_GE(dip, -3.0) << MODE[a] << " -> " << MODE[b];
            EXPECT_LE(click, 6.0) << MODE[a] << " -> " << MODE[b];
            worstDip = std::min(worstDip, dip);
            worstSilence = std::max(worstSilence, silence);
            worstClick = std::max(worstClick, click);
        }
    std::printf("worst: silence %.1f ms, dip %.1f dB, click %+.1f dB\n", 1000.0 * double(worstSilence) / FS, worstDip,
                worstClick);
}

// The wet impulse response's power spectrum, both outputs' energies summed
// (no window: the response has died away within the 2^bits frames).
std::vector<double> wetSpectrum(const Knobs& k, int bits) {
    const size_t n = size_t(1) << bits;
    std::vector<float> x(n, 0.0f);
    x[0] = 1;
    const zt::Stereo s = render(k, x, x);
    std::vector<double> p(n / 2, 0.0);
    for (const std::vector<float>* ch : {&s.l, &s.r}) {
        std::vector<std::complex<double>> a(n);
        for (size_t i = 0; i < n; ++i) a[i] = (*ch)[i];
        zortest::fft(a);
        for (size_t i = 0; i < n / 2; ++i) p[i] += std::norm(a[i]);
    }
    return p;
}

// Mean power of the third-octave band around fc, in dB.
double thirdOctave(const std::vector<double>& p, double fc) {
    const double df = FS / (2.0 * double(p.size()));
    const size_t a = size_t(std::ceil(fc * std::pow(2.0, -1.0 / 6) / df)), b = size_t(fc * std::pow(2.0, 1.0 / 6) / df);
    double sum = 0;
    for (size_t i = a; i <= b; ++i) sum += p[i];
    return db(sum / double(b - a + 1));
}

// No boom at any mode's defaults: the wet impulse response's mean power in
// each third-octave band from 31.5 to 200 Hz stays within +3 dB of its 1 kHz band.
TEST(LowEnd, DefaultsAreFlatBelow200HzAgainst1kHz) {
    const double BANDS[] = {31.5, 40, 50, 63, 80, 100, 125, 160, 200};
    for (int m = 0; m < NMODES; ++m) {
        const std::vector<double> p = wetSpectrum(knobs(m), 18);
        const double ref = thirdOctave(p, 1000);
        double worst = -100, at = 0;
        std::printf("%-9s", MODE[m]);
        for (double fc : BANDS) {
            const double d = thirdOctave(p, fc) - ref;
            std::printf(" %5.1f", d);
            if (d > worst) worst = d, at = fc;
        }
        std::printf("   worst %+.1f dB at %.0f Hz\n", worst, at);
        EXPECT_LE(worst, 3.0) << MODE[m];
    }
}

// The wet signal alone (Mix 10) at every mode's defaults keeps its level
// against the input, so that the presets stay level-matched: pink noise (the
// same on both inputs) comes out with the energy over both outputs that the
// modes' calibration gives, within 0.5 dB.
TEST(LowEnd, WetLevelAtDefaultsStays) {
    std::printf("seed %u\n", SEED);
    const double want[NMODES] = {0.60, 1.16, 2.83, 0.50, 2.74, 3.56};
    const size_t n = size_t(6 * FS), from = size_t(3 * FS);
    const std::vector<float> l = pink(n, SEED + 2), &r = l;
    double in = 0;
    for (size_t i = from; i < n; ++i) in += double(l[i]) * l[i] + double(r[i]) * r[i];
    for (int m = 0; m < NMODES; ++m) {
        const zt::Stereo s = render(knobs(m), l, r);
        double out = 0;
        for (size_t i = from; i < n; ++i) out += double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i];
        std::printf("%-9s wet against input %+.2f dB (calibrated %+.2f dB)\n", MODE[m], db(out) - db(in), want[m]);
        EXPECT_NEAR(db(out) - db(in), want[m], 0.5) << MODE[m];
    }
}

double peakDb(const zt::Stereo& s, size_t from) {
    double p = 0;
    for (size_t i = from; i < s.frames(); ++i) p = std::max({p, std::fabs(double(s.l[i])), std::fabs(double(s.r[i]))});
    return 20 * std::log10(std::max(p, 1e-30));
}

std::vector<float> sine(double hz, double seconds) {
    std::vector<float> x(size_t(seconds * FS));
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(2 * M_PI * hz * double(i) / FS));
    return x;
}

// No sine at 0 dBFS drives the output above +24 dBFS at Output 0 dB, over
// every mode with Decay, Low, Hi and both Things at their ends (Mix 10): each
// setting gets the sine at the strongest peak of its wet response (from the
// first 0.68 s of its impulse response), for 3 s; the settings with Decay,
// Low and Hi at 10 also get 80 Hz, where the long low decay booms, for 10 s.
TEST(LowEnd, NoSinePeaksAbove24dBFSAtTheExtremes) {
    double worst = -100;
    for (int m = 0; m < NMODES; ++m) {
        double modeWorst = -100, atHz = 0;
        Knobs atKnobs{};
        for (int bits = 0; bits < 32; ++bits) {
            Knobs k = knobs(m);
            for (int c = 0; c < 5; ++c) k[size_t(c == 0 ? 1 : c + 3)] = (bits >> c) & 1 ? 10 : 0;
            const std::vector<double> p = wetSpectrum(k, 15);
            const double df = FS / double(2 * p.size());
            size_t best = size_t(20 / df);
            for (size_t i = best; i < size_t(20000 / df); ++i)
                if (p[i] > p[best]) best = i;
            std::vector<std::pair<double, double>> tones = {{double(best) * df, 3}};
            if (k[1] == 10 && k[4] == 10 && k[5] == 10) tones.push_back({80, 10});
            for (auto [hz, seconds] : tones) {
                const std::vector<float> x = sine(hz, seconds);
                const double peak = peakDb(render(k, x, x), 0);
                if (peak > modeWorst) modeWorst = peak, atHz = hz, atKnobs = k;
                EXPECT_LE(peak, 24.0) << MODE[m] << " at " << hz << " Hz, decay " << k[1] << " low " << k[4]
                                      << " hi " << k[5] << " things " << k[6] << "/" << k[7];
            }
        }
        std::printf("%-9s loudest sine %+5.1f dBFS at %6.1f Hz (decay %.0f, low %.0f, hi %.0f, things %.0f/%.0f)\n",
                    MODE[m], modeWorst, atHz, atKnobs[1], atKnobs[4], atKnobs[5], atKnobs[6], atKnobs[7]);
        worst = std::max(worst, modeWorst);
    }
    std::printf("loudest of all %+.1f dBFS\n", worst);
}

// The power spectrum of both outputs summed, 2^17 frames from `start`.
std::vector<double> summedSpectrum(const zt::Stereo& s, size_t start) {
    std::vector<double> p(size_t(1) << 16, 0.0);
    for (const std::vector<float>* ch : {&s.l, &s.r}) {
        const std::vector<double> y(ch->begin() + long(start), ch->end());
        const std::vector<double> q = zortest::powerSpectrum(y, 17);
        for (size_t i = 0; i < p.size(); ++i) p[i] += q[i];
    }
    return p;
}

// How far a steady 1 kHz tone is spread in pitch: the lowest and highest
// frequencies, in cents from 1 kHz, at which the wet output's spectrum
// (2^17 frames from 1.5 s on, Hann window) comes within 20 dB of its peak.
struct Spread {
    double below, above;
};
Spread toneSpread(const Knobs& k) {
    const size_t start = size_t(1.5 * FS), n = size_t(1) << 17;
    std::vector<float> x(start + n);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(0.1 * std::sin(2 * M_PI * 1000 * double(i) / FS));
    const zt::Stereo s = render(k, x, x);
    const std::vector<double> p = summedSpectrum(s, start);
    const double df = FS / double(n);
    const size_t lo = size_t(700 / df), hi = size_t(1400 / df);
    const double peak = *std::max_element(p.begin() + long(lo), p.begin() + long(hi));
    Spread r{0, 0};
    for (size_t i = lo; i < hi; ++i)
        if (p[i] >= peak * 0.01) {
            const double c = 1200 * std::log2(double(i) * df / 1000);
            r.below = std::min(r.below, c);
            r.above = std::max(r.above, c);
        }
    return r;
}

// Modulated at its default keeps a tone within 15 cents either side at
// -20 dB; its depth at 10 still reaches the chorus it used to have at its
// default (a spread of more than 50 cents either side).
TEST(Modulated, InTuneAtItsDefaultAndAFullChorusAtTen) {
    const Spread def = toneSpread(knobs(4));
    Knobs deep = knobs(4);
    deep[7] = 10;
    const Spread full = toneSpread(deep);
    std::printf("Modulated at default: %+.1f to %+.1f cents; Thing 2 at 10: %+.1f to %+.1f cents\n", def.below,
                def.above, full.below, full.above);
    EXPECT_GE(def.below, -15);
    EXPECT_LE(def.above, 15);
    EXPECT_LE(full.below, -50);
    EXPECT_GE(full.above, 50);
}

// Sparkle pushed (Level 10, Hi 10, Decay 9, Mix 10) with a -6 dBFS sine at
// f: the wet output's spectrum (both outputs, 2^17 frames from 3 s on, Hann
// window, 0.37 Hz a bin) against its strongest bin. The shifter makes each
// octave f 2^k a band some hundred hertz wide (its grains start at random
// offsets) and the network's slow modulation widens every line; what must stay
// out are the products of a bent loop: the other multiples of f (folded about
// half the rate, those that land in no octave's band: within 3 % plus 200 Hz),
// read at their bin +-3, and anything from 20 Hz up to 500 Hz or f / 2.
struct Products {
    double harmonic, harmonicHz;  // strongest multiple k f, k not a power of two
    double low, lowHz;            // strongest bin from 20 Hz up to min(500 Hz, f / 2)
    double between, betweenHz;    // strongest bin outside the octaves' bands
};
Products sparkleProducts(double hz) {
    const size_t start = size_t(3 * FS), n = size_t(1) << 17;
    std::vector<float> x(start + n);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(0.5 * std::sin(2 * M_PI * hz * double(i) / FS));
    Knobs k = knobs(5);
    k[1] = 9;
    k[5] = 10;
    k[6] = 10;
    const zt::Stereo s = render(k, x, x);
    const std::vector<double> p = summedSpectrum(s, start);
    const double df = FS / double(n), peak = db(*std::max_element(p.begin(), p.end()));
    auto inOctave = [&](double f) {
        for (double o = hz; o < FS / 2; o *= 2)
            if (std::fabs(f - o) <= 0.03 * o + 200) return true;
        return false;
    };
    Products r{-300, 0, -300, 0, -300, 0};
    for (int m = 3; m < 24; ++m) {
        if ((m & (m - 1)) == 0) continue;
        double h = std::fmod(m * hz, FS);
        if (h > FS / 2) h = FS - h;
        if (h < 20 || inOctave(h)) continue;
        const size_t c = size_t(std::lround(h / df));
        for (size_t i = c - 3; i <= c + 3 && i < p.size(); ++i)
            if (db(p[i]) - peak > r.harmonic) r.harmonic = db(p[i]) - peak, r.harmonicHz = h;
    }
    for (size_t i = size_t(20 / df); i < size_t(std::min(500.0, hz / 2) / df); ++i)
        if (db(p[i]) - peak > r.low) r.low = db(p[i]) - peak, r.lowHz = double(i) * df;
    for (size_t i = size_t(20 / df); i < p.size(); ++i)
        if (!inOctave(double(i) * df) && db(p[i]) - peak > r.between)
            r.between = db(p[i]) - peak, r.betweenHz = double(i) * df;
    return r;
}

// The pushed loop stays linear: no multiple of the input but its octaves and
// nothing at the bottom of the spectrum reaches -55 dB, over a table of tones
// from 2 to 10 kHz and three drawn from the seed. Between the octaves' bands
// only the far skirts of the octaves reach above -55 dB (-53 dB 600 Hz below
// the second octave of 2 kHz); -50 dB holds there.
TEST(Sparkle, PushedAddsNothingButOctaves) {
    std::printf("seed %u\n", SEED);
    std::mt19937 g(SEED);
    std::uniform_real_distribution<double> u(2000, 10000);
    std::vector<double> tones = {2000, 3000, 4500, 7000, 10000};
    for (int i = 0; i < 3; ++i) tones.push_back(std::round(u(g)));
    for (double hz : tones) {
        const Products r = sparkleProducts(hz);
        std::printf("%6.0f Hz: multiple %6.1f dB at %7.0f Hz, low %6.1f dB at %5.0f Hz, between octaves %6.1f dB at %7.0f Hz\n",
                    hz, r.harmonic, r.harmonicHz, r.low, r.lowHz, r.between, r.betweenHz);
        EXPECT_LE(r.harmonic, -55.0) << hz << " Hz";
        EXPECT_LE(r.low, -55.0) << hz << " Hz";
        EXPECT_LE(r.between, -50.0) << hz << " Hz";
    }
}

// A tail held for a long while, then released, decays at the rate the
// plug-in shows again: white noise (seeded) until Hold has taken 2 s of it,
// Hold on for 30 s (ZOR_HOLD_SECONDS), then off over silence; the released
// tail's T30 in every octave from 125 Hz to 8 kHz (both outputs) against the
// figure shown for that octave and against the tail the same noise leaves
// when it stops without Hold, each within 10 % (Spring 15 %: its figures are
// approximate). White, because the figures are an impulse's: a pink
// excitation weights each octave towards its slower lower edge and leaks the
// slower octave below into it, and reads the top octaves up to 20 % slower
// (Sparkle's, fed by its octaves, 70 %), held or not.
TEST(Hold, ReleasedTailDecaysAtTheShownRate) {
    std::printf("seed %u\n", SEED);
    const double HOLD = std::getenv("ZOR_HOLD_SECONDS") ? std::atof(std::getenv("ZOR_HOLD_SECONDS")) : 30;
    const double BANDS[] = {125, 250, 500, 1000, 2000, 4000, 8000};
    struct Case {
        int mode;
        double decay, hi;
    };
    const Case cases[] = {{0, 5, 5}, {1, 5, 5}, {2, 5, 5}, {3, 5, 5}, {4, 5, 5}, {5, 5, 5},
                          {0, 3, 2}, {1, 3, 2}, {3, 3, 2}};
    for (const Case& c : cases) {
        Knobs k = knobs(c.mode);
        k[1] = c.decay;
        k[5] = c.hi;
        zor::Setting s;
        s.mode = c.mode;
        s.decay = c.decay / 10;
        s.hi = c.hi / 10;
        const size_t on = size_t(2.5 * FS) / BLOCK * BLOCK, off = on + size_t(HOLD * FS) / BLOCK * BLOCK;
        double longest = 0;
        for (double b : BANDS) longest = std::max(longest, zor::bandDecay(s, FS, b));
        const size_t total = off + size_t((0.75 * longest + 0.5) * FS);
        std::vector<float> x(total);
        std::mt19937 g(SEED + 3);
        std::normal_distribution<double> w(0, 0.05);
        for (float& v : x) v = float(w(g));
        std::fill(x.begin() + long(on + BLOCK * 4), x.end(), 0.0f);
        const zt::Stereo y = render(k, x, x, {{on, 8, 1}, {off, 8, 0}});
        const std::vector<double> l(y.l.begin() + long(off), y.l.end()), r(y.r.begin() + long(off), y.r.end());
        // The same noise stopped without Hold: the tail it leaves by itself.
        const size_t stop = on + BLOCK * 4;
        const zt::Stereo z = render(k, x, x);
        const std::vector<double> zl(z.l.begin() + long(stop), z.l.begin() + long(stop + l.size())),
            zr(z.r.begin() + long(stop), z.r.begin() + long(stop + l.size()));
        const double tol = c.mode == 2 ? 0.15 : 0.10;
        std::printf("%-9s decay %.0f hi %.0f, held %.0f s (released/unheld/shown):", MODE[c.mode], c.decay, c.hi, HOLD);
        for (double b : BANDS) {
            const double shown = zor::bandDecay(s, FS, b), got = zortest::bandT30(l, r, FS, b),
                         plain = zortest::bandT30(zl, zr, FS, b);
            std::printf("  %g %.2f/%.2f/%.2f", b, got, plain, shown);
            EXPECT_NEAR(got / shown, 1.0, tol) << MODE[c.mode] << " decay " << c.decay << " hi " << c.hi << " at " << b << " Hz";
            EXPECT_NEAR(got / plain, 1.0, tol) << MODE[c.mode] << " decay " << c.decay << " hi " << c.hi << " at " << b << " Hz, unheld";
        }
        std::printf("\n");
    }
}

}  // namespace

namespace {

// Spring: its impulse response split into what stands out and what is spread.

// Spring at Mix 10 with its two Rattle controls (decay, level).
Knobs spring(double rattleDecay = 5, double rattleLevel = 5) {
    Knobs k = knobs(2);
    k[6] = rattleDecay;
    k[7] = rattleLevel;
    return k;
}



// The wet impulse response of one setting (Mix 10): both outputs, `frames` long.
zt::Stereo impulseResponse(const Knobs& k, size_t frames) {
    std::vector<float> x(frames, 0.0f);
    x[0] = 1;
    return render(k, x, x);
}

// A channel's spectrum over 2^bits frames (zero-padded), and back.
std::vector<std::complex<double>> spectrumOf(const std::vector<float>& x, int bits) {
    std::vector<std::complex<double>> a(size_t(1) << bits);
    for (size_t i = 0; i < std::min(a.size(), x.size()); ++i) a[i] = x[i];
    zortest::fft(a);
    return a;
}
std::vector<std::complex<double>> inverse(std::vector<std::complex<double>> a) {
    for (auto& v : a) v = std::conj(v);
    zortest::fft(a);
    for (auto& v : a) v = std::conj(v) / double(a.size());
    return a;
}

// The analytic signal's magnitude of x's part between lo and hi Hz.
std::vector<double> bandEnvelope(const std::vector<float>& x, int bits, double lo, double hi) {
    std::vector<std::complex<double>> a = spectrumOf(x, bits);
    const double df = FS / double(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const double f = double(i) * df;
        a[i] = (f >= lo && f <= hi && i < a.size() / 2) ? 2.0 * a[i] : 0.0;
    }
    a = inverse(a);
    std::vector<double> e(a.size());
    for (size_t i = 0; i < a.size(); ++i) e[i] = std::abs(a[i]);
    return e;
}

// Undispersed clicks above 6 kHz: the energy of both outputs' part above
// 6 kHz in 0.5 ms windows; a window is a click where it stands 6 dB above
// the mean of the windows within 6 ms either side (its own neighbours left
// out, so that a click across two windows counts) and no more than 60 dB
// below the loudest window of the whole response. Adjacent click windows are
// one event. A chirp or a dense noise spread over milliseconds does not stand
// out of its surroundings.
struct Clicks {
    int events = 0, late = 0;  // all, and those after `from`
    double last = 0;           // the last one's time, s
};
Clicks clickEvents(const zt::Stereo& s, int bits, double from) {
    const std::vector<double> l = bandEnvelope(s.l, bits, 6000, FS / 2), r = bandEnvelope(s.r, bits, 6000, FS / 2);
    const size_t win = size_t(0.0005 * FS), reach = 12;
    std::vector<double> e(l.size() / win, 0.0), all(e.size(), 0.0);
    for (size_t i = 0; i < e.size() * win; ++i) e[i / win] += l[i] * l[i] + r[i] * r[i];
    for (size_t i = 0; i < std::min(all.size() * win, s.frames()); ++i)
        all[i / win] += double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i];
    const double loudest = *std::max_element(all.begin(), all.end());
    Clicks c;
    bool in = false;
    for (size_t w = reach; w + reach < e.size(); ++w) {
        double around = 0;
        for (size_t j = w - reach; j <= w + reach; ++j)
            if (j + 1 < w || j > w + 1) around += e[j];
        around /= double(2 * reach - 2);
        const bool click = e[w] > 4 * around && e[w] > 1e-6 * loudest;
        if (click && !in) {
            const double t = double(w * win) / FS;
            ++c.events;
            if (t >= from) ++c.late, c.last = t;
        }
        in = click;
    }
    return c;
}

// The tail's power spectrum (both outputs, Hann window over 2^17 frames from
// 0.1 s on) at its strongest within [lo, hi] Hz, in dB against its strongest
// below 5 kHz.
struct Lines {
    double at12k, at20k;
};
Lines imageLines(const zt::Stereo& s) {
    const size_t from = size_t(0.1 * FS);
    std::vector<double> p;
    for (const std::vector<float>* ch : {&s.l, &s.r}) {
        const std::vector<double> y(ch->begin() + long(from), ch->end());
        const std::vector<double> q = zortest::powerSpectrum(y, 17);
        if (p.empty()) p.assign(q.size(), 0.0);
        for (size_t i = 0; i < p.size(); ++i) p[i] += q[i];
    }
    const double df = FS / double(2 * p.size());
    auto peak = [&](double lo, double hi) {
        return *std::max_element(p.begin() + long(lo / df), p.begin() + long(hi / df));
    };
    const double ref = peak(100, 5000);
    return {db(peak(11000, 13000)) - db(ref), db(peak(19000, 21000)) - db(ref)};
}

// When each band's first echo arrives: the first time its envelope (a
// sixth of an octave around f, left output) comes within 6 dB of its
// strongest over the first 0.25 s.
double arrival(const zt::Stereo& s, double f) {
    const std::vector<double> e = bandEnvelope(s.l, 15, f * std::pow(2.0, -1.0 / 12), f * std::pow(2.0, 1.0 / 12));
    const size_t end = size_t(0.25 * FS);
    const double top = *std::max_element(e.begin(), e.begin() + long(end));
    size_t i = 0;
    while (e[i] < 0.5 * top) ++i;
    return double(i) / FS;
}

// At every Rattle setting, no click above 6 kHz after the first 50 ms: the
// rattle comes as spread energy. Table: Rattle decay and level.
TEST(Spring, NoUndispersedClicksAbove6kHzAfter50ms) {
    const std::pair<double, double> RATTLE[] = {{5, 5}, {10, 10}, {10, 5}, {5, 10}, {0, 10}, {5, 0}};
    for (auto [decay, level] : RATTLE) {
        const Clicks c = clickEvents(impulseResponse(spring(decay, level), size_t(1) << 18), 18, 0.05);
        std::printf("Rattle %2.0f/%2.0f: %3d click events, %3d after 50 ms (last at %.2f s)\n", decay, level, c.events,
                    c.late, c.last);
        EXPECT_EQ(c.late, 0) << "Rattle " << decay << "/" << level;
    }
}

// The low loop's chirp has no mirrored copies: with the rattle off (its own
// lines are no images), the tail's strongest lines around 12 and 20 kHz
// stay 60 dB below its strongest below 5 kHz, at Decay 1, 5 and 9.
TEST(Spring, NoImagesOfTheChirpAround12And20kHz) {
    for (double decay : {1.0, 5.0, 9.0}) {
        Knobs k = spring(5, 0);
        k[1] = decay;
        const Lines li = imageLines(impulseResponse(k, size_t(0.1 * FS) + (size_t(1) << 17)));
        std::printf("Decay %.0f: 12 kHz %.1f dB, 20 kHz %.1f dB\n", decay, li.at12k, li.at20k);
        EXPECT_LE(li.at12k, -60) << decay;
        EXPECT_LE(li.at20k, -60) << decay;
    }
}

// The chirp stays: at the defaults each band's first echo comes later the
// higher it lies (group delay rising with frequency), by at least 2 ms a
// step from 1 kHz up, 20 ms from 1 to 3.5 kHz.
TEST(Spring, TheChirpRisesWithFrequency) {
    const zt::Stereo s = impulseResponse(spring(), size_t(1) << 15);
    const double F[] = {1000, 2000, 3000, 3500};
    double t[4];
    for (int i = 0; i < 4; ++i) {
        t[i] = arrival(s, F[i]);
        std::printf("%4.0f Hz: first echo %.1f ms\n", F[i], 1000 * t[i]);
    }
    for (int i = 1; i < 4; ++i) EXPECT_GE(t[i] - t[i - 1], 0.002) << F[i];
    EXPECT_GE(t[3] - t[0], 0.020);
}


// Normalised echo density (Abel and Huang): in a 20 ms Hann window centred on
// each millisecond, the weighted share of samples whose magnitude exceeds the
// window's weighted standard deviation, over the share a Gaussian noise gives
// (erfc(1/sqrt 2)). Sparse echoes give well under 1, a noise-like tail about 1.
std::vector<double> echoDensity(const std::vector<float>& h) {
    const size_t half = size_t(0.01 * FS), hop = size_t(0.001 * FS);
    std::vector<double> w(2 * half + 1);
    double wsum = 0;
    for (size_t i = 0; i < w.size(); ++i) wsum += w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i + 1) / double(w.size() + 1));
    for (double& v : w) v /= wsum;
    std::vector<double> d;
    for (size_t c = half; c + half < h.size(); c += hop) {
        double var = 0;
        for (size_t i = 0; i < w.size(); ++i) var += w[i] * double(h[c - half + i]) * h[c - half + i];
        const double sd = std::sqrt(var);
        double over = 0;
        for (size_t i = 0; i < w.size(); ++i) over += std::fabs(h[c - half + i]) > sd ? w[i] : 0.0;
        d.push_back(over / std::erfc(1 / std::sqrt(2.0)));
    }
    return d;
}

// The first frame at which either output exceeds a thousandth of the response's peak.
size_t firstArrival(const zt::Stereo& s) {
    double peak = 0;
    for (size_t i = 0; i < s.frames(); ++i) peak = std::max({peak, std::fabs(double(s.l[i])), std::fabs(double(s.r[i]))});
    for (size_t i = 0; i < s.frames(); ++i)
        if (std::max(std::fabs(s.l[i]), std::fabs(s.r[i])) > 1e-3 * peak) return i;
    return s.frames();
}

// Seconds from the first arrival until both outputs' echo density reaches
// 0.9 (the window's centre), and the lowest density either output shows over
// the 100 ms after that.
struct Onset {
    double dense, lowestAfter;
};
Onset onsetDensity(const zt::Stereo& s) {
    const size_t first = firstArrival(s);
    const std::vector<double> dl = echoDensity(s.l), dr = echoDensity(s.r);
    const size_t half = size_t(0.01 * FS), hop = size_t(0.001 * FS);
    Onset o{1e9, 0};
    for (size_t j = 0; j < dl.size(); ++j) {
        const size_t c = half + j * hop;
        if (c < first || std::min(dl[j], dr[j]) < 0.9) continue;
        o.dense = double(c - first) / FS;
        o.lowestAfter = 1e9;
        for (size_t i = j; i < std::min(dl.size(), j + 100); ++i) o.lowestAfter = std::min({o.lowestAfter, dl[i], dr[i]});
        break;
    }
    return o;
}

// How far the late tail's spectrum strays from its own smooth course: the
// power spectrum of both outputs from 100 ms after the first arrival (2^15
// frames, Hann window, the two outputs' powers summed) smoothed over a
// twelfth of an octave, against the same smoothed over an octave; the RMS of
// the difference in dB from 200 Hz to 8 kHz. Isolated ringing modes (a
// metallic tail) raise it; a dense, even tail keeps it low.
double tailColouration(const zt::Stereo& s) {
    const size_t from = firstArrival(s) + size_t(0.1 * FS);
    const int bits = 15;
    const size_t n = size_t(1) << bits;
    std::vector<double> p(n / 2, 0.0);
    for (const std::vector<float>* ch : {&s.l, &s.r}) {
        const std::vector<double> y(ch->begin() + long(from), ch->begin() + long(from + n));
        const std::vector<double> q = zortest::powerSpectrum(y, bits);
        for (size_t i = 0; i < p.size(); ++i) p[i] += q[i];
    }
    const double df = FS / double(n);
    std::vector<double> cum(p.size() + 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i) cum[i + 1] = cum[i] + p[i];
    auto smooth = [&](double f, double octaves) {
        const size_t a = size_t(f * std::pow(2.0, -octaves / 2) / df), b = size_t(f * std::pow(2.0, octaves / 2) / df) + 1;
        return (cum[b] - cum[a]) / double(b - a);
    };
    double sum = 0;
    int count = 0;
    for (double f = 200; f <= 8000; f *= std::pow(2.0, 1.0 / 48)) {
        const double d = db(smooth(f, 1.0 / 12)) - db(smooth(f, 1.0));
        sum += d * d;
        ++count;
    }
    return std::sqrt(sum / count);
}

// Hall and Room build a dense tail quickly and stay even: at the defaults and
// at seeded random settings of Decay, Low, Hi and the Things (Mix 10), the
// echo density reaches 0.9 within 30 ms of the first arrival in Hall and
// 20 ms in Room and stays above 0.7 for the next 100 ms (the sparse
// onsets sat between 0.07 and 0.5 for tens of milliseconds), while the late
// tail's colouration stays within 0.2 dB of the worst these settings gave
// with sparse onsets (Hall 1.71 dB, Room 3.09 dB; Room's short decays leave
// fewer modes to even each other out).
TEST(Onset, HallAndRoomTurnDenseQuicklyWithoutColour) {
    std::printf("seed %u\n", SEED + 3);
    std::mt19937 g(SEED + 3);
    std::uniform_real_distribution<double> u(0, 10);
    for (int m : {0, 3}) {
        const double limit = m == 0 ? 0.030 : 0.020, colourLimit = m == 0 ? 1.91 : 3.29;
        for (int c = 0; c < 4; ++c) {
            Knobs k = knobs(m);
            if (c > 0) {
                k[1] = 2 + 0.6 * u(g);
                for (size_t i : {4, 5, 6, 7}) k[i] = u(g);
            }
            const zt::Stereo s = impulseResponse(k, size_t(0.2 * FS) + (size_t(1) << 15));
            const Onset o = onsetDensity(s);
            const double colour = tailColouration(s);
            std::printf("%-5s decay %.1f low %.1f hi %.1f things %.1f/%.1f: dense after %5.1f ms (then >= %.2f), "
                        "colouration %.2f dB\n",
                        MODE[m], k[1], k[4], k[5], k[6], k[7], 1000 * o.dense, o.lowestAfter, colour);
            EXPECT_LE(o.dense, limit) << MODE[m] << " case " << c;
            EXPECT_GE(o.lowestAfter, 0.7) << MODE[m] << " case " << c;
            EXPECT_LE(colour, colourLimit) << MODE[m] << " case " << c;
        }
    }
}

}  // namespace
