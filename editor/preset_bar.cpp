// The preset bar in the top row of the status band: previous and next arrows
// around the current preset's name, which opens a menu of the bank by mode and
// the user's files, and a save button.
#include <algorithm>
#include <cstdio>

#include "editor/gui.h"

namespace zorgui {

namespace {

struct Box {
    double x, y, w, h;
    bool has(double px, double py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }
};

// Status band coordinates (1200 wide), clear of the version text on the left
// and of the status text on the right.
constexpr Box PREV{330, 5, 22, 20};
constexpr Box NAME{356, 5, 296, 20};
constexpr Box NEXT{656, 5, 22, 20};
constexpr Box SAVE{684, 5, 56, 20};

constexpr int GROUPS = 7;
constexpr int MAX_ROWS = 12;
constexpr double MENU_X = 16, MENU_Y = 30, MENU_W = 1168, HEAD = 26, ROW = 20;
constexpr double COL_W = MENU_W / GROUPS;
constexpr const char* GROUP_NAME[GROUPS] = {"HALL", "PLATE", "SPRING", "ROOM", "MODULATED", "SPARKLE", "USER"};
constexpr int NOTE_TICKS = 90;  // about three seconds of timer ticks

// Row of each item within its group's column; -1 past the last row shown.
std::vector<int> rowsOf(const std::vector<Gui::PresetItem>& items, int& rows) {
    int count[GROUPS] = {};
    std::vector<int> row(items.size(), -1);
    rows = 1;
    for (size_t i = 0; i < items.size(); ++i) {
        int g = std::clamp(items[i].group, 0, GROUPS - 1);
        if (count[g] < MAX_ROWS) row[i] = count[g];
        ++count[g];
        rows = std::max(rows, std::min(count[g], MAX_ROWS));
    }
    return row;
}

Box itemBox(int group, int row) {
    return {MENU_X + std::clamp(group, 0, GROUPS - 1) * COL_W + 4, MENU_Y + HEAD + row * ROW, COL_W - 8, ROW};
}

}  // namespace

int Gui::hitPreset(double x, double y) const {
    if (width <= 0) return -1;
    const double k = width / 1200.0;
    const double px = x / k, py = (y - 240 * (width / 2000.0)) / k;
    if (menuOpen) {
        int rows;
        std::vector<int> row = rowsOf(menuItems, rows);
        for (size_t i = 0; i < menuItems.size(); ++i)
            if (row[i] >= 0 && itemBox(menuItems[i].group, row[i]).has(px, py)) return PRESET_ITEM + int(i);
        if (Box{MENU_X, MENU_Y, MENU_W, HEAD + rows * ROW + 6}.has(px, py)) return PRESET_MENU;
    }
    if (!presetLabel) return -1;
    if (PREV.has(px, py)) return PRESET_PREV;
    if (NAME.has(px, py)) return PRESET_NAME;
    if (NEXT.has(px, py)) return PRESET_NEXT;
    if (SAVE.has(px, py)) return PRESET_SAVE;
    return -1;
}

void Gui::clickPreset(int id) {
    auto note = [this](const std::string& text) {
        presetNote = text;
        presetNoteTicks = text.empty() ? 0 : NOTE_TICKS;
    };
    if (id >= PRESET_ITEM) {
        const size_t i = size_t(id - PRESET_ITEM);
        if (presetLoad && i < menuItems.size()) note(presetLoad(int(i)));
        menuOpen = false;
        return;
    }
    if (id == PRESET_MENU) return;
    // Any other click closes an open menu; a click on the name opens it.
    const bool wasOpen = menuOpen;
    menuOpen = false;
    switch (id) {
    case PRESET_PREV:
    case PRESET_NEXT:
        if (presetStep) presetStep(id == PRESET_PREV ? -1 : 1);
        note("");
        break;
    case PRESET_NAME:
        if (!wasOpen && presetList) {
            menuItems = presetList();
            menuOpen = true;
        }
        break;
    case PRESET_SAVE:
        if (presetSave) note(presetSave());
        break;
    default:
        break;
    }
}

std::string Gui::presetKey() const {
    if (!presetLabel && !menuOpen) return {};  // no bar without an instance behind it
    std::string key = presetLabel ? presetLabel() : std::string();
    char buf[48];
    std::snprintf(buf, sizeof buf, "|%d|%d|%zu|", menuOpen ? 1 : 0, presetHover, menuItems.size());
    return key + buf + (presetNoteTicks > 0 ? presetNote : std::string());
}

void Gui::drawPresetBar(cairo_t* cr) {
    if (!presetLabel) return;
    auto box = [&](const Box& b, int id, const char* text, bool bold) {
        setRgb(cr, 42, 45, 51);
        roundRect(cr, b.x, b.y, b.w, b.h, 4);
        cairo_fill_preserve(cr);
        if (presetHover == id || (id == PRESET_NAME && menuOpen))
            setRgb(cr, 214, 178, 102);
        else
            setRgb(cr, 66, 70, 78);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        setRgb(cr, 220, 222, 226);
        setFont(cr, bold, 12);
        showText(cr, text, b.x + b.w / 2, b.y + 15, Align::centre);
    };
    box(PREV, PRESET_PREV, "\xE2\x97\x80", false);  // left-pointing triangle
    box(NEXT, PRESET_NEXT, "\xE2\x96\xB6", false);  // right-pointing triangle
    box(SAVE, PRESET_SAVE, "SAVE", true);
    std::string label = presetNoteTicks > 0 ? presetNote : presetLabel();
    if (label.empty()) label = "(no preset)";
    // Cut to the box, keeping the end of a long name's edit mark out of sight rather than the start.
    setFont(cr, false, 12);
    cairo_text_extents_t e;
    cairo_text_extents(cr, label.c_str(), &e);
    while (e.x_advance > NAME.w - 30 && label.size() > 4) {
        label.erase(label.size() - 4);
        while (!label.empty() && (static_cast<unsigned char>(label.back()) & 0xC0) == 0x80) label.pop_back();
        if (!label.empty()) label.pop_back();
        label += "...";
        cairo_text_extents(cr, label.c_str(), &e);
    }
    box(NAME, PRESET_NAME, label.c_str(), false);
    setRgb(cr, 154, 158, 166);
    showText(cr, "\xE2\x96\xBE", NAME.x + NAME.w - 10, NAME.y + 15, Align::centre);  // small down triangle
}

void Gui::drawPresetMenu(cairo_t* cr) {
    if (!menuOpen) return;
    int rows;
    std::vector<int> row = rowsOf(menuItems, rows);
    setRgb(cr, 31, 34, 39);
    roundRect(cr, MENU_X, MENU_Y, MENU_W, HEAD + rows * ROW + 6, 5);
    cairo_fill_preserve(cr);
    setRgb(cr, 214, 178, 102);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setFont(cr, true, 11);
    for (int g = 0; g < GROUPS; ++g) {
        setRgb(cr, 154, 158, 166);
        showText(cr, GROUP_NAME[g], MENU_X + g * COL_W + 10, MENU_Y + 18, Align::left);
    }
    const std::string current = presetLabel ? presetLabel() : std::string();
    setFont(cr, false, 12);
    for (size_t i = 0; i < menuItems.size(); ++i) {
        if (row[i] < 0) continue;
        const Box b = itemBox(menuItems[i].group, row[i]);
        const bool hot = presetHover == PRESET_ITEM + int(i);
        const bool isCurrent = current == menuItems[i].name || current == menuItems[i].name + " *";
        if (hot || isCurrent) {
            if (hot)
                setRgb(cr, 58, 62, 70);
            else
                setRgb(cr, 42, 45, 51);
            roundRect(cr, b.x, b.y + 1, b.w, b.h - 2, 3);
            cairo_fill(cr);
        }
        if (isCurrent)
            setRgb(cr, 77, 163, 255);
        else
            setRgb(cr, 220, 222, 226);
        showText(cr, menuItems[i].name.c_str(), b.x + 6, b.y + 14, Align::left);
    }
}

}  // namespace zorgui
