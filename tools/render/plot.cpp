/*
 * Draws a measured impulse response as a single PNG, with the decay curves of the octave bands
 * above a map of energy over time and frequency. plotIr picks one time span, creates the cairo
 * surface and passes the same context to drawDecay and then drawMap, each with its own rectangle,
 * so the two time axes share one span. Colour and line width are state held in that context: the
 * text and axis helpers draw with whatever is current, so callers set them first. The picture
 * reaches its final path only after it has been written completely under a temporary name.
 */
#include "tools/render/plot.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "analysis/analysis.h"

namespace zr {

namespace {

constexpr int W = 1400, H = 1000;
// The vertical range of the decay plot. MAP_FLOOR_DB is separate and counts down from the loudest
// cell of the map.
constexpr double TOP_DB = 0, BOTTOM_DB = -90;
constexpr double MAP_FLOOR_DB = -100;

struct Rgb { double r, g, b; };

// Low bands warm, high bands cool, so the legend reads like a spectrum.
constexpr Rgb BAND_COLOUR[] = {{0.80, 0.15, 0.15}, {0.93, 0.45, 0.10}, {0.85, 0.70, 0.05}, {0.25, 0.65, 0.20},
                               {0.10, 0.65, 0.75}, {0.20, 0.35, 0.85}, {0.55, 0.25, 0.75}};

// Dark blue through magenta and orange to pale yellow: loud reads bright.
Rgb heat(double x) {
    // Six stops make five segments. An x of 0.5 becomes 2.5, which is halfway between the third
    // and fourth stops; x = 1 becomes 5, and the cap on i keeps K[i + 1] inside the table while f
    // reaches 1.
    static const Rgb K[] = {{0.02, 0.02, 0.08}, {0.23, 0.06, 0.43}, {0.62, 0.15, 0.48},
                            {0.93, 0.36, 0.25}, {0.99, 0.70, 0.25}, {0.99, 0.99, 0.75}};
    x = std::clamp(x, 0.0, 1.0) * 5;
    const int i = std::min(int(x), 4);
    const double f = x - i;
    return {K[i].r + f * (K[i + 1].r - K[i].r), K[i].g + f * (K[i + 1].g - K[i].g), K[i].b + f * (K[i + 1].b - K[i].b)};
}

// A plot's inner area in pixels, with y growing downwards. Tick labels and titles are drawn
// outside it, so plotIr has to leave margins.
struct Frame { double x, y, w, h; };

void text(cairo_t* c, double x, double y, const char* s, double size, double alignX = 0, bool bold = false) {
    cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, size);
    cairo_text_extents_t e;
    cairo_text_extents(c, s, &e);
    cairo_move_to(c, x - alignX * e.x_advance, y);
    cairo_show_text(c, s);
}

void axisLabelV(cairo_t* c, double x, double y, const char* s) {
    cairo_save(c);
    // Translating before rotating makes the text turn about (x, y) and read upwards, centred on y.
    cairo_translate(c, x, y);
    cairo_rotate(c, -M_PI / 2);
    text(c, 0, 0, s, 14, 0.5);
    cairo_restore(c);
}

// Rounds span / ticks up to 1, 2, 5 or 10 times a power of ten, so there are no more than about
// the requested number of steps. For 3.2 s and 10 ticks, raw is 0.32 and the step 0.5. The span
// must be positive because of the logarithm.
double niceStep(double span, int ticks) {
    const double raw = span / ticks;
    const double mag = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * mag >= raw) return m * mag;
    return 10 * mag;
}

void timeAxis(cairo_t* c, const Frame& f, double seconds) {
    const double step = niceStep(seconds, 10);
    cairo_set_source_rgb(c, 0.25, 0.25, 0.25);
    // The small margin keeps the last tick when repeated adding has pushed t just past the end.
    for (double t = 0; t <= seconds + 1e-9; t += step) {
        const double x = f.x + f.w * t / seconds;
        char b[16];
        std::snprintf(b, sizeof b, step < 1 ? "%.1f" : "%.0f", t);
        text(c, x, f.y + f.h + 18, b, 12, 0.5);
        cairo_move_to(c, x, f.y + f.h);
        cairo_line_to(c, x, f.y + f.h + 5);
        cairo_stroke(c);
    }
    text(c, f.x + f.w / 2, f.y + f.h + 38, "time (s)", 14, 0.5);
}

void drawDecay(cairo_t* c, const Ir& ir, const Frame& f, double seconds) {
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_rectangle(c, f.x, f.y, f.w, f.h);
    cairo_fill(c);
    // Maps decibels to pixels with 0 dB at the top: in a frame at y 100 and 430 high, -60 dB lands
    // near 387.
    auto yOf = [&](double db) { return f.y + f.h * (TOP_DB - db) / (TOP_DB - BOTTOM_DB); };
    cairo_set_line_width(c, 1);
    for (double db = TOP_DB; db >= BOTTOM_DB; db -= 10) {
        cairo_set_source_rgb(c, 0.88, 0.88, 0.88);
        cairo_move_to(c, f.x, yOf(db));
        cairo_line_to(c, f.x + f.w, yOf(db));
        cairo_stroke(c);
        char b[16];
        std::snprintf(b, sizeof b, "%.0f", db);
        cairo_set_source_rgb(c, 0.25, 0.25, 0.25);
        text(c, f.x - 8, yOf(db) + 4, b, 12, 1);
    }
    // The T30 fit range and the -60 dB that RT60 names.
    cairo_set_source_rgba(c, 0.2, 0.4, 0.9, 0.07);
    cairo_rectangle(c, f.x, yOf(-5), f.w, yOf(-35) - yOf(-5));
    cairo_fill(c);
    const double dash[] = {6, 4};
    cairo_set_dash(c, dash, 2, 0);
    cairo_set_source_rgb(c, 0.4, 0.4, 0.4);
    cairo_move_to(c, f.x, yOf(-60));
    cairo_line_to(c, f.x + f.w, yOf(-60));
    cairo_stroke(c);
    text(c, f.x + f.w - 6, yOf(-60) - 5, "-60 dB", 12, 1);
    text(c, f.x + 8, yOf(-35) + 16, "T30 fit range: -5 to -35 dB", 12);
    // Back to solid lines; the dash pattern would otherwise carry over to the curves.
    cairo_set_dash(c, nullptr, 0, 0);

    cairo_save(c);
    cairo_rectangle(c, f.x, f.y, f.w, f.h);
    cairo_clip(c);
    cairo_set_line_width(c, 2);
    const size_t n = ir.l.size();
    // Thins the curves to roughly two points per pixel, counted over the whole response: 480000
    // samples in a frame 1270 wide give a stride of 188.
    const size_t stride = std::max<size_t>(1, n / size_t(f.w * 2));
    for (size_t k = 0; k < ir.bands.size(); ++k) {
        const Band& b = ir.bands[k];
        if (b.edcDb.empty()) continue;
        const Rgb col = BAND_COLOUR[k % 7];
        cairo_set_source_rgb(c, col.r, col.g, col.b);
        bool started = false;
        for (size_t i = 0; i < b.edcDb.size(); i += stride) {
            // The limit lies 10 dB below the frame, so a curve leaves through the bottom edge and
            // is clipped there instead of running along it. It also keeps minus infinity out of
            // the path.
            const double db = std::max(b.edcDb[i], BOTTOM_DB - 10);
            const double x = f.x + f.w * (double(i) / ir.rate) / seconds, y = yOf(db);
            if (started)
                cairo_line_to(c, x, y);
            else
                cairo_move_to(c, x, y);
            started = true;
        }
        cairo_stroke(c);
    }
    // Each band's shown figure: a marker on the -60 dB line at that time, in the band's colour.
    cairo_set_line_width(c, 3);
    for (size_t k = 0; k < ir.bands.size(); ++k) {
        const Band& b = ir.bands[k];
        // Written as a negation so that NaN is skipped along with zero, which stands for an absent
        // figure. Times beyond the axis get no marker.
        if (!(b.shown > 0) || b.shown > seconds) continue;
        const Rgb col = BAND_COLOUR[k % 7];
        cairo_set_source_rgb(c, col.r, col.g, col.b);
        const double x = f.x + f.w * b.shown / seconds, y = yOf(-60);
        cairo_move_to(c, x, y - 9);
        cairo_line_to(c, x - 5, y - 17);
        cairo_line_to(c, x + 5, y - 17);
        cairo_close_path(c);
        cairo_fill(c);
        cairo_move_to(c, x, y - 9);
        cairo_line_to(c, x, y + 9);
        cairo_stroke(c);
    }
    // Ends the clip, so the axis labels drawn outside the frame from here on are visible.
    cairo_restore(c);

    // Legend: band, its measured decay and the figure shown for it.
    const double lx = f.x + f.w - 250, ly = f.y + 40;
    cairo_set_source_rgba(c, 1, 1, 1, 0.92);
    cairo_rectangle(c, lx - 10, ly - 18, 250, 24.0 * double(ir.bands.size()) + 34);
    // Keeps the path after filling, so the stroke below outlines the same box.
    cairo_fill_preserve(c);
    cairo_set_source_rgb(c, 0.7, 0.7, 0.7);
    cairo_set_line_width(c, 1);
    cairo_stroke(c);
    cairo_set_source_rgb(c, 0.15, 0.15, 0.15);
    text(c, lx, ly, "band    T30 / shown (marks)", 13, 0, true);
    for (size_t k = 0; k < ir.bands.size(); ++k) {
        const Band& b = ir.bands[k];
        const double y = ly + 24 * double(k + 1);
        const Rgb col = BAND_COLOUR[k % 7];
        cairo_set_source_rgb(c, col.r, col.g, col.b);
        cairo_set_line_width(c, 4);
        cairo_move_to(c, lx, y - 5);
        cairo_line_to(c, lx + 24, y - 5);
        cairo_stroke(c);
        char s[64];
        if (b.centre < 1000)
            std::snprintf(s, sizeof s, "%.0f Hz", b.centre);
        else
            std::snprintf(s, sizeof s, "%.0f kHz", b.centre / 1000);
        cairo_set_source_rgb(c, 0.15, 0.15, 0.15);
        text(c, lx + 32, y, s, 13);
        // The exclamation mark flags a relative miss: 2.30 s measured against 2.00 s shown is off
        // by 0.15 and is marked at a tolerance of 0.10. Without a shown figure only the
        // measurement is printed, and a band without a finite one gets "--".
        if (std::isfinite(b.rt60) && b.shown > 0)
            std::snprintf(s, sizeof s, "%.2f / %.2f s%s", b.rt60, b.shown,
                          std::fabs(b.rt60 / b.shown - 1) > b.tolerance ? " !" : "");
        else if (std::isfinite(b.rt60))
            std::snprintf(s, sizeof s, "%.2f s", b.rt60);
        else
            std::snprintf(s, sizeof s, "--");
        text(c, lx + 232, y, s, 13, 1);
    }

    cairo_set_source_rgb(c, 0.3, 0.3, 0.3);
    cairo_set_line_width(c, 1);
    cairo_rectangle(c, f.x, f.y, f.w, f.h);
    cairo_stroke(c);
    timeAxis(c, f, seconds);
    axisLabelV(c, f.x - 48, f.y + f.h / 2, "energy decay (dB)");
    cairo_set_source_rgb(c, 0.1, 0.1, 0.1);
    text(c, f.x, f.y - 10, "Energy decay per octave band (Schroeder backward integration, both channels)", 15, 0, true);
}

void drawMap(cairo_t* c, const Ir& ir, const Frame& f, double seconds) {
    const size_t N = 2048;
    // Samples per pixel column, rounded down: 3 s at 48000 Hz across 1210 pixels gives 119. The
    // scaling at the end makes up for the rounding.
    const size_t hop = std::max<size_t>(1, size_t(ir.rate * seconds / f.w));
    const size_t frames = std::min(size_t(f.w), ir.l.size() / hop + 1);
    const double fLo = 50, fHi = std::min(20000.0, ir.rate / 2);
    const int rows = int(f.h);
    // Stored column by column, with row 0 as the highest frequency, matching the top line of the
    // image.
    std::vector<double> db(frames * size_t(rows), MAP_FLOOR_DB);
    std::vector<std::complex<double>> a(N);
    std::vector<double> window(N), power(N / 2);
    for (size_t i = 0; i < N; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(N));
    double peak = -1e9;
    for (size_t fr = 0; fr < frames; ++fr) {
        // Centres each window on its column's time. The first one starts 1024 samples before the
        // response, so the index is signed and samples outside count as zero.
        const long start = long(fr * hop) - long(N / 2);
        for (size_t i = 0; i < N; ++i) {
            const long j = start + long(i);
            const bool in = j >= 0 && size_t(j) < ir.l.size();
            a[i] = in ? window[i] * 0.5 * (ir.l[size_t(j)] + ir.r[size_t(j)]) : 0.0;
        }
        zortest::fft(a);
        // Half the bins are enough, since the spectrum of a real signal is mirrored.
        for (size_t k = 0; k < N / 2; ++k) power[k] = std::norm(a[k]);
        for (int row = 0; row < rows; ++row) {
            // Each pixel row spans a slice of log frequency; average the bins in it.
            const double f0 = fLo * std::pow(fHi / fLo, double(rows - 1 - row) / rows);
            const double f1 = fLo * std::pow(fHi / fLo, double(rows - row) / rows);
            size_t k0 = size_t(f0 / ir.rate * double(N)), k1 = size_t(f1 / ir.rate * double(N));
            // Low rows are narrower than a bin. At 48000 Hz the bottom row runs from 50 to about
            // 50.9 Hz, both in bin 2, so k1 is raised to 3 and neighbouring rows repeat that bin.
            k1 = std::max(k1, k0 + 1);
            double sum = 0;
            for (size_t k = k0; k < k1 && k < N / 2; ++k) sum += power[k];
            // The tiny addend keeps the logarithm finite for silence, which comes out at -300 dB.
            const double v = 10 * std::log10(sum / double(k1 - k0) + 1e-30);
            db[fr * size_t(rows) + size_t(row)] = v;
            peak = std::max(peak, v);
        }
    }
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(frames), rows);
    unsigned char* px = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int row = 0; row < rows; ++row)
        for (size_t fr = 0; fr < frames; ++fr) {
            // Scales the range below the peak to 0..1: the peak gives 1, 40 dB below it gives 0.6,
            // and heat clamps whatever lies under the floor.
            const Rgb col = heat((db[fr * size_t(rows) + size_t(row)] - peak - MAP_FLOOR_DB) / -MAP_FLOOR_DB);
            // The stride is in bytes and may exceed the width, so rows are stepped on the byte
            // pointer before the cast. Each RGB24 pixel is a 32-bit word with red in bits 16 to
            // 23.
            uint32_t* p = reinterpret_cast<uint32_t*>(px + row * stride) + fr;
            *p = (uint32_t(col.r * 255) << 16) | (uint32_t(col.g * 255) << 8) | uint32_t(col.b * 255);
        }
    // Cairo must be told that the pixels were changed directly, before the surface is used as a
    // source.
    cairo_surface_mark_dirty(img);
    cairo_save(c);
    cairo_rectangle(c, f.x, f.y, f.w, f.h);
    cairo_clip(c);
    // The lowest heat colour, so time beyond the last column looks like silence.
    cairo_set_source_rgb(c, 0.02, 0.02, 0.08);
    cairo_paint(c);
    cairo_translate(c, f.x, f.y);
    // An image column covers hop samples, so this stretches the image to the time axis. It follows
    // the translation so that the frame's origin is not scaled.
    cairo_scale(c, f.w * double(hop) / (ir.rate * seconds), 1);
    cairo_set_source_surface(c, img, 0, 0);
    cairo_paint(c);
    cairo_restore(c);
    cairo_surface_destroy(img);

    cairo_set_source_rgb(c, 0.25, 0.25, 0.25);
    cairo_set_line_width(c, 1);
    for (double hz : {63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
        if (hz < fLo || hz > fHi) continue;
        // The same logarithmic scale as the rows of the map. With limits of 50 and 20000 Hz, 1000
        // Hz falls exactly halfway up.
        const double y = f.y + f.h * (1 - std::log(hz / fLo) / std::log(fHi / fLo));
        char b[16];
        std::snprintf(b, sizeof b, hz < 1000 ? "%.0f" : "%.0fk", hz < 1000 ? hz : hz / 1000);
        text(c, f.x - 8, y + 4, b, 12, 1);
        cairo_move_to(c, f.x - 5, y);
        cairo_line_to(c, f.x, y);
        cairo_stroke(c);
    }
    cairo_rectangle(c, f.x, f.y, f.w, f.h);
    cairo_stroke(c);
    timeAxis(c, f, seconds);
    axisLabelV(c, f.x - 48, f.y + f.h / 2, "frequency (Hz)");
    cairo_set_source_rgb(c, 0.1, 0.1, 0.1);
    text(c, f.x, f.y - 10, "Energy over time and frequency (both channels, 2048-point windows)", 15, 0, true);

    // Colour scale.
    const double bx = f.x + f.w + 20, bw = 18;
    for (int i = 0; i < int(f.h); ++i) {
        const Rgb col = heat(1 - double(i) / f.h);
        cairo_set_source_rgb(c, col.r, col.g, col.b);
        cairo_rectangle(c, bx, f.y + i, bw, 1);
        cairo_fill(c);
    }
    cairo_set_source_rgb(c, 0.25, 0.25, 0.25);
    for (double d = 0; d >= MAP_FLOOR_DB; d -= 20) {
        char b[16];
        std::snprintf(b, sizeof b, "%.0f", d);
        text(c, bx + bw + 6, f.y + f.h * d / MAP_FLOOR_DB + 4, b, 12);
    }
    text(c, bx - 20, f.y - 10, "dB re peak", 12);
}

}  // namespace

bool plotIr(const Ir& ir, const std::string& path, std::string& error) {
    // Show the response until the slowest band has fallen below the plot.
    double seconds = 0.5;
    for (const Band& b : ir.bands)
        for (size_t i = 0; i < b.edcDb.size(); ++i)
            if (b.edcDb[i] >= BOTTOM_DB) seconds = std::max(seconds, double(i) / ir.rate);
    // Adds a 5 % margin but never extends past the rendered response.
    seconds = std::min(seconds * 1.05, double(ir.l.size()) / ir.rate);

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* c = cairo_create(s);
    cairo_set_source_rgb(c, 0.96, 0.96, 0.95);
    cairo_paint(c);
    char title[256];
    std::snprintf(title, sizeof title, "Zorava Reverb  -  %s, %.0f Hz", ir.mode.c_str(), ir.rate);
    cairo_set_source_rgb(c, 0.1, 0.1, 0.1);
    text(c, 80, 36, title, 22, 0, true);
    std::string sub = ir.decayText;
    // Without a finite mid time both measured figures are left out, and the line shows only the
    // plug-in's own text.
    if (std::isfinite(ir.rt60Mid)) {
        char b[128];
        std::snprintf(b, sizeof b, "   |   measured mid %.2f s, tail L/R correlation %+.2f", ir.rt60Mid, ir.correlation);
        sub += b;
    }
    text(c, 80, 60, ("Decay " + sub).c_str(), 14);
    drawDecay(c, ir, {80, 100, double(W) - 130, 430}, seconds);
    drawMap(c, ir, {80, 600, double(W) - 190, 340}, seconds);
    cairo_destroy(c);

    // Written beside the target, so the rename stays on one file system and an existing picture
    // survives a failed write. The process id keeps parallel runs apart.
    const std::string temp = path + ".part" + std::to_string(getpid());
    const cairo_status_t st = cairo_surface_write_to_png(s, temp.c_str());
    cairo_surface_destroy(s);
    // The rename is tried only after a successful write, and either failure removes the temporary
    // file.
    if (st != CAIRO_STATUS_SUCCESS || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace zr
