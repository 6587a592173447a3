// Player names as boxvault-rankd keeps them: what is refused (text that is not UTF-8, that hides, turns
// the list around or shows nothing), what is taken (scripts, emoji), and the NFC form that is stored.

#include <gtest/gtest.h>
#include <string>

#include "PlayerName.h"

namespace {

// UTF-8 of a UTF-32 text, so the cases read as code points.
std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        // Each branch picks the shortest form for its range, and no code point is checked for
        // validity. That is why the malformed inputs below are written as raw bytes: this helper
        // can't produce an overlong or cut-short sequence.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Shifts bind tighter than `|`, so the lead byte is 0xC0 | (c >> 6). U+00E9 gives 0xC0
            // | 3 = C3, then 0x80 | 0x29 = A9.
            out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            // U+3099 becomes E3 82 99: the top 4 bits, then two groups of 6. The casts are needed
            // because a braced list of char allows no narrowing.
            out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            // U+1F600 becomes F0 9F 98 80.
            out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                    static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    return out;
}

// Repeats a whole string, so a multi-byte character or a base with its mark stays in one piece,
// which std::string(n, ch) can't do. An n of zero or less gives "".
std::string repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

// The limit of 16 counts code points after composition, not bytes: sixteen 3-byte characters (48
// bytes) pass, and so do 32 typed code points that compose to 16. Composition can take several
// steps: e + U+0302 gives ê, and adding U+0303 gives ễ.
TEST(PlayerName, TakenNamesAreStoredInNfc) {
    const struct {
        const char* label;
        std::string typed;
        std::string stored; // "" = as typed
    } cases[] = {
        {"latin", "Taro", ""},
        {"inner space and form characters", utf8(U"箱 &=+%"), ""},
        {"leading space before a letter", " a", ""},
        {"hiragana", utf8(U"たろう"), ""},
        {"kanji", utf8(U"山田太郎"), ""},
        {"katakana with a combining voiced mark", utf8(U"カ\u3099ン"), utf8(U"ガン")},
        {"halfwidth katakana (NFC leaves it)", utf8(U"ｶﾞﾝ"), ""},
        {"ideographic space inside", utf8(U"山田\u3000太郎"), ""},
        {"decomposed e acute", utf8(U"Rene\u0301e"), utf8(U"Renée")},
        {"Vietnamese, two marks composed", utf8(U"Nguye\u0302\u0303n"), utf8(U"Nguyễn")},
        {"two marks on a base with no composite", utf8(U"x\u0301\u0302"), ""},
        {"Hangul jamo", utf8(U"\u1112\u1161\u11AB"), utf8(U"한")},
        {"ohm sign", utf8(U"\u2126"), utf8(U"Ω")},
        {"Thai", utf8(U"สวัสดี"), ""},
        {"Arabic letters (right to left, no control)", utf8(U"محمد"), ""},
        {"Hebrew with points", utf8(U"שָׁלוֹם"), utf8(U"שָׁלוֹם")},
        {"emoji", utf8(U"😀"), ""},
        {"emoji with a skin tone", utf8(U"👍🏽"), ""},
        {"emoji with its presentation selector", utf8(U"\u2764\uFE0F"), ""},
        {"keycap", utf8(U"1\uFE0F\u20E3"), ""},
        {"flag", utf8(U"🇯🇵"), ""},
        {"the emoji of a family, each on its own", utf8(U"👨👩👧"), ""},
        {"sixteen letters", std::string(16, 'x'), ""},
        {"sixteen 3-byte characters", repeat(utf8(U"名"), 16), ""},
        {"32 code points typed, 16 once composed", repeat(utf8(U"e\u0301"), 16), repeat(utf8(U"é"), 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string stored = "untouched";
        // A refusal here ends the whole test, so the rows after it don't run.
        ASSERT_TRUE(rankd::NormalizePlayerName(c.typed, 16, stored));
        // An empty `stored` can stand for "as typed" because an empty name is itself refused, so
        // no row could expect one.
        EXPECT_EQ(stored, c.stored.empty() ? c.typed : c.stored);
    }
}

// The raw byte rows each break UTF-8 in another way: E0 80 AF is '/' in three bytes, ED A0 80
// decodes to U+D800, and F4 90 80 80 to U+110000. The NUL row passes its length of 3, as the
// literal would otherwise end at "a", a valid name.
TEST(PlayerName, RefusedNames) {
    const struct {
        const char* label;
        std::string typed;
    } cases[] = {
        {"empty", ""},
        {"seventeen letters", std::string(17, 'x')},
        {"17 code points once composed", repeat(utf8(U"e\u0301"), 17)},
        {"a tab", "a\tb"},
        {"a line feed", "a\nb"},
        {"DEL", "del\x7f"},
        {"C1 control U+0085", utf8(U"c1\u0085")},
        {"NUL", std::string("a\0b", 3)},
        {"line separator", utf8(U"a\u2028b")},
        {"paragraph separator", utf8(U"a\u2029b")},
        {"overlong NUL", "\xC0\x80"},
        {"overlong slash", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"cut short", "\xE6\x97"},
        {"stray continuation byte", "\x80"},
        {"only a space", " "},
        {"only spaces", "   "},
        {"only no-break spaces", utf8(U"\u00A0\u00A0")},
        {"only an ideographic space", utf8(U"\u3000")},
        {"only an em space and a thin space", utf8(U"\u2003\u2009")},
        {"spaces of several kinds", utf8(U" \u00A0\u3000\u202F")},
        {"a zero-width joiner between letters", utf8(U"a\u200Db")},
        // Between emoji too: the game's fonts draw no joined sequences.
        {"family: emoji joined by zero-width joiners", utf8(U"👨\u200D👩\u200D👧")},
        {"rainbow flag", utf8(U"🏳\uFE0F\u200D🌈")},
        {"a joiner between an emoji and a letter", utf8(U"😀\u200Da")},
        {"soft hyphen", utf8(U"a\u00ADb")},
        {"Hangul filler (an invisible name)", utf8(U"\u3164")},
        {"tag character", utf8(U"a\U000E0041")},
        {"a leading combining mark", utf8(U"\u0301a")},
        {"a leading variation selector", utf8(U"\uFE0Fa")},
        {"a leading enclosing keycap", utf8(U"\u20E3")},
        {"three marks on one base", utf8(U"x\u0301\u0302\u0303")},
        {"fifteen stacked marks", std::string("a").append(repeat(utf8(U"\u0300"), 15))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string stored = "untouched";
        EXPECT_FALSE(rankd::NormalizePlayerName(c.typed, 16, stored));
        // A refused name must leave the output argument as it was; the preset value shows any
        // partial write.
        EXPECT_EQ(stored, "untouched");
    }
}

// Characters refused wherever they stand: alone, between letters, at either end.
TEST(PlayerName, HiddenAndNonCharactersAnywhere) {
    // The strings are UTF-32 so that the loop below gets one whole code point at a time, including
    // those above U+FFFF. The non-characters sample both ends and the middle of U+FDD0..U+FDEF,
    // and the last two code points of several planes.
    const struct {
        const char* kind;
        std::u32string cps;
    } kinds[] = {
        {"bidi controls", U"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069"},
        {"zero-width and invisible", U"\u200B\u200C\u200D\u2060\uFEFF"},
        {"non-characters",
         U"\uFDD0\uFDE7\uFDEF\uFFFE\uFFFF\U0001FFFE\U0001FFFF\U0005FFFE\U0010FFFE\U0010FFFF"},
    };
    for (const auto& k : kinds) {
        for (char32_t c : k.cps) {
            const std::string one = utf8(std::u32string(1, c));
            // The longest form has five code points, well under 16, so length can't be the reason
            // for a refusal.
            for (const std::string& typed : {one, "ab" + one + "cd", one + "abc", "abc" + one}) {
                std::string stored;
                // The code point is printed as a hex number because the character itself would
                // mostly be invisible in the message.
                EXPECT_FALSE(rankd::NormalizePlayerName(typed, 16, stored))
                    << k.kind << " U+" << std::hex << static_cast<uint32_t>(c) << " in '" << typed << "'";
            }
        }
    }
}

} // namespace
