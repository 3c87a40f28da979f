/*
 * Draws everything under the panel picture: a status band with text rows and, below it, a graph of
 * decay time against frequency. The text functions turn a setting into lines without drawing.
 * drawLower sets up one coordinate system for band and graph, shows those lines and then calls
 * drawDecayGraph, which picks its scale with decayAxis before placing anything. Both the RT60 line
 * and the graph ask for decays at zor::TEXT_RATE, so the numbers in the band and the bars in the
 * graph agree. Later drawing covers earlier drawing, so the order of calls matters.
 */
#include "editor/lower.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/version.h"
#include "editor/geometry.h"
#include "editor/gui.h"
#include "engine/banddecay.h"
#include "engine/describe.h"

namespace zorgui {

namespace {

struct Rgb { int r, g, b; };
constexpr Rgb BAND{25, 27, 31};
constexpr Rgb EDGE{42, 45, 51};
constexpr Rgb VERSION{108, 112, 121};
constexpr Rgb MUTED{141, 145, 154};
constexpr Rgb MODE{220, 222, 226};
constexpr Rgb RT60{207, 209, 214};
constexpr Rgb LABEL{154, 158, 166};
constexpr Rgb GRAPH{20, 22, 26};
constexpr Rgb TITLE{200, 204, 212};
constexpr Rgb MINOR{35, 38, 43};
constexpr Rgb ZERO{90, 94, 102};
constexpr Rgb MAJOR{58, 62, 70};
constexpr Rgb CURRENT{77, 163, 255};
constexpr Rgb FIGURE{214, 178, 102};
// Every text of the band and the graph: at the smallest editor a capital is 9 pixels high.
constexpr double TEXT = 16;

void use(cairo_t* cr, Rgb c, double alpha = 1) { setRgb(cr, c.r, c.g, c.b, alpha); }

// Strokes with whatever colour and line width the caller has set.
void vline(cairo_t* cr, double x) {
    cairo_move_to(cr, x, PLOT_T);
    cairo_line_to(cr, x, PLOT_B);
    cairo_stroke(cr);
}

// The same engine text the tooltip shows for a control with this number.
std::string described(const zor::Setting& s, int which) {
    char buf[120];
    zor::describe(s, which, buf, sizeof buf);
    return buf;
}

}  // namespace

// Nine octaves span the plot, the 0.5 shifting 62.5 Hz half an octave in from the left edge. 1 kHz
// is four octaves up: 4.5 / 9 is half the width, so x = 58 + 562 = 620.
double graphX(double hz) { return PLOT_L + (PLOT_R - PLOT_L) * (std::log2(hz / 62.5) + 0.5) / 9; }

// A longest decay of 2.6 s needs 3.03 s with its headroom, so 3 is passed over for a top of 5, and
// the step becomes 1 since 5 / 0.5 would give ten intervals. Beyond about 85.7 s no entry fits and
// the top stays at 100, the last one.
DecayAxis decayAxis(double longest) {
    static constexpr double TOPS[] = {0.5, 1, 2, 3, 5, 10, 15, 20, 30, 50, 100};
    double top = TOPS[std::size(TOPS) - 1];
    for (double t : TOPS)
        if (longest * 7 / 6 <= t) {
            top = t;
            break;
        }
    // Five or six lines: 0.1, 0.2, 0.5, 1, 2, 5, 10 or 20 s apart.
    static constexpr double STEPS[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20};
    double step = STEPS[std::size(STEPS) - 1];
    for (double s : STEPS)
        if (top / s <= 6.01) {
            step = s;
            break;
        }
    return {top, step};
}

// The mode is clamped before it indexes the name table, so an out-of-range setting still yields a
// name.
std::string modeLine(const zor::Setting& s) {
    char buf[320];
    std::snprintf(buf, sizeof buf, "%s%s", zor::MODE_NAME[zor::clampMode(s.mode)],
                  s.hold ? "  \u00b7  HOLD (input muted, tail frozen)" : "");
    return buf;
}

std::string rt60Line(const zor::Setting& s) {
    const zor::ShownDecay t = zor::shownDecay(s, zor::TEXT_RATE);
    char buf[320];
    std::snprintf(buf, sizeof buf, "RT60  low %.2f s   mid %.2f s   high %.2f s%s", t.low, t.mid,
                  t.high, zor::approximate(s) ? "  (approx.)" : "");
    return buf;
}

std::string thingLine(const zor::Setting& s) {
    char buf[320];
    // Each description is at most 119 characters, so with the 23 of fixed text the line needs 261
    // and fits the buffer.
    std::snprintf(buf, sizeof buf, "THING 1: %s     THING 2: %s", described(s, 5).c_str(), described(s, 6).c_str());
    return buf;
}

std::string mixText(const zor::Setting& s) { return described(s, 1); }

// Measures in the bold font, TEXT + 1 high, that drawLower uses for the mode line; change both
// together or the two texts can collide. An advance of 300 puts the edge at 16 + 300 + 24 = 340,
// while one of 250 gives 290 and the minimum of 300 holds. The save and restore keep the caller's
// font.
double rt60Left(cairo_t* cr, const std::string& modeText) {
    cairo_save(cr);
    setFont(cr, true, TEXT + 1);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, modeText.c_str(), &ext);
    cairo_restore(cr);
    return std::max(300.0, 16 + ext.x_advance + 24);
}

// The decay time of each octave, as the figures are made (the same model at
// the same rate), drawn as points joined by a line, with the status band's
// three figures as bars over the two octaves each is the mean of.
static void drawDecayGraph(cairo_t* cr, const zor::Setting& setting) {
    double t[6], longest = 0;
    for (int i = 0; i < 6; ++i) {
        t[i] = zor::bandDecay(setting, zor::TEXT_RATE, DECAY_OCTAVES[i]);
        // One infinite octave would otherwise force the axis to its 100 s top and flatten the
        // rest.
        if (std::isfinite(t[i])) longest = std::max(longest, t[i]);
    }
    const zor::ShownDecay shown = zor::shownDecay(setting, zor::TEXT_RATE);
    const DecayAxis axis = decayAxis(std::max({longest, shown.low, shown.mid, shown.high}));
    // Seconds to height, with y growing downwards: 1.5 s on a 3 s axis lands at 194 - 79 = 115.
    // Values above the top are held at the plot's edge, and a non-finite one goes to the baseline.
    auto yOf = [&](double seconds) {
        const double y = PLOT_B - seconds / axis.top * (PLOT_B - PLOT_T);
        return std::isfinite(y) ? std::clamp(y, PLOT_T, PLOT_B) : PLOT_B;
    };

    use(cr, TITLE);
    setFont(cr, true, TEXT);
    showText(cr, "DECAY TIME PER OCTAVE  (RT60, seconds)", PLOT_L, 24, Align::left);

    cairo_set_line_width(cr, 1);
    setFont(cr, false, TEXT);
    // Counting in whole steps avoids accumulated rounding, and the small tolerance keeps the top
    // line from being lost to it.
    for (int k = 0; k * axis.step <= axis.top + 1e-9; ++k) {
        const double s = k * axis.step;
        use(cr, k == 0 ? ZERO : EDGE);
        cairo_move_to(cr, PLOT_L, yOf(s));
        cairo_line_to(cr, PLOT_R, yOf(s));
        cairo_stroke(cr);
        char label[16];
        std::snprintf(label, sizeof label, "%g", s);
        use(cr, LABEL);
        showText(cr, label, PLOT_L - 8, yOf(s) + 6, Align::right);
    }
    static constexpr double OCTAVE[] = {62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    static constexpr const char* OCTAVE_LABEL[] = {"63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    for (size_t i = 0; i < std::size(OCTAVE); ++i) {
        use(cr, MAJOR);
        vline(cr, graphX(OCTAVE[i]));
        use(cr, LABEL);
        showText(cr, OCTAVE_LABEL[i], graphX(OCTAVE[i]), PLOT_B + 24, Align::centre);
    }
    use(cr, LABEL);
    showText(cr, "Hz", PLOT_L - 8, PLOT_B + 24, Align::right);

    use(cr, CURRENT);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // One path, stroked once, so that the round joins apply at the inner points. The segment from
    // 1 to 4 kHz spans two octaves, as 2 kHz has no point.
    for (int i = 0; i < 6; ++i) {
        if (i == 0)
            cairo_move_to(cr, graphX(DECAY_OCTAVES[i]), yOf(t[i]));
        else
            cairo_line_to(cr, graphX(DECAY_OCTAVES[i]), yOf(t[i]));
    }
    cairo_stroke(cr);
    // The three figures: a bar over their two octaves, named above it, over
    // the line and under the points.
    struct Figure {
        const char* name;
        double seconds, from, to;
    };
    const Figure figures[3] = {{"LOW", shown.low, DECAY_OCTAVES[0], DECAY_OCTAVES[1]},
                               {"MID", shown.mid, DECAY_OCTAVES[2], DECAY_OCTAVES[3]},
                               {"HIGH", shown.high, DECAY_OCTAVES[4], DECAY_OCTAVES[5]}};
    for (const Figure& f : figures) {
        // The bar reaches 14 units past its outer octaves, so its ends show beyond the points of
        // radius 5.
        const double x0 = graphX(f.from) - 14, x1 = graphX(f.to) + 14, y = yOf(f.seconds);
        use(cr, FIGURE, 0.85);
        cairo_set_line_width(cr, 4);
        cairo_move_to(cr, x0, y);
        cairo_line_to(cr, x1, y);
        cairo_stroke(cr);
        char label[40];
        std::snprintf(label, sizeof label, "%s %.2f s", f.name, f.seconds);
        // Above the bar, or below it where the bar is near the top.
        showText(cr, label, (x0 + x1) / 2, y - 10 < PLOT_T + 16 ? y + 24 : y - 10, Align::centre);
    }

    use(cr, CURRENT);
    for (int i = 0; i < 6; ++i) {
        // Keeps the arc from being joined by a line to a current point left by earlier drawing.
        cairo_new_sub_path(cr);
        cairo_arc(cr, graphX(DECAY_OCTAVES[i]), yOf(t[i]), 5, 0, 2 * M_PI);
        cairo_fill(cr);
    }

    // What the marks are, at the top right.
    setFont(cr, false, TEXT);
    cairo_text_extents_t e1, e2;
    textExtents(cr, "octave", e1);
    textExtents(cr, "band figure", e2);
    // Laid out from the right edge by measured widths: the bar sample takes the 52 units before
    // its text, and the octave entry ends 34 units before that sample.
    const double xr = PLOT_R - e2.x_advance, xo = xr - 52 - e1.x_advance - 40;
    use(cr, CURRENT);
    cairo_new_sub_path(cr);
    cairo_arc(cr, xo + 10, 18, 5, 0, 2 * M_PI);
    cairo_fill(cr);
    use(cr, TITLE);
    showText(cr, "octave", xo + 22, 24, Align::left);
    use(cr, FIGURE, 0.85);
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, xr - 36, 18);
    cairo_line_to(cr, xr - 8, 18);
    cairo_stroke(cr);
    use(cr, TITLE);
    showText(cr, "band figure", xr, 24, Align::left);
}

void Gui::drawLower(cairo_t* cr, const zor::Setting& setting) {
    cairo_save(cr);
    // Moved before scaling, because the panel's height is given here in window units; afterwards
    // one unit is 1/BAND_W of the width.
    cairo_translate(cr, 0, PANEL_H * (width / PANEL_W));
    cairo_scale(cr, width / BAND_W, width / BAND_W);

    use(cr, BAND);
    cairo_rectangle(cr, 0, 0, BAND_W, BAND_H);
    cairo_fill(cr);
    use(cr, EDGE);
    cairo_rectangle(cr, 0, 0, BAND_W, 1);
    cairo_fill(cr);

    use(cr, VERSION);
    setFont(cr, false, TEXT);
    showText(cr, (std::string("PLUGIN VERSION ") + zor::VERSION).c_str(), 16, 24, Align::left);
    if (status) {
        use(cr, MUTED);
        showText(cr, status().c_str(), BAND_W - 16, 114, Align::right);
    }
    drawPresetBar(cr);
    use(cr, MODE);
    setFont(cr, true, TEXT + 1);
    // Kept in a variable because rt60Left must measure exactly the text that is drawn.
    std::string mode = modeLine(setting);
    showText(cr, mode.c_str(), 16, 54, Align::left);
    double rtX = rt60Left(cr, mode);
    use(cr, RT60);
    setFont(cr, false, TEXT);
    showText(cr, rt60Line(setting).c_str(), rtX, 54, Align::left);
    use(cr, LABEL);
    setFont(cr, false, TEXT);
    showText(cr, thingLine(setting).c_str(), 16, 84, Align::left);
    showText(cr, mixText(setting).c_str(), 16, 114, Align::left);

    cairo_save(cr);
    cairo_translate(cr, 0, BAND_H);
    use(cr, GRAPH);
    cairo_rectangle(cr, 0, 0, BAND_W, GRAPH_H);
    cairo_fill(cr);
    drawDecayGraph(cr, setting);
    cairo_restore(cr);
    // Comes last, and back in band coordinates, because the open menu hangs down over the band's
    // text and the graph.
    drawPresetMenu(cr);
    cairo_restore(cr);
}

}  // namespace zorgui
