// Panel coordinates (PANEL_W x PANEL_H picture pixels) of every control. Hit
// testing and drawing read the same tables, so a control reacts exactly where it is drawn.
#pragma once

struct LedPos { double cx, cy; };
struct BtnPos { double cx, cy, w, h; };
struct KnobPos { double cx, cy, r; };

// The picture behind the controls, and below it the status band and graph,
// which are laid out on a width of BAND_W: the editor is 2000 x 900 of the
// picture's pixels, whatever its size on the screen.
inline constexpr double PANEL_W = 2000, PANEL_H = 300;
inline constexpr double BAND_W = 1200, BAND_H = 130, GRAPH_H = 230;

// Index 0..5 the mode buttons in mode order, 6 the hold button; LED i belongs to button i.
inline constexpr LedPos ZORLED[7] = {{50, 94},  {205, 94},  {360, 94}, {50, 182},
                                     {205, 182}, {360, 182}, {1895, 104}};
inline constexpr BtnPos ZORBTN[7] = {{110, 128, 140, 46}, {265, 128, 140, 46}, {420, 128, 140, 46},
                                     {110, 216, 140, 46}, {265, 216, 140, 46}, {420, 216, 140, 46},
                                     {1895, 176, 130, 46}};
inline constexpr const char* ZORBTN_LABEL[7] = {"HALL", "PLATE", "SPRING", "ROOM", "MOD", "SPARKLE", "HOLD"};
inline constexpr KnobPos ZORKNOB[7] = {{580, 148, 32},  {720, 148, 32},  {860, 148, 32}, {1015, 148, 32},
                                       {1155, 148, 32}, {1380, 148, 32}, {1660, 148, 32}};

// Rows of the panel's lettering (baselines): section headings, knob names,
// the value under each knob and the Thing names under the Thing knobs.
inline constexpr double HEADING_Y = 42, LABEL_Y = 88, VALUE_Y = 232, THING_Y = 270;
// The size of the picture's lettering and of the button labels (picture
// pixels); the values and Thing names, in the editor's own face with taller
// capitals, are 26. Either way a capital is 9 screen pixels high at the
// smallest editor.
inline constexpr double PANEL_TEXT = 27;
// Room for a Thing name under its knob.
inline constexpr double THING_ROOM = 270;

namespace zorgui {
// Knob i edits parameter KPARAM[i].
inline constexpr int KPARAM[7] = {1, 2, 3, 4, 5, 6, 7};
}  // namespace zorgui
