// The preset bar in the top row of the status band: previous and next arrows
// around the current preset's name, which opens a menu of the bank by mode and
// the user's files (each with a mark that deletes it once the bar has asked),
// and a save button that asks for a name in a text field.
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>

#include "core/state_text.h"
#include "core/utf8.h"
#include "editor/geometry.h"
#include "editor/gui.h"
#include "editor/window.h"

namespace zorgui {

namespace {

struct Box {
    double x, y, w, h;
    bool has(double px, double py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }
};

// Status band coordinates (1200 wide), clear of the version text on the left
// and of the status text on the right.
constexpr Box PREV{330, 5, 26, 26};
constexpr Box NAME{360, 5, 300, 26};
constexpr Box NEXT{664, 5, 26, 26};
constexpr Box SAVE{694, 5, 76, 26};
constexpr Box CANCEL{774, 5, 90, 26};
constexpr double TEXT = 16;
// A note too long for the name box: below the bar, wrapped.
constexpr double NOTE_X = 330, NOTE_Y = 36, NOTE_W = 854, NOTE_LINE = 21;

constexpr int GROUPS = 7, USER = 6;
constexpr int MAX_ROWS = 12;
constexpr double MENU_X = 16, MENU_Y = 34, MENU_W = 1168, HEAD = 28, ROW = 24;
constexpr double COL_W = MENU_W / GROUPS;
constexpr const char* GROUP_NAME[GROUPS] = {"HALL", "PLATE", "SPRING", "ROOM", "MODULATED", "SPARKLE", "USER"};
constexpr Box UP{MENU_X + USER * COL_W + COL_W - 54, MENU_Y + 3, 24, 22};
constexpr Box DOWN{MENU_X + USER * COL_W + COL_W - 28, MENU_Y + 3, 24, 22};
constexpr int NOTE_TICKS = 90;        // about three seconds of timer ticks
constexpr int LONG_NOTE_TICKS = 300;  // ten: a reason to read
constexpr const char* ELLIPSIS = "\xE2\x80\xA6";

int groupOf(const Gui::PresetItem& item) { return std::clamp(item.group, 0, GROUPS - 1); }

int userCount(const std::vector<Gui::PresetItem>& items) {
    int n = 0;
    for (const Gui::PresetItem& i : items) n += groupOf(i) == USER;
    return n;
}

// Row of each item within its group's column; -1 when it is not shown (past
// the last row, or outside the USER column's page).
std::vector<int> rowsOf(const std::vector<Gui::PresetItem>& items, int userFirst, int& rows) {
    int count[GROUPS] = {};
    std::vector<int> row(items.size(), -1);
    rows = 1;
    for (size_t i = 0; i < items.size(); ++i) {
        const int g = groupOf(items[i]);
        const int r = count[g] - (g == USER ? userFirst : 0);
        if (r >= 0 && r < MAX_ROWS) row[i] = r;
        ++count[g];
        rows = std::max(rows, std::min(count[g], MAX_ROWS));
    }
    return row;
}

Box itemBox(int group, int row) {
    return {MENU_X + std::clamp(group, 0, GROUPS - 1) * COL_W + 4, MENU_Y + HEAD + row * ROW, COL_W - 8, ROW};
}

// The baseline that centres the current font's capitals on a row from y, h high.
double middle(cairo_t* cr, double y, double h) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, "H", &e);
    return y + (h + e.height) / 2;
}

// A user preset's delete mark, at the right end of its row.
Box deleteBox(const Box& item) { return {item.x + item.w - 18, item.y + 2, 16, item.h - 4}; }

double advance(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    textExtents(cr, s, e);
    return e.x_advance;
}

// Character boundaries of valid UTF-8 s, 0 and s.size() included.
std::vector<size_t> boundaries(const std::string& s) {
    std::vector<size_t> at;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) at.push_back(i);
    at.push_back(s.size());
    return at;
}

// s as it fits in width: whole, or cut at a character and ended with an
// ellipsis (fromEnd: the start replaced by one, keeping the end in sight).
std::string fitted(cairo_t* cr, const std::string& text, double width, bool fromEnd = false) {
    const std::string s = validUtf8(text);
    if (advance(cr, s) <= width) return s;
    const std::vector<size_t> at = boundaries(s);
    auto make = [&](size_t k) {  // k characters kept
        if (fromEnd) return ELLIPSIS + s.substr(at[at.size() - 1 - k]);
        std::string cut = s.substr(0, at[k]);
        cut.erase(cut.find_last_not_of(' ') + 1);
        return cut + ELLIPSIS;
    };
    size_t lo = 0, hi = at.size() - 1;  // the most characters that fit lie in [lo, hi)
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (advance(cr, make(mid)) <= width)
            lo = mid;
        else
            hi = mid;
    }
    return make(lo);
}

// s in lines no wider than width, broken at spaces (and inside a word longer than a line).
std::vector<std::string> wrapped(cairo_t* cr, const std::string& text, double width) {
    const std::string s = validUtf8(text);
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < s.size()) {
        size_t end = s.find(' ', i);
        if (end == std::string::npos) end = s.size();
        std::string word = s.substr(i, end - i);
        i = end + 1;
        std::string tryLine = line.empty() ? word : line + " " + word;
        if (advance(cr, tryLine) <= width) {
            line = std::move(tryLine);
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        while (advance(cr, word) > width) {
            const std::vector<size_t> at = boundaries(word);
            size_t k = 1;
            while (k + 1 < at.size() && advance(cr, word.substr(0, at[k + 1])) <= width) ++k;
            lines.push_back(word.substr(0, at[k]));
            word.erase(0, at[k]);
        }
        line = std::move(word);
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// A key as the character it types, 0 for none, whatever the layout (Cyrillic,
// Greek, ... keysyms are not their code points).
char32_t typed(KeySym ks) { return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(ks)); }

std::string utf8Of(char32_t c) {
    std::string s;
    appendUtf8(s, c);
    return s;
}

// Whether a note needs the wrapped box below the bar: the name box takes about 40 characters.
bool longNote(const std::string& note) { return utf8Length(note) > 40; }

}  // namespace

int Gui::hitPreset(double x, double y) const {
    if (width <= 0) return -1;
    const double k = width / 1200.0;
    const double px = x / k, py = (y - PANEL_H * (width / PANEL_W)) / k;
    if (menuOpen) {
        int rows;
        std::vector<int> row = rowsOf(menuItems, userFirst, rows);
        if (userCount(menuItems) > MAX_ROWS) {
            if (UP.has(px, py)) return PRESET_UP;
            if (DOWN.has(px, py)) return PRESET_DOWN;
        }
        for (size_t i = 0; i < menuItems.size(); ++i) {
            if (row[i] < 0) continue;
            const Box b = itemBox(menuItems[i].group, row[i]);
            if (presetDelete && groupOf(menuItems[i]) == USER && deleteBox(b).has(px, py)) return PRESET_DELETE + int(i);
            if (b.has(px, py)) return PRESET_ITEM + int(i);
        }
        if (Box{MENU_X, MENU_Y, MENU_W, HEAD + rows * ROW + 6}.has(px, py)) return PRESET_MENU;
    }
    if (!presetLabel) return -1;
    if (presetNoteTicks > 0 && longNote(presetNote) && !menuOpen &&
        Box{NOTE_X, NOTE_Y, NOTE_W, 80}.has(px, py))
        return PRESET_NOTE;
    if (saveOpen || deleteAsk >= 0) {
        if (NAME.has(px, py) || (deleteAsk >= 0 && (PREV.has(px, py) || NEXT.has(px, py)))) return PRESET_FIELD;
        if (SAVE.has(px, py)) return PRESET_SAVE;
        if (CANCEL.has(px, py)) return PRESET_CANCEL;
        return -1;
    }
    if (PREV.has(px, py)) return PRESET_PREV;
    if (NAME.has(px, py)) return PRESET_NAME;
    if (NEXT.has(px, py)) return PRESET_NEXT;
    if (SAVE.has(px, py)) return PRESET_SAVE;
    return -1;
}

void Gui::scrollUser(int rows) {
    const int last = std::max(0, userCount(menuItems) - MAX_ROWS);
    userFirst = std::clamp(userFirst + rows, 0, last);
}

void Gui::openSave() {
    menuOpen = false;
    saveOpen = true;
    saveAsk = false;
    saveText = cleanLine(presetSaveName ? presetSaveName() : std::string(), MAX_NAME_BYTES);
    saveSelected = !saveText.empty();
    if (!dpy || !win) return;
    // The keyboard comes to the field wherever the pointer is; it goes back when the field closes.
    takeKeyboard();
    saveFocused = true;
}

void Gui::closeSave() {
    if (!saveOpen) return;
    saveOpen = saveAsk = saveFocused = false;
    giveKeyboardBack();
}

void Gui::confirmSave(bool replace) {
    if (!presetSave) return;
    std::string sentence;
    const SaveAnswer a = presetSave(saveText, replace, sentence);
    if (a == SaveAnswer::exists) {
        saveAsk = true;
        return;
    }
    saveAsk = false;
    // A failed save keeps the field, so that another name can be tried.
    if (a == SaveAnswer::saved) closeSave();
    presetNote = sentence;
    presetNoteTicks = sentence.empty() ? 0 : (longNote(sentence) ? LONG_NOTE_TICKS : NOTE_TICKS);
}

bool Gui::saveKey(const XKeyEvent& key) {
    if (!saveOpen) return false;
    XKeyEvent copy = key;
    char buf[32];
    KeySym ks = 0;
    XLookupString(&copy, buf, sizeof buf, &ks, nullptr);
    if (ks == XK_Return || ks == XK_KP_Enter) {
        confirmSave(saveAsk);
        return true;
    }
    if (ks == XK_Escape) {
        if (saveAsk)
            saveAsk = false;
        else
            closeSave();
        return true;
    }
    if (saveAsk) return false;
    const bool ctrl = key.state & ControlMask;
    if (ks == XK_BackSpace || ks == XK_Delete || (ctrl && (ks == XK_u || ks == XK_U))) {
        if (saveSelected || ctrl) {
            saveText.clear();
        } else {
            const std::vector<size_t> at = boundaries(saveText);
            saveText.resize(at.size() >= 2 ? at[at.size() - 2] : 0);
        }
        saveSelected = false;
        return true;
    }
    if (ctrl && (ks == XK_a || ks == XK_A)) {
        saveSelected = !saveText.empty();
        return true;
    }
    if (ks == XK_Left || ks == XK_Right || ks == XK_Home || ks == XK_End) {
        saveSelected = false;
        return true;
    }
    if (ctrl || (key.state & Mod1Mask)) return false;
    const char32_t c = typed(ks);
    if (c == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (saveSelected) saveText.clear();
    saveSelected = false;
    const std::string add = utf8Of(c);
    if (saveText.size() + add.size() <= MAX_NAME_BYTES) saveText += add;
    return true;
}

void Gui::clickPreset(int id) {
    auto note = [this](const std::string& text) {
        presetNote = text;
        presetNoteTicks = text.empty() ? 0 : (longNote(text) ? LONG_NOTE_TICKS : NOTE_TICKS);
    };
    if (id >= PRESET_DELETE) {
        // Asked in the bar, where the answer cannot be clicked by accident from the menu.
        const size_t i = size_t(id - PRESET_DELETE);
        menuOpen = false;
        if (!presetDelete || i >= menuItems.size()) return;
        deleteAsk = int(i);
        deleteName = menuItems[i].name;
        note("");
        return;
    }
    if (id >= PRESET_ITEM) {
        const size_t i = size_t(id - PRESET_ITEM);
        if (presetLoad && i < menuItems.size()) note(presetLoad(int(i)));
        menuOpen = false;
        return;
    }
    if (id == PRESET_MENU) return;
    if (id == PRESET_UP || id == PRESET_DOWN) {
        scrollUser(id == PRESET_UP ? -MAX_ROWS : MAX_ROWS);
        return;
    }
    if (id == PRESET_NOTE) {
        note("");
        return;
    }
    if (deleteAsk >= 0) {
        // DELETE deletes; anything else on the bar is BACK.
        const int i = deleteAsk;
        deleteAsk = -1;
        std::string sentence;
        if (id == PRESET_SAVE && presetDelete) {
            presetDelete(i, deleteName, sentence);
            note(sentence);
        }
        return;
    }
    if (saveOpen) {
        switch (id) {
        case PRESET_FIELD:
            // Back to the field after the host took the keyboard; the selection goes.
            takeKeyboard();
            saveFocused = true;
            saveSelected = false;
            break;
        case PRESET_SAVE:
            confirmSave(saveAsk);
            break;
        case PRESET_CANCEL:
            if (saveAsk)
                saveAsk = false;
            else
                closeSave();
            break;
        default:  // a click anywhere else gives up the name
            closeSave();
            break;
        }
        return;
    }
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
            // The page that holds the current user preset, else the first.
            const std::string current = presetLabel ? presetLabel() : std::string();
            userFirst = 0;
            int k = 0;
            for (const PresetItem& item : menuItems) {
                if (groupOf(item) != USER) continue;
                if (current == item.name || current == item.name + " *") userFirst = k / MAX_ROWS * MAX_ROWS;
                ++k;
            }
            menuOpen = true;
        }
        break;
    case PRESET_SAVE:
        note("");
        if (presetSave) openSave();
        break;
    default:
        break;
    }
}

std::string Gui::presetKey() const {
    if (!presetLabel && !menuOpen) return {};  // no bar without an instance behind it
    std::string key = presetLabel ? presetLabel() : std::string();
    char buf[96];
    std::snprintf(buf, sizeof buf, "|%d|%d|%zu|%d|%d%d%d%d|", menuOpen ? 1 : 0, presetHover, menuItems.size(),
                  userFirst, saveOpen ? 1 : 0, saveAsk ? 1 : 0, saveSelected ? 1 : 0, saveFocused ? 1 : 0);
    return key + buf + (saveOpen ? saveText + "|" : std::string()) +
           (deleteAsk >= 0 ? "delete " + deleteName + "|" : std::string()) +
           (presetNoteTicks > 0 ? presetNote : std::string());
}

void Gui::drawPresetBar(cairo_t* cr) {
    if (!presetLabel) return;
    auto frame = [&](const Box& b, bool lit) {
        setRgb(cr, 42, 45, 51);
        roundRect(cr, b.x, b.y, b.w, b.h, 4);
        cairo_fill_preserve(cr);
        if (lit)
            setRgb(cr, 214, 178, 102);
        else
            setRgb(cr, 66, 70, 78);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    };
    auto box = [&](const Box& b, int id, const char* text, bool bold) {
        frame(b, presetHover == id || (id == PRESET_NAME && menuOpen));
        setRgb(cr, 220, 222, 226);
        setFont(cr, bold, TEXT);
        showText(cr, text, b.x + b.w / 2, middle(cr, b.y, b.h), Align::centre);
    };
    box(PREV, PRESET_PREV, "\xE2\x97\x80", false);  // left-pointing triangle
    box(NEXT, PRESET_NEXT, "\xE2\x96\xB6", false);  // right-pointing triangle
    if (deleteAsk >= 0 && !saveOpen) {
        box(SAVE, PRESET_SAVE, "DELETE", true);
        box(CANCEL, PRESET_CANCEL, "BACK", true);
        setRgb(cr, 20, 22, 26);
        roundRect(cr, NAME.x, NAME.y, NAME.w, NAME.h, 4);
        cairo_fill_preserve(cr);
        setRgb(cr, 214, 120, 102);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        setFont(cr, false, 12);
        const std::string question = "Delete \xE2\x80\x9C" + fitted(cr, deleteName, NAME.w - 110) + "\xE2\x80\x9D?";
        setRgb(cr, 255, 196, 120);
        showText(cr, question.c_str(), NAME.x + 8, NAME.y + 15, Align::left);
        return;
    }
    if (saveOpen) {
        box(SAVE, PRESET_SAVE, saveAsk ? "REPLACE" : "SAVE", true);
        box(CANCEL, PRESET_CANCEL, saveAsk ? "BACK" : "CANCEL", true);
        // The field: darker than a button, its frame lit while it has the keyboard.
        setRgb(cr, 20, 22, 26);
        roundRect(cr, NAME.x, NAME.y, NAME.w, NAME.h, 4);
        cairo_fill_preserve(cr);
        if (saveFocused)
            setRgb(cr, 214, 178, 102);
        else
            setRgb(cr, 66, 70, 78);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        setFont(cr, false, TEXT);
        const double base = middle(cr, NAME.y, NAME.h);
        if (saveAsk) {
            const std::string question = "Replace \xE2\x80\x9C" + fitted(cr, saveText, NAME.w - 110) + "\xE2\x80\x9D?";
            setRgb(cr, 255, 196, 120);
            showText(cr, question.c_str(), NAME.x + 8, base, Align::left);
            return;
        }
        const std::string shownText = fitted(cr, saveText, NAME.w - 20, true);
        const double w = advance(cr, shownText);
        if (saveSelected && !shownText.empty()) {
            setRgb(cr, 77, 163, 255, 0.45);
            cairo_rectangle(cr, NAME.x + 7, NAME.y + 3, w + 2, NAME.h - 6);
            cairo_fill(cr);
        }
        setRgb(cr, 232, 234, 238);
        showText(cr, shownText.c_str(), NAME.x + 8, base, Align::left);
        if (saveFocused) {
            setRgb(cr, 214, 178, 102);
            cairo_rectangle(cr, NAME.x + 9 + w, NAME.y + 4, 1.2, NAME.h - 8);
            cairo_fill(cr);
        }
        return;
    }
    box(SAVE, PRESET_SAVE, "SAVE", true);
    const bool noteShown = presetNoteTicks > 0 && !longNote(presetNote);
    std::string label = noteShown ? presetNote : presetLabel();
    if (label.empty()) label = "(no preset)";
    setFont(cr, false, TEXT);
    // Cut to the box; a long name loses its end, the edit mark with it.
    label = fitted(cr, label, NAME.w - 30);
    box(NAME, PRESET_NAME, label.c_str(), false);
    setRgb(cr, 154, 158, 166);
    showText(cr, "\xE2\x96\xBE", NAME.x + NAME.w - 12, middle(cr, NAME.y, NAME.h), Align::centre);  // small down triangle
}

void Gui::drawPresetMenu(cairo_t* cr) {
    if (!menuOpen) {
        // A note too long for the name box (a failed save's reason), whole, below the bar.
        if (!presetLabel || presetNoteTicks <= 0 || !longNote(presetNote)) return;
        setFont(cr, false, TEXT);
        const std::vector<std::string> lines = wrapped(cr, presetNote, NOTE_W - 20);
        const double h = 12 + NOTE_LINE * double(lines.size());
        setRgb(cr, 48, 30, 30);
        roundRect(cr, NOTE_X, NOTE_Y, NOTE_W, h, 4);
        cairo_fill_preserve(cr);
        setRgb(cr, 214, 120, 102);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        setRgb(cr, 240, 228, 224);
        for (size_t i = 0; i < lines.size(); ++i)
            showText(cr, lines[i].c_str(), NOTE_X + 10, middle(cr, NOTE_Y + 6 + NOTE_LINE * double(i), NOTE_LINE), Align::left);
        return;
    }
    int rows;
    std::vector<int> row = rowsOf(menuItems, userFirst, rows);
    setRgb(cr, 31, 34, 39);
    roundRect(cr, MENU_X, MENU_Y, MENU_W, HEAD + rows * ROW + 6, 5);
    cairo_fill_preserve(cr);
    setRgb(cr, 214, 178, 102);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setFont(cr, true, TEXT);
    const int users = userCount(menuItems);
    for (int g = 0; g < GROUPS; ++g) {
        setRgb(cr, 154, 158, 166);
        const double x = MENU_X + g * COL_W + 10, y = middle(cr, MENU_Y + 2, HEAD);
        showText(cr, GROUP_NAME[g], x, y, Align::left);
        if (g == USER && users > MAX_ROWS) {
            // Which of the user's presets the page shows, in the room left of the page arrows.
            char buf[48];
            std::snprintf(buf, sizeof buf, "%d\xE2\x80\x93%d/%d", userFirst + 1, std::min(users, userFirst + MAX_ROWS),
                          users);
            const double from = x + advance(cr, GROUP_NAME[g]) + 6, room = UP.x - 4 - from;
            setFont(cr, false, TEXT);
            cairo_text_extents_t e;
            textExtents(cr, buf, e);
            showTextIn(cr, buf, from + std::min(e.width, room) / 2, y, room);
            setFont(cr, true, TEXT);
        }
    }
    if (users > MAX_ROWS) {
        auto arrow = [&](const Box& b, int id, const char* glyph, bool can) {
            setRgb(cr, 42, 45, 51);
            roundRect(cr, b.x, b.y, b.w, b.h, 3);
            cairo_fill_preserve(cr);
            if (presetHover == id)
                setRgb(cr, 214, 178, 102);
            else
                setRgb(cr, 66, 70, 78);
            cairo_stroke(cr);
            if (can)
                setRgb(cr, 220, 222, 226);
            else
                setRgb(cr, 90, 94, 102);
            showText(cr, glyph, b.x + b.w / 2, middle(cr, b.y, b.h), Align::centre);
        };
        arrow(UP, PRESET_UP, "\xE2\x96\xB2", userFirst > 0);
        arrow(DOWN, PRESET_DOWN, "\xE2\x96\xBC", userFirst + MAX_ROWS < users);
    }
    const std::string current = presetLabel ? presetLabel() : std::string();
    setFont(cr, false, TEXT);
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
        const bool user = groupOf(menuItems[i]) == USER && presetDelete;
        if (isCurrent)
            setRgb(cr, 77, 163, 255);
        else
            setRgb(cr, 220, 222, 226);
        showText(cr, fitted(cr, menuItems[i].name, b.w - (user ? 30 : 12)).c_str(), b.x + 6, middle(cr, b.y, b.h), Align::left);
        if (user) {
            // The delete mark: faint until the pointer is on it.
            const Box x = deleteBox(b);
            const bool on = presetHover == PRESET_DELETE + int(i);
            if (on) {
                setRgb(cr, 110, 52, 46);
                roundRect(cr, x.x, x.y, x.w, x.h, 3);
                cairo_fill(cr);
            }
            if (on)
                setRgb(cr, 255, 220, 210);
            else
                setRgb(cr, 120, 124, 132);
            showText(cr, "\xC3\x97", x.x + x.w / 2, middle(cr, x.y, x.h), Align::centre);  // multiplication sign
        }
    }
}

}  // namespace zorgui
