// The modes and the laws: every place that turns a control position into a
// physical quantity (coefficients, tone curve, value texts, status band) calls
// these, so that what is shown is computed from what runs.
#pragma once
#include <cstdint>

#include "engine/shelf.h"

namespace zor {

struct Setting;

enum class Mode : int32_t { Hall = 0, Plate = 1, Spring = 2, Room = 3, Modulated = 4, Sparkle = 5 };

inline constexpr int NMODES = 6;

// Out-of-range numbers count as the nearest mode.
int32_t clampMode(int32_t m);
inline Mode modeOf(int32_t m) { return static_cast<Mode>(clampMode(m)); }
inline int32_t index(Mode m) { return static_cast<int32_t>(m); }
// Hall, Room, Modulated and Sparkle run the sixteen-line network.
inline bool isNetwork(Mode m) { return m != Mode::Plate && m != Mode::Spring; }

inline constexpr double T60LO[NMODES] = {0.6, 0.5, 0.8, 0.15, 0.6, 1.0};
inline constexpr double T60HI[NMODES] = {20, 10, 8, 4, 20, 30};
inline constexpr double XLOW[NMODES] = {300, 300, 300, 400, 300, 300};
inline constexpr double XHIGH[NMODES] = {3500, 3500, 3500, 5000, 5000, 3000};

struct MsRange { double min, max; };
// (0, 0) marks the two modes without a feedback delay network.
inline constexpr MsRange FDN_MS[NMODES] = {{30, 110}, {0, 0}, {0, 0}, {6, 35}, {25, 95}, {40, 125}};
// The networks' four input diffusers (all-passes), lengths in milliseconds:
// Room's (B, each at one gain) and every other network's (A).
inline constexpr double DIFF_A_MS[4] = {4.77, 3.59, 12.73, 9.31};
inline constexpr double DIFF_A_G[4] = {0.75, 0.75, 0.625, 0.625};
inline constexpr double DIFF_B_MS[4] = {1.9, 2.9, 4.3, 6.1};
inline constexpr double DIFF_B_G = 0.7;
// Each side's early reflections pass through short all-passes of their own,
// lengths in milliseconds: a bare tap is a lone click, a diffused one a short
// burst of noise, so that the first reflections already sound dense.
inline constexpr int EARLY_DIFFUSERS = 4;
inline constexpr double EARLY_DIFF_MS[2][EARLY_DIFFUSERS] = {{1.13, 1.71, 2.69, 4.19}, {1.27, 1.93, 2.93, 3.89}};
inline constexpr double EARLY_DIFF_G = 0.7;
// Hall's long lines give back the diffusers' output 30 ms and more after it
// went in, each a copy of its first sparse echoes: two short all-passes
// more on Hall's intake make those copies noise from their start.
inline constexpr int HALL_DIFFUSERS = 2;
inline constexpr double HALL_DIFF_MS[HALL_DIFFUSERS] = {1.19, 2.77};
inline constexpr double HALL_DIFF_G = 0.7;
// Room's short lines ring together at low frequencies: where the phases of
// all sixteen agree (near 60 Hz) their resonances gather into a boom of
// +5 to +7 dB. Room's intake is cut there by a bell.
inline constexpr double ROOM_BELL_HZ = 60;
inline constexpr double ROOM_BELL_DB = -6;
inline constexpr double ROOM_BELL_Q = 3;

// One early-reflection pattern: 18 taps per side into the pre-delay line.
struct Early {
    int32_t delayL[18] = {};
    int32_t delayR[18] = {};
    double gainL[18] = {};
    double gainR[18] = {};
};
// Hall's pattern (8 to 90 ms) and Room's (2 to 45 ms); each side's gains have
// unit energy. The engine taps them and the band figures count them.
Early earlyTaps(Mode m, double fs);

inline constexpr const char* MODE_NAME[NMODES] = {"Hall", "Plate", "Spring", "Room", "Modulated", "Sparkle"};
inline constexpr const char* THING1[NMODES] = {"Modulation", "Pre-delay", "Rattle decay",
                                               "Pre-delay", "Mod rate", "Sparkle level"};
inline constexpr const char* THING2[NMODES] = {"Early reflections", "Bright early decay", "Rattle level",
                                               "Early reflections", "Mod depth", "Sparkle length"};

// Position limiting shared by every law: non-finite is the middle, then 0..1.
double unit(double x);

double expMap(double t, double lo, double hi);
double lowRatio(double x);
double hiRatioMode(int32_t mode, const Setting& s);

// The Decay law: the loop's design time in seconds for the mode's middle band.
double designRt60(Mode m, const Setting& s);

// The decay a loop is designed for: mid-band time and the low and high multipliers.
struct DecayDesign {
    double rt60, lowMult, hiMult;
};
DecayDesign decayDesign(Mode m, const Setting& s);

// One network line of `len` samples: its loop gain and its two decay shelves.
struct NetLoop {
    double gain;
    Shelf low, high;
};
NetLoop networkLoop(Mode m, double len, const DecayDesign& d, double fs);

// Modulation of the network modes: base rate in Hz, depth in seconds.
struct ModLaw {
    double rate, depth;
};
ModLaw modulation(Mode m, const Setting& s);
// The rate of line k's read (of sixteen): spread about the law's rate so that
// the lines' swings never line up.
inline double lineRate(const ModLaw& mod, int k) { return mod.rate * (0.72 + 0.56 * k / 15.0); }

// Pre-delay in seconds of the mode, from the Thing 1 position.
double predelaySeconds(Mode m, double thing1);

// The output equaliser's corners, from the raw Low and Hi positions (a NaN
// leaves both at rest).
struct ToneEq {
    double hpHz, lowDb, lpHz, hiDb;
};
ToneEq toneEq(const Setting& s);

// Rattle decay time in seconds.
double rattleSeconds(double thing1);

// One spring of loop time `loop` seconds: the feedback of its low and high
// loops, the pole and gain of the low loop's damping low-pass, the pole of its
// loop high-pass (both at the low loop's own rate), and its share of the output normaliser (1/sqrt(1 - g^2), the
// RMS gain of the low loop, kept through hold so that engaging it is no step).
struct SpringLoop {
    double lowFb, highFb, lpPole, lpGain, hpPole, weight;
};
SpringLoop springLoop(double loop, const DecayDesign& d, double rattle, double fs, bool hold);
// The loop high-pass's corner while the tail decays.
inline constexpr double SPRING_LOOP_CUT = 40;

// How long the wet output lasts once the input stops, in seconds (Hold aside,
// which keeps it for ever): the pre-delay, then the slowest part's fall by
// 60 dB, and 0.3 s to spare. A host may stop processing after it.
double tailSeconds(const Setting& s);

}  // namespace zor
