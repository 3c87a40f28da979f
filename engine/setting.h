// The control record every part of the plug-in agrees on, and the laws that turn
// its 0..1 positions into decay times. Engine, tail, value texts, tone curve and
// editor all call these so that what is shown is what is heard.
#pragma once
#include <cstdint>

namespace zor {

struct Setting {
    int32_t mode = 0;
    double decay = 0.5;
    double mix = 0.5;
    double output = 0.5;
    double low = 0.5;
    double hi = 0.5;
    double thing1 = 0.5;
    double thing2 = 0.5;
    bool hold = false;
};

inline constexpr int NMODES = 6;

inline constexpr double T60LO[NMODES] = {0.6, 0.5, 0.8, 0.15, 0.6, 1.0};
inline constexpr double T60HI[NMODES] = {20, 10, 8, 4, 20, 30};
inline constexpr double XLOW[NMODES] = {300, 300, 300, 400, 300, 300};
inline constexpr double XHIGH[NMODES] = {3500, 3500, 3500, 5000, 5000, 3000};

struct MsRange { double min, max; };
// (0, 0) marks the two modes without a feedback delay network.
inline constexpr MsRange FDN_MS[NMODES] = {{30, 110}, {0, 0}, {0, 0}, {6, 35}, {25, 95}, {40, 125}};

inline constexpr const char* MODE_NAME[NMODES] = {"Hall", "Plate", "Spring", "Room", "Modulated", "Sparkle"};
inline constexpr const char* THING1[NMODES] = {"Modulation", "Pre-delay", "Rattle decay",
                                               "Pre-delay", "Mod rate", "Sparkle level"};
inline constexpr const char* THING2[NMODES] = {"Early reflections", "Bright early decay", "Rattle level",
                                               "Early reflections", "Mod depth", "Sparkle length"};

// Position limiting shared by every law: non-finite is the middle, then 0..1.
double unit(double x);
int32_t clampMode(int32_t m);

double expMap(double t, double lo, double hi);
double lowRatio(double x);
double hiRatioMode(int32_t mode, const Setting& s);

}  // namespace zor
