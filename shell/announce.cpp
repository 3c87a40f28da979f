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

void announceTexts(Plugin* pl) {
    if (!updateTexts(pl)) return;
    const clap_host_params* hp = hostParams(pl);
    if (!hp) return;
    hp->rescan(pl->host, rebuildClosesEditor(pl) ? CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_VALUES
                                                  : CLAP_PARAM_RESCAN_TEXT);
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

// Values a load changed go out in one call with the texts where both apply: a
// host may handle the two differently, and they changed together.
void onMainThread(Plugin* pl) {
    const bool values = pl->loadedValuesPending;
    pl->loadedValuesPending = false;
    if (!pl->textCheckPending.exchange(false) && !values) return;
    if (!values) return announceTexts(pl);
    const uint32_t flags = CLAP_PARAM_RESCAN_VALUES | (updateTexts(pl) ? CLAP_PARAM_RESCAN_TEXT : 0);
    if (const clap_host_params* hp = hostParams(pl)) hp->rescan(pl->host, flags);
}

// Not from inside the load: a host restoring a project loads the state before
// it sets its own copy of the values, and a rescan in between shows it values
// that differ from its copy, which it takes for the user's edit (Qtractor
// 0.9.31 then opens every saved session as modified).
void announceLoad(Plugin* pl, const double before[NPARAMS]) {
    for (int i = 0; i < NPARAMS; ++i)
        if (pl->params[i].load() != before[i]) pl->loadedValuesPending = true;
    requestTextCheck(pl);
}
