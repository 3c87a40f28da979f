#include "core/state_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/c_locale.h"
#include "core/utf8.h"
#include "core/version.h"

static constexpr size_t MAX_NAME = MAX_NAME_BYTES;

namespace {

constexpr uint32_t ALL_PARAMS = (1u << NPARAMS) - 1;

// Line ends (CR, LF) found with memchr, each searched for again only once
// passed, so a text is scanned about twice however its lines end. (find_first_of
// calls memchr once per character, which made reading a folder of large preset
// files take seconds.)
struct LineScan {
    const std::string& text;
    size_t lf = 0, cr = 0;
    bool started = false;

    static size_t find(const std::string& t, char c, size_t from) {
        if (from >= t.size()) return std::string::npos;
        const void* at = std::memchr(t.data() + from, c, t.size() - from);
        return at ? size_t(static_cast<const char*>(at) - t.data()) : std::string::npos;
    }
    // The end of the line that starts at `start`: its CR or LF, or the text's end.
    size_t end(size_t start) {
        if (!started || (lf != std::string::npos && lf < start)) lf = find(text, '\n', start);
        if (!started || (cr != std::string::npos && cr < start)) cr = find(text, '\r', start);
        started = true;
        const size_t e = lf < cr ? lf : cr;
        return e == std::string::npos ? text.size() : e;
    }
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The value of the first "key=" line, without the blanks around it, or empty.
std::string field(const std::string& text, const char* key) {
    const size_t n = std::strlen(key);
    LineScan scan{text};
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = scan.end(start);
        const char* b = text.data() + start;
        const char* e = text.data() + end;
        if (const char* eq = static_cast<const char*>(std::memchr(b, '=', size_t(e - b)))) {
            const char* kb = b;
            const char* ke = eq;
            while (kb < ke && isBlank(*kb)) ++kb;
            while (ke > kb && isBlank(ke[-1])) --ke;
            if (size_t(ke - kb) == n && std::memcmp(kb, key, n) == 0) {
                const char* vb = eq + 1;
                while (vb < e && isBlank(*vb)) ++vb;
                while (e > vb && isBlank(e[-1])) --e;
                return std::string(vb, e);
            }
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

// The name of the preset the setting came from and the release's version go
// before the values, so that a loader which reads any key as parameter 0 (the
// plug-in's first loader did) has it overridden by the "0=" line after them.
std::string stateText(const double* values, const std::string& name, bool edited) {
    std::string text;
    if (!name.empty()) {
        text += "name=" + name + "\n";
        if (edited) text += "edited=1\n";
    }
    text += std::string("version=") + zor::VERSION + "\n";
    char buf[64];
    CLocale cl;
    for (int i = 0; i < NPARAMS; ++i) {
        std::snprintf(buf, sizeof buf, "%d=%.17g\n", i, values[i]);
        text += buf;
    }
    return text;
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

// A name as a single line of printable UTF-8, without the blanks around it,
// cut between characters: it is drawn, and stored again in every state.
static std::string cleanName(const char* b, const char* e) {
    return cleanLine(std::string_view(b, size_t(e - b)), MAX_NAME);
}

static bool keyIs(const char* b, const char* e, const char* key) {
    trim(b, e);
    return size_t(e - b) == std::strlen(key) && std::memcmp(b, key, size_t(e - b)) == 0;
}

// One line: index, '=', value; or the preset's name, its edited mark or the
// version that wrote it.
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
    if (keyIs(line, eq, "version")) {
        st.version = cleanName(eq + 1, line + len);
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
    st.version.clear();
    CLocale cl;
    LineScan scan{text};
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = scan.end(start);
        parseLine(text.data() + start, end - start, st);
        start = end + 1;
    }
}


bool parsePresetText(const std::string& text, PresetText& out, std::string& error) {
    parseStateText(text, out.state);
    if (out.state.seen != ALL_PARAMS) {
        error = "not a Zorava Reverb preset: it does not set all nine parameters (lines 0=... to 8=...)";
        return false;
    }
    out.name = out.state.name;
    out.description = field(text, "description");
    out.features.clear();
    std::string tags = field(text, "features");
    size_t start = 0;
    while (start <= tags.size() && !tags.empty()) {
        size_t comma = tags.find(',', start);
        if (comma == std::string::npos) comma = tags.size();
        std::string tag = trimmed(tags.substr(start, comma - start));
        if (!tag.empty()) out.features.push_back(tag);
        start = comma + 1;
    }
    return true;
}

