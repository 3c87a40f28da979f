// The texts and numbers behind the status band and the tone graph, kept apart
// from the drawing so they can be checked without pixels.
#pragma once
#include <cairo/cairo.h>

#include <string>
#include <vector>

#include "engine/setting.h"

namespace zorgui {

// The graph's plot area, in its own coordinates (BAND_W x GRAPH_H, below the band).
inline constexpr double PLOT_L = 58, PLOT_R = 1182, PLOT_T = 36, PLOT_B = 194;

// The graph's dB axis: bottom, top and grid spacing.
struct DbRange {
    double lo, hi, step;
};

// Range covering both curves with 3 dB of air, on 5 dB steps, never narrower
// than -25..+15; values that are not numbers are passed over.
DbRange dbRange(const std::vector<double>& cur, const std::vector<double>& ref);

std::string modeLine(const zor::Setting& s);
std::string rt60Line(const zor::Setting& s);
std::string thingLine(const zor::Setting& s);
std::string mixText(const zor::Setting& s);

// Left edge of the decay-time line: 300, or further right when the mode line
// (bold 14, from x 16) would otherwise run into it.
double rt60Left(cairo_t* cr, const std::string& modeText);

// The tone graph's two curves at sample rate fs: the setting's, and the same
// setting with Low and Hi centred, in dB on the graph's 160 points from 20 Hz to 20 kHz.
void toneCurves(const zor::Setting& s, double fs, std::vector<double>& cur, std::vector<double>& ref);

// Mode, Decay, Low, Hi, Thing 1 and Thing 2 at four significant digits: the
// curves are refilled only when this changes.
std::string curveKeyOf(const double* v);

}  // namespace zorgui
