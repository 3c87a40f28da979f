#include "engine/banddecay.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "engine/biquad.h"
#include "engine/measure.h"
#include "engine/plate.h"
#include "engine/primes.h"
#include "engine/reverb.h"
#include "engine/octaveguard.h"
#include "engine/spring.h"

namespace zor {

namespace {

constexpr int LINES = 16;
// Frequencies per band (a twelfth of an octave apart) over the band filter's
// reach, octaves either side of the centre: where the output equaliser falls
// steeply (Low or Hi at an end), a band's tail is carried by its skirts from
// three octaves away.
constexpr int POINTS = 84;
constexpr double REACH = 3.5;
// A drifting tail's points (see Drift): energy wanders into the band from
// further away, so they reach 5.5 octaves either side, as closely spaced.
constexpr int WIDE_POINTS = 132;
constexpr double WIDE_REACH = 5.5;
constexpr int DIFFUSERS = 4;  // the networks' input all-passes
constexpr int LEVELS = 7;  // Sparkle: a band and the octaves below that refill it
// Sparkle's parts at one frequency: per level the lines' own decay, and per
// pass through the shifter a copy of every level below.
constexpr int CHAIN = LEVELS * (LEVELS + 1) / 2 + LEVELS;
// Decaying parts at one frequency: Spring's 3 low and 3 high loops; a network's
// lines, in Sparkle for each level of octaves, then one part per diffuser.
constexpr int PARTS = CHAIN + DIFFUSERS;
constexpr double LN_1E6 = 13.815510557964274;

// One exponentially decaying part at one frequency: its decay time, its energy
// and the time its decay starts; a decay time of 0 is a single reflection.
struct Part {
    double t60, energy, onset = 0;
    // For a part of the same decay time as the one before it that starts
    // later: exp(rate x the difference of their onsets), so that its decay
    // follows from the one before's by a product instead of an exponential.
    double link = 0;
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

// One term of the diffusers' energy envelope: energy, decay rate in 1/s (0:
// a single arrival) and the time it starts.
struct Arrival {
    double rate, energy, onset;
    int from, lags;  // the diffuser whose rate it has (-1: none), the diffusers whose lags its onset sums (bits)
};
// Its terms: one single arrival and, per set of diffusers whose lags have
// passed, an exponential for each diffuser of the set.
constexpr int CASCADE = 1 + DIFFUSERS * (1 << (DIFFUSERS - 1));

// What the swinging reads do to a tail's spectrum. A read whose delay changes
// by d' per second plays what it reads at (1 - d') times its frequency, so
// each pass through a line moves the energy by ln(1 - d') in log frequency,
// d' = 2 pi depth rate cos(phase) at the phase the pass meets. Over the passes
// the energy wanders: its spread grows by the variance of that shift per pass
// and it sinks by its mean, which is below zero (the mean of ln(1 - x) over a
// swing that is even in x). Where the reads swing fast and deep (Modulated's
// Thing controls near 10: a shift of up to 19 % a pass), energy from the
// slowly decaying octaves wanders into the quick ones, and with Low or Hi at an
// end a figure of the loop model alone missed the tail by up to 54 % (low) and
// 19 % (high). There the tail is stepped in slices of a pass over a spectrum
// of points: each point decays by its own loss, and over a pass the energy
// moves between neighbouring points in `steps` steps with these shares, which
// give the shift its mean and variance.
struct Drift {
    double up = 0, down = 0;  // the share of a point's energy that moves a point up, down, per step
    int steps = 0;            // per pass
    double share = 0;         // the stepped tail's part of the figure: 0 below a spread of 0.005 per pass, 1 above 0.01
};

struct Model {
    Mode mode;
    double fs;
    DecayDesign d;
    Setting s;
    Biquad eq[4];
    NetLoop net[LINES];
    double len[LINES] = {};  // each line's mean pass, in samples (networks only)
    Plate plate;  // coefficients only
    Biquad guard[GUARD_SECTIONS + 1];  // Sparkle: the shifter's input filters
    bool swinging = false;  // the networks' reads are interpolated
    // The input diffusers in turn, as one energy envelope: single arrivals
    // (rate 0) and exponential tails (rate in 1/s), each from its onset; each
    // diffuser's rate and lag, the onset of each set of lags, and the sets
    // that occur, by their onsets.
    Arrival cascade[CASCADE];
    int terms = 0;
    double diffRate[DIFFUSERS] = {}, diffLag[DIFFUSERS] = {};
    double onsets[1 << DIFFUSERS] = {};
    int order[1 << DIFFUSERS], distinct = 0;
    // Hall's and Room's early reflections (the left side's taps, as energy
    // and time after the pre-delay).
    double tapEnergy[18] = {}, tapTime[18] = {};
    int taps = 0;
    // When the lines' tail sets in. A loop of length L gives its passes at L,
    // 2L, 3L ...; the exponential through the middles of that staircase (the
    // same mean time of arrival) starts at L / 2, and the passes after the
    // first at 3L / 2, L the lines' mean pass in seconds.
    double pass = 0, onset = 0;
    double shifterLag = 0;  // Sparkle: from the shifter's input back to the output
    Drift drift;  // the networks but Sparkle (whose octaves the shifter moves)
    // The lines' decay at each frequency asked for, since the bands' reaches
    // and Sparkle's octaves below ask for the same frequencies again: keyed by
    // the 24th of an octave the frequency lies in, which holds one point.
    struct Lines {
        double w = 0, t60, gain;
    };
    static constexpr int CACHED = 600;
    mutable Lines cache[CACHED];
};

// Rates that meet would divide by nothing; a hair apart the sum is the same.
double apart(double rho, double r) { return std::fabs(rho - r) < 1e-6 * r ? 1e-6 * r : rho - r; }

// One more input diffuser on the cascade's envelope. An all-pass of gain g
// and length L passes g^2 of the energy at once and the rest, 1 - g^2, in
// echoes at L, 2L, 3L ... each g^2 of the one before: the exponential through
// the middles of that staircase (the same energy in each step) falls by g^2
// per length from L / 2 on (`lag`). An exponential convolved with it stays a
// sum of exponentials, one more rate, from the lag on.
void spreadBy(Model& md, int i, double g2, double r, double lag) {
    Arrival next[CASCADE];
    int m = 0;
    auto add = [&](const Arrival& a) {
        for (int k = 0; k < m; ++k)
            if (next[k].from == a.from && next[k].lags == a.lags) {
                next[k].energy += a.energy;
                return;
            }
        if (m < CASCADE) next[m++] = a;
    };
    md.diffRate[i] = r;
    md.diffLag[i] = lag;
    if (md.terms == 0) md.cascade[md.terms++] = {0, 1, 0, -1, 0};
    for (int t = 0; t < md.terms; ++t) {
        const Arrival& a = md.cascade[t];
        const int later = a.lags | 1 << i;
        add({a.rate, a.energy * g2, a.onset, a.from, a.lags});
        if (a.rate == 0) {
            add({r, a.energy * (1 - g2), a.onset + lag, i, later});
        } else {
            const double d = apart(a.rate, r);
            add({r, a.energy * (1 - g2) * a.rate / d, a.onset + lag, i, later});
            add({a.rate, -a.energy * (1 - g2) * r / d, a.onset + lag, a.from, later});
        }
    }
    std::copy(next, next + m, md.cascade);
    md.terms = m;
}

Drift driftOf(Mode m, const Setting& s) {
    const ModLaw mod = modulation(m, s);
    constexpr int PHASES = 64;
    double sum = 0, squares = 0;
    for (int k = 0; k < LINES; ++k)
        for (int i = 0; i < PHASES; ++i) {
            const double swing = std::min(0.9, 2 * M_PI * mod.depth * lineRate(mod, k));
            const double x = std::log(1 - swing * std::cos(2 * M_PI * (i + 0.5) / PHASES));
            sum += x;
            squares += x * x;
        }
    const double mean = sum / (LINES * PHASES), variance = std::max(0.0, squares / (LINES * PHASES) - mean * mean);
    Drift d;
    d.share = std::clamp((std::sqrt(variance) - 0.005) / 0.005, 0.0, 1.0);
    if (!(d.share > 0)) return d;
    // Shares of up to a half in all keep every step's shares positive.
    const double h = std::log(2.0) * 2 * WIDE_REACH / WIDE_POINTS;
    d.steps = std::max(1, static_cast<int>(std::ceil(2 * (variance + mean * mean) / (h * h))));
    const double m1 = mean / (d.steps * h), v = variance / (d.steps * h * h);
    d.up = 0.5 * (v + m1 * m1 + m1);
    d.down = 0.5 * (v + m1 * m1 - m1);
    return d;
}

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
            md.pass += md.len[k] / (LINES * fs);
        }
        // Sparkle's tail is one exponential from the first pass on, refilled by the shifter.
        md.onset = (md.mode == Mode::Sparkle ? 0.5 : 1.5) * md.pass;
        if (md.mode != Mode::Sparkle && !md.s.hold) md.drift = driftOf(md.mode, md.s);
        const double er = unit(md.s.thing2);
        if ((md.mode == Mode::Hall || md.mode == Mode::Room) && er > 0) {
            const Early e = earlyTaps(md.mode, fs);
            md.taps = 18;
            for (int m = 0; m < md.taps; ++m) {
                md.tapEnergy[m] = er * er * e.gainL[m] * e.gainL[m];
                md.tapTime[m] = e.delayL[m] / fs;
            }
        }
        for (int i = 0; i < DIFFUSERS; ++i) {
            const bool room = md.mode == Mode::Room;
            const double g = room ? DIFF_B_G : DIFF_A_G[i];
            // The length as the engine rounds it.
            const double len = std::max(2.0, std::round(0.001 * (room ? DIFF_B_MS[i] : DIFF_A_MS[i]) * fs));
            spreadBy(md, i, g * g, -std::log(g * g) * fs / len, 0.5 * len / fs);
        }
        bool used[1 << DIFFUSERS] = {};
        for (int t = 0; t < md.terms; ++t) {
            used[md.cascade[t].lags] = true;
            md.onsets[md.cascade[t].lags] = md.cascade[t].onset;
        }
        for (int k = 0; k < 1 << DIFFUSERS; ++k)
            if (used[k]) md.order[md.distinct++] = k;
        std::sort(md.order, md.order + md.distinct, [&](int a, int b) { return md.onsets[a] < md.onsets[b]; });
        // The grains read 0.5 to 1.4 grains back, 0.7 on the mean of their windows' energy.
        md.shifterLag = 0.5 * md.pass + 0.7 * 2 * std::max(32.0, std::round(0.025 * fs)) / fs;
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

// The sixteen lines' tail at angular frequency w, as one part of unit energy.
// The orthogonal mix hands every pass's energy to all sixteen lines alike, so
// no line keeps a decay of its own: energy spends its time in each line in
// proportion to the line's length, and the tail falls at one rate, the lines'
// losses per pass (in log) over their summed lengths. (Where the shelves turn
// the lines' own decay times part; taken as separate decays, their slower
// lines held the model's tail up to 9 % longer than the network's at 4 and
// 8 kHz.) Returns the network's energy gain at w, from its input to the sum of
// its reads that the shifter hears: the orthogonal mix keeps what the lines
// lose per pass, 1 - g^2, the only loss, so a steady input of unit power leaves
// 16 / sum(1 - g^2) through the sixteen reads, a sixteenth of it in their sum
// at a quarter's gain.
double lineDecay(const Model& md, double w, Part& out) {
    const long key = std::lround(24 * std::log2(w)) + Model::CACHED - 100;
    Model::Lines* c = key >= 0 && key < Model::CACHED ? &md.cache[key] : nullptr;
    if (c && c->w > 0 && std::fabs(c->w / w - 1) < 1e-12) {
        out = {c->t60, 1};
        return c->gain;
    }
    const double swing = md.swinging ? swingGain(w) : 1.0;
    double length = 0, fall = 0, loss = 0;
    for (int k = 0; k < LINES; ++k) {
        const NetLoop& n = md.net[k];
        const double g = swing * n.gain * magnitude(n.low, w) * magnitude(n.high, w);
        length += md.len[k];
        fall -= std::log(g * g);
        loss += 1 - g * g;
    }
    out = {fall > 0 ? LN_1E6 * length / (fall * md.fs) : 1e9, 1};
    const double gain = loss > 0 ? 1 / loss : 1e9;  // 16 / loss through the reads, a sixteenth in their sum
    if (c) *c = {w, out.t60, gain};
    return gain;
}

// A power envelope amp * exp(-rate (t - lag D)) from lag D on (rate in 1/s).
struct Term {
    long double rate, amp;
    int lag;
};

// Sparkle: the shifter takes the sum of the reads, an octave up, back into the
// lines, so each band is refilled from the octave below, which is refilled
// from the octave below that. Per level j (w / 2^j) the lines' own envelope
// R_j (unit energy) and the coupling c_j into the level above: the shifter's
// power gain (its level squared; the grains' sine windows sum to unit power),
// its input filters at w_j, the network's gain at w_j, and one half, since an
// octave up spreads the same energy over twice the hertz. Each pass through
// the shifter comes back D later: the grains' mean read delay and the lines'
// mean length before the refilled band is heard. The band's envelope is S_0
// with S_j = R_j + c_(j+1) R_j * S_(j+1)(t - D) (* convolution): exponential
// sums stay exponential sums, one rate more per part and level.
int shimmerChain(const Model& md, double w, Part* out) {
    const double level = 0.9 * unit(md.s.thing1);
    Part own[LEVELS];
    double c[LEVELS] = {};
    const double gain = lineDecay(md, w, own[0]);
    int levels = 1;
    // Deeper levels count while their share near the fit's end (rho t about
    // 8 at -35 dB: (8 c)^k / k!) is still a thousandth (a tenth of that moves
    // no figure by more than 0.2 %).
    double reach = 1;
    for (int j = 1; j < LEVELS; ++j) {
        const double wj = w / (1 << j);
        std::complex<double> h = 1;
        for (const Biquad& q : md.guard) h *= q.response(wj);
        c[j] = 0.5 * level * level * std::norm(h) * lineDecay(md, wj, own[j]);
        reach *= 8 * c[j] / j;
        if (!(reach > 1e-3)) break;
        levels = j + 1;
    }
    if (levels == 1) {
        out[0] = {own[0].t60, own[0].energy * gain};
        return 1;
    }
    // Rates a hair apart stand for meeting ones (whose true sum has a factor t):
    // a thousandth keeps the partial fractions' cancellation well inside the
    // precision and the rates within 0.1 % of their own.
    constexpr long double HAIR = 1e-3L;
    Term s[CHAIN];
    int n = 0;
    const long double deepest = LN_1E6 / own[levels - 1].t60;
    s[n++] = {deepest, deepest * own[levels - 1].energy, 0};
    for (int j = levels - 2; j >= 0; --j) {
        const long double rate = LN_1E6 / own[j].t60;
        Term a = {rate, rate * own[j].energy, 0};
        // Only the new level's own rate moves: the sums' rates carry coefficients
        // that cancel one another, which a moved rate would no longer do.
        for (int k = 1; k < 64; ++k) {
            bool clear = true;
            for (int i = 0; i < n; ++i) clear = clear && std::fabs(s[i].rate - a.rate) >= HAIR * rate;
            if (clear) break;
            const long double step = (k & 1 ? 1 : -1) * (k + 1) / 2 * 1.01L * HAIR;
            const long double moved = rate * (1 + step);
            a.amp *= moved / a.rate;  // the same energy
            a.rate = moved;
        }
        // R_j itself, then per lag of S the convolution, one lag later.
        const long double cj = c[j + 1];
        Term next[CHAIN];
        int m = 0;
        next[m++] = a;
        for (int lag = 0; lag < levels; ++lag) {
            const int first = m;
            next[m++] = {a.rate, 0, lag + 1};
            bool any = false;
            for (int i = 0; i < n; ++i) {
                if (s[i].lag != lag) continue;
                any = true;
                const long double k = cj * a.amp * s[i].amp / (s[i].rate - a.rate);
                next[first].amp += k;
                next[m++] = {s[i].rate, -k, lag + 1};
            }
            if (!any) m = first;
        }
        n = m;
        std::copy(next, next + n, s);
    }
    for (int i = 0; i < n; ++i)
        out[i] = {static_cast<double>(LN_1E6 / s[i].rate), static_cast<double>(gain * s[i].amp / s[i].rate),
                  s[i].lag * md.shifterLag};
    return n;
}

// The plate's round through its tank. Its four all-passes hold a mode for a
// time that depends on the mode's phase in them: an all-pass of gain g and
// length L delays by L (1 - g^2) / (1 + g^2 + 2 g cos(phase)), from a third of
// L to three times L at g = 0.5, and from a sixth to 5.7 times at g = 0.7;
// only its mean over the phases is L. A mode loses its round's damping once
// per round, so modes whose round is long decay more slowly, and there are
// more of them (a ring's modes lie one per turn of its phase, as dense as its
// delay). The tank's modes as ROUNDS parts of equal count by round time: each
// part's mean round in seconds and its share of the modes, the rounds
// weighted by their length. Over an octave the four phases are spread evenly
// and independently (the lengths have no common measure). The two modulated
// all-passes swing by 16 samples at 0.5 to 0.7 Hz; counted like the others
// they came closer to the measured tail than at their mean delay (8 kHz at
// Decay 9, Hi 0: 7.4 % against 8.7 % short). As a single round of the mean time,
// the high figure of a plate with the treble damped hard ran 8 to 13 % short
// of the plate's at 4 and 8 kHz.
constexpr int ROUNDS = 8;
static_assert(ROUNDS <= PARTS);
struct TankRounds {
    double seconds[ROUNDS], share[ROUNDS];
};
const TankRounds& tankRounds() {
    static const TankRounds rounds = [] {
        const Plate reference;
        const PlateBlock& b = reference.tank;
        const int allpasses[4] = {P_MOD_L, P_MOD_R, P_DEC_L, P_DEC_R};
        double fixed = 0;  // the plain delays
        for (int line : Plate::P_DELAY) fixed += b.len[line];
        constexpr int PHASES = 16;  // per all-pass: within 0.2 % of the figures at twice as many
        constexpr int COMBINATIONS = PHASES * PHASES * PHASES * PHASES;
        std::vector<double> round(COMBINATIONS);
        for (int c = 0; c < COMBINATIONS; ++c) {
            double t = fixed;
            for (int i = 0, rest = c; i < 4; ++i, rest /= PHASES) {
                const double g = b.g[allpasses[i]], phase = 2 * M_PI * (rest % PHASES + 0.5) / PHASES;
                const double len = b.len[allpasses[i]] + (i < 2 ? 16.0 : 0.0);  // the modulated reads' mean
                t += len * (1 - g * g) / (1 + g * g + 2 * g * std::cos(phase));
            }
            round[c] = t / PLATE_RATE;
        }
        std::sort(round.begin(), round.end());
        double total = 0;
        for (double t : round) total += t;
        TankRounds r;
        constexpr int EACH = COMBINATIONS / ROUNDS;
        for (int k = 0; k < ROUNDS; ++k) {
            double sum = 0;
            for (int c = k * EACH; c < (k + 1) * EACH; ++c) sum += round[c];
            r.seconds[k] = sum / EACH;
            r.share[k] = sum / total;
        }
        return r;
    }();
    return rounds;
}

// The decaying parts at angular frequency w, each with its energy before the
// output equaliser.
int parts(const Model& md, double w, Part* out) {
    const double fs = md.fs;
    if (isNetwork(md.mode)) {
        if (md.mode == Mode::Sparkle && !md.s.hold) return shimmerChain(md, w, out);
        const double gain = lineDecay(md, w, out[0]);
        // The first pass, the lines' first reads, comes out unfiltered: a
        // sixteenth of the energy at every frequency, at the lines' lengths
        // (see bandOf); the passes after it decay as the lines' tail.
        out[0].energy *= gain - 1.0 / 16;
        return 1;
    }
    if (md.mode == Mode::Plate) {
        // The lines' and all-passes' losses follow the time spent in them;
        // the damping and the shelves take their share once a round.
        const Plate& p = md.plate;
        const double damp = onePoleLp(p.tank.damp, 1 - p.tank.damp, w);
        const double perSecond = -8 * std::log(p.decay) / (PLATE_LOOP / PLATE_RATE);
        const double perRound = -2 * std::log(damp * damp * magnitude(p.shelf(0), w) * magnitude(p.shelf(1), w));
        const double bw = onePoleLp(1 - p.tank.bandwidth, p.tank.bandwidth, w);
        const TankRounds& r = tankRounds();
        for (int k = 0; k < ROUNDS; ++k) {
            const double rate = perSecond + perRound / r.seconds[k];
            out[k] = {rate > 0 ? LN_1E6 / rate : 1e9, bw * bw * r.share[k]};
        }
        return ROUNDS;
    }
    // Spring: three low loops and three rattle loops; the left side hears
    // springs 0 and 1, the middle one at half level. The low loops run at
    // the low rate behind their band limits, which pass nothing above it.
    const springrev::Params p = springDesign();
    const int32_t down = springrev::downFactor(fs, p.fc);
    const double wl = w * down;  // the frequency at the low rate
    zor::Biquad band[springrev::BAND_SECTIONS];
    springrev::bandLimit(fs, down, band);
    double limit = 1;
    for (const zor::Biquad& q : band) limit *= std::norm(q.response(w));
    limit *= limit;  // once in, once out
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
        const double lowLen = std::max(8.0, std::round(fs / down * t - p.lowStages * (1 - p.lowA) / (1 + p.lowA)));
        const double lowPass = down * (lowLen + p.lowStages * stretchedDelay(p.lowA, 1, wl));
        const double g = loop.lowFb * onePoleLp(loop.lpPole, loop.lpGain, wl) * onePoleHp(loop.hpPole, wl);
        const double highPass = std::max(8.0, std::round(fs * t));
        const double in = inHp * inHp * share[i];
        out[n++] = {loopT60(lowPass, g, fs), in * inLp * inLp * limit / std::max(1e-12, 1 - g * g)};
        out[n++] = {loopT60(highPass, loop.highFb, fs),
                    in * h * h * highHp * highHp / std::max(1e-12, 1 - loop.highFb * loop.highFb)};
    }
    return n;
}

// The parts as the diffusers spread them: each part's energy envelope
// convolved with the cascade's terms. A part of rate rho gives per term of
// rate r one of each rate from the term's onset on; the parts of rate rho are
// gathered per onset into `out` (at most one per distinct onset), those of
// the cascade's rates, alike at every frequency, added up per term in
// `spread` for the band (weighted by `weight`).
int diffuse(const Model& md, const Part* p, int n, double weight, double* spread, Part* out) {
    int m = 0;
    for (int j = 0; j < n; ++j) {
        const double rho = p[j].t60 > 0 ? LN_1E6 / p[j].t60 : 0;
        // exp(rho x onset) for each set of lags, and 1 / (rho - r) per diffuser.
        double grow[1 << DIFFUSERS], inv[DIFFUSERS], at[1 << DIFFUSERS] = {};
        grow[0] = 1;
        for (int i = 0; i < DIFFUSERS; ++i) {
            // (A part that falls by more than 200 dB within a lag starts where it may.)
            const double f = std::exp(std::min(rho * md.diffLag[i], 50.0));
            for (int k = 0; k < 1 << i; ++k) grow[k | 1 << i] = grow[k] * f;
            inv[i] = 1 / apart(rho, md.diffRate[i]);
        }
        for (int t = 0; t < md.terms; ++t) {
            const Arrival& a = md.cascade[t];
            if (a.rate == 0) {
                at[a.lags] += p[j].energy * a.energy;
            } else if (rho == 0) {
                spread[t] += weight * p[j].energy * a.energy;  // a single arrival spread
            } else {
                spread[t] += weight * p[j].energy * a.energy * rho * inv[a.from];
                at[a.lags] -= p[j].energy * a.energy * a.rate * inv[a.from];
            }
        }
        // Where the shares all have one sign, one part with the same energy
        // and the same decay once all have set in stands for them: it starts
        // at their mean onset in the sense exp(rho o) A = sum exp(rho o_k) a_k.
        double A = 0, S = 0;
        bool up = rho > 0, down = rho > 0;
        for (int q = 0; q < md.distinct; ++q) {
            const int k = md.order[q];
            up = up && at[k] >= 0;
            down = down && at[k] <= 0;
            A += at[k];
            S += at[k] * grow[k];
        }
        if ((up || down) && A != 0) {
            out[m++] = {p[j].t60, A, p[j].onset + std::log(S / A) / rho};
            continue;
        }
        // The onsets ascend, so each of these parts can follow the one before.
        int before = -1;
        for (int q = 0; q < md.distinct; ++q) {
            const int k = md.order[q];
            if (at[k] == 0) continue;
            const double link = before >= 0 && rho > 0 ? grow[k] / grow[before] : 0;
            out[m++] = {p[j].t60, at[k], p[j].onset + md.onsets[k], link};
            before = k;
        }
    }
    return m;
}

// Energy left at time t of all parts of the band.
double energyAt(const Part* p, int n, double t) {
    double e = 0, x = 0;
    bool decaying = false;  // the part before has begun its decay; x is its factor
    for (int i = 0; i < n; ++i) {
        const double after = t - p[i].onset;
        if (after <= 0 || !(p[i].t60 > 0)) {
            if (after <= 0) e += p[i].energy;
            decaying = false;
            continue;
        }
        x = p[i].link > 0 && decaying ? x * p[i].link : std::exp(-LN_1E6 * after / p[i].t60);
        e += p[i].energy * x;
        decaying = true;
    }
    return e;
}

// Time at which the band's remaining energy has fallen by `db`.
double timeAt(const Part* p, int n, double total, double db, double longest) {
    // The log of the remaining energy is nearly a line in time: regula falsi
    // (Illinois) on it, within the bracket, takes a few steps where halving took forty.
    const double want = std::log(total) - db / 10 * std::log(10.0);
    double lo = 0, hi = longest * db / 60 * 1.01 + 1e-6;
    double flo = std::log(total) - want, fhi = std::log(std::max(energyAt(p, n, hi), 1e-300)) - want;
    if (!(fhi < 0)) return hi;
    int side = 0;
    for (int it = 0; it < 60 && hi - lo > 1e-9 * hi; ++it) {
        double t = (lo * fhi - hi * flo) / (fhi - flo);
        if (!(t > lo && t < hi)) t = 0.5 * (lo + hi);
        const double e = energyAt(p, n, t);
        const double ft = (e > 0 ? std::log(e) : -700.0) - want;
        if (ft > 0) {
            lo = t, flo = ft;
            if (side == 1) fhi *= 0.5;
            side = 1;
        } else {
            hi = t, fhi = ft;
            if (side == -1) flo *= 0.5;
            side = -1;
        }
    }
    // The first time at or below the level, as a measurement takes the first
    // sample there: where a reflection's arrival steps the curve across it,
    // the curve after the step.
    return hi;
}

// The remaining energy at `count` evenly spaced times from t0 by dt: one or two
// exponentials per part, the rest by multiplying.
void energiesAt(const Part* p, int n, double t0, double dt, int count, double* out) {
    std::fill(out, out + count, 0.0);
    double x = 0, step = 0;
    bool decaying = false;
    for (int i = 0; i < n; ++i) {
        const Part& q = p[i];
        if (q.t60 <= 0 || q.onset > t0) {
            Part alone = q;
            alone.link = 0;
            for (int k = 0; k < count; ++k) out[k] += energyAt(&alone, 1, t0 + dt * k);
            decaying = false;
            continue;
        }
        if (q.link > 0 && decaying) {
            x *= q.link;
        } else {
            const double rate = LN_1E6 / q.t60;
            step = std::exp(-rate * dt);
            x = std::exp(-rate * (t0 - q.onset));
        }
        decaying = true;
        double e = q.energy * x;
        for (int k = 0; k < count; ++k, e *= step) out[k] += e;
    }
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

// The network's lines' tail stepped over the points (see Drift): per point
// its decay rate, its power as the tail sets in and the weight the output
// gives it. A pass goes in SLICES, the energy the band hears over each (the
// tail of a short Decay falls 30 dB within a few passes, which a staircase of
// whole passes would bend), down to 80 dB below the first; the energy moves
// after each slice, a slice's share of the pass's steps. The slices, spread
// as the diffusers' envelope spreads the input, are single arrivals.
constexpr int SLICES = 8;
void steppedTail(const Model& md, const std::vector<double>& rate, std::vector<double> power,
                 const std::vector<double>& heard, std::vector<Part>& all) {
    const size_t n = rate.size();
    if (n == 0) return;
    const double slice = md.pass / SLICES;
    std::vector<double> keep(n), over(n), moved(n);
    for (size_t j = 0; j < n; ++j) {
        keep[j] = std::exp(-rate[j] * slice);
        over[j] = rate[j] > 0 ? (1 - keep[j]) / rate[j] : slice;  // energy over a slice per unit power at its start
    }
    const Drift& d = md.drift;
    double first = 0;
    std::vector<double> heardOver;
    for (int k = 0; k < 4000 * SLICES; ++k) {
        double e = 0;
        for (size_t j = 0; j < n; ++j) e += heard[j] * power[j] * over[j];
        if (k == 0) first = e;
        heardOver.push_back(e);
        if (!(e > 1e-8 * first)) break;
        for (size_t j = 0; j < n; ++j) power[j] *= keep[j];
        // The ends give back what would leave them: the points reach far past the band.
        for (int step = k % SLICES * d.steps / SLICES; step < (k % SLICES + 1) * d.steps / SLICES; ++step) {
            for (size_t j = 0; j < n; ++j) {
                const double below = power[j > 0 ? j - 1 : j], above = power[j + 1 < n ? j + 1 : j];
                moved[j] = (1 - d.up - d.down) * power[j] + d.up * below + d.down * above;
            }
            std::swap(power, moved);
        }
    }
    // The diffusers' envelope per slice: its single arrivals, and its
    // exponentials' energy over each slice until they have died away.
    std::vector<double> envelope;
    auto add = [&](size_t at, double e) {
        if (envelope.size() <= at) envelope.resize(at + 1, 0.0);
        envelope[at] += e;
    };
    for (int t = 0; t < md.terms; ++t) {
        const Arrival& a = md.cascade[t];
        size_t at = static_cast<size_t>(a.onset / slice);
        if (a.rate == 0) {
            add(at, a.energy);
            continue;
        }
        for (double left = 1; left > 1e-9 && at < 4000; ++at) {
            const double to = std::exp(-a.rate * ((at + 1) * slice - a.onset));
            add(at, a.energy * (left - to));
            left = to;
        }
    }
    for (size_t k = 0; k < heardOver.size() + envelope.size(); ++k) {
        double e = 0;
        for (size_t m = 0; m < envelope.size() && m <= k; ++m)
            if (k - m < heardOver.size()) e += envelope[m] * heardOver[k - m];
        all.push_back({0, e, k * slice});
    }
}

// The band's figure, with the lines' tail stepped (see Drift) or as the loop
// model's exponentials.
double bandFigure(const Model& md, double centre, bool stepped) {
    const double fs = md.fs;

    // The band's parts over the reach of an octave-band filter as the standards
    // shape it (sixth-order Butterworth band-pass, edges an octave apart), whose
    // skirts let a louder or slower neighbour into the band's tail just as they do
    // in a measurement. A flat spectrum puts equal energy into equal widths in hertz.
    // Sparkle's octaves can give a hundred parts per frequency, and the
    // diffusers' onsets each of them up to sixteen times: on the heap, since
    // texts are asked for on threads of any stack (never the audio thread).
    const int own = md.mode == Mode::Sparkle ? CHAIN : isNetwork(md.mode) ? 1 : PARTS;
    std::vector<Part> all, spreadHere(static_cast<size_t>(own * std::max(1, md.distinct)));
    all.reserve(POINTS * own + CASCADE * (1 + LINES) + 18);
    const int points = stepped ? WIDE_POINTS : POINTS;
    const double reach = stepped ? WIDE_REACH : REACH;
    std::vector<double> rate, power, heard;  // the stepped tail's points
    double spread[CASCADE] = {}, flat = 0;
    const double top = 0.499 * fs;
    // The filter as a measurement runs it: bilinear, its edges prewarped.
    const double wl = std::tan(M_PI * centre / std::sqrt(2.0) / fs);
    const double wh = std::tan(M_PI * std::min(centre * std::sqrt(2.0), top) / fs);
    const double w0 = std::sqrt(wl * wh), bw = wh - wl;
    for (int j = 0; j < points; ++j) {
        const double f = centre * std::pow(2.0, reach * (2.0 * (j + 0.5) / points - 1));
        if (f >= top) break;
        const double w = 2 * M_PI * f / fs;
        std::complex<double> eq = 1;
        for (const Biquad& q : md.eq) eq *= q.response(w);
        const double warped = std::tan(M_PI * f / fs);
        const double x = (warped * warped - w0 * w0) / (warped * bw);
        const double band = 1 / (1 + x * x * x * x * x * x);
        const double weight = f * std::norm(eq) * band;
        flat += weight;
        Part here[PARTS];
        const int m = parts(md, w, here);
        if (stepped) {
            rate.push_back(LN_1E6 / here[0].t60);
            power.push_back(f * here[0].energy * rate.back());
            heard.push_back(std::norm(eq) * band);
            continue;
        }
        if (isNetwork(md.mode)) {
            const int k = diffuse(md, here, m, weight, spread, spreadHere.data());
            for (int i = 0; i < k; ++i) {
                const Part& q = spreadHere[i];
                all.push_back({q.t60, q.energy * weight, q.onset, q.link});
            }
            continue;
        }
        for (int i = 0; i < m; ++i) all.push_back({here[i].t60, here[i].energy * weight, here[i].onset});
    }
    steppedTail(md, rate, power, heard, all);
    for (int t = 0; !stepped && isNetwork(md.mode) && t < md.terms; ++t)
        if (md.cascade[t].rate > 0) all.push_back({LN_1E6 / md.cascade[t].rate, spread[t], md.cascade[t].onset});
    // The lines' decay from its onset (see Model); then the first pass and the
    // early reflections, both flat before the equaliser.
    for (Part& q : all) q.onset += md.onset;
    // Each line's first read: a sixteenth of the diffused input in each of
    // sixteen lines, a sixteenth of it in the output's sum at a quarter's gain,
    // spread in time as the diffusers spread the input.
    const bool firstPass = isNetwork(md.mode) && md.mode != Mode::Sparkle;
    // Per term of the diffusers' envelope, the lines from the shortest (their
    // lengths grow with their number), each following the one before.
    for (int t = 0; firstPass && t < md.terms; ++t) {
        const Arrival& a = md.cascade[t];
        for (int k = 0; k < LINES; ++k) {
            const double link = k > 0 && a.rate > 0 ? std::exp(a.rate * (md.len[k] - md.len[k - 1]) / fs) : 0;
            all.push_back({a.rate > 0 ? LN_1E6 / a.rate : 0, flat / 256 * a.energy, a.onset + md.len[k] / fs, link});
        }
    }
    for (int m = 0; m < md.taps; ++m) all.push_back({0, md.tapEnergy[m] * flat, md.tapTime[m]});
    const int n = static_cast<int>(all.size());
    double longest = 0, total = 0;
    for (int i = 0; i < n; ++i) {
        longest = std::max(longest, all[i].t60 + all[i].onset * 60 / 5);
        total += all[i].energy;
    }
    if (!(total > 0)) return 0;

    // Least-squares line through the decay curve from -5 to -35 dB, as a
    // measurement fits it.
    const double t5 = timeAt(all.data(), n, total, 5, longest), t35 = timeAt(all.data(), n, total, 35, longest);
    constexpr int FIT = 32;
    double curve[FIT];
    energiesAt(all.data(), n, t5, (t35 - t5) / (FIT - 1), FIT, curve);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < FIT; ++i) {
        const double t = t5 + (t35 - t5) * i / (FIT - 1);
        const double y = 10 * std::log10(curve[i] / total);
        sx += t;
        sy += y;
        sxx += t * t;
        sxy += t * y;
    }
    const double slope = (FIT * sxy - sx * sy) / (FIT * sxx - sx * sx);
    return slope < 0 ? -60 / slope : 0;
}

double bandOf(const Model& md, double centre) {
    if (!(std::isfinite(centre) && centre > 0)) return 0;
    const double share = md.drift.share;
    if (!(share > 0)) return bandFigure(md, centre, false);
    const double stepped = bandFigure(md, centre, true);
    return share < 1 ? share * stepped + (1 - share) * bandFigure(md, centre, false) : stepped;
}

// Two tails are too short for the loop model above, which gives the decay a
// tail has once it has settled into its loops:
// - A Room below about half a second is a few passes through lines of 6 to
//   35 ms, and an octave of it holds some twenty of the network's modes; its
//   octaves scatter about the model's figure by up to 10 % at 125 Hz, and at
//   Low below 3 its 125 Hz octave runs some 5 % long besides.
// - A Plate below about 1.2 s has died away within a pass or two of its
//   0.73 s tank: its tail is the taps' staircase along the first pass, each
//   step damped once more, and runs short of the model by up to 10 % at low
//   frequencies and 15 % at high ones when Hi cuts.
// Their figures are read from the engine's own impulse responses at the rate
// asked for, the way a measurement reads them; over a stretch of the model's
// mid figure the two are blended, so that a figure does not jump as Decay
// turns.
struct Measured {
    double from, to;  // the model's mid figure: wholly measured below `from`, wholly modelled above `to`
};
Measured measuredRange(Mode m) {
    switch (m) {
        case Mode::Room: return {0.45, 0.55};
        case Mode::Plate: return {1.1, 1.4};
        default: return {0, 0};
    }
}

// Settings with the same figures: those of the controls the loops and the
// early reflections read (Mix, Output and Hold leave the wet decay as it is).
bool sameShape(const Setting& a, const Setting& b) {
    return a.mode == b.mode && a.decay == b.decay && a.low == b.low && a.hi == b.hi && a.thing1 == b.thing1 &&
           a.thing2 == b.thing2;
}

// The octaves the shown figures read.
constexpr double CENTRES[6] = {125, 250, 500, 1000, 4000, 8000};

// The octave bands' T30 of the setting's wet impulse responses, both outputs,
// rendered by the engine from rest. The lines' modulation moves the modes a
// little, and a tail this short shows it (a band's T30 moves by up to 5 %
// with the phase the impulse meets), so TAKES impulses follow each other in
// one run, each as the tail before it has died away and so meeting the
// modulation at another phase, and a band's figure is read from their summed
// energy. `longest`, the model's slowest figure, sets how long each runs: to
// some 60 dB down, where cutting the tail bends a -35 dB fit by less than a
// thousandth.
constexpr int TAKES = 2;
void measureBands(const Setting& s, double fs, double longest, const double* centres, int count, double* out) {
    Setting wet = s;
    wet.mix = 1;
    wet.hold = false;
    const double seconds = longest + predelaySeconds(modeOf(s.mode), s.thing1) + 0.2;
    constexpr int32_t BLOCK = 512;
    const std::vector<float> silence(BLOCK, 0.0f);
    std::vector<float> impulse(BLOCK, 0.0f);
    impulse[0] = 1;
    Reverb engine;
    engine.setup(fs);
    const size_t n = static_cast<size_t>(seconds * fs);
    const size_t blocks = (n + BLOCK - 1) / BLOCK;
    std::vector<float> outputs[2 * TAKES];
    for (int take = 0; take < TAKES; ++take) {
        float* left = (outputs[2 * take] = std::vector<float>(blocks * BLOCK)).data();
        float* right = (outputs[2 * take + 1] = std::vector<float>(blocks * BLOCK)).data();
        for (size_t i = 0; i < blocks * BLOCK; i += BLOCK)
            engine.process(i == 0 ? impulse.data() : silence.data(), nullptr, left + i, right + i, BLOCK, wet);
    }
    const std::vector<float>* each[2 * TAKES];
    for (int k = 0; k < 2 * TAKES; ++k) each[k] = &outputs[k];
    bandT30(each, 2 * TAKES, fs, centres, count, out);
}

// The figures of the octaves at `centres` (at most six): the model's, with the
// measured ones blended in where the tail is short.
void figures(const Setting& s, double fs, const double* centres, int count, double* t) {
    Model md;
    setUp(md, s, fs);
    double six[6];
    for (int b = 0; b < 6; ++b) six[b] = bandOf(md, CENTRES[b]);
    for (int b = 0; b < count; ++b) t[b] = centres == CENTRES ? six[b] : bandOf(md, centres[b]);
    const Measured r = measuredRange(md.mode);
    if (r.to == 0) return;
    // How much of each figure is the measured one, from the model's mid figure.
    const double w = std::clamp((r.to - 0.5 * (six[2] + six[3])) / (r.to - r.from), 0.0, 1.0);
    if (!(w > 0)) return;
    const double longest = std::max(*std::max_element(six, six + 6), *std::max_element(t, t + count));
    double measured[6];
    measureBands(s, fs, longest, centres, count, measured);
    for (int b = 0; b < count; ++b)
        if (std::isfinite(measured[b])) t[b] = w * measured[b] + (1 - w) * t[b];
}

// The six figures of a setting. The status band asks on every frame, the
// value texts ask for three controls of the same setting, the renderer for
// one band after another, and a host's lanes and a drag back and forth ask for
// the same positions again, so each thread keeps its last answers (plain
// values: nothing for the thread's exit to tear down).
const double* keptFigures(const Setting& s, double fs) {
    struct Kept {
        Setting s;
        double fs = 0;
        double t[6] = {};
    };
    constexpr int KEPT = 512;
    thread_local Kept kept[KEPT];
    thread_local int next = 0;
    for (const Kept& k : kept)
        if (k.fs == fs && sameShape(k.s, s)) return k.t;
    Kept& k = kept[next];
    next = (next + 1) % KEPT;
    k.s = s;
    k.fs = fs;
    figures(s, fs, CENTRES, 6, k.t);
    return k.t;
}

}  // namespace

double bandDecay(const Setting& s, double fs, double centre) {
    if (!(std::isfinite(fs) && fs > 0)) return 0;
    for (int b = 0; b < 6; ++b)
        if (centre == CENTRES[b]) return keptFigures(s, fs)[b];
    double t;
    figures(s, fs, &centre, 1, &t);
    return t;
}

ShownDecay shownDecay(const Setting& s, double fs) {
    if (!(std::isfinite(fs) && fs > 0)) return {0, 0, 0};
    const double* t = keptFigures(s, fs);
    return {0.5 * (t[0] + t[1]), 0.5 * (t[2] + t[3]), 0.5 * (t[4] + t[5])};
}

bool approximate(const Setting& s) { return modeOf(s.mode) == Mode::Spring; }

}  // namespace zor
