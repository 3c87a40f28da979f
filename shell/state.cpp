// The state extension: the instance's values as the state text (core/state_text.h),
// saved with the host's project, and the text read back from the host's stream.
#include <algorithm>
#include <string>

#include "shell/plugin.h"

std::string stateText(const Plugin* pl) {
    double values[NPARAMS];
    for (int i = 0; i < NPARAMS; ++i) values[i] = pl->params[i].load();
    return stateText(values, pl->presetName, !pl->presetName.empty() && presetChanged(pl));
}

static bool st_save(const clap_plugin* p, const clap_ostream* stream) {
    if (!stream || !stream->write) return false;
    const std::string text = stateText(self(p));
    size_t pos = 0;
    while (pos < text.size()) {
        int64_t n = stream->write(stream, text.data() + pos, text.size() - pos);
        if (n <= 0) return false;
        pos += std::min(size_t(n), text.size() - pos);
    }
    return true;
}

// Reads the whole text. A read error, a stream that claims more bytes than it
// was asked for (the rest of the buffer would be whatever was on the stack), an
// empty stream and one longer than MAX_STATE all fail the load.
static bool readAll(const clap_istream* stream, std::string& text) {
    // Zeroed, so that a stream claiming bytes it never wrote hands over zeros,
    // never what was on the stack.
    char buf[256] = {};
    for (;;) {
        int64_t n = stream->read(stream, buf, sizeof buf);
        if (n == 0) return !text.empty();
        if (n < 0 || uint64_t(n) > sizeof buf) return false;
        text.append(buf, size_t(n));
        if (text.size() > MAX_STATE) return false;
    }
}

// Every value is stored before the next block is told to rebuild its setting;
// then the host hears what changed. The values become the preset's reference,
// against which later edits show as changes.
void applyStateText(Plugin* pl, const StateText& st) {
    double before[NPARAMS];
    for (int i = 0; i < NPARAMS; ++i) {
        before[i] = pl->params[i].exchange(st.values[i]);
        pl->presetValues[i] = st.values[i];
    }
    pl->presetName = st.name;
    pl->presetEdited = st.edited;
    pl->dirty.store(true);
    announceLoad(pl, before);
}

bool presetChanged(const Plugin* pl) {
    if (pl->presetEdited) return true;
    for (int i = 0; i < NPARAMS; ++i)
        if (pl->params[i].load() != pl->presetValues[i]) return true;
    return false;
}

static bool st_load(const clap_plugin* p, const clap_istream* stream) {
    if (!stream || !stream->read) return false;
    std::string text;
    if (!readAll(stream, text)) return false;
    StateText st;
    parseStateText(text, st);
    applyStateText(self(p), st);
    return true;
}

const clap_plugin_state EXT_STATE = {st_save, st_load};
