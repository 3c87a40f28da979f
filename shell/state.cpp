// The nine parameter values as a few lines of text, saved with the host's project.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "shell/plugin.h"

static constexpr size_t MAX_STATE = 65536;

// Numbers are always written and read with a '.' decimal point, whatever locale
// the host runs in, so that a project opens the same on every machine.
struct CLocale {
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    locale_t old = c ? uselocale(c) : static_cast<locale_t>(0);
    ~CLocale() {
        if (!c) return;
        uselocale(old);
        freelocale(c);
    }
};

static bool st_save(const clap_plugin* p, const clap_ostream* stream) {
    if (!stream || !stream->write) return false;
    Plugin* pl = self(p);
    char buf[1024];
    size_t len = 0;
    {
        CLocale cl;
        for (int i = 0; i < NPARAMS; ++i)
            len += size_t(std::snprintf(buf + len, sizeof buf - len, "%d=%.17g\n", i, pl->params[i].load()));
    }
    size_t pos = 0;
    while (pos < len) {
        int64_t n = stream->write(stream, buf + pos, len - pos);
        if (n <= 0) return false;
        pos += std::min(size_t(n), len - pos);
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

// One line: index, '=', value. Anything else is left alone, as an unknown line is.
static void parseLine(const char* line, size_t len, double values[NPARAMS]) {
    const char* eq = static_cast<const char*>(std::memchr(line, '=', len));
    if (!eq) return;
    const int id = parseIndex(line, eq);
    double v;
    if (id < 0 || !parseValue(eq + 1, line + len, v)) return;
    values[id] = clampParam(id, v);
}

// Lines end at CR, LF or CRLF (the pair leaves an empty line, skipped like any
// line without '='). Parameters the text does not name get their defaults.
static void parseText(const std::string& text, double values[NPARAMS]) {
    for (int i = 0; i < NPARAMS; ++i) values[i] = PD[i].def;
    CLocale cl;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        parseLine(text.data() + start, end - start, values);
        start = end + 1;
    }
}

// Every value is stored before the next block is told to rebuild its setting.
static void applyState(Plugin* pl, const double values[NPARAMS]) {
    for (int i = 0; i < NPARAMS; ++i) pl->params[i].store(values[i]);
    pl->dirty.store(true);
}

static bool st_load(const clap_plugin* p, const clap_istream* stream) {
    if (!stream || !stream->read) return false;
    std::string text;
    if (!readAll(stream, text)) return false;
    double values[NPARAMS];
    parseText(text, values);
    applyState(self(p), values);
    return true;
}

const clap_plugin_state EXT_STATE = {st_save, st_load};
