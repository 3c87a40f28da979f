// The impulse response of the plug-in's current setting and what it measures:
// decay per octave band by Schroeder backward integration, early decay, and
// how alike the two channels of the tail are.
#pragma once
#include <string>
#include <vector>

#include "engine/setting.h"
#include "tools/render/host.h"

namespace zr {

struct Band {
    double centre = 0;
    double rt60 = 0;  // T30 (-5 to -35 dB) extrapolated to -60 dB; NaN if the curve is too short
    double edt = 0;
    std::vector<double> edcDb;  // energy decay curve of both channels, 0 dB at the start
    double shown = 0;           // the engine's figure for this band at the rendering rate
    double tolerance = 0;       // relative; a measured time further off is flagged
};

struct Ir {
    double rate = 0;
    std::vector<double> l, r;
    std::string mode;
    std::string decayText;   // the plug-in's own text for the Decay value
    std::string settingText; // every parameter as the plug-in writes it
    double shownMid = 0, shownLow = 0, shownHigh = 0;  // parsed from decayText; 0 when absent
    bool approx = false;      // decayText says "approx.": its figures are held to 15 %
    zor::Setting setting;     // the setting the parameters name
    bool hold = false;
    std::vector<Band> bands;  // 125 Hz to 8 kHz
    double rt60Mid = 0;       // mean of the 500 Hz and 1 kHz bands
    double edtBroad = 0;
    double correlation = 0;   // left/right over the tail after the first 80 ms
};

// Renders the response of `host` (loaded, inactive, parameters queued) at `rate`
// with Mix at its top (reverb only) and measures it. The host is left active.
bool renderIr(Host& host, double rate, double maxSeconds, Ir& ir, std::string& error);
void measureIr(Ir& ir);
// Bands and band pairs whose measured time misses the shown one by more than their tolerance.
int irMisses(const Ir& ir);
std::string irReport(const Ir& ir);

}  // namespace zr
