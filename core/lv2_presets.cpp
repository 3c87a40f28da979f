/*
 * Reads, writes, lists and removes presets kept as LV2 bundles under $HOME/.lv2. Reading runs a
 * Turtle text through tokens() and expand() into parseLv2Preset, which picks out the few
 * statements it needs; writing builds a preset and a manifest and renames each into place. The
 * listing keeps what it read in a static cache guarded by a mutex. OWN_PREFIX separates the
 * bundles written here from those of hosts: the listing skips them and deleteHostLv2Preset refuses
 * them. Both removals work through open folder descriptors and take the manifest away first.
 */
#include "core/lv2_presets.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "core/c_locale.h"
#include "core/params.h"
#include "core/utf8.h"

namespace {

// bundleName puts this in front, and listLv2Presets and deleteHostLv2Preset test for it. If it
// changed, bundles already on disk would be listed as host presets and removeLv2Preset would no
// longer find them.
constexpr const char* OWN_PREFIX = "zorava-reverb-user-";
// The namespaces keep their final '#', because isIri joins the local name directly to them.
constexpr const char* LV2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* PSET = "http://lv2plug.in/ns/ext/presets#";
constexpr const char* RDFS = "http://www.w3.org/2000/01/rdf-schema#";
constexpr const char* RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// ---- reading: a small Turtle tokenizer, enough for preset files ------------

struct Token {
    enum Kind { iri, name, literal, number, punct, other } kind;
    std::string text;  // iri: the IRI; name: prefix:local; literal: the unescaped string
};

// Reports no errors: a malformed text gives whatever tokens could be cut from it, and
// parseLv2Preset decides from those whether it is a preset. Every branch moves i forward, so the
// loop ends on any input.
std::vector<Token> tokens(const std::string& t) {
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = t.size();
    while (i < n) {
        const char c = t[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#') {
            while (i < n && t[i] != '\n') ++i;
        } else if (c == '<') {
            // An IRI without its '>' ends the scan; the tokens before it are kept.
            const size_t e = t.find('>', i + 1);
            if (e == std::string::npos) break;
            out.push_back({Token::iri, t.substr(i + 1, e - i - 1)});
            i = e + 1;
        } else if (c == '"' || c == '\'') {
            // Three quotes in a row open the long form, which only three quotes close, so single
            // quotes may stand inside it. An empty "" followed by a space is the short form: the
            // loop below stops at once and the literal is empty.
            const bool longForm = t.compare(i, 3, std::string(3, c)) == 0;
            i += longForm ? 3 : 1;
            std::string s;
            while (i < n) {
                if (longForm ? t.compare(i, 3, std::string(3, c)) == 0 : t[i] == c) break;
                if (t[i] == '\\' && i + 1 < n) {
                    const char e = t[i + 1];
                    i += 2;
                    if (e == 'n') s += '\n';
                    else if (e == 't') s += '\t';
                    else if (e == 'r') s += '\r';
                    else if (e == 'u' || e == 'U') {
                        const size_t len = e == 'u' ? 4 : 8;
                        appendUtf8(s, std::strtoul(t.substr(i, len).c_str(), nullptr, 16));
                        i += len;
                    } else {
                        s += e;
                    }
                    continue;
                }
                s += t[i++];
            }
            i += longForm ? 3 : 1;
            out.push_back({Token::literal, s});
            // A datatype or language after the literal is passed over.
            if (i + 1 < n && t[i] == '^' && t[i + 1] == '^') {
                i += 2;
                if (i < n && t[i] == '<') {
                    const size_t e = t.find('>', i);
                    i = e == std::string::npos ? n : e + 1;
                } else {
                    while (i < n && !std::strchr(" \t\r\n;,.[]", t[i])) ++i;
                }
            } else if (i < n && t[i] == '@') {
                while (i < n && !std::strchr(" \t\r\n;,.[]", t[i])) ++i;
            }
        } else if (std::strchr("[];,()", c)) {
            out.push_back({Token::punct, std::string(1, c)});
            ++i;
        } else if (c == '.' && (i + 1 >= n || !(t[i + 1] >= '0' && t[i + 1] <= '9'))) {
            // Only a '.' with no digit after it is punctuation; one as in ".5" falls through and
            // starts a number.
            out.push_back({Token::punct, "."});
            ++i;
        } else {
            size_t e = i;
            while (e < n && !std::strchr(" \t\r\n;,[]()<\"", t[e])) ++e;
            std::string word = t.substr(i, e - i);
            // A name or number ends before a final '.' that closes the statement.
            if (word.size() > 1 && word.back() == '.') {
                // Stepping e back leaves the '.' to be read again as punctuation: "0.5." gives the
                // number 0.5 and then a ".". The size test keeps a lone '.' from becoming an empty
                // word.
                word.pop_back();
                --e;
            }
            const bool num = !word.empty() && std::strchr("+-.0123456789", word[0]);
            out.push_back({num ? Token::number : (word.find(':') != std::string::npos ? Token::name : Token::other), word});
            i = e;
        }
    }
    return out;
}

// Prefixed names expanded with the file's @prefix lines; "a" as rdf:type.
void expand(std::vector<Token>& ts) {
    std::map<std::string, std::string> prefixes;
    std::vector<Token> out;
    for (size_t i = 0; i < ts.size(); ++i) {
        Token& t = ts[i];
        if ((t.text == "@prefix" || t.text == "PREFIX") && i + 2 < ts.size()) {
            std::string p = ts[i + 1].text;
            if (!p.empty() && p.back() == ':') p.pop_back();
            prefixes[p] = ts[i + 2].text;
            i += 2;
            // The @prefix form closes with a '.', the PREFIX form has none, so the dot is skipped
            // only when it is there.
            if (i + 1 < ts.size() && ts[i + 1].text == ".") ++i;
            continue;
        }
        // Only a bare word counts here: a literal whose text is "a", such as a preset's label,
        // keeps its kind.
        if (t.kind == Token::other && t.text == "a") t = {Token::iri, RDF_TYPE};
        if (t.kind == Token::name) {
            const size_t colon = t.text.find(':');
            auto it = prefixes.find(t.text.substr(0, colon));
            // A name whose prefix was not declared earlier in the file stays a name, and isIri
            // then matches it with nothing.
            if (it != prefixes.end()) t = {Token::iri, it->second + t.text.substr(colon + 1)};
        }
        out.push_back(std::move(t));
    }
    ts = std::move(out);
}

bool isIri(const Token& t, const char* ns, const char* local) {
    // Compares in two parts, without building the joined string. The size test comes first, so the
    // second compare starts within the text.
    return t.kind == Token::iri && t.text.size() == std::strlen(ns) + std::strlen(local) &&
           t.text.compare(0, std::strlen(ns), ns) == 0 && t.text.compare(std::strlen(ns), std::string::npos, local) == 0;
}

// ---- writing -------------------------------------------------------------------

std::string turtleString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A bundle folder name from a preset name: letters and digits kept, with a
// hash of the whole name so that names differing only elsewhere stay apart.
std::string bundleName(const std::string& name) {
    std::string stem;
    // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. The stem stops at 60
    // bytes, while the hash below still covers the whole name.
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (stem.size() < 60) stem += keep ? c : '_';
    }
    // Multiplies by 33 and adds each byte, keeping the low 32 bits, so the result does not depend
    // on the width of long. For "A" it is 5381 * 33 + 65 = 177638, which makes the folder
    // "zorava-reverb-user-A-0002b5e6.lv2". Another formula would lose track of the bundles already
    // saved, since the name alone leads back to them.
    unsigned long h = 5381;
    for (unsigned char c : name) h = h * 33 + c;
    char buf[16];
    std::snprintf(buf, sizeof buf, "-%08lx", h & 0xffffffffUL);
    return OWN_PREFIX + stem + buf + ".lv2";
}

// An existing entry counts as success, so saving again under the same name reuses the bundle. Only
// the last part of the path is created, hence the LV2 folder before the bundle in writeLv2Preset.
bool makeDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// The file whole under a temporary name first, then renamed over the old one.
bool writeFile(const std::string& path, const std::string& text, std::string& error) {
    // mkostemp replaces the six X in place. The temporary sits beside its target because rename
    // works only within one file system; removeLv2Preset knows these names by their length.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create " + validUtf8(path) + ": " + std::strerror(errno);
        return false;
    }
    // mkostemp creates the file readable by its owner alone.
    fchmod(fd, 0644);
    size_t pos = 0;
    bool ok = true;
    while (ok && pos < text.size()) {
        const ssize_t w = write(fd, text.data() + pos, text.size() - pos);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) pos += size_t(w);
    }
    // The data is flushed before the rename, so that the final name does not come to stand for
    // contents that are not on disk yet.
    ok = ok && fsync(fd) == 0;
    // close is on the left so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        // A write that returns 0 sets no errno, so EIO stands in when there is none.
        error = "cannot write " + validUtf8(path) + ": " + std::strerror(errno ? errno : EIO);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool readSmall(const std::string& path, size_t cap, std::string& text) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO; the S_ISREG test then turns
    // it away.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t(cap);
    if (ok) {
        // One byte more than the cap, so that a file that grew after fstat shows up as got > cap
        // and is refused instead of cut short.
        text.resize(cap + 1);
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t r = read(fd, text.data() + got, text.size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                ok = r == 0;
                break;
            }
            got += size_t(r);
        }
        ok = ok && got <= cap;
        text.resize(got);
    }
    close(fd);
    return ok;
}

// ---- the listing, kept while the folder does not change ----------------------

struct Bundle {
    ino_t ino = 0;
    timespec mtime{};
    std::vector<UserPreset> presets;
};

// What the last scan found, by bundle folder name. listLv2Presets holds the mutex for as long as
// it uses the other fields.
struct Cache {
    std::mutex mutex;
    std::string dir;
    timespec mtime{};
    // True when the folder's time was already old enough at the scan to be relied on; until then
    // each call scans again.
    bool settled = false;
    std::map<std::string, Bundle> bundles;
};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

timespec later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec) ? a : b;
}

// The presets of one bundle: its manifest must name this plug-in; each other
// Turtle file that is one preset for it counts.
std::vector<UserPreset> readBundle(const std::string& path) {
    std::vector<UserPreset> out;
    std::string manifest;
    // A plain text search, so a bundle for another plug-in is dropped before its other files are
    // opened. The URI has to be spelled out in the manifest.
    if (!readSmall(path + "/manifest.ttl", 1 << 20, manifest) ||
        manifest.find(LV2_PLUGIN_URI) == std::string::npos)
        return out;
    DIR* d = opendir(path.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string f = e->d_name;
        if (f.size() < 5 || f.compare(f.size() - 4, 4, ".ttl") != 0 || f == "manifest.ttl") continue;
        UserPreset p;
        int osError;
        std::string error;
        if (readUserPreset(path + "/" + f, p, osError, error)) out.push_back(std::move(p));
    }
    closedir(d);
    return out;
}

}  // namespace

// Walks the tokens in pairs of predicate and object and ignores whatever it does not know. out is
// written only after the text has proved to be one preset for this plug-in, so a refused text
// leaves it as it was.
bool parseLv2Preset(const std::string& text, PresetText& out, std::string& error) {
    std::vector<Token> ts = tokens(text);
    expand(ts);
    int presets = 0;
    bool ours = false;
    std::string label;
    double values[NPARAMS];
    uint32_t seen = 0;
    // Port blocks: [ lv2:symbol "x" ; pset:value 1.0 ]
    std::string symbol;
    double value = 0;
    bool hasValue = false;
    int depth = 0;
    for (size_t i = 0; i < ts.size(); ++i) {
        const Token& t = ts[i];
        const Token* next = i + 1 < ts.size() ? &ts[i + 1] : nullptr;
        if (t.kind == Token::punct && t.text == "[") {
            ++depth;
            symbol.clear();
            hasValue = false;
        } else if (t.kind == Token::punct && t.text == "]") {
            --depth;
            // The block is judged at its end, so symbol and value may come in either order. For [
            // lv2:symbol "decay" ; pset:value 7.0 ] p is 1, values[1] becomes 7 and seen gains bit
            // 1. An unknown symbol is passed over, and a repeated one overwrites the earlier
            // value.
            for (int p = 0; p < NPARAMS; ++p)
                if (hasValue && symbol == PD[p].symbol) {
                    values[p] = clampParam(p, value);
                    seen |= 1u << p;
                }
            symbol.clear();
            hasValue = false;
        } else if (!next) {
            break;
        } else if (t.kind == Token::iri && t.text == RDF_TYPE && isIri(*next, PSET, "Preset")) {
            ++presets;
        } else if (isIri(t, LV2, "appliesTo") && next->kind == Token::iri && next->text == LV2_PLUGIN_URI) {
            // A preset's label counts only outside the port blocks, and the first one found is
            // kept.
            ours = true;
        } else if (isIri(t, RDFS, "label") && next->kind == Token::literal && depth == 0 && label.empty()) {
            label = next->text;
        } else if (isIri(t, LV2, "symbol") && next->kind == Token::literal) {
            symbol = next->text;
        } else if (isIri(t, PSET, "value") && (next->kind == Token::number || next->kind == Token::literal)) {
            // Under a locale with a decimal comma strtod would stop at the '.' and read 0.5 as 0.
            CLocale cl;
            char* end = nullptr;
            value = std::strtod(next->text.c_str(), &end);
            // Text without a number, infinity and NaN leave the port unset, so it falls back to
            // its default below.
            hasValue = end != next->text.c_str() && std::isfinite(value);
        }
    }
    if (presets != 1 || !ours) {
        error = "not an LV2 preset of Zorava Reverb";
        return false;
    }
    // Ports the file leaves out get their defaults, but their bits stay clear in seen: a file with
    // only decay and mix gives seen = 6.
    for (int p = 0; p < NPARAMS; ++p)
        if (!(seen & (1u << p))) values[p] = PD[p].def;
    out = PresetText();
    out.name = cleanLine(label, MAX_NAME_BYTES);
    out.description = "Saved by an LV2 host";
    out.state.name = out.name;
    for (int p = 0; p < NPARAMS; ++p) out.state.values[p] = values[p];
    out.state.seen = seen;
    return true;
}

std::string lv2UserDir() {
    const char* home = std::getenv("HOME");
    return home && home[0] ? std::string(home) + "/.lv2" : std::string();
}

// values must hold NPARAMS numbers in the order of PD. The folder name comes from the preset name
// alone, so a second save under that name replaces both files.
bool writeLv2Preset(const double* values, const std::string& name, std::string& error) {
    const std::string dir = lv2UserDir();
    if (dir.empty()) {
        error = "no LV2 folder (HOME is not set)";
        return false;
    }
    const std::string bundle = dir + "/" + bundleName(name);
    if (!makeDir(dir) || !makeDir(bundle)) {
        error = "cannot create " + validUtf8(bundle) + ": " + std::strerror(errno);
        return false;
    }
    const std::string head = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
    std::string preset = head + "<>\n    a pset:Preset ;\n    lv2:appliesTo <" + LV2_PLUGIN_URI + "> ;\n    rdfs:label " +
                         turtleString(name) + " ;\n    lv2:port";
    // Stays in force to the end of the function, so that snprintf writes '.' as the decimal point;
    // a comma would separate two objects in Turtle.
    CLocale cl;
    for (int p = 0; p < NPARAMS; ++p) {
        // With a decimal point: a Turtle integer would reach the host as an integer atom, not a port's float.
        char num[48];
        // Nine significant digits are enough for a 32-bit float to read back unchanged. 5 prints
        // as "5" and becomes "5.0", while "0.25" and "1e-07" stay as they are.
        std::snprintf(num, sizeof num, "%.9g", values[p]);
        std::string value = num;
        if (value.find_first_of(".e") == std::string::npos) value += ".0";
        preset += std::string("\n        [ lv2:symbol \"") + PD[p].symbol + "\" ; pset:value " + value + " ]" +
                  (p + 1 < NPARAMS ? " ," : " .\n");
    }
    const std::string manifest = head + "<preset.ttl>\n    a pset:Preset ;\n    lv2:appliesTo <" + LV2_PLUGIN_URI +
                                 "> ;\n    rdfs:seeAlso <preset.ttl> .\n";
    // The preset before the manifest that points to it.
    return writeFile(bundle + "/preset.ttl", preset, error) && writeFile(bundle + "/manifest.ttl", manifest, error);
}

namespace {

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    // The strict > asks for something before the tail, so a bare ".lv2" or ".ttl" does not pass.
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// The user's LV2 folder opened for the *at calls, so that every name below is
// looked up in it and nowhere else.
int openLv2Dir(std::string& dir, std::string& error) {
    // dir is filled in even when the open fails, and removeLv2Preset tells a missing HOME by its
    // being empty. The caller closes the descriptor.
    dir = lv2UserDir();
    if (dir.empty()) {
        error = "no LV2 folder (HOME is not set)";
        return -1;
    }
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) error = "cannot open " + validUtf8(dir) + ": " + std::strerror(errno);
    return fd;
}

// The bundle `name` in the folder dirFd, when it is a folder there and not a link.
int openBundle(int dirFd, const std::string& name) {
    return openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in an open folder, "." and ".." left out; the descriptor stays open.
std::vector<std::string> entriesOf(int fd) {
    std::vector<std::string> out;
    // closedir closes the descriptor it was given, so it gets a duplicate. The two share one read
    // position: a second call on the same fd would carry on where the first one stopped.
    const int copy = dup(fd);
    if (copy < 0) return out;
    DIR* d = fdopendir(copy);
    if (!d) {
        close(copy);
        return out;
    }
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    closedir(d);
    return out;
}

// The manifest first: without it hosts no longer see the bundle, even if what
// follows fails half-way.
bool removeBundle(int dirFd, int bundleFd, const std::string& bundle, const std::vector<std::string>& files,
                  std::string& error) {
    bool ok = unlinkat(bundleFd, "manifest.ttl", 0) == 0 || errno == ENOENT;
    // unlinkat stands left of && ok, so the remaining files are still tried after one fails. A
    // file that is already gone counts as removed.
    for (const std::string& f : files)
        if (f != "manifest.ttl") ok = (unlinkat(bundleFd, f.c_str(), 0) == 0 || errno == ENOENT) && ok;
    // AT_REMOVEDIR takes only an empty folder, so a file that appeared after the listing keeps the
    // bundle from being removed.
    ok = ok && (unlinkat(dirFd, bundle.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
    if (!ok) error = "cannot remove " + validUtf8(lv2UserDir() + "/" + bundle) + ": " + std::strerror(errno);
    fsync(dirFd);
    return ok;
}

}  // namespace

bool removeLv2Preset(const std::string& name, std::string& error) {
    std::string dir;
    const int dirFd = openLv2Dir(dir, error);
    if (dirFd < 0) {
        // No folder (or no home): no copy either.
        const bool none = dir.empty() || errno == ENOENT;
        if (none) error.clear();
        return none;
    }
    const std::string bundle = bundleName(name);
    const int bundleFd = openBundle(dirFd, bundle);
    if (bundleFd < 0) {
        // A bundle that is not there is the result asked for, so it returns true.
        const bool gone = errno == ENOENT;
        if (!gone) error = "cannot open " + validUtf8(dir + "/" + bundle) + ": " + std::strerror(errno);
        close(dirFd);
        return gone;
    }
    // What writeLv2Preset leaves there, temporaries of a save that never finished included.
    std::vector<std::string> ours, others;
    for (const std::string& f : entriesOf(bundleFd)) {
        // A temporary is its file name, a '.' and the six characters from mkostemp. In
        // "preset.ttl.Ab12Cd" the ".ttl." is at 6 and the size is 17 = 6 + 11; a name of any other
        // length is treated as someone else's.
        const bool own = f == "preset.ttl" || f == "manifest.ttl" ||
                         ((f.rfind("preset.ttl.", 0) == 0 || f.rfind("manifest.ttl.", 0) == 0) &&
                          f.size() == f.find(".ttl.") + 11);
        (own ? ours : others).push_back(f);
    }
    bool ok;
    if (others.empty()) {
        ok = removeBundle(dirFd, bundleFd, bundle, ours, error);
    } else {
        // Someone else's files stay; without its manifest the bundle is no preset any more.
        ok = unlinkat(bundleFd, "manifest.ttl", 0) == 0 || errno == ENOENT;
        // preset.ttl goes only once the manifest is gone, so that no manifest is left pointing to
        // a missing file.
        if (ok) unlinkat(bundleFd, "preset.ttl", 0);
        else error = "cannot remove " + validUtf8(dir + "/" + bundle + "/manifest.ttl") + ": " + std::strerror(errno);
    }
    close(bundleFd);
    close(dirFd);
    return ok;
}

// Nothing is removed until three things hold: the path has the right form, the bundle contains
// only this preset and its manifest as regular files, and both the preset and the manifest are for
// this plug-in.
bool deleteHostLv2Preset(const std::string& path, std::string& error) {
    std::string dir;
    const int dirFd = openLv2Dir(dir, error);
    if (dirFd < 0) return false;
    // <LV2 folder>/<bundle>.lv2/<file>.ttl, with nothing between or beyond.
    const std::string rest = path.rfind(dir + "/", 0) == 0 ? path.substr(dir.size() + 1) : std::string();
    const size_t slash = rest.find('/');
    // "Hall.lv2/hall.ttl" splits at 8 into the bundle "Hall.lv2" and the file "hall.ttl". Without
    // a slash both stay empty and fail the test below.
    const std::string bundle = slash == std::string::npos ? std::string() : rest.substr(0, slash);
    const std::string file = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (!endsWith(bundle, ".lv2") || bundle.rfind(OWN_PREFIX, 0) == 0 || !endsWith(file, ".ttl") ||
        file.find('/') != std::string::npos || file == "manifest.ttl") {
        error = validUtf8(path) + " is not an LV2 preset in " + validUtf8(dir);
        close(dirFd);
        return false;
    }
    const int bundleFd = openBundle(dirFd, bundle);
    if (bundleFd < 0) {
        error = "cannot open " + validUtf8(dir + "/" + bundle) + ": " +
                (errno == ELOOP || errno == ENOTDIR ? "not a folder of its own" : std::strerror(errno));
        close(dirFd);
        return false;
    }
    const std::vector<std::string> files = entriesOf(bundleFd);
    // Starts from whether the file was listed at all, because the loop below would leave true
    // standing for an empty list.
    bool alone = std::find(files.begin(), files.end(), file) != files.end();
    for (const std::string& f : files) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW looks at the entry itself, so a link does not pass as a regular
        // file.
        alone = alone && (f == file || f == "manifest.ttl") &&
                fstatat(bundleFd, f.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    UserPreset preset;
    int osError;
    std::string why;
    std::string manifest;
    const bool ours = readUserPreset(path, preset, osError, why) &&
                      readSmall(dir + "/" + bundle + "/manifest.ttl", 1 << 20, manifest) &&
                      manifest.find(LV2_PLUGIN_URI) != std::string::npos;
    bool ok = false;
    if (!ours)
        error = validUtf8(path) + " is not an LV2 preset of Zorava Reverb";
    else if (!alone)
        error = validUtf8(dir + "/" + bundle) + " holds more than this preset; remove it in the host that saved it";
    else
        ok = removeBundle(dirFd, bundleFd, bundle, files, error);
    close(bundleFd);
    close(dirFd);
    return ok;
}

// Returns copies, so callers hold nothing that points into the cache. While the folder's time is
// unchanged and settled, a call costs one stat and opens no bundle.
std::vector<UserPreset> listLv2Presets() {
    static Cache c;
    const std::string dir = lv2UserDir();
    std::vector<UserPreset> out;
    if (dir.empty()) return out;
    std::lock_guard<std::mutex> lock(c.mutex);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct stat ds {};
    if (stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) {
        c.bundles.clear();
        c.settled = false;
        return out;
    }
    if (!(c.settled && c.dir == dir && sameTime(c.mtime, ds.st_mtim))) {
        std::map<std::string, Bundle> next;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string f = e->d_name;
                if (f.size() < 5 || f.compare(f.size() - 4, 4, ".lv2") != 0 || f.rfind(OWN_PREFIX, 0) == 0) continue;
                const std::string path = dir + "/" + f;
                struct stat bs {}, ms {};
                // stat follows links, so a bundle linked from elsewhere is listed too, although
                // openBundle will not open it for removal.
                if (stat(path.c_str(), &bs) != 0 || !S_ISDIR(bs.st_mode)) continue;
                // A bundle is read again when it or its manifest changed.
                stat((path + "/manifest.ttl").c_str(), &ms);
                // ms stays zero when there is no manifest, and the bundle's own time is then the
                // later one.
                const timespec key = later(bs.st_mtim, ms.st_mtim);
                auto old = c.bundles.find(f);
                // The inode tells a folder put in place of another under the same name. A match
                // moves the presets over instead of reading them again; the emptied entry is
                // dropped when next replaces the map.
                if (c.dir == dir && old != c.bundles.end() && old->second.ino == bs.st_ino &&
                    sameTime(old->second.mtime, key)) {
                    next.emplace(f, std::move(old->second));
                    continue;
                }
                next.emplace(f, Bundle{bs.st_ino, key, readBundle(path)});
            }
            closedir(d);
        }
        c.bundles = std::move(next);
        c.dir = dir;
        c.mtime = ds.st_mtim;
        // A change in the same clock tick as the scan might not move the folder's time. With a
        // time of 100, a scan at 102 is not settled and one at 103 is.
        c.settled = ds.st_mtim.tv_sec + 2 < now.tv_sec;
    }
    // The map is sorted, so the list follows the bundle folder names.
    for (const auto& [f, b] : c.bundles) out.insert(out.end(), b.presets.begin(), b.presets.end());
    return out;
}
