#include "editor/lower.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/version.h"
#include "editor/geometry.h"
#include "editor/gui.h"
#include "engine/banddecay.h"
#include "engine/describe.h"
#include "engine/tonecurve.h"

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

constexpr int POINTS = 160;
// Every text of the band and the graph: at the smallest editor a capital is 9 pixels high.
constexpr double TEXT = 16;

void use(cairo_t* cr, Rgb c, double alpha = 1) { setRgb(cr, c.r, c.g, c.b, alpha); }

double xOf(double f) { return PLOT_L + (PLOT_R - PLOT_L) * std::log(f / 20) / std::log(1000.0); }

void vline(cairo_t* cr, double x) {
    cairo_move_to(cr, x, PLOT_T);
    cairo_line_to(cr, x, PLOT_B);
    cairo_stroke(cr);
}

void curvePath(cairo_t* cr, const std::vector<double>& c, const DbRange& r) {
    for (int j = 0; j < POINTS && j < static_cast<int>(c.size()); ++j) {
        double x = PLOT_L + (PLOT_R - PLOT_L) * j / (POINTS - 1);
        double y = PLOT_B - (c[j] - r.lo) * (PLOT_B - PLOT_T) / (r.hi - r.lo);
        y = std::isnan(y) ? PLOT_T : std::clamp(y, PLOT_T, PLOT_B);
        if (j == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
}

std::string described(const zor::Setting& s, int which) {
    char buf[120];
    zor::describe(s, which, buf, sizeof buf);
    return buf;
}

}  // namespace

DbRange dbRange(const std::vector<double>& cur, const std::vector<double>& ref) {
    if (cur.empty()) return {-25, 15, 5};
    double mn = 1e9, mx = -1e9;
    for (const auto* c : {&cur, &ref})
        for (double d : *c) {
            if (std::isnan(d)) continue;
            mn = std::min(mn, d);
            mx = std::max(mx, d);
        }
    DbRange r;
    r.lo = std::min(-25.0, 5 * std::floor((mn - 3) / 5));
    r.hi = std::max(15.0, 5 * std::ceil((mx + 3) / 5));
    r.step = r.hi - r.lo > 60 ? 10 : 5;
    return r;
}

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
    std::snprintf(buf, sizeof buf, "THING 1: %s     THING 2: %s", described(s, 5).c_str(), described(s, 6).c_str());
    return buf;
}

std::string mixText(const zor::Setting& s) { return described(s, 1); }

double rt60Left(cairo_t* cr, const std::string& modeText) {
    cairo_save(cr);
    setFont(cr, true, TEXT + 1);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, modeText.c_str(), &ext);
    cairo_restore(cr);
    return std::max(300.0, 16 + ext.x_advance + 24);
}

void toneCurves(const zor::Setting& s, double fs, std::vector<double>& cur, std::vector<double>& ref) {
    double grid[POINTS];
    for (int i = 0; i < POINTS; ++i) grid[i] = 20 * std::pow(1000.0, i / double(POINTS - 1));
    zor::Setting centred = s;
    centred.low = centred.hi = 0.5;
    cur.resize(POINTS);
    ref.resize(POINTS);
    zor::toneCurve(s, fs, grid, POINTS, cur.data());
    zor::toneCurve(centred, fs, grid, POINTS, ref.data());
}

std::string curveKeyOf(const double* v) {
    char buf[400];
    int n = 0;
    for (int i : {0, 1, 4, 5, 6, 7}) {
        int w = std::snprintf(buf + n, sizeof buf - n, "%.4g|", v[i]);
        n = std::min<int>(n + std::max(w, 0), sizeof buf - 1);
    }
    return buf;
}

void Gui::drawLower(cairo_t* cr, const zor::Setting& setting, const double* v) {
    cairo_save(cr);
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

    std::string key = curveKeyOf(v);
    if (fillCurves && key != curveKey) {
        fillCurves(curCurve, refCurve);
        curveKey = key;
    }

    cairo_save(cr);
    cairo_translate(cr, 0, BAND_H);
    use(cr, GRAPH);
    cairo_rectangle(cr, 0, 0, BAND_W, GRAPH_H);
    cairo_fill(cr);
    use(cr, TITLE);
    setFont(cr, true, TEXT);
    showText(cr, "REVERB TONE  (relative to 1 kHz)", PLOT_L, 24, Align::left);

    const DbRange r = dbRange(curCurve, refCurve);
    auto yOf = [&](double d) { return PLOT_B - (d - r.lo) * (PLOT_B - PLOT_T) / (r.hi - r.lo); };
    cairo_set_line_width(cr, 1);

    use(cr, MINOR);
    for (double decade : {10.0, 100.0, 1000.0, 10000.0})
        for (int k = 1; k <= 9; ++k) {
            double f = k * decade;
            if (f < 20) continue;
            if (f > 20000) break;
            vline(cr, xOf(f));
        }

    setFont(cr, false, TEXT);
    // Every other line is labelled where the lines stand closer than the labels' height.
    const int every = (PLOT_B - PLOT_T) * r.step / (r.hi - r.lo) < 1.6 * TEXT ? 2 : 1;
    int line = 0;
    for (double d = r.lo; d <= r.hi + 1e-9; d += r.step, ++line) {
        use(cr, d == 0 ? ZERO : EDGE);
        cairo_move_to(cr, PLOT_L, yOf(d));
        cairo_line_to(cr, PLOT_R, yOf(d));
        cairo_stroke(cr);
        char label[16];
        std::snprintf(label, sizeof label, d == 0 ? "0" : "%+.0f", d);
        if (line % every != 0) continue;
        use(cr, LABEL);
        showText(cr, label, PLOT_L - 8, yOf(d) + 6, Align::right);
    }

    static constexpr double MAJOR_F[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    static constexpr const char* MAJOR_LABEL[] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
    for (int i = 0; i < 10; ++i) {
        use(cr, MAJOR);
        vline(cr, xOf(MAJOR_F[i]));
        use(cr, LABEL);
        showText(cr, MAJOR_LABEL[i], std::clamp(xOf(MAJOR_F[i]), PLOT_L + 12, PLOT_R - 16), PLOT_B + 24, Align::centre);
    }

    use(cr, LABEL);
    setFont(cr, false, TEXT);
    showText(cr, "Hz", PLOT_L - 8, PLOT_B + 24, Align::right);
    showText(cr, "dB", PLOT_L - 8, 24, Align::right);

    const double longDash[] = {8, 6};
    if (!refCurve.empty()) {
        use(cr, MUTED);
        cairo_set_line_width(cr, 2);
        cairo_set_dash(cr, longDash, 2, 0);
        curvePath(cr, refCurve, r);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    if (!curCurve.empty()) {
        use(cr, CURRENT);
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        curvePath(cr, curCurve, r);
        cairo_stroke(cr);
    }

    setFont(cr, false, TEXT);
    cairo_text_extents_t e1, e2;
    cairo_text_extents(cr, "LOW and HI at 12 o'clock", &e1);
    cairo_text_extents(cr, "current setting", &e2);
    double xr = PLOT_R - e1.x_advance;
    double xc = xr - 84 - e2.x_advance;
    use(cr, CURRENT);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, xc, 18);
    cairo_line_to(cr, xc + 30, 18);
    cairo_stroke(cr);
    use(cr, TITLE);
    showText(cr, "current setting", xc + 38, 22, Align::left);
    use(cr, MUTED);
    cairo_set_line_width(cr, 2);
    cairo_set_dash(cr, longDash, 2, 0);
    cairo_move_to(cr, xr - 38, 18);
    cairo_line_to(cr, xr - 8, 18);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    use(cr, TITLE);
    showText(cr, "LOW and HI at 12 o'clock", xr, 22, Align::left);

    cairo_restore(cr);
    drawPresetMenu(cr);
    cairo_restore(cr);
}

}  // namespace zorgui
