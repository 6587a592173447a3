#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace engine::utf8 {

// Text typed into the engine is counted in characters (Unicode code points), never in bytes,
// and is cut only between characters.

// Characters in well-formed UTF-8 (as produced by sanitizeLine).
size_t length(std::string_view s);
// Bytes taken by the first maxChars characters (all of s when it has fewer).
size_t prefixBytes(std::string_view s, size_t maxChars);
// Where the last character starts (0 for an empty string).
size_t lastCharStart(std::string_view s);
// The text with every ill-formed sequence (stray continuation bytes, overlong forms, surrogates,
// code points above U+10FFFF, cut-off sequences) and every control character (C0, DEL, C1,
// line and paragraph separators) removed: what a one-line field may hold.
std::string sanitizeLine(std::string_view s);
// Appends the UTF-8 form of one code point (at most U+10FFFF; the caller checks).
void append(std::string& out, char32_t cp);

} // namespace engine::utf8
