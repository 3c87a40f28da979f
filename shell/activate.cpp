// Binding an instance to the host's sample rate and block size.
#include "engine/reverb.h"
#include "shell/plugin.h"
#include "shell/scratch.h"

namespace {
// No audio interface runs below 8 kHz, but the CLAP conformance suite, which
// host makers run, activates at 1234.57 Hz; every mode stays finite and decays
// down to 1 kHz (tested). Rates near zero would turn delay lengths into
// infinities and NaN.
constexpr double MIN_RATE = 1000;
// The delay lines grow with the rate (about 27 MB per MHz); a host asking for
// tens of MHz would take gigabytes from the user's session.
constexpr double MAX_RATE = 1536000;
}  // namespace

// A refused rate changes nothing: the instance keeps its rate, engine and state.
// The host's maximum block size is not used: processing works in chunks of a
// fixed size (see scratch.h).
bool pl_activate(const clap_plugin* p, double rate, uint32_t /*minFrames*/, uint32_t /*maxFrames*/) {
    Plugin* pl = self(p);
    if (!(rate >= MIN_RATE && rate <= MAX_RATE)) return false;
    delete pl->engine;
    pl->engine = nullptr;
    try {
        pl->engine = new zor::Reverb();
        pl->engine->setup(rate);
        sizeScratch(pl, CHUNK + SCRATCH_MARGIN);
    } catch (...) {
        delete pl->engine;
        pl->engine = nullptr;
        return false;
    }
    pl->sampleRate = rate;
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
