// Panel coordinates (2000 x 240 panel pixels) of every control. Hit testing and
// drawing read the same tables, so a control reacts exactly where it is drawn.
#pragma once

struct LedPos { double cx, cy; };
struct BtnPos { double cx, cy, w, h; };
struct KnobPos { double cx, cy, r; };

// Index 0..5 the mode buttons in mode order, 6 the hold button; LED i belongs to button i.
inline constexpr LedPos ZORLED[7] = {{218, 74},  {334, 74},  {450, 74}, {218, 150},
                                     {334, 150}, {450, 150}, {1640, 100}};
inline constexpr BtnPos ZORBTN[7] = {{254, 102, 92, 34}, {370, 102, 92, 34}, {486, 102, 92, 34},
                                     {254, 178, 92, 34}, {370, 178, 92, 34}, {486, 178, 92, 34},
                                     {1640, 150, 92, 34}};
inline constexpr const char* ZORBTN_LABEL[7] = {"HALL", "PLATE", "SPRING", "ROOM", "MOD", "SPARKLE", "HOLD"};
inline constexpr KnobPos ZORKNOB[7] = {{640, 128, 32},  {760, 128, 32},  {880, 128, 32}, {1050, 128, 32},
                                       {1170, 128, 32}, {1340, 128, 32}, {1460, 128, 32}};

namespace zorgui {
// Knob i edits parameter KPARAM[i].
inline constexpr int KPARAM[7] = {1, 2, 3, 4, 5, 6, 7};
}  // namespace zorgui
