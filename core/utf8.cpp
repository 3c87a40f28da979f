/*
 * Checks, repairs, cuts and encodes UTF-8 by bit patterns alone. validUtf8 and cleanLine both walk
 * a string through sequenceAt, one sequence at a time; cleanLine repairs first, then filters,
 * trims and cuts. utf8Cut and utf8Length look only for continuation bytes, so they rely on input
 * that is already valid.
 */
#include "core/utf8.h"

namespace {

// Length of the valid sequence at s[i], 0 when there is none.
size_t sequenceAt(std::string_view s, size_t i, char32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, since b() reads without a bounds check.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80, and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool unwanted(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t n = sequenceAt(s, i, cp);
        if (n == 0) {
            out += REPLACEMENT;
            // Skips one byte only, so that E2 41 still keeps its "A" after the replacement.
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

size_t utf8Cut(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes) return s.size();
    // s[at] is the first byte dropped: "aé" (61 C3 A9) cut at 2 meets A9, steps back to 1 and
    // keeps "a".
    size_t at = maxBytes;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return at;
}

std::string cleanLine(std::string_view s, size_t maxBytes) {
    const std::string valid = validUtf8(s);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size();) {
        char32_t cp = 0;
        // n is never 0 on repaired text; otherwise this loop would not end.
        const size_t n = sequenceAt(valid, i, cp);
        if (!unwanted(cp)) out.append(valid, i, n);
        i += n;
    }
    const size_t b = out.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    out.erase(0, b);
    out.resize(utf8Cut(out, maxBytes));
    // Trimmed after the cut, which may leave a blank last; if nothing is left, npos + 1 wraps to
    // 0.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

size_t utf8Length(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void appendUtf8(std::string& s, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC.
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}
