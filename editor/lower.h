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

// The octaves whose decay times the graph draws: those the three figures of
// the status band are the means of (low 125 and 250 Hz, mid 500 Hz and 1 kHz,
// high 4 and 8 kHz), at the rate the figures are given for.
inline constexpr double DECAY_OCTAVES[6] = {125, 250, 500, 1000, 4000, 8000};

// The graph's horizontal place of a frequency: octaves from 63 Hz to 16 kHz,
// half an octave of room at either end.
double graphX(double hz);
// The graph's seconds axis: from 0 to top, grid lines every step.
struct DecayAxis {
    double top, step;
};
// The axis for a longest decay time: the first of 0.5, 1, 2, 3, 5, 10, 15,
// 20, 30, 50, 100 s with a sixth of room above it.
DecayAxis decayAxis(double longest);

std::string modeLine(const zor::Setting& s);
std::string rt60Line(const zor::Setting& s);
std::string thingLine(const zor::Setting& s);
std::string mixText(const zor::Setting& s);

// Left edge of the decay-time line: 300, or further right when the mode line
// (bold 14, from x 16) would otherwise run into it.
double rt60Left(cairo_t* cr, const std::string& modeText);

}  // namespace zorgui
