// Binding an instance to the host's sample rate and block size.
#include <cmath>

#include "engine/reverb.h"
#include "shell/plugin.h"
#include "shell/scratch.h"

namespace {
constexpr double MAX_RATE = 1536000;
}  // namespace

bool pl_activate(const clap_plugin* p, double rate, uint32_t /*minFrames*/, uint32_t maxFrames) {
    Plugin* pl = self(p);
    // The engine's delay lines are sized from the rate; anything but a positive
    // finite rate would size them from garbage.
    if (!(std::isfinite(rate) && rate > 0)) return false;
    pl->sampleRate = rate;
    delete pl->engine;
    pl->engine = nullptr;
    // The delay lines grow with the rate (about 27 MB per MHz); a host asking for
    // tens of MHz would take gigabytes from the user's session, so refuse it.
    if (rate > MAX_RATE) return false;
    try {
        pl->engine = new zor::Reverb();
        pl->engine->setup(rate);
        sizeScratch(pl, size_t(maxFrames) + 16);
    } catch (...) {
        delete pl->engine;
        pl->engine = nullptr;
        return false;
    }
    pl->resetPending.store(true);
    pl->active.store(true);
    return true;
}

void pl_deactivate(const clap_plugin* p) {
    Plugin* pl = self(p);
    pl->active.store(false);
    delete pl->engine;
    pl->engine = nullptr;
}
