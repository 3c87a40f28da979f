#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/geometry.h"
#include "editor/gui.h"
#include "engine/describe.h"

namespace zorgui {

std::string Gui::hoverText(const zor::Setting& setting) const {
    int id = drag >= 0 ? drag : hover;
    if (!hot || id < 0) return {};
    char buf[200];
    if (id <= 6) {
        zor::describe(setting, id, buf, sizeof buf);
    } else if (id == 46) {
        std::snprintf(buf, sizeof buf, "HOLD %s (infinite hold: input muted, tail kept)",
                      get(8) > 0.5 ? "on" : "off");
    } else {
        long m = std::lround(get(0));
        int mode = m < 0 ? 0 : (m > 5 ? 5 : static_cast<int>(m));
        int b = id - 40;
        std::snprintf(buf, sizeof buf, "%s%s", zor::MODE_NAME[b],
                      b == mode ? " (selected)" : " (click to select)");
    }
    return buf;
}

// A tooltip in the top row of the status band, under the control it describes,
// kept clear of the version text on the left and the status text on the right.
void Gui::drawHover(cairo_t* cr, const zor::Setting& setting) {
    std::string text = hoverText(setting);
    if (text.empty()) return;
    int id = drag >= 0 ? drag : hover;
    double panelX = id <= 6 ? ZORKNOB[id].cx : ZORBTN[id - 40].cx;

    cairo_save(cr);
    cairo_translate(cr, 0, 240 * (width / 2000.0));
    cairo_scale(cr, width / 1200.0, width / 1200.0);

    double right = 1184;
    setFont(cr, false, 12);
    if (status) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, status().c_str(), &e);
        right -= e.x_advance + 16;
    }
    const double left = 150;
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    double w = e.width + 16;
    double cx = panelX * 1200 / 2000;
    if (w <= right - left)
        cx = std::clamp(cx, left + w / 2, right - w / 2);
    else
        cx = 600;

    setRgb(cr, 42, 45, 51);
    roundRect(cr, cx - w / 2, 5, w, 21, 4);
    cairo_fill_preserve(cr);
    setRgb(cr, 214, 178, 102);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setRgb(cr, 232, 234, 238);
    showText(cr, text.c_str(), cx, 20, Align::centre);
    cairo_restore(cr);
}

}  // namespace zorgui
