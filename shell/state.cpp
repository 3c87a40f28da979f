// The nine parameter values as a few lines of text, saved with the host's project.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/c_locale.h"
#include "shell/plugin.h"

static constexpr size_t MAX_STATE = 65536;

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

// The index must be a whole decimal number that names a parameter as written;
// anything a 32-bit truncation would turn into a valid id is not one.
static int parseIndex(const std::string& key) {
    errno = 0;
    long long v = std::strtoll(key.c_str(), nullptr, 10);
    if (errno == ERANGE || v < 0 || v >= NPARAMS) return -1;
    return int(v);
}

// One line of the text, given by its bounds; the stream may hold NUL bytes, so
// each part is copied into its own terminated string before conversion.
static void applyLine(Plugin* pl, const char* line, size_t len, bool seen[NPARAMS]) {
    const char* eq = static_cast<const char*>(std::memchr(line, '=', len));
    if (!eq) return;
    std::string key(line, size_t(eq - line));
    std::string val(eq + 1, size_t(line + len - eq - 1));
    int id = parseIndex(key);
    double v = std::strtod(val.c_str(), nullptr);
    if (id < 0 || !std::isfinite(v)) return;
    pl->params[id].store(clampParam(id, v));
    seen[id] = true;
}

static bool st_load(const clap_plugin* p, const clap_istream* stream) {
    if (!stream || !stream->read) return false;
    Plugin* pl = self(p);
    std::string text;
    char buf[256];
    for (;;) {
        int64_t n = stream->read(stream, buf, sizeof buf);
        if (n <= 0) break;  // end, or an error: apply what arrived
        text.append(buf, std::min(size_t(n), sizeof buf));
        if (text.size() > MAX_STATE) return false;
    }
    double before[NPARAMS];
    for (int i = 0; i < NPARAMS; ++i) before[i] = pl->params[i].load();
    bool seen[NPARAMS] = {};
    {
        CLocale cl;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            applyLine(pl, text.data() + start, end - start, seen);
            start = end + 1;
        }
    }
    for (int i = 0; i < NPARAMS; ++i)
        if (!seen[i]) pl->params[i].store(PD[i].def);
    pl->dirty.store(true);
    announceLoad(pl, before);
    return true;
}

const clap_plugin_state EXT_STATE = {st_save, st_load};
