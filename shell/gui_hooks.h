// What ties an editor to its instance: the callbacks it calls and the status
// strings its timer refreshes.
#pragma once
#include "shell/plugin.h"

namespace zorgui { struct Gui; }

// Points every callback of g at the instance.
void bindCallbacks(Plugin* pl, zorgui::Gui& g);

// One timer tick's worth of the instance's status strings (caller holds guiMutex):
// the load figure is refreshed every 15th tick, the rate and idle part at once.
void updateStatus(Plugin& pl);
