// Paints the 2000 x 300 front panel that the editor shows under its live controls.
// Everything static is here in its unlit state; knob pointers, lit LEDs, pressed
// buttons, the values and the two Thing names are left for the editor to draw.
// No letter is smaller than PANEL_TEXT: the editor may show the panel at under
// half its size.
// Light falls from the top left throughout: highlights up-left, shadows down-right.
//
//   make-panel [OUT.jpg] [--png FILE] [--check FILE]

#include "editor/geometry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// Panel size in pixels. The blur, grain and JPEG loops walk exactly W by H, so a surface handed to
// them must have this size. PANEL_H loses any fraction here.
constexpr int W = 2000;
constexpr int H = static_cast<int>(PANEL_H);
constexpr double PI = 3.14159265358979323846;

const char* const FONT = "Nimbus Sans";
const char* const TITLE_FONT = "URW Gothic";

// Channels run from 0 to 255. color and stop scale them to cairo's 0 to 1, while alpha is passed
// separately and is already 0 to 1.
struct Rgb { double r, g, b; };

constexpr Rgb GROUND_TOP{61, 36, 58};
constexpr Rgb GROUND_BOTTOM{47, 26, 44};
constexpr Rgb GOLD{206, 168, 98};
constexpr Rgb INK_LIGHT{234, 224, 212};
constexpr Rgb INK_MUTED{192, 172, 178};
constexpr Rgb BUTTON_INK{44, 30, 40};

void color(cairo_t* cr, Rgb c, double a = 1.0) {
    cairo_set_source_rgba(cr, c.r / 255, c.g / 255, c.b / 255, a);
}

void stop(cairo_pattern_t* p, double at, Rgb c, double a = 1.0) {
    cairo_pattern_add_color_stop_rgba(p, at, c.r / 255, c.g / 255, c.b / 255, a);
}

// Adds a closed outline to the current path and leaves filling or stroking to the caller. cairo
// joins the four corner arcs with straight lines, which become the sides. The new sub-path stops
// cairo from drawing a line from an earlier point to the first arc. rad must not exceed half the
// shorter side, or the corners overlap.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double rad) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - rad, y + rad, rad, -PI / 2, 0);
    cairo_arc(cr, x + w - rad, y + h - rad, rad, 0, PI / 2);
    cairo_arc(cr, x + rad, y + h - rad, rad, PI / 2, PI);
    cairo_arc(cr, x + rad, y + rad, rad, PI, 1.5 * PI);
    cairo_close_path(cr);
}

// Path only, like roundRect, so several circles can be gathered and filled together.
void circle(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * PI);
}

// ---- text ----------------------------------------------------------------

enum class Align { left, centre, right };

void font(cairo_t* cr, const char* family, double size, bool bold = false, bool italic = false) {
    cairo_select_font_face(cr, family, italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Width of a string set with extra tracking between letters.
double trackedWidth(cairo_t* cr, const std::string& s, double tracking) {
    double w = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Measures byte by byte, so strings must be plain ASCII; a multi-byte character would be
        // cut into pieces.
        char ch[2] = {s[i], 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, ch, &e);
        // Tracking counts only between letters, so "HOLD" at 4 gains 12, not 16. A trailing gap
        // would pull centred text to the left.
        w += e.x_advance + (i + 1 < s.size() ? tracking : 0);
    }
    return w;
}

// Sets the string one glyph at a time with the font already selected on cr. y is the baseline; x
// is the left edge, middle or right edge according to al. The advances must be summed as in
// trackedWidth, or the alignment drifts.
void text(cairo_t* cr, const std::string& s, double x, double y, Align al = Align::centre,
          double tracking = 0) {
    double w = trackedWidth(cr, s, tracking);
    // For a width of 100 and x = 500, the first letter starts at 500 for left, 450 for centre and
    // 400 for right.
    double x0 = al == Align::left ? x : al == Align::centre ? x - w / 2 : x - w;
    for (char c : s) {
        char ch[2] = {c, 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, ch, &e);
        cairo_move_to(cr, x0, y);
        cairo_show_text(cr, ch);
        x0 += e.x_advance + tracking;
    }
}

// Printed lettering: a faint dark offset under light ink lifts it off the ground.
void printed(cairo_t* cr, const std::string& s, double x, double y, Rgb ink, Align al = Align::centre,
             double tracking = 0) {
    // The dark copy goes first so that the ink covers all but its lower right edge.
    color(cr, {10, 4, 10}, 0.45);
    text(cr, s, x + 0.6, y + 0.9, al, tracking);
    color(cr, ink);
    text(cr, s, x, y, al, tracking);
}

// ---- soft shadows ----------------------------------------------------------

// Three box passes approximate a gaussian well enough for a drop shadow.
void blurA8(cairo_surface_t* s, int radius) {
    // The pixels are changed behind cairo's back: flush first so that pending drawing has landed,
    // and mark dirty afterwards so that cairo drops anything it has cached.
    cairo_surface_flush(s);
    unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // One scratch line serves both directions, so it is as long as the longer side.
    std::vector<int> line(std::max(W, H));
    // Blurs one row or column of n pixels in place. at(i) gives a reference to pixel i; the copy
    // in line keeps the original values readable while the pixels are overwritten.
    auto pass = [&](int n, auto at) {
        for (int i = 0; i < n; ++i) line[i] = at(i);
        int win = 2 * radius + 1;
        int sum = 0;
        // The first window is centred on pixel 0. Positions outside the line repeat the edge
        // pixel, so the divisor stays 2 * radius + 1 everywhere.
        for (int i = -radius; i <= radius; ++i) sum += line[std::clamp(i, 0, n - 1)];
        for (int i = 0; i < n; ++i) {
            at(i) = static_cast<unsigned char>(sum / win);
            // Moves the window one pixel on without summing it again. With radius 1 at i = 0 it
            // adds line[2] and drops the repeated line[0], leaving pixels 0 to 2 for i = 1.
            sum += line[std::min(i + radius + 1, n - 1)] - line[std::max(i - radius, 0)];
        }
    };
    // Each round blurs along the rows and then the columns, which together make a square box.
    // Three rounds spread a shape by up to 3 * radius pixels, so radius 4 reaches 12.
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < H; ++y) pass(W, [&](int x) -> unsigned char& { return d[y * stride + x]; });
        for (int x = 0; x < W; ++x) pass(H, [&](int y) -> unsigned char& { return d[y * stride + x]; });
    }
    cairo_surface_mark_dirty(s);
}

// Draws one soft shadow for a whole group of shapes. The callback only adds paths to the mask's
// context; the mask is then filled, blurred and used as a stencil for the shadow colour.
void dropShadows(cairo_t* cr, double alpha, int blur, auto shapes) {
    cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    cairo_t* mc = cairo_create(m);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    shapes(mc);
    // A single fill merges all the shapes into one silhouette. As alpha is applied only when the
    // mask is painted, overlapping shapes do not darken each other's shadow.
    cairo_fill(mc);
    cairo_destroy(mc);
    blurA8(m, blur);
    cairo_set_source_rgba(cr, 0.04, 0.0, 0.04, alpha);
    cairo_mask_surface(cr, m, 0, 0);
    cairo_surface_destroy(m);
}

// ---- ground and frame -------------------------------------------------------

void ground(cairo_t* cr) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, H);
    stop(g, 0, GROUND_TOP);
    stop(g, 1, GROUND_BOTTOM);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);

    // a broad sheen where the light comes from
    cairo_pattern_t* sheen = cairo_pattern_create_radial(260, -160, 40, 260, -160, 1100);
    stop(sheen, 0, {255, 235, 250}, 0.07);
    stop(sheen, 1, {255, 235, 250}, 0.0);
    cairo_set_source(cr, sheen);
    cairo_paint(cr);
    cairo_pattern_destroy(sheen);
}

// A fine powder-coat grain with a faint horizontal brush: enough to read as a
// finished surface without bloating the JPEG.
void grain(cairo_surface_t* s) {
    // Same flush and mark-dirty bracket as in blurA8. It matters here because paint still has a
    // context open on this surface.
    cairo_surface_flush(s);
    unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // A fixed seed gives the same grain on every run, so the panel can be reproduced.
    uint32_t seed = 0x2f6b1a53u;
    auto rnd = [&] {
        // Linear congruential step; the unsigned overflow is the intended modulo 2^32. The upper
        // 24 bits divided by 2^24 give a value from 0 to just under 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    std::vector<double> brush(W);
    for (int y = 0; y < H; ++y) {
        // One offset for the whole row, up to 0.8 levels either way, makes the horizontal
        // brushing.
        double row = (rnd() - 0.5) * 1.6;
        for (int x = 0; x < W; ++x) {
            // Each stretch of 64 pixels in a row shares a further offset, kept in the slot of its
            // first pixel: x = 130 reads brush[128]. The slots are drawn anew on every row.
            if (x % 64 == 0) brush[x] = (rnd() - 0.5) * 0.8;
            // The three parts add up to at most 2.3 levels either way. All channels get the same
            // n, so the grain changes brightness and hardly touches the hue.
            double n = row + brush[x - x % 64] + (rnd() - 0.5) * 2.2;
            uint32_t* px = reinterpret_cast<uint32_t*>(d + y * stride) + x;
            int r = (*px >> 16) & 255, g = (*px >> 8) & 255, b = *px & 255;
            // Clamping keeps each channel within its 8 bits; a value outside 0 to 255 would spill
            // into its neighbours when the pixel is packed again.
            auto add = [&](int v) { return std::clamp(static_cast<int>(std::lround(v + n)), 0, 255); };
            *px = 0xff000000u | (add(r) << 16) | (add(g) << 8) | add(b);
        }
    }
    cairo_surface_mark_dirty(s);
}

void frame(cairo_t* cr) {
    // darker rim, rolled edge: lit along the top and left, shaded along the bottom and right
    cairo_set_line_width(cr, 6);
    color(cr, {24, 12, 22});
    // A 6 px line centred 3 px in covers exactly the outermost 6 pixels.
    cairo_rectangle(cr, 3, 3, W - 6, H - 6);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1);
    color(cr, {255, 225, 245}, 0.13);
    // Half-pixel coordinates put a 1 px line on a single pixel row or column; on whole numbers it
    // would smear over two. At 6.5 it lies just inside the rim.
    cairo_move_to(cr, 6.5, H - 7);
    cairo_line_to(cr, 6.5, 6.5);
    cairo_line_to(cr, W - 7, 6.5);
    cairo_stroke(cr);
    color(cr, {0, 0, 0}, 0.35);
    cairo_move_to(cr, W - 6.5, 7);
    cairo_line_to(cr, W - 6.5, H - 6.5);
    cairo_line_to(cr, 7, H - 6.5);
    cairo_stroke(cr);
    color(cr, {0, 0, 0}, 0.55);
    cairo_rectangle(cr, 0.5, 0.5, W - 1, H - 1);
    cairo_stroke(cr);

    // the light frame line 12 px in
    color(cr, {226, 204, 190}, 0.42);
    roundRect(cr, 12.5, 12.5, W - 25, H - 25, 3);
    cairo_stroke(cr);
}

// Centre x, centre y and slot angle in degrees. paint also takes the centres from here for the
// shadows.
constexpr double SCREW[4][3] = {{28, 28, 35}, {28, H - 28, -20}, {1972, 28, 70}, {1972, H - 28, 10}};

void screw(cairo_t* cr, double cx, double cy, double slotDeg) {
    const double r = 8;
    // countersink
    cairo_pattern_t* sink = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    // Dark at the upper left and light at the lower right makes this ring read as a hollow; the
    // head's highlight lies the other way round.
    stop(sink, 0, {16, 8, 14});
    stop(sink, 1, {92, 62, 86});
    cairo_set_source(cr, sink);
    circle(cr, cx, cy, r + 1.4);
    cairo_fill(cr);
    cairo_pattern_destroy(sink);

    cairo_pattern_t* head = cairo_pattern_create_radial(cx - 3, cy - 3.5, 0.5, cx, cy, r);
    stop(head, 0, {238, 234, 230});
    stop(head, 0.45, {176, 170, 168});
    stop(head, 1, {96, 90, 94});
    cairo_set_source(cr, head);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_pattern_destroy(head);

    cairo_save(cr);
    // With the origin on the screw and the axes turned, the slot is a plain horizontal bar. The
    // restore is needed because everything drawn later uses panel coordinates.
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, slotDeg * PI / 180);
    color(cr, {34, 28, 32});
    cairo_rectangle(cr, -r + 1.2, -1.2, 2 * r - 2.4, 2.4);
    cairo_fill(cr);
    cairo_restore(cr);
    // lit lower lip of the slot
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, slotDeg * PI / 180);
    // The offset is in turned axes, where it moves the line down the screen by lip * cos(angle).
    // Its sign follows the cosine so that the lit lip stays on the lower side: 70 degrees gives
    // 1.6, 120 degrees would give -1.6.
    double lip = std::cos(slotDeg * PI / 180) > 0 ? 1.6 : -1.6;
    color(cr, {255, 255, 255}, 0.35);
    cairo_set_line_width(cr, 0.8);
    cairo_move_to(cr, -r + 1.8, lip);
    cairo_line_to(cr, r - 1.8, lip);
    cairo_stroke(cr);
    cairo_restore(cr);

    cairo_set_line_width(cr, 0.8);
    color(cr, {20, 14, 18}, 0.6);
    circle(cr, cx, cy, r - 0.4);
    cairo_stroke(cr);
}

// ---- lettering and engraving ----------------------------------------------------

void divider(cairo_t* cr, double x) {
    const double y0 = 24, y1 = H - 24;
    cairo_set_line_width(cr, 1);
    // Both lines of the groove fade in and out over the first and last 6% of their length, so they
    // have no hard ends.
    cairo_pattern_t* dark = cairo_pattern_create_linear(0, y0, 0, y1);
    stop(dark, 0, {12, 4, 10}, 0.0);
    stop(dark, 0.06, {12, 4, 10}, 0.75);
    stop(dark, 0.94, {12, 4, 10}, 0.75);
    stop(dark, 1, {12, 4, 10}, 0.0);
    cairo_set_source(cr, dark);
    cairo_move_to(cr, x + 0.5, y0);
    cairo_line_to(cr, x + 0.5, y1);
    cairo_stroke(cr);
    cairo_pattern_destroy(dark);

    cairo_pattern_t* lit = cairo_pattern_create_linear(0, y0, 0, y1);
    stop(lit, 0, {255, 230, 248}, 0.0);
    stop(lit, 0.06, {255, 230, 248}, 0.16);
    stop(lit, 0.94, {255, 230, 248}, 0.16);
    stop(lit, 1, {255, 230, 248}, 0.0);
    cairo_set_source(cr, lit);
    // One pixel to the right of the dark line, so the pair reads as a cut whose right wall catches
    // the light.
    cairo_move_to(cr, x + 1.5, y0);
    cairo_line_to(cr, x + 1.5, y1);
    cairo_stroke(cr);
    cairo_pattern_destroy(lit);
}

// Centres the name between x0 and x1 and underlines that whole span. The dark rule sits 1.5 px
// below the gold one, which is also the line width, so the two touch without overlapping.
void heading(cairo_t* cr, const char* name, double x0, double x1) {
    font(cr, FONT, PANEL_TEXT, true);
    printed(cr, name, (x0 + x1) / 2, HEADING_Y, GOLD, Align::centre, 4);
    cairo_set_line_width(cr, 1.5);
    color(cr, {10, 4, 10}, 0.4);
    cairo_move_to(cr, x0, HEADING_Y + 11);
    cairo_line_to(cr, x1, HEADING_Y + 11);
    cairo_stroke(cr);
    color(cr, GOLD, 0.85);
    cairo_move_to(cr, x0, HEADING_Y + 9.5);
    cairo_line_to(cr, x1, HEADING_Y + 9.5);
    cairo_stroke(cr);
}

// ---- controls -------------------------------------------------------------------------

void button(cairo_t* cr, const BtnPos& b, const char* label) {
    // The tables give centres, while the drawing below works from the top left corner.
    const double x0 = b.cx - b.w / 2, y0 = b.cy - b.h / 2;
    cairo_pattern_t* face = cairo_pattern_create_linear(0, y0, 0, y0 + b.h);
    stop(face, 0, {242, 237, 227});
    stop(face, 0.5, {228, 222, 210});
    stop(face, 1, {206, 198, 184});
    cairo_set_source(cr, face);
    roundRect(cr, x0, y0, b.w, b.h, 5);
    cairo_fill(cr);
    cairo_pattern_destroy(face);

    // bevel: a bright upper-left lip and a shaded lower-right one
    cairo_set_line_width(cr, 1.4);
    cairo_pattern_t* bevel = cairo_pattern_create_linear(x0, y0, x0 + 18, y0 + b.h + 18);
    // The gradient runs diagonally across the button. Both tints are fully transparent between
    // 0.45 and 0.62, so the white and the brown never mix into a grey band.
    stop(bevel, 0, {255, 255, 255}, 0.85);
    stop(bevel, 0.45, {255, 255, 255}, 0.0);
    stop(bevel, 0.62, {90, 70, 70}, 0.0);
    stop(bevel, 1, {90, 70, 70}, 0.45);
    cairo_set_source(cr, bevel);
    roundRect(cr, x0 + 1.6, y0 + 1.6, b.w - 3.2, b.h - 3.2, 3.8);
    cairo_stroke(cr);
    cairo_pattern_destroy(bevel);

    cairo_set_line_width(cr, 1);
    color(cr, {36, 22, 32}, 0.9);
    roundRect(cr, x0 + 0.5, y0 + 0.5, b.w - 1, b.h - 1, 4.6);
    cairo_stroke(cr);

    font(cr, FONT, PANEL_TEXT, true);
    color(cr, {255, 255, 255}, 0.55);
    // The pale copy is 0.8 px lower and goes first; what shows beneath the dark letters makes them
    // look pressed into the cap.
    text(cr, label, b.cx, b.cy + 10.5, Align::centre, 0);
    color(cr, BUTTON_INK);
    text(cr, label, b.cx, b.cy + 9.7, Align::centre, 0);
}

// Draws the unlit lamp in three discs of radius 8, 7 and 5, each covering the middle of the one
// before, so that only a 1 px rim and a 2 px dark gap remain around the lamp.
void led(cairo_t* cr, const LedPos& l) {
    // recessed socket: shaded on the upper left, catching light on the lower right
    cairo_pattern_t* rim = cairo_pattern_create_linear(l.cx - 8, l.cy - 8, l.cx + 8, l.cy + 8);
    stop(rim, 0, {10, 4, 8});
    stop(rim, 1, {120, 88, 110});
    cairo_set_source(cr, rim);
    circle(cr, l.cx, l.cy, 8);
    cairo_fill(cr);
    cairo_pattern_destroy(rim);
    color(cr, {30, 16, 22});
    circle(cr, l.cx, l.cy, 7);
    cairo_fill(cr);

    cairo_pattern_t* lamp = cairo_pattern_create_radial(l.cx - 1.5, l.cy - 1.5, 0.3, l.cx, l.cy, 5);
    stop(lamp, 0, {96, 54, 36});
    stop(lamp, 0.6, {76, 40, 26});
    stop(lamp, 1, {58, 29, 19});
    cairo_set_source(cr, lamp);
    circle(cr, l.cx, l.cy, 5);
    cairo_fill(cr);
    cairo_pattern_destroy(lamp);
    color(cr, {255, 240, 225}, 0.28);
    circle(cr, l.cx - 2, l.cy - 2, 1.1);
    cairo_fill(cr);
}

constexpr Rgb TICK{232, 220, 206};

void ticks(cairo_t* cr, const KnobPos& k) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i <= 10; ++i) {
        // Eleven ticks, 30 degrees apart, from -150 at i = 0 through 0 at i = 5 to 150 at i = 10.
        double a = (30.0 * i - 150.0) * PI / 180;
        // y grows downwards, so this pair puts 0 degrees at the top and turns clockwise: i = 8 is
        // 90 degrees and gives (1, 0), straight right.
        double sx = std::sin(a), sy = -std::cos(a);
        // The middle tick is longer and thicker, marking the centre of the travel.
        double r1 = i == 5 ? 43.5 : 40.5;
        cairo_set_line_width(cr, i == 5 ? 2.2 : 1.8);
        color(cr, {10, 4, 10}, 0.4);
        cairo_move_to(cr, k.cx + 37 * sx + 0.6, k.cy + 37 * sy + 0.8);
        cairo_line_to(cr, k.cx + r1 * sx + 0.6, k.cy + r1 * sy + 0.8);
        cairo_stroke(cr);
        color(cr, TICK);
        cairo_move_to(cr, k.cx + 37 * sx, k.cy + 37 * sy);
        cairo_line_to(cr, k.cx + r1 * sx, k.cy + r1 * sy);
        cairo_stroke(cr);
    }
}

void knob(cairo_t* cr, const KnobPos& k) {
    // The cap has a fixed radius while the skirt follows the table. The ridges run from 24.5 to r
    // - 0.8, so r must stay above 25.3.
    const double cx = k.cx, cy = k.cy, r = k.r, capR = 22;
    // skirt body
    cairo_pattern_t* body = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    stop(body, 0, {70, 64, 68});
    stop(body, 0.5, {38, 33, 37});
    stop(body, 1, {18, 15, 18});
    cairo_set_source(cr, body);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_pattern_destroy(body);

    // knurling: each ridge catches the light by how much it faces the upper left
    const int ridges = 96;
    cairo_set_line_width(cr, 1.1);
    // The line cap is context state, and ticks leaves it round. Without this reset the ridges
    // would grow past both of their ends.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int i = 0; i < ridges; ++i) {
        double a = 2 * PI * i / ridges;
        double sx = std::cos(a), sy = std::sin(a);
        double facing = -(sx + sy) / std::sqrt(2.0);  // 1 towards the light
        // Ridge 60 lies at 225 degrees, the upper left, so facing is 1 and its opacity is 0.42.
        // Ridges turned away from the light keep the base of 0.10.
        double lit = 0.10 + 0.32 * std::max(0.0, facing);
        color(cr, {255, 250, 245}, lit);
        cairo_move_to(cr, cx + 24.5 * sx, cy + 24.5 * sy);
        cairo_line_to(cr, cx + (r - 0.8) * sx, cy + (r - 0.8) * sy);
        cairo_stroke(cr);
        // The dark groove goes half a step further round, midway between two ridges.
        double b = a + PI / ridges;
        color(cr, {0, 0, 0}, 0.45);
        cairo_move_to(cr, cx + 24.5 * std::cos(b), cy + 24.5 * std::sin(b));
        cairo_line_to(cr, cx + (r - 0.8) * std::cos(b), cy + (r - 0.8) * std::sin(b));
        cairo_stroke(cr);
    }
    // outer edge of the skirt
    cairo_set_line_width(cr, 1.2);
    cairo_pattern_t* edge = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    stop(edge, 0, {255, 250, 250}, 0.45);
    stop(edge, 0.5, {255, 250, 250}, 0.05);
    stop(edge, 1, {0, 0, 0}, 0.6);
    cairo_set_source(cr, edge);
    circle(cr, cx, cy, r - 0.6);
    cairo_stroke(cr);
    cairo_pattern_destroy(edge);

    // the cap's own shadow on the skirt
    cairo_pattern_t* cs = cairo_pattern_create_radial(cx + 1.5, cy + 2, capR - 1, cx + 1.5, cy + 2, capR + 4);
    stop(cs, 0, {0, 0, 0}, 0.7);
    stop(cs, 1, {0, 0, 0}, 0.0);
    cairo_set_source(cr, cs);
    circle(cr, cx + 1.5, cy + 2, capR + 4);
    cairo_fill(cr);
    cairo_pattern_destroy(cs);

    // cap
    cairo_pattern_t* cap = cairo_pattern_create_linear(cx - capR, cy - capR, cx + capR, cy + capR);
    stop(cap, 0, {226, 218, 207});
    stop(cap, 0.5, {203, 193, 181});
    stop(cap, 1, {164, 154, 143});
    cairo_set_source(cr, cap);
    circle(cr, cx, cy, capR);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);

    cairo_pattern_t* sheen = cairo_pattern_create_radial(cx - 8, cy - 9, 1, cx - 6, cy - 7, 17);
    stop(sheen, 0, {255, 255, 255}, 0.30);
    stop(sheen, 1, {255, 255, 255}, 0.0);
    cairo_set_source(cr, sheen);
    circle(cr, cx, cy, capR);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);

    // chamfer around the cap top
    cairo_set_line_width(cr, 1.5);
    cairo_pattern_t* ch = cairo_pattern_create_linear(cx - capR, cy - capR, cx + capR, cy + capR);
    stop(ch, 0, {255, 255, 255}, 0.75);
    stop(ch, 0.5, {255, 255, 255}, 0.0);
    stop(ch, 1, {60, 45, 40}, 0.55);
    cairo_set_source(cr, ch);
    circle(cr, cx, cy, capR - 0.9);
    cairo_stroke(cr);
    cairo_pattern_destroy(ch);
    cairo_set_line_width(cr, 0.8);
    color(cr, {20, 14, 18}, 0.7);
    circle(cr, cx, cy, capR + 0.2);
    cairo_stroke(cr);
}

// Paired by index with ZORKNOB in paint, so the order must follow that table.
constexpr const char* KNOB_NAME[7] = {"DECAY", "MIX", "OUTPUT", "LOW", "HI", "THING 1", "THING 2"};

void knobLettering(cairo_t* cr, const KnobPos& k, const char* name) {
    font(cr, FONT, PANEL_TEXT, true);
    printed(cr, name, k.cx, LABEL_Y, INK_LIGHT, Align::centre, 1.4);
}

// A heading without the rule below it, centred over button 6.
void holdSection(cairo_t* cr) {
    font(cr, FONT, PANEL_TEXT, true);
    printed(cr, "HOLD", ZORBTN[6].cx, HEADING_Y, GOLD, Align::centre, 4);
}

// ---- the whole panel --------------------------------------------------------------------

void paint(cairo_surface_t* s) {
    cairo_t* cr = cairo_create(s);
    ground(cr);
    // Grain goes on after the ground and before everything else, so that only the ground is
    // roughened and the lettering and controls stay smooth.
    grain(s);
    frame(cr);

    // The positions are tied by hand to the heading spans below: 497 falls between MODE's end at
    // 480 and REVERB's start at 515. Move them together.
    for (double x : {497.0, 938.0, 1234.0, 1808.0}) divider(cr, x);
    heading(cr, "MODE", 40, 480);
    heading(cr, "REVERB", 515, 925);
    heading(cr, "TONE", 955, 1215);
    heading(cr, "THINGS", 1250, 1790);
    holdSection(cr);

    // wide, faint shadows first, then a tight contact shadow
    auto shapes = [](cairo_t* m, double dx, double dy, double grow) {
        // Adds the outlines of all buttons, knobs and screws to the mask, shifted by dx and dy and
        // widened by grow on every side.
        for (const BtnPos& b : ZORBTN)
            roundRect(m, b.cx - b.w / 2 + dx - grow, b.cy - b.h / 2 + dy - grow, b.w + 2 * grow, b.h + 2 * grow, 5);
        for (const KnobPos& k : ZORKNOB) circle(m, k.cx + dx, k.cy + dy, k.r + grow);
        // Screws shift only 0.4 times as far, so they seem to stand less high than the controls.
        for (const auto& sc : SCREW) circle(m, sc[0] + dx * 0.4, sc[1] + dy * 0.4, 8 + grow);
    };
    dropShadows(cr, 0.55, 4, [&](cairo_t* m) { shapes(m, 4, 6, 1); });
    dropShadows(cr, 0.5, 1, [&](cairo_t* m) { shapes(m, 1.2, 1.8, 0); });

    // Every shadow is already down at this point, so none can fall across a screw, knob, LED or
    // button.
    for (const auto& sc : SCREW) screw(cr, sc[0], sc[1], sc[2]);
    // This loop and the button loop count to a fixed 7, so the knob, name, button and label tables
    // each need at least seven entries.
    for (int i = 0; i < 7; ++i) {
        ticks(cr, ZORKNOB[i]);
        knob(cr, ZORKNOB[i]);
        knobLettering(cr, ZORKNOB[i], KNOB_NAME[i]);
    }
    for (const LedPos& l : ZORLED) led(cr, l);
    for (int i = 0; i < 7; ++i) button(cr, ZORBTN[i], ZORBTN_LABEL[i]);
    cairo_destroy(cr);
    // writeJpeg reads the pixels directly and does not flush, so the drawing has to be finished
    // here.
    cairo_surface_flush(s);
}

// Marks every table position so that a glance shows whether the art lines up.
void markTables(cairo_surface_t* s) {
    // Draws over the surface it is given and keeps no copy of the art.
    cairo_t* cr = cairo_create(s);
    cairo_set_line_width(cr, 1);
    auto cross = [&](double x, double y, double len) {
        cairo_move_to(cr, x - len, y + 0.5);
        cairo_line_to(cr, x + len, y + 0.5);
        cairo_move_to(cr, x + 0.5, y - len);
        cairo_line_to(cr, x + 0.5, y + len);
        cairo_stroke(cr);
    };
    cairo_set_source_rgb(cr, 0, 1, 1);
    for (const KnobPos& k : ZORKNOB) {
        cross(k.cx, k.cy, 45);
        circle(cr, k.cx, k.cy, k.r);
        cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 1, 0, 1);
    for (const BtnPos& b : ZORBTN) {
        cross(b.cx, b.cy, 8);
        cairo_rectangle(cr, b.cx - b.w / 2, b.cy - b.h / 2, b.w, b.h);
        cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0, 1, 0);
    for (const LedPos& l : ZORLED) {
        cross(l.cx, l.cy, 10);
        circle(cr, l.cx, l.cy, 5);
        cairo_stroke(cr);
    }
    // where the editor writes the values and the Thing names
    cairo_set_source_rgb(cr, 1, 1, 0);
    for (const KnobPos& k : ZORKNOB) {
        // The box stands on the text baseline: it ends at VALUE_Y and reaches 20 px up.
        cairo_rectangle(cr, k.cx - 60, VALUE_Y - 20, 120, 20);
        cairo_stroke(cr);
    }
    // Knobs 5 and 6 are THING 1 and THING 2, the only ones with a name field.
    for (int i : {5, 6}) {
        cairo_rectangle(cr, ZORKNOB[i].cx - THING_ROOM / 2, THING_Y - 20, THING_ROOM, 20);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
}

// Repacks cairo's 4-byte pixels as the tight 3-byte RGB the JPEG writer takes. Returns false if
// the file could not be written.
bool writeJpeg(cairo_surface_t* s, const char* path) {
    const unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t px;
            // Reading the pixel as one number makes the shifts below independent of the machine's
            // byte order.
            std::memcpy(&px, d + y * stride + 4 * x, 4);
            unsigned char* o = &rgb[(static_cast<size_t>(y) * W + x) * 3];
            o[0] = (px >> 16) & 255;
            o[1] = (px >> 8) & 255;
            o[2] = px & 255;
        }
    return stbi_write_jpg(path, W, H, 3, rgb.data(), 92) != 0;
}

}  // namespace

// Exits with 0 on success, 1 when a file cannot be written and 2 on bad arguments.
int main(int argc, char** argv) {
    std::string out = std::string(ZOR_SOURCE_DIR) + "/assets/panel.jpg";
    std::string png, check;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option counts only with a value after it. A trailing --png falls through to the usage
        // message, because it starts with a dash and so is no output name either.
        if ((a == "--png" || a == "--check") && i + 1 < argc) {
            (a == "--png" ? png : check) = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            // If several plain names are given, the last one wins.
            out = a;
        } else {
            std::fprintf(stderr, "usage: make-panel [OUT.jpg] [--png FILE] [--check FILE]\n");
            return 2;
        }
    }

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    paint(s);
    if (!writeJpeg(s, out.c_str())) {
        std::fprintf(stderr, "make-panel: cannot write %s\n", out.c_str());
        return 1;
    }
    // Written from the same unmarked surface as the JPEG, but without loss.
    if (!png.empty() && cairo_surface_write_to_png(s, png.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "make-panel: cannot write %s\n", png.c_str());
        return 1;
    }
    if (!check.empty()) {
        // Has to come after the other two outputs, as the marks go straight onto the art.
        markTables(s);
        if (cairo_surface_write_to_png(s, check.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "make-panel: cannot write %s\n", check.c_str());
            return 1;
        }
    }
    cairo_surface_destroy(s);
    return 0;
}
