/*
 * Formats one control of a setting as a line of text, and picks the main figure out of such a
 * line. describeFigure() runs describe() into a local buffer and scans its words, so the formats
 * used here are also its input: a figure must start a word and either carry a unit or be led by x.
 * Both write through put(), which keeps snprintf's return value.
 */
#include "engine/describe.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/banddecay.h"

namespace zor {

namespace {

// With no room it passes null and 0, so vsnprintf only measures; a formatting error counts as
// length 0.
__attribute__((format(printf, 3, 4))) int32_t put(char* buf, int32_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool room = buf && size > 0;
    int n = std::vsnprintf(room ? buf : nullptr, room ? static_cast<size_t>(size) : 0, fmt, ap);
    va_end(ap);
    return n < 0 ? 0 : n;
}

}  // namespace

int32_t describe(const Setting& s, int32_t which, char* buf, int32_t size) {
    const Mode m = modeOf(s.mode);
    int32_t n = 0;

    switch (which) {
    case 0: {
        const ShownDecay t = shownDecay(s, TEXT_RATE);
        n = put(buf, size, "DECAY %.2f s mid (low %.2f s, high %.2f s)%s", t.mid, t.low, t.high,
                approximate(s) ? ", approx." : "");
        break;
    }
    case 1: {
        double x = unit(s.mix);
        // Both shares are 100 % at 0.7. Below it only the reverb falls, by a square law (0.35
        // gives 25 %); above it only the dry share falls, in a straight line (0.85 gives 50 %).
        double dry = x <= 0.7 ? 100 : 100 * (1 - x) / 0.3;
        double wet = x <= 0.7 ? 100 * (x / 0.7) * (x / 0.7) : 100;
        n = put(buf, size, "MIX dry %.0f %%, reverb %.0f %%%s", dry, wet, std::fabs(x - 0.7) < 0.005 ? " (equal)" : "");
        break;
    }
    case 2:
        n = put(buf, size, "OUTPUT %+.1f dB", 40 * (unit(s.output) - 0.5));
        break;
    case 3: {
        // The raw position picks the branch, as the engine's equaliser does.
        const ToneEq e = toneEq(s);
        const ShownDecay t = shownDecay(s, TEXT_RATE);
        // NaN fails this test, and toneEq leaves its gain at 0, so the shelf text prints the NaN
        // itself instead of a plausible 0 dB. At 0.25 the cut reads 110 Hz.
        if (s.low < 0.5)
            n = put(buf, size, "LOW low cut %.0f Hz, low decay x%.2f", e.hpHz, t.low / t.mid);
        else
            n = put(buf, size, "LOW %+.1f dB at 200 Hz, low decay x%.2f", std::isnan(s.low) ? s.low : e.lowDb, t.low / t.mid);
        break;
    }
    case 4: {
        const ToneEq e = toneEq(s);
        const ShownDecay t = shownDecay(s, TEXT_RATE);
        if (s.hi < 0.5)
            n = put(buf, size, "HI high cut %.1f kHz, high decay x%.2f", e.lpHz / 1000, t.high / t.mid);
        else
            n = put(buf, size, "HI %+.1f dB at 4 kHz, high decay x%.2f", std::isnan(s.hi) ? s.hi : e.hiDb, t.high / t.mid);
        break;
    }
    case 5: {
        double t = unit(s.thing1);
        switch (m) {
        // Repeats the Hall depth of modulation() in milliseconds, so the two must change together.
        case Mode::Hall: n = put(buf, size, "MODULATION %.2f ms", 0.8 * t * t); break;
        case Mode::Plate: n = put(buf, size, "PRE-DELAY %.0f ms", 1000 * predelaySeconds(m, s.thing1)); break;
        case Mode::Spring: n = put(buf, size, "RATTLE DECAY %.2f s", rattleSeconds(s.thing1)); break;
        case Mode::Room: n = put(buf, size, "PRE-DELAY %.0f ms", 1000 * predelaySeconds(m, s.thing1)); break;
        case Mode::Modulated: n = put(buf, size, "MOD RATE %.2f Hz", modulation(m, s).rate); break;
        default: n = put(buf, size, "SPARKLE LEVEL %.0f %%", 100 * (0.9 * t) / 0.9); break;
        }
        break;
    }
    default: {
        double t = unit(s.thing2);
        switch (m) {
        case Mode::Hall:
        case Mode::Room: n = put(buf, size, "EARLY REFLECTIONS x%.2f", 2 * t); break;
        case Mode::Plate: {
            double band = 2.5 * std::pow(8.0, t);
            n = put(buf, size, "BRIGHT EARLY DECAY: input band %.1f kHz", band < 20 ? band : 20.0);
            break;
        }
        case Mode::Spring: n = put(buf, size, "RATTLE LEVEL %.0f %%", 60 * std::pow(t, 1.5)); break;
        case Mode::Modulated: n = put(buf, size, "MOD DEPTH %.2f ms", 1000 * modulation(m, s).depth); break;
        // The factor hiRatioMode() applies, x0.20 to x5.00, shown before that function caps its
        // ratio at 1.
        default: n = put(buf, size, "SPARKLE LENGTH x%.2f (octaves decay)", std::pow(5.0, 2 * (t - 0.5))); break;
        }
        break;
    }
    }
    return n;
}

int32_t describeFigure(const Setting& s, int32_t which, char* buf, int32_t size) {
    char text[200];
    describe(s, which, text, sizeof text);
    // The cast matters because isdigit is undefined for a negative char.
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const char* p = text;
    if (which == 1)
        if (const char* wet = std::strstr(text, "reverb")) p = wet;
    for (; *p; ++p) {
        // Only the first character after a space, or of the text, can open a figure, so digits
        // inside a word or behind a bracket are passed over.
        if (p > text && p[-1] != ' ') continue;
        if (p - text >= 3 && std::strncmp(p - 3, "at ", 3) == 0) continue;
        const bool ratio = *p == 'x';
        const char* num = ratio ? p + 1 : p;
        if (*num == '+' || *num == '-') ++num;
        if (!digit(*num)) continue;
        // A full stop belongs to the number only when a digit follows it. p stays on the sign or
        // the x, so both are copied with the figure.
        const char* end = num;
        while (digit(*end) || (*end == '.' && digit(end[1]))) ++end;
        if (ratio) return put(buf, size, "%.*s", static_cast<int>(end - p), p);
        // At most one space may part number and unit: "LOW +3.0 dB at 200 Hz" yields "+3.0 dB".
        const char* unit = *end == ' ' ? end + 1 : end;
        const char* unitEnd = unit;
        if (*unitEnd == '%')
            ++unitEnd;
        else
            while (std::isalpha(static_cast<unsigned char>(*unitEnd))) ++unitEnd;
        if (unitEnd == unit) continue;  // a bare count is no figure
        return put(buf, size, "%.*s", static_cast<int>(unitEnd - p), p);
    }
    // Goes through put() so that the caller's buffer is still terminated.
    return put(buf, size, "%s", "");
}

}  // namespace zor
