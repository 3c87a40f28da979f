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
    // Set where the host sizes the window itself rather than through the
    // editor: the panel then follows the window's size as the server reports it.
    bool followsWindow = false;
    double scale = 1;  // the screen's: sets the smallest and largest size the window may take
    std::function<double(int)> get;
    std::function<void(int, double)> set;
    std::function<std::string()> status;
    std::function<void(int, bool)> gesture;
    int drag = -1;
    double dragY = 0;
    double dragValue = 0;
    bool dragFine = false;  // Shift or Ctrl held: the drag moves a tenth as far
    double dragLastY = 0;   // where the pointer was when the knob last moved
    int hover = -1;
    bool hot = false;
    double lastClickTime = 0;
    int lastClickKnob = -2;
    cairo_surface_t* scaledPanel = nullptr;
    double scaledFor = 0;
    std::string drawnKey;

    // The preset bar in the status band and its menu (preset_bar.cpp).
    struct PresetItem {
        std::string name;
        int group;  // the preset's mode 0..5, or 6 for the user's files
    };
    std::function<std::string()> presetLabel;  // current name, " *" once edited; empty for none
    std::function<std::vector<PresetItem>()> presetList;
    std::function<std::string(int)> presetLoad;  // index into presetList(); a sentence when it fails
    std::function<void(int)> presetStep;         // -1 previous, +1 next
    // SAVE opens a text field with the name presetSaveName offers; Enter saves
    // it through presetSave, which replaces a user preset of the same name only
    // when told to and otherwise answers `exists`, so that the field can ask.
    enum class SaveAnswer { saved, exists, failed };
    std::function<std::string()> presetSaveName;
    std::function<SaveAnswer(const std::string& name, bool replace, std::string& sentence)> presetSave;
    // A user preset's delete mark in the menu asks in the bar first; presetDelete
    // removes entry i of presetList() if it is still called `name`.
    std::function<bool(int i, const std::string& name, std::string& sentence)> presetDelete;
    int deleteAsk = -1;  // the menu entry the bar asks about deleting, -1 none
    std::string deleteName;
    bool menuOpen = false;
    std::vector<PresetItem> menuItems;
    int userFirst = 0;     // the first user preset the menu's USER column shows
    int presetHover = -1;  // a PRESET_* control or PRESET_ITEM + item, -1 none
    std::string presetNote;
    int presetNoteTicks = 0;
    // The name field. While it is open the window takes the keyboard focus and
    // selects key events, so that no key typed into it reaches the host.
    bool saveOpen = false;
    bool saveAsk = false;       // asking whether to replace the user preset of that name
    bool saveSelected = false;  // the whole text is selected: a typed key replaces it
    bool saveFocused = false;   // the field has the keyboard
    std::string saveText;
    // The keyboard (keyboard.cpp): taken by a click, given back by Escape or
    // when the name field closes.
    bool keyboard = false;   // the editor's window has the X keyboard focus
    Window focusBefore = 0;  // where the keyboard was before the editor took it
    int revertBefore = 0;

    Gui() = default;
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;
    // Releases the cairo surfaces it still holds; the X window is the window
    // code's to destroy, on the connection it owns.
    ~Gui();

    int hitKnob(double x, double y) const;
    int hitBtn(double x, double y) const;
    void clickBtn(int b);
    // Fine steps pass over the detent at 5, so that 5.03 can be set.
    void setKnob(int k, double v, bool detent = true);
    void pump();
    void present();
    void drawTo(cairo_t* cr);

    // One X event applied to the model; true when it forces a new frame.
    bool handle(const XEvent& ev);
    // The keyboard: taking the focus, giving it back, a key the editor has no
    // use for passed on, and a key event; true when it changed what is shown.
    void takeKeyboard();
    void giveKeyboardBack();
    void passKey(const XKeyEvent& key);
    bool keyEvent(const XKeyEvent& key);
    std::string frameKey() const;

    // Pieces of drawTo.
    void drawPanel(cairo_t* cr, const zor::Setting& setting, const double* v);
    void drawLower(cairo_t* cr, const zor::Setting& setting);
    void drawHover(cairo_t* cr, const zor::Setting& setting);
    // The one-line description of the dragged or hovered control, empty when none.
    std::string hoverText(const zor::Setting& setting) const;

    // Preset bar: hit test in window pixels, a click on what it found, drawing
    // in the status band's coordinates, and what a frame shows of it.
    static constexpr int PRESET_PREV = 60, PRESET_NAME = 61, PRESET_NEXT = 62, PRESET_SAVE = 63,
                         PRESET_CANCEL = 64, PRESET_FIELD = 65, PRESET_UP = 66, PRESET_DOWN = 67,
                         PRESET_NOTE = 68, PRESET_MENU = 99, PRESET_ITEM = 100, PRESET_DELETE = 1 << 20;
    int hitPreset(double x, double y) const;
    void clickPreset(int id);
    // Wheel over the open menu: the USER column moves by rows.
    void scrollUser(int rows);
    void openSave();
    void closeSave();
    void confirmSave(bool replace);
    // A key while the field is open; true when it changed what is shown.
    bool saveKey(const XKeyEvent& key);
    void drawPresetBar(cairo_t* cr);
    void drawPresetMenu(cairo_t* cr);
    std::string presetKey() const;
};

enum class Align { left, centre, right };

// Text in the current font, placed by its ink extents as the panel's layout
// expects. Any text is drawn as valid UTF-8 (bad bytes shown as U+FFFD).
void showText(cairo_t* cr, const char* text, double x, double y, Align align);
void textExtents(cairo_t* cr, const std::string& text, cairo_text_extents_t& e);
// Centred on cx, its letters made narrower (never lower) where it is wider than room.
void showTextIn(cairo_t* cr, const char* text, double cx, double y, double room);
// Set while a frame is drawn again after the context went into error: texts
// are then drawn in ASCII only.
bool& plainText();
// The figure shown under knob i (0..6) in the panel's value font: the one its
// description names, with decimals dropped while it is wider than its room.
std::string knobValueText(cairo_t* cr, const zor::Setting& setting, int knob);
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void setRgb(cairo_t* cr, int r, int g, int b, double alpha = 1);
void setFont(cairo_t* cr, bool bold, double size);

}  // namespace zorgui
