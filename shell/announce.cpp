// Telling the host what changed behind its back: every value after a state
// load, and the texts when one parameter changes what another's texts say
// (Mode changes what every knob does; Low and Hi change the decay figures).
// The host may hear either only on the main thread, and never from inside the
// editor's own event handling (a host may close the editor when told to
// rescan), so host values and editor edits ask for a main-thread callback and
// the texts are checked there.
#include <cstring>
#include <ctime>

#include "shell/plugin.h"

static const clap_host_params* hostParams(const Plugin* pl) {
    const clap_host* h = pl->host;
    if (!h || !h->get_extension) return nullptr;
    auto* hp = static_cast<const clap_host_params*>(h->get_extension(h, CLAP_EXT_PARAMS));
    return hp && hp->rescan ? hp : nullptr;
}

// The texts change only here, on the main thread, and the host hears of it at
// once: between two rescans a value reads the same every time it is asked.
// Returns whether they changed.
static bool updateTexts(Plugin* pl) {
    pl->textContext = pl->target();
    const uint64_t sig = textSignature(pl->textContext);
    if (sig == pl->textSig) return false;
    pl->textSig = sig;
    return true;
}

// Qtractor answers a rescan with the text flag alone by rebuilding its
// parameter dialog, and rebuilding the dialog closes this plug-in's editor:
// every Mode click, and every step of a Low or Hi drag, would close the
// editor under the user's pointer. With the values flag set it re-reads the
// values instead, so while the editor is open it is told both.
static bool rebuildClosesEditor(const Plugin* pl) {
    return pl->gui && pl->host->name && std::strcmp(pl->host->name, "qtractorClapPlugin") == 0;
}

// The flags the host is told with: the values flag added where a host would
// otherwise rebuild what the editor sits in.
static void rescan(Plugin* pl, uint32_t flags) {
    const clap_host_params* hp = hostParams(pl);
    if (!flags || !hp) return;
    if (rebuildClosesEditor(pl)) flags |= CLAP_PARAM_RESCAN_VALUES;
    hp->rescan(pl->host, flags);
}

void announceTexts(Plugin* pl) {
    if (updateTexts(pl)) rescan(pl, CLAP_PARAM_RESCAN_TEXT);
}

static int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void requestTextCheck(Plugin* pl) {
    // One callback request until the main thread has looked.
    if (pl->textCheckPending.load(std::memory_order_relaxed)) return;
    pl->textCheckSince.store(monotonicNs(), std::memory_order_relaxed);
    if (pl->textCheckPending.exchange(true)) return;
    const clap_host* h = pl->host;
    if (h && h->request_callback) h->request_callback(h);
}

// A host that never answers request_callback (Qtractor 0.9.31 does not) would
// otherwise be shown the old setting's texts for good. Once a check has waited
// this long, the next value the host reads makes the texts follow the setting
// as it is; the rescan still goes out at the next callback or editor tick.
// Never inside a conversion: a value's text and the value read back from that
// text must come from one context, or value -> text -> value -> text drifts.
void catchUpTexts(Plugin* pl) {
    constexpr int64_t PATIENCE_NS = 300000000;
    if (!pl->textCheckPending.load()) return;
    if (monotonicNs() - pl->textCheckSince.load(std::memory_order_relaxed) < PATIENCE_NS) return;
    pl->textContext = pl->target();
}

// What a load changed goes out with the texts in one call: a host may handle
// values and texts differently, and they changed together.
void onMainThread(Plugin* pl) {
    uint32_t flags = pl->loadRescan;
    pl->loadRescan = 0;
    if (pl->textCheckPending.exchange(false) && updateTexts(pl)) flags |= CLAP_PARAM_RESCAN_TEXT;
    rescan(pl, flags);
}

// The texts follow the loaded values at once (the host asked for the load and
// reads them next), but the host is told later, not from inside the load: a
// host restoring a project loads the state before it sets its own copy of the
// values, and a rescan in between shows it values that differ from its copy,
// which it takes for the user's edit (Qtractor 0.9.31 then opens every saved
// session as modified).
void announceLoad(Plugin* pl, const double before[NPARAMS]) {
    uint32_t flags = updateTexts(pl) ? CLAP_PARAM_RESCAN_TEXT : 0;
    for (int i = 0; i < NPARAMS; ++i)
        if (pl->params[i].load() != before[i]) flags |= CLAP_PARAM_RESCAN_VALUES;
    if (!flags) return;
    pl->loadRescan |= flags;
    requestTextCheck(pl);
}
