// The editor's panel: window and surfaces, the callbacks into the instance,
// interaction state and the caches that keep a timer tick cheap.
#pragma once
#include <X11/Xlib.h>
#include <cairo/cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/setting.h"

namespace zorgui {

// Control id: 0..6 a knob, 40 + i button i (with its LED), -1 nothing.
struct Gui {
    Display* dpy = nullptr;
    Window win = 0;
    Window parent = 0;
    cairo_surface_t* surface = nullptr;
    cairo_surface_t* panel = nullptr;
    int width = 0, height = 0;
    std::function<double(int)> get;
    std::function<void(int, double)> set;
    std::function<std::string()> status;
    std::function<void(int, bool)> gesture;
    std::function<void(std::vector<double>&, std::vector<double>&)> fillCurves;
    std::vector<double> curCurve;
    std::vector<double> refCurve;
    std::string curveKey;
    int drag = -1;
    double dragY = 0;
    double dragValue = 0;
    int hover = -1;
    bool hot = false;
    double lastClickTime = 0;
    int lastClickKnob = -2;
    cairo_surface_t* scaledPanel = nullptr;
    double scaledFor = 0;
    std::string drawnKey;

    Gui() = default;
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;
    // Releases the cairo surfaces it still holds; the X window is the window
    // code's to destroy, on the connection it owns.
    ~Gui();

    int hitKnob(double x, double y) const;
    int hitBtn(double x, double y) const;
    void clickBtn(int b);
    void setKnob(int k, double v);
    void pump();
    void present();
    void drawTo(cairo_t* cr);

    // One X event applied to the model; true when it forces a new frame.
    bool handle(const XEvent& ev);
    std::string frameKey() const;

    // Pieces of drawTo.
    void drawPanel(cairo_t* cr, const zor::Setting& setting, const double* v);
    void drawLower(cairo_t* cr, const zor::Setting& setting, const double* v);
    void drawHover(cairo_t* cr, const zor::Setting& setting);
    // The one-line description of the dragged or hovered control, empty when none.
    std::string hoverText(const zor::Setting& setting) const;
};

enum class Align { left, centre, right };

// Text in the current font, placed by its ink extents as the panel's layout expects.
void showText(cairo_t* cr, const char* text, double x, double y, Align align);
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void setRgb(cairo_t* cr, int r, int g, int b, double alpha = 1);
void setFont(cairo_t* cr, bool bold, double size);

}  // namespace zorgui
