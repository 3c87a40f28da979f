/*
 * Paints one frame of the editor with cairo, from small shape and text helpers up to Gui::drawTo.
 * A frame goes from back to front: ground, picture, then lamps, pressed buttons, knob pointers and
 * figures in panel units under a scaled context, and last drawLower and drawHover with that scale
 * undone. The picture is kept scaled between frames, so a frame at an unchanged width only copies
 * it. Text is measured and shown here through the same cleaning step, drawable, so the two agree.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/geometry.h"
#include "editor/gui.h"
#include "core/setting_of.h"
#include "core/utf8.h"
#include "engine/describe.h"

namespace zorgui {

namespace {

struct Rgb { int r, g, b; };
constexpr Rgb GROUND{10, 10, 10};
constexpr Rgb LED_MODE{255, 178, 60};
constexpr Rgb LED_HOLD{255, 74, 58};
constexpr Rgb LED_OFF{70, 40, 30};
constexpr Rgb BTN_BODY{42, 32, 38};
constexpr Rgb BTN_FACE{180, 172, 162};
constexpr Rgb BTN_LABEL{44, 30, 40};
constexpr Rgb GOLD{214, 178, 102};
constexpr Rgb FOCUS{208, 154, 16};
constexpr Rgb POINTER{36, 24, 32};
constexpr Rgb VALUE{236, 226, 210};

// The value under a knob: its figure, centred on the knob, above the Thing names.
constexpr double VALUE_SIZE = 26, VALUE_ROOM = 128;

void use(cairo_t* cr, Rgb c, double alpha = 1) { setRgb(cr, c.r, c.g, c.b, alpha); }

void circle(cairo_t* cr, double cx, double cy, double r) {
    // Without a new sub-path cairo_arc would join the current point to the circle with a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
}

void drawLed(cairo_t* cr, const LedPos& p, bool lit, Rgb c) {
    if (!lit) {
        use(cr, LED_OFF);
        circle(cr, p.cx, p.cy, 5);
        cairo_fill(cr);
        return;
    }
    use(cr, c);
    circle(cr, p.cx, p.cy, 5);
    cairo_fill(cr);
    // The glow fades from 0.55 opacity at radius 2 to nothing at 16, so the last circle shows no
    // edge.
    cairo_pattern_t* glow = cairo_pattern_create_radial(p.cx, p.cy, 2, p.cx, p.cy, 16);
    cairo_pattern_add_color_stop_rgba(glow, 0, c.r / 255.0, c.g / 255.0, c.b / 255.0, 0.55);
    cairo_pattern_add_color_stop_rgba(glow, 1, c.r / 255.0, c.g / 255.0, c.b / 255.0, 0);
    cairo_set_source(cr, glow);
    circle(cr, p.cx, p.cy, 16);
    cairo_fill(cr);
    // The context holds its own reference to the source, so this drops only ours.
    cairo_pattern_destroy(glow);
}

void drawPressed(cairo_t* cr, const BtnPos& b, const char* label) {
    double x0 = b.cx - b.w / 2, y0 = b.cy - b.h / 2;
    use(cr, BTN_BODY);
    roundRect(cr, x0, y0, b.w, b.h, 5);
    cairo_fill(cr);
    use(cr, BTN_FACE);
    // The face is inset 3 at each side, 5 at the top and 2 at the bottom, so it sits low in the
    // body like a pushed key.
    roundRect(cr, x0 + 3, y0 + 5, b.w - 6, b.h - 7, 4);
    cairo_fill(cr);
    use(cr, BTN_LABEL);
    setFont(cr, true, PANEL_TEXT);
    showTextIn(cr, label, b.cx, b.cy + 11.5, b.w - 12);
    use(cr, GOLD);
    cairo_set_line_width(cr, 2.5);
    roundRect(cr, x0 + 1, y0 + 1, b.w - 2, b.h - 2, 5);
    cairo_stroke(cr);
}

// The figure with one decimal fewer, or itself when it has none left.
std::string shorter(const std::string& figure) {
    // Text around the number survives: "12.50 ms" has its dot at 2 and its decimals end at 5,
    // which gives "12.5 ms". A figure without a dot comes back unchanged, and knobValueText takes
    // that as its sign to stop.
    const size_t start = figure.find_first_of("+-0123456789");
    const size_t dot = figure.find('.', start);
    if (start == std::string::npos || dot == std::string::npos) return figure;
    size_t end = dot + 1;
    while (end < figure.size() && figure[end] >= '0' && figure[end] <= '9') ++end;
    const int decimals = static_cast<int>(end - dot - 1);
    char num[40];
    std::snprintf(num, sizeof num, "%.*f", decimals - 1, std::strtod(figure.c_str() + start, nullptr));
    return figure.substr(0, start) + num + figure.substr(end);
}

}  // namespace

std::string knobValueText(cairo_t* cr, const zor::Setting& setting, int knob) {
    char buf[80];
    zor::describeFigure(setting, knob, buf, sizeof buf);
    std::string text = buf;
    cairo_save(cr);
    setFont(cr, false, VALUE_SIZE);
    // Drops one decimal per pass until the figure fits VALUE_ROOM. A whole number that is still
    // too wide is returned as it is.
    for (;;) {
        cairo_text_extents_t e;
        textExtents(cr, text, e);
        const std::string next = shorter(text);
        if (e.width <= VALUE_ROOM || next == text) break;
        text = next;
    }
    cairo_restore(cr);
    return text;
}

void setRgb(cairo_t* cr, int r, int g, int b, double alpha) {
    if (alpha >= 1)
        cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
    else
        cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, alpha);
}

void setFont(cairo_t* cr, bool bold, double size) {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// The caller sets the flag through the reference. It is per thread, so it affects only text drawn
// on the thread that set it.
bool& plainText() {
    thread_local bool plain = false;
    return plain;
}

std::string drawable(const char* text) {
    // Malformed UTF-8 puts a cairo context into an error state in which it draws nothing more.
    // Null becomes empty text. In plain mode each byte from 0x80 up turns into its own '?', so a
    // two-byte letter shows as two.
    std::string s = validUtf8(text ? text : "");
    if (plainText())
        for (char& c : s)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return s;
}

void textExtents(cairo_t* cr, const std::string& text, cairo_text_extents_t& e) {
    cairo_text_extents(cr, drawable(text.c_str()).c_str(), &e);
}

void showTextIn(cairo_t* cr, const char* text, double cx, double y, double room) {
    cairo_text_extents_t e;
    // The text becomes a std::string here, so it must not be null.
    textExtents(cr, text, e);
    cairo_save(cr);
    // With the origin moved to the anchor, the squeeze below keeps the text centred on cx. A width
    // of 160 in a room of 128 scales x by 0.8.
    cairo_translate(cr, cx, y);
    // Narrower letters, never lower ones: the height is what keeps a text readable.
    if (e.width > room) cairo_scale(cr, room / e.width, 1);
    showText(cr, text, 0, 0, Align::centre);
    cairo_restore(cr);
}

void showText(cairo_t* cr, const char* text, double x, double y, Align align) {
    const std::string s = drawable(text);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // Alignment goes by the ink, not the pen position: with x 100, bearing 2 and width 40,
    // centring starts the pen at 78 and the ink spans 80 to 120.
    double at = x - e.x_bearing;
    if (align == Align::centre) at -= e.width / 2;
    if (align == Align::right) at -= e.width;
    cairo_move_to(cr, at, y);
    cairo_show_text(cr, s.c_str());
}

void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    const double d = M_PI / 180;
    cairo_new_sub_path(cr);
    // Clockwise from the top right corner; cairo_arc adds the straight sides between the arcs. The
    // path is left for the caller to fill or stroke.
    cairo_arc(cr, x + w - r, y + r, r, -90 * d, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, 90 * d);
    cairo_arc(cr, x + r, y + h - r, r, 90 * d, 180 * d);
    cairo_arc(cr, x + r, y + r, r, 180 * d, 270 * d);
    cairo_close_path(cr);
}

void Gui::drawTo(cairo_t* cr) {
    double s = width / PANEL_W;
    double v[9];
    for (int i = 0; i < 9; ++i) v[i] = get(i);
    zor::Setting setting = zor::settingOf(get);

    use(cr, GROUND);
    cairo_paint(cr);

    // Resampling the picture is the costly part of a frame: only a new width pays it.
    if (panel) {
        // dropWindow also frees this copy and sets it to null, so the next window builds its own.
        if (!scaledPanel || scaledFor != s) {
            if (scaledPanel) cairo_surface_destroy(scaledPanel);
            scaledPanel = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(PANEL_W * s)),
                                                     static_cast<int>(std::ceil(PANEL_H * s)));
            cairo_t* pc = cairo_create(scaledPanel);
            cairo_scale(pc, s, s);
            cairo_set_source_surface(pc, panel, 0, 0);
            cairo_rectangle(pc, 0, 0, PANEL_W, PANEL_H);
            cairo_fill(pc);
            cairo_destroy(pc);
            scaledFor = s;
        }
        // The copy is already in window pixels, so it must be painted before the context is
        // scaled.
        cairo_set_source_surface(cr, scaledPanel, 0, 0);
        cairo_rectangle(cr, 0, 0, PANEL_W * s, PANEL_H * s);
        cairo_fill(cr);
    }

    cairo_save(cr);
    cairo_scale(cr, s, s);
    drawPanel(cr, setting, v);
    cairo_restore(cr);

    drawLower(cr, setting);
    drawHover(cr, setting);
}

void Gui::drawPanel(cairo_t* cr, const zor::Setting& setting, const double* v) {
    // Rounded, then clamped to 0..5: 2.6 gives 3, and 7 gives 5. So exactly one of the first six
    // lamps is lit; the seventh follows the hold value alone.
    long m = std::lround(v[0]);
    int mode = m < 0 ? 0 : (m > 5 ? 5 : static_cast<int>(m));
    bool holdOn = v[8] > 0.5;
    auto lit = [&](int i) { return i <= 5 ? i == mode : holdOn; };

    for (int i = 0; i < 7; ++i) drawLed(cr, ZORLED[i], lit(i), i <= 5 ? LED_MODE : LED_HOLD);

    for (int i = 0; i < 7; ++i) {
        const BtnPos& b = ZORBTN[i];
        // Only a lit button is painted; for the others whatever lies beneath stays visible.
        if (lit(i)) drawPressed(cr, b, ZORBTN_LABEL[i]);
        // hover numbers the knobs from 0 and the buttons from 40, so 42 is the third button.
        if (hover == 40 + i) {
            use(cr, FOCUS);
            cairo_set_line_width(cr, 2);
            roundRect(cr, b.cx - b.w / 2 - 4, b.cy - b.h / 2 - 4, b.w + 8, b.h + 8, 7);
            cairo_stroke(cr);
        }
    }

    for (int i = 0; i < 7; ++i) {
        const KnobPos& k = ZORKNOB[i];
        cairo_save(cr);
        cairo_translate(cr, k.cx, k.cy);
        // The pointer is drawn straight up and then turned clockwise: a value of 0 stands at -150
        // degrees, 5 at 0 and 10 at 150.
        cairo_rotate(cr, (30 * v[KPARAM[i]] - 150) * M_PI / 180);
        use(cr, POINTER);
        cairo_set_line_width(cr, 3.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, 0, -0.08 * k.r);
        cairo_line_to(cr, 0, -0.66 * k.r);
        cairo_stroke(cr);
        cairo_restore(cr);
        if (drag == i || hover == i) {
            use(cr, FOCUS);
            cairo_set_line_width(cr, 3);
            circle(cr, k.cx, k.cy, 1.1 * k.r);
            cairo_stroke(cr);
        }
    }

    for (int i = 0; i < 7; ++i) {
        // Measured in the same face and size as set below, so the figure fits as drawn.
        const std::string value = knobValueText(cr, setting, i);
        use(cr, VALUE);
        setFont(cr, false, VALUE_SIZE);
        showText(cr, value.c_str(), ZORKNOB[i].cx, VALUE_Y, Align::centre);
    }

    use(cr, GOLD);
    setFont(cr, true, VALUE_SIZE);
    // Names cannot lose decimals as figures do, so showTextIn narrows them to their room.
    showTextIn(cr, zor::THING1[setting.mode], ZORKNOB[5].cx, THING_Y, THING_ROOM);
    showTextIn(cr, zor::THING2[setting.mode], ZORKNOB[6].cx, THING_Y, THING_ROOM);
}

}  // namespace zorgui
