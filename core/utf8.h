// Text from outside (file names, preset files, saved states, typed keys) made
// safe to store and to draw: valid UTF-8 on one line. Cairo's text calls put
// their context into a lasting error on a single bad byte, and a name cut in
// the middle of a character is such a byte.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// s with every byte that does not start or continue a valid UTF-8 sequence
// (stray continuation bytes, overlong forms, surrogates, code points past
// U+10FFFF, sequences cut short) replaced by U+FFFD.
std::string validUtf8(std::string_view s);

// The longest prefix of valid UTF-8 s of at most maxBytes that ends at a character boundary.
size_t utf8Cut(std::string_view s, size_t maxBytes);

// A name as a single line of printable text: valid UTF-8, without C0 and C1
// control characters, DEL or line and paragraph separators, without the blanks
// around it, and at most maxBytes long, cut between characters.
std::string cleanLine(std::string_view s, size_t maxBytes);

// Code point c appended to s as UTF-8; a surrogate or a value past U+10FFFF
// becomes U+FFFD.
void appendUtf8(std::string& s, char32_t c);

// Number of characters of valid UTF-8 s.
size_t utf8Length(std::string_view s);
