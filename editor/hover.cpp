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

// A tooltip over the top edge of the panel strip, above the control it
// describes: there it covers only section titles, never the preset bar or the
// status band. It is drawn at the status band's scale, so it reads as well.
void Gui::drawHover(cairo_t* cr, const zor::Setting& setting) {
    std::string text = hoverText(setting);
    if (text.empty()) return;
    int id = drag >= 0 ? drag : hover;
    double panelX = id <= 6 ? ZORKNOB[id].cx : ZORBTN[id - 40].cx;

    cairo_save(cr);
    cairo_scale(cr, width / BAND_W, width / BAND_W);

    setFont(cr, false, 16);
    cairo_text_extents_t e;
    textExtents(cr, text, e);
    const double w = std::min(e.width + 20, BAND_W - 16);
    const double cx = std::clamp(panelX * BAND_W / PANEL_W, 8 + w / 2, BAND_W - 8 - w / 2);

    setRgb(cr, 42, 45, 51);
    roundRect(cr, cx - w / 2, 3, w, 27, 4);
    cairo_fill_preserve(cr);
    setRgb(cr, 214, 178, 102);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setRgb(cr, 232, 234, 238);
    showText(cr, text.c_str(), cx, 23, Align::centre);
    cairo_restore(cr);
}

}  // namespace zorgui
