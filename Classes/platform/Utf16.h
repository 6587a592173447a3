#pragma once
#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 for strings that cross into Java. Java's own "modified UTF-8" encodes characters
// outside the Basic Multilingual Plane as two 3-byte surrogates, so the bridge converts itself and
// hands Java UTF-16. Malformed input (bad bytes, overlong forms, lone surrogates) becomes U+FFFD.
namespace Utf16 {
std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
} // namespace Utf16
