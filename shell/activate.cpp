// Binding an instance to the host's sample rate.
#include "shell/plugin.h"

// A refused rate changes nothing: the instance keeps its rate, engine and state.
// The host's block sizes are not used: processing works in chunks of a fixed
// size (see core/processor.h).
bool pl_activate(const clap_plugin* p, double rate, uint32_t /*minFrames*/, uint32_t /*maxFrames*/) {
    Plugin* pl = self(p);
    if (!zor::prepare(pl->proc, rate)) return false;
    pl->sampleRate = rate;
    pl->resetPending.store(true);
    pl->active.store(true);
    return true;
}

void pl_deactivate(const clap_plugin* p) {
    Plugin* pl = self(p);
    pl->active.store(false);
    zor::release(pl->proc);
}
