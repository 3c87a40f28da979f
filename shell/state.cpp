// The nine parameter values as a few lines of text, saved with the host's project,
// with the name of the preset they came from. Preset files are the same text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/c_locale.h"
#include "shell/plugin.h"

static constexpr size_t MAX_STATE = 65536;
static constexpr size_t MAX_NAME = 200;

// The name of the preset the setting came from goes first, so that a loader
// which reads any key as parameter 0 has it overridden by the "0=" line after it.
std::string stateText(const Plugin* pl) {
    std::string text;
    if (!pl->presetName.empty()) {
        text += "name=" + pl->presetName + "\n";
        if (presetChanged(pl)) text += "edited=1\n";
    }
    char buf[64];
    CLocale cl;
    for (int i = 0; i < NPARAMS; ++i) {
        std::snprintf(buf, sizeof buf, "%d=%.17g\n", i, pl->params[i].load());
        text += buf;
    }
    return text;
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

static bool blank(char c) { return c == ' ' || c == '\t'; }

// The bounds of s without the blanks around it.
static void trim(const char*& b, const char*& e) {
    while (b < e && blank(*b)) ++b;
    while (e > b && blank(e[-1])) --e;
}

// A parameter id written in decimal digits only; -1 for anything else.
static int parseIndex(const char* b, const char* e) {
    trim(b, e);
    if (b == e) return -1;
    int id = 0;
    for (const char* c = b; c < e; ++c) {
        if (*c < '0' || *c > '9') return -1;
        id = id * 10 + (*c - '0');
        if (id >= NPARAMS) return -1;
    }
    return id;
}

// A finite decimal number that takes up the whole part, or false. Only the
// characters of a decimal number pass, so that strtod's other forms (hex, inf,
// nan, leading white space of other kinds) do not; strtod then checks the order.
static bool parseValue(const char* b, const char* e, double& v) {
    trim(b, e);
    if (b == e) return false;
    for (const char* c = b; c < e; ++c)
        if (!std::strchr("0123456789+-.eE", *c) || *c == '\0') return false;
    const std::string part(b, size_t(e - b));
    char* end = nullptr;
    v = std::strtod(part.c_str(), &end);
    return end == part.c_str() + part.size() && std::isfinite(v);
}

// A name as a single line of printable text, without the blanks around it.
static std::string cleanName(const char* b, const char* e) {
    trim(b, e);
    std::string name;
    for (const char* c = b; c < e && name.size() < MAX_NAME; ++c)
        if (static_cast<unsigned char>(*c) >= 32 && *c != 127) name += *c;
    return name;
}

static bool keyIs(const char* b, const char* e, const char* key) {
    trim(b, e);
    return size_t(e - b) == std::strlen(key) && std::memcmp(b, key, size_t(e - b)) == 0;
}

// One line: index, '=', value; or the preset's name, or its edited mark.
// Anything else is left alone, as an unknown line is.
static void parseLine(const char* line, size_t len, StateText& st) {
    const char* eq = static_cast<const char*>(std::memchr(line, '=', len));
    if (!eq) return;
    if (keyIs(line, eq, "name")) {
        st.name = cleanName(eq + 1, line + len);
        return;
    }
    if (keyIs(line, eq, "edited")) {
        st.edited = keyIs(eq + 1, line + len, "1");
        return;
    }
    const int id = parseIndex(line, eq);
    double v;
    if (id < 0 || !parseValue(eq + 1, line + len, v)) return;
    st.values[id] = clampParam(id, v);
    st.seen |= 1u << id;
}

// Lines end at CR, LF or CRLF (the pair leaves an empty line, skipped like any
// line without '='). Parameters the text does not name get their defaults.
void parseStateText(const std::string& text, StateText& st) {
    for (int i = 0; i < NPARAMS; ++i) st.values[i] = PD[i].def;
    st.seen = 0;
    st.name.clear();
    st.edited = false;
    CLocale cl;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        parseLine(text.data() + start, end - start, st);
        start = end + 1;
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
