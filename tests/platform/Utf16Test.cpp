// The bridge's own UTF-8 <-> UTF-16 conversion (Java's modified UTF-8 differs beyond the BMP).
#include <gtest/gtest.h>

#include "platform/Utf16.h"

namespace {

TEST(Utf16, RoundTripsEveryPlane) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"ベストスコア", u"ベストスコア"},
        {"😀", u"\xD83D\xDE00"},
        {"𠮷野家", u"\xD842\xDFB7野家"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"}, // U+10FFFF
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", u"\x0080\x07FF\x0800\xFFFF"},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(Utf16::FromUtf8(utf8), utf16) << utf8;
        EXPECT_EQ(Utf16::ToUtf8(utf16), utf8) << utf8;
    }
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
    const std::pair<std::string, std::u16string> fromUtf8[] = {
        {"\xFF", u"\xFFFD"},
        {"a\x80"
         "b",
         u"a\xFFFD"
         u"b"},
        {"\xC0\xAF", u"\xFFFD\xFFFD"},   // overlong '/'
        {"\xE0\x80\xAF", u"\xFFFD"},     // overlong, three bytes
        {"\xED\xA0\x80", u"\xFFFD"},     // a surrogate encoded in UTF-8
        {"\xF4\x90\x80\x80", u"\xFFFD"}, // beyond U+10FFFF
        {"\xE3\x81", u"\xFFFD"},         // cut short at the end
        {"\xE3\x81"
         "x",
         u"\xFFFD"
         u"x"}, // cut short before a character
        {"\xF0\x9F\x98", u"\xFFFD"},
    };
    for (const auto& [utf8, utf16] : fromUtf8) {
        EXPECT_EQ(Utf16::FromUtf8(utf8), utf16);
    }
    const std::pair<std::u16string, std::string> toUtf8[] = {
        {u"\xD800", "\xEF\xBF\xBD"},
        {u"\xDC00"
         u"a",
         "\xEF\xBF\xBD"
         "a"},
        {u"a\xD83D", "a\xEF\xBF\xBD"},
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& [utf16, utf8] : toUtf8) {
        EXPECT_EQ(Utf16::ToUtf8(utf16), utf8);
    }
}

} // namespace
