#include "engine/banddecay.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/biquad.h"
#include "engine/plate.h"
#include "engine/primes.h"
#include "engine/octaveguard.h"
#include "engine/spring.h"

namespace zor {

namespace {

constexpr int LINES = 16;
constexpr int GROUPS = 4;  // parts that stand for a network's lines
constexpr int POINTS = 48;      // frequencies per band, over the band filter's reach
constexpr double REACH = 2.0;   // octaves either side of the centre
constexpr int DIFFUSERS = 4;  // the networks' input all-passes
// Decaying parts at one frequency: Spring's 3 low and 3 high loops; a network's
// line groups and Sparkle's two octaves below, then one part per diffuser.
constexpr int PARTS = 6 + DIFFUSERS;
constexpr double LN_1E6 = 13.815510557964274;
// Energy a steadily driven network gives out per second of its decay time, per
// unit of shifted input (the shifter's grains, its feed and the network's input
// spread), as measured on the engine.
constexpr double SHIMMER_COUPLING = 0.25;

// One exponentially decaying part at one frequency: its decay time and initial energy.
struct Part {
    double t60, energy;
};

// Spring reference values, as the engine's setup designs them.
springrev::Params springDesign() {
    springrev::Params p;
    return p;
}

double magnitude(const Shelf& f, double w) { return std::abs(f.response(w)); }

double onePoleLp(double pole, double gain, double w) {
    return std::abs(gain / (1.0 - pole * std::polar(1.0, -w)));
}

double onePoleHp(double pole, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    return std::abs(pole * (1.0 - z1) / (1.0 - pole * z1));
}

// Group delay in samples of the stretched all-pass (a + z^-k) / (1 + a z^-k).
double stretchedDelay(double a, int32_t k, double w) {
    return k * (1 - a * a) / (1 + 2 * a * std::cos(k * w) + a * a);
}

// Decay time of a loop of `samples` whose gain per pass is g.
double loopT60(double samples, double g, double fs) {
    if (!(g < 1)) return 1e9;
    if (g <= 0) return 1e-9;
    return -3 * samples / (fs * std::log10(g));
}

struct Model {
    Mode mode;
    double fs;
    DecayDesign d;
    Setting s;
    Biquad eq[4];
    NetLoop net[LINES];
    double len[LINES];  // each line's mean pass, in samples
    Plate plate;  // coefficients only
    Biquad guard[GUARD_SECTIONS + 1];  // Sparkle: the shifter's input filters
    bool swinging = false;  // the networks' reads are interpolated
    // The input diffusers: each passes g^2 of the energy at once and spreads
    // the rest, 1 - g^2, over a tail that falls by g^2 per length (rate in 1/s).
    double diffShare[DIFFUSERS] = {}, diffRate[DIFFUSERS] = {};
};

void build(Model& md) {
    const double fs = md.fs, P = 0.45 * fs;
    const ToneEq e = toneEq(md.s);
    md.eq[0] = highpass(std::min(e.hpHz, P), fs);
    md.eq[1] = lowShelf(std::min(200.0, P), e.lowDb, fs);
    md.eq[2] = lowpass(std::min(e.lpHz, P), fs);
    md.eq[3] = highShelf(std::min(4000.0, P), e.hiDb, fs);
    if (isNetwork(md.mode)) {
        // The modulated reads swing about the line's length plus the depth, so
        // each pass of the loop is that much longer than the length its gain is
        // set for.
        const double excursion = md.s.hold ? 0.0 : modulation(md.mode, md.s).depth * fs;
        md.swinging = excursion > 0.01;
        for (int k = 0; k < LINES; ++k) {
            const double len = static_cast<double>(fdnLength(index(md.mode), k, fs));
            md.net[k] = networkLoop(md.mode, len, md.d, fs);
            md.len[k] = len + excursion;
        }
        for (int i = 0; i < DIFFUSERS; ++i) {
            const bool room = md.mode == Mode::Room;
            const double g = room ? DIFF_B_G : DIFF_A_G[i];
            // The length as the engine rounds it.
            const double len = std::max(2.0, std::round(0.001 * (room ? DIFF_B_MS[i] : DIFF_A_MS[i]) * fs));
            md.diffShare[i] = g * g;
            md.diffRate[i] = -std::log(g * g) * fs / len;
        }
        Biquad sections[GUARD_SECTIONS];
        octaveGuard(sections);
        md.guard[0] = highpass(std::min(300.0, P), fs);
        for (int i = 0; i < GUARD_SECTIONS; ++i) md.guard[i + 1] = sections[i];
    } else if (md.mode == Mode::Plate) {
        md.plate.set(md.d.rt60, md.d.lowMult, md.d.hiMult, md.s.thing2, fs, false);
    }
}

// Gain per pass of a read that swings over every fraction of a sample: the
// cubic interpolation's magnitude at w, its decibels averaged over the fractions.
double swingGain(double w) {
    constexpr int FRACTIONS = 16;
    const std::complex<double> z[4] = {1, std::polar(1.0, -w), std::polar(1.0, -2 * w), std::polar(1.0, -3 * w)};
    double db = 0;
    for (int i = 0; i < FRACTIONS; ++i) {
        const double f = (i + 0.5) / FRACTIONS, fm1 = f - 1, fm2 = f - 2, fp1 = f + 1;
        const double h[4] = {-f * fm1 * fm2 / 6, fp1 * fm1 * fm2 / 2, -fp1 * f * fm2 / 2, fp1 * f * fm1 / 6};
        const std::complex<double> H = h[0] * z[0] + h[1] * z[1] + h[2] * z[2] + h[3] * z[3];
        db += 0.5 * std::log(std::norm(H));
    }
    return std::exp(db / FRACTIONS);
}

// The sixteen lines decay alike by design; their mean time stands for all.
double networkT60(const Model& md, double w) {
    double t = 0;
    const double swing = md.swinging ? swingGain(w) : 1.0;
    for (int k = 0; k < LINES; ++k) {
        const NetLoop& n = md.net[k];
        t += loopT60(md.len[k], swing * n.gain * magnitude(n.low, w) * magnitude(n.high, w), md.fs);
    }
    return t / LINES;
}

// The decaying parts at angular frequency w, each with its energy before the
// output equaliser.
int parts(const Model& md, double w, Part* out) {
    const double fs = md.fs;
    if (isNetwork(md.mode)) {
        // Where the shelves turn, the lines' decay times part: the tail is then
        // no single exponential, its slower lines hold out longer. Four parts,
        // each the mean of four lines of neighbouring times, stand for them.
        const double swing = md.swinging ? swingGain(w) : 1.0;
        double t[LINES], mean = 0;
        for (int k = 0; k < LINES; ++k) {
            const NetLoop& n = md.net[k];
            t[k] = loopT60(md.len[k], swing * n.gain * magnitude(n.low, w) * magnitude(n.high, w), md.fs);
            mean += t[k] / LINES;
        }
        std::sort(t, t + LINES);
        for (int q = 0; q < GROUPS; ++q) {
            double sum = 0;
            for (int k = 0; k < LINES / GROUPS; ++k) sum += t[q * (LINES / GROUPS) + k];
            out[q] = {sum / (LINES / GROUPS), 1.0 / GROUPS};
        }
        if (md.mode != Mode::Sparkle || md.s.hold) return GROUPS;
        // Sparkle's shifter feeds each band the octave below it, over and over:
        // a band holds, besides its own decay, a part driven by the octave below
        // (and one by the octave below that), which decays as its source does.
        // A network driven steadily gives out its input times its energy gain,
        // which grows with its decay time; the shifter's gain is its level.
        const double g = 0.9 * unit(md.s.thing1);
        double weight = 1, driven = mean;
        int n = GROUPS;
        for (double below = w / 2; n < GROUPS + 2 && below * fs / (2 * M_PI) > 300; below /= 2) {
            const double source = networkT60(md, below);
            std::complex<double> h = 1;
            for (const Biquad& q : md.guard) h *= q.response(below);
            const double guard = std::norm(h);
            weight *= g * g * SHIMMER_COUPLING * driven * guard;
            out[n++] = {source, weight};
            driven = source;
        }
        return n;
    }
    if (md.mode == Mode::Plate) {
        const Plate& p = md.plate;
        const double damp = onePoleLp(p.tank.damp, 1 - p.tank.damp, w);
        const double g = std::pow(p.decay, 4) * damp * damp * magnitude(p.shelf(0), w) * magnitude(p.shelf(1), w);
        const double bw = onePoleLp(1 - p.tank.bandwidth, p.tank.bandwidth, w);
        out[0] = {loopT60(PLATE_LOOP * fs / PLATE_RATE, g, fs), bw * bw};
        return 1;
    }
    // Spring: three low loops and three rattle loops; the left side hears
    // springs 0 and 1, the middle one at half level.
    const springrev::Params p = springDesign();
    const int32_t k = std::max(1, static_cast<int32_t>(std::round(fs / (2 * p.fc))));
    const double rattle = rattleSeconds(md.s.thing1);
    const double h = 0.6 * std::pow(unit(md.s.thing2), 1.5);
    const double inHp = onePoleHp(std::exp(-2 * M_PI * p.inCut / fs), w);
    const double inLp = onePoleLp(std::exp(-2 * M_PI * p.fc / fs), 1 - std::exp(-2 * M_PI * p.fc / fs), w);
    const double highHp = onePoleHp(std::exp(-2 * M_PI * p.fc / fs), w);
    const double share[3] = {1, 0.25, 0};
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        if (share[i] == 0) continue;
        const SpringLoop loop = springLoop(p.delay[i], md.d, rattle, fs, false);
        const double t = p.delay[i];
        const double lowLen = std::max(8.0, std::round(fs * t - k * p.lowStages * (1 - p.lowA) / (1 + p.lowA)));
        const double lowPass = lowLen + p.lowStages * stretchedDelay(p.lowA, k, w);
        const double g = loop.lowFb * onePoleLp(loop.lpPole, loop.lpGain, w) * onePoleHp(loop.hpPole, w);
        const double stages = p.highStages;
        const double highLen = std::max(8.0, std::round(fs * t - stages * (1 - p.highA) / (1 + p.highA)));
        const double highPass = highLen + stages * stretchedDelay(p.highA, 1, w);
        const double in = inHp * inHp * share[i];
        out[n++] = {loopT60(lowPass, g, fs), in * inLp * inLp / std::max(1e-12, 1 - g * g)};
        out[n++] = {loopT60(highPass, loop.highFb, fs),
                    in * h * h * highHp * highHp / std::max(1e-12, 1 - loop.highFb * loop.highFb)};
    }
    return n;
}

// The parts as the diffusers' tails spread them: each part's energy envelope
// convolved with each diffuser's (an impulse and an exponential), the result
// again a sum of exponentials, one more rate per diffuser.
int diffuse(const Model& md, Part* p, int n) {
    for (int i = 0; i < DIFFUSERS; ++i) {
        const double g2 = md.diffShare[i], r = md.diffRate[i];
        double spread = 0;
        for (int j = 0; j < n; ++j) {
            const double rho = LN_1E6 / p[j].t60;
            // Rates that meet would divide by nothing; a hair apart the sum is the same.
            const double d = std::fabs(rho - r) < 1e-6 * r ? 1e-6 * r : rho - r;
            spread += p[j].energy * (1 - g2) * rho / d;
            p[j].energy = p[j].energy * g2 - p[j].energy * (1 - g2) * r / d;
        }
        p[n++] = {LN_1E6 / r, spread};
    }
    return n;
}

// Energy left at time t of all parts of the band.
double energyAt(const Part* p, int n, double t) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += p[i].energy * std::exp(-LN_1E6 * t / p[i].t60);
    return e;
}

// Time at which the band's remaining energy has fallen by `db`.
double timeAt(const Part* p, int n, double total, double db, double longest) {
    const double want = total * std::pow(10.0, -db / 10);
    double lo = 0, hi = longest * db / 60 * 1.01 + 1e-6;
    for (int it = 0; it < 40; ++it) {
        const double mid = 0.5 * (lo + hi);
        (energyAt(p, n, mid) > want ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}


void setUp(Model& md, const Setting& s, double fs) {
    md.mode = modeOf(s.mode);
    md.fs = fs;
    md.s = s;
    // The equaliser reads the raw positions; one that is not finite leaves it at rest.
    if (!std::isfinite(md.s.low)) md.s.low = 0.5;
    if (!std::isfinite(md.s.hi)) md.s.hi = 0.5;
    md.d = decayDesign(md.mode, s);
    build(md);
}

double bandOf(const Model& md, double centre) {
    const double fs = md.fs;
    if (!(std::isfinite(centre) && centre > 0)) return 0;

    // The band's parts over the reach of an octave-band filter as the standards
    // shape it (sixth-order Butterworth band-pass, edges an octave apart), whose
    // skirts let a louder or slower neighbour into the band's tail just as they do
    // in a measurement. A flat spectrum puts equal energy into equal widths in hertz.
    Part all[POINTS * PARTS + DIFFUSERS];
    int n = 0;
    double spread[DIFFUSERS] = {};
    const double top = 0.499 * fs;
    const double width = std::sqrt(2.0) - std::sqrt(0.5);
    for (int j = 0; j < POINTS; ++j) {
        const double f = centre * std::pow(2.0, REACH * (2.0 * (j + 0.5) / POINTS - 1));
        if (f >= top) break;
        const double w = 2 * M_PI * f / fs;
        std::complex<double> eq = 1;
        for (const Biquad& q : md.eq) eq *= q.response(w);
        const double x = (f / centre - centre / f) / width;
        const double band = 1 / (1 + x * x * x * x * x * x);
        const double weight = f * std::norm(eq) * band;
        Part here[PARTS];
        const int m = parts(md, w, here);
        if (isNetwork(md.mode)) {
            // The diffusers' tails decay alike at every frequency: one part each for the band.
            diffuse(md, here, m);
            for (int i = 0; i < DIFFUSERS; ++i) spread[i] += here[m + i].energy * weight;
        }
        for (int i = 0; i < m; ++i) all[n++] = {here[i].t60, here[i].energy * weight};
    }
    for (int i = 0; isNetwork(md.mode) && i < DIFFUSERS; ++i) all[n++] = {LN_1E6 / md.diffRate[i], spread[i]};
    double longest = 0, total = 0;
    for (int i = 0; i < n; ++i) {
        longest = std::max(longest, all[i].t60);
        total += all[i].energy;
    }
    if (!(total > 0)) return 0;

    // Least-squares line through the decay curve from -5 to -35 dB, as a
    // measurement fits it.
    const double t5 = timeAt(all, n, total, 5, longest), t35 = timeAt(all, n, total, 35, longest);
    constexpr int FIT = 32;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < FIT; ++i) {
        const double t = t5 + (t35 - t5) * i / (FIT - 1);
        const double y = 10 * std::log10(energyAt(all, n, t) / total);
        sx += t;
        sy += y;
        sxx += t * t;
        sxy += t * y;
    }
    const double slope = (FIT * sxy - sx * sy) / (FIT * sxx - sx * sx);
    return slope < 0 ? -60 / slope : 0;
}

}  // namespace

double bandDecay(const Setting& s, double fs, double centre) {
    if (!(std::isfinite(fs) && fs > 0)) return 0;
    Model md;
    setUp(md, s, fs);
    return bandOf(md, centre);
}

// The status band asks on every frame and the value texts ask for three
// controls of the same setting, so each thread keeps its last answer.
ShownDecay shownDecay(const Setting& s, double fs) {
    thread_local struct {
        bool valid = false;
        Setting s;
        double fs = 0;
        ShownDecay v{};
    } last;
    if (last.valid && last.fs == fs && last.s.mode == s.mode && last.s.decay == s.decay && last.s.low == s.low &&
        last.s.hi == s.hi && last.s.thing1 == s.thing1 && last.s.thing2 == s.thing2)
        return last.v;
    ShownDecay v{0, 0, 0};
    if (std::isfinite(fs) && fs > 0) {
        Model md;
        setUp(md, s, fs);
        auto pair = [&](double a, double b) { return 0.5 * (bandOf(md, a) + bandOf(md, b)); };
        v = {pair(125, 250), pair(500, 1000), pair(4000, 8000)};
    }
    last.valid = true;
    last.s = s;
    last.fs = fs;
    last.v = v;
    return v;
}

}  // namespace zor
