// Value texts both ways. A knob's text is its position with two decimals and what
// that position does in the setting of the other parameters (as the host was
// last told of it: see announce.cpp), described from the printed position itself: value -> text -> value -> text always gives the same text, and the
// figures are those of the position the text names. Typed texts are read as a
// user means them: the plug-in's own texts, a bare position, a value name in any
// case, or one of the physical figures the parameter's text shows, with its unit.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/setting_of.h"
#include "engine/describe.h"
#include "core/c_locale.h"
#include "shell/plugin.h"

namespace {

constexpr int POSITIONS = 1000;  // knob steps of 0.01, the resolution of a knob's text

double* knobField(zor::Setting& s, int id) {
    double* f[] = {&s.decay, &s.mix, &s.output, &s.low, &s.hi, &s.thing1, &s.thing2};
    return f[id - 1];
}

// The knob position a value shows as: two decimals, and never "-0.00".
double shownPosition(double v, char* num, size_t size) {
    std::snprintf(num, size, "%.2f", v + 0.0);
    return std::strtod(num, nullptr);
}

// The description of knob id at position pos (0..10) in the context ctx.
void describeAt(zor::Setting ctx, int id, double pos, char* text, int32_t size) {
    *knobField(ctx, id) = std::clamp(pos / 10, 0.0, 1.0);
    zor::describe(ctx, id - 1, text, size);
}

// A decimal number at s: optional sign, digits with an optional '.' or ','
// fraction, optional exponent. No hex, no "inf" or "nan". end gets the first
// character after it; false when there is no number or it is not finite.
bool readNumber(const char* s, double* out, const char** end) {
    const char* p = s;
    std::string digits;
    if (*p == '+' || *p == '-') digits += *p++;
    bool any = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) { digits += *p++; any = true; }
    if ((*p == '.' || *p == ',') && std::isdigit(static_cast<unsigned char>(p[1]))) {
        digits += '.';
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) { digits += *p++; any = true; }
    } else if (*p == '.' && any) {
        ++p;  // "5." is 5
    }
    if (!any) return false;
    if ((*p == 'e' || *p == 'E') &&
        (std::isdigit(static_cast<unsigned char>(p[1])) ||
         ((p[1] == '+' || p[1] == '-') && std::isdigit(static_cast<unsigned char>(p[2]))))) {
        digits += *p++;
        if (*p == '+' || *p == '-') digits += *p++;
        while (std::isdigit(static_cast<unsigned char>(*p))) digits += *p++;
    }
    const char* first = digits.c_str() + (digits[0] == '+' ? 1 : 0);
    double v = 0;
    auto r = std::from_chars(first, digits.c_str() + digits.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    *out = v;
    *end = p;
    return true;
}

const char* skipBlanks(const char* s) {
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    return s;
}

bool equalNoCase(const char* a, size_t n, const char* b) {
    if (std::strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A unit as the texts print it, as a quantity and a scale to that quantity's base.
enum class Quantity { None, Time, Freq, Level, Percent, Ratio };
struct Unit {
    Quantity q;
    double scale;
};

Unit unitOf(const char* s, size_t n) {
    struct Row { const char* name; Unit unit; };
    static const Row rows[] = {
        {"s", {Quantity::Time, 1}},  {"ms", {Quantity::Time, 1e-3}}, {"Hz", {Quantity::Freq, 1}},
        {"kHz", {Quantity::Freq, 1e3}}, {"dB", {Quantity::Level, 1}}, {"%", {Quantity::Percent, 1}},
        {"x", {Quantity::Ratio, 1}},
    };
    for (const Row& r : rows)
        if (equalNoCase(s, n, r.name)) return r.unit;
    return {Quantity::None, 0};
}

// The length of the unit word at s: letters, or a single '%'.
size_t unitLength(const char* s) {
    if (*s == '%') return 1;
    size_t n = 0;
    while (std::isalpha(static_cast<unsigned char>(s[n]))) ++n;
    return n;
}

// The figure of quantity q that a description shows, in base units. A figure
// after "at " names where a shelf sits, not what the knob sets, and is passed
// over; Mix's figure is the reverb's share, printed after the dry one.
bool figureOf(const char* text, int id, Quantity q, double* out) {
    const char* p = text;
    if (id == 2) {
        const char* wet = std::strstr(text, "reverb");
        if (wet) p = wet;
    }
    for (; *p; ++p) {
        const bool ratio = *p == 'x' && (p == text || p[-1] == ' ');
        const char* start = ratio ? p + 1 : p;
        if (!std::isdigit(static_cast<unsigned char>(*start)) && *start != '+' && *start != '-') continue;
        if (!ratio && p > text && (std::isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '.')) continue;
        double v;
        const char* end;
        if (!readNumber(start, &v, &end)) continue;
        const bool fixed = start - text >= 3 && std::strncmp(start - 3, "at ", 3) == 0;
        Unit u{Quantity::Ratio, 1};
        if (!ratio) {
            const char* w = skipBlanks(end);
            u = unitOf(w, unitLength(w));
        }
        if (u.q == q && !fixed) {
            *out = v * u.scale;
            return true;
        }
        p = end - 1;
    }
    return false;
}

// How near the text of knob id at step i (0..POSITIONS) comes to want; infinity
// where it shows no figure of quantity q.
double distanceAt(const zor::Setting& ctx, int id, Quantity q, double want, int i) {
    char text[160];
    describeAt(ctx, id, i / 100.0, text, sizeof text);
    double fig;
    return figureOf(text, id, q, &fig) ? std::fabs(fig - want) : INFINITY;
}

// The position whose text shows the figure nearest to want; where several
// positions show the same figure, the middle one of them, or the end of the
// knob's travel when they reach it (a figure beyond the range lands there).
// Every figure a text shows moves one way along the knob's travel, so looks at
// every hundredth step, at every tenth around the nearest of those and at
// every step around the nearest of these find it. The decay figures are too
// slow to ask at all thousand steps: the loops' model takes some 2 ms, and a
// short Room's figures, read from renders of it, some 15 ms.
bool positionShowing(const Plugin* pl, int id, Quantity q, double want, double* out) {
    const zor::Setting& ctx = pl->textContext;
    double best = INFINITY;
    int at = -1;
    auto look = [&](int from, int to, int step) {
        for (int i = std::max(0, from); i <= std::min(POSITIONS, to); i += step) {
            const double d = distanceAt(ctx, id, q, want, i);
            if (d < best) best = d, at = i;
        }
    };
    look(0, POSITIONS, 100);
    if (at < 0) look(0, POSITIONS, 10);  // a figure shown over less than a knob unit
    if (at < 0) return false;
    look(at - 90, at + 90, 10);
    look(at - 9, at + 9, 1);
    int first = at, last = at;
    while (first > 0 && distanceAt(ctx, id, q, want, first - 1) == best) --first;
    while (last < POSITIONS && distanceAt(ctx, id, q, want, last + 1) == best) ++last;
    const int pick = first == 0 ? 0 : last == POSITIONS ? POSITIONS : (first + last) / 2;
    *out = pick / 100.0;
    return true;
}

bool enumFromText(int id, const char* t, double* out) {
    const ParamDesc& d = PD[id];
    for (int32_t i = 0; i < d.count; ++i) {
        const size_t n = std::strlen(d.names[i]);
        // A name in any case, alone or as the first word: "plate", "ON", "Spring reverb".
        if (std::strlen(t) >= n && equalNoCase(t, n, d.names[i]) &&
            (!t[n] || std::isspace(static_cast<unsigned char>(t[n])))) {
            *out = i;
            return true;
        }
    }
    double v;
    const char* end;
    if (!readNumber(t, &v, &end) || *skipBlanks(end)) return false;
    *out = clampParam(id, v);
    return true;
}

bool knobFromText(const Plugin* pl, int id, const char* t, double* out) {
    const bool ratio = *t == 'x' || *t == 'X';
    double v;
    const char* end;
    if (!readNumber(ratio ? t + 1 : t, &v, &end)) return false;
    const char* rest = skipBlanks(end);
    if (ratio) {
        if (*rest) return false;
        return positionShowing(pl, id, Quantity::Ratio, v, out);
    }
    // A bare position, or one of the plug-in's own texts ("5.00: DECAY ...").
    if (!*rest || *rest == ':') {
        *out = clampParam(id, v);
        return true;
    }
    const size_t n = unitLength(rest);
    const Unit u = unitOf(rest, n);
    if (u.q == Quantity::None || *skipBlanks(rest + n)) return false;
    return positionShowing(pl, id, u.q, v * u.scale, out);
}

}  // namespace

bool paramToText(const Plugin* pl, int id, double value, char* buf, uint32_t size) {
    const ParamDesc& d = PD[id];
    if (d.names) {
        // The same rounding the engine's setting uses, so "On" means hold is on.
        const double v = std::isnan(value) ? d.min : clampParam(id, value);
        const zor::Setting s = zor::settingOf([&](int i) { return i == id ? v : PD[i].def; });
        const int i = id == 0 ? s.mode : int(s.hold);
        std::snprintf(buf, size, "%s", d.names[i]);
        return true;
    }
    if (!std::isfinite(value)) return false;
    CLocale cl;
    char num[32], text[160];
    const double shown = shownPosition(clampParam(id, value), num, sizeof num);
    describeAt(pl->textContext, id, shown, text, sizeof text);
    std::snprintf(buf, size, "%s: %s", num, text);
    return true;
}

bool paramFromText(const Plugin* pl, int id, const char* text, double* out) {
    CLocale cl;
    std::string t(skipBlanks(text));
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    if (t.empty()) return false;
    return PD[id].names ? enumFromText(id, t.c_str(), out) : knobFromText(pl, id, t.c_str(), out);
}

// What the knobs' texts are made from besides their own positions: the mode,
// and the controls the decay figures are computed from (Decay's text shows the
// band times; Low's and Hi's their ratios). Mix, Output and Hold change no text
// but their own. When this changes, the host is told to fetch the texts again.
uint64_t textSignature(const zor::Setting& ctx) {
    const double fields[] = {double(ctx.mode), ctx.decay, ctx.low, ctx.hi, ctx.thing1, ctx.thing2};
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the fields' bytes
    for (double f : fields) {
        unsigned char b[sizeof f];
        std::memcpy(b, &f, sizeof f);
        for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    }
    return h;
}
