#include "editor/gui.h"

namespace zorgui {

// The status band and tone graph below the panel strip; until they are drawn
// the area keeps the window ground that drawTo painted.
void Gui::drawLower(cairo_t*, const zor::Setting&, const double*) {}

}  // namespace zorgui
