// Request field decoding and checks of boxvault-rankd.

#include <gtest/gtest.h>

#include "FormFields.h"

namespace {

using rankd::Fields;

// The body is split at each & and at a pair's first = before anything is decoded, so %26 and %3D
// end up inside a value and a=x=y gives a the value x=y. An empty body is valid and has no fields,
// but an empty pair, as in a=1&, fails the whole body.
TEST(Form, Decoding) {
    const struct {
        const char* body;
        bool ok;
        Fields fields;
    } cases[] = {
        {"", true, {}},
        {"a=1&b=2", true, {{"a", "1"}, {"b", "2"}}},
        {"name=A%26%3D%2B%25%E5%90%8D", true, {{"name", "A&=+%\xE5\x90\x8D"}}},
        {"name=a+b%20c", true, {{"name", "a b c"}}},
        {"empty=", true, {{"empty", ""}}},
        {"a=%4", false, {}},
        {"a=%", false, {}},
        {"a=%zz", false, {}},
        {"a", false, {}},
        {"=1", false, {}},
        {"a=1&&b=2", false, {}},
        {"a=1&", false, {}},
        {"a=1&a=2", false, {}}, // a repeated field could hide a second value from one check
        {"a=x=y", true, {{"a", "x=y"}}},
    };
    for (const auto& c : cases) {
        Fields fields;
        EXPECT_EQ(rankd::ParseForm(c.body, fields), c.ok) << c.body;
        // What a refused body leaves in fields is not pinned down.
        if (c.ok) {
            EXPECT_EQ(fields, c.fields) << c.body;
        }
    }
}

// Each number has a single accepted spelling: no plus sign, leading zero, -0 or blanks. The
// 19-digit case would still fit a long long; refusing it keeps accepted values well clear of
// overflow.
TEST(Form, Decimals) {
    const struct {
        const char* text;
        bool ok;
        long long value;
    } cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"-3", true, -3},
        {"123456789012345678", true, 123456789012345678},
        {"007", false, 0},
        {"-0", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1e3", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1234567890123456789", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects -99, so a success that stores nothing is noticed.
        long long v = -99;
        EXPECT_EQ(rankd::ParseDecimal(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Form, TokensAndStoreNames) {
    EXPECT_TRUE(rankd::IsToken("abc-DEF_123.~:!", 128));
    EXPECT_FALSE(rankd::IsToken("", 128));
    EXPECT_FALSE(rankd::IsToken("a b", 128));
    // One character over the limit passed in.
    EXPECT_FALSE(rankd::IsToken(std::string(129, 'a'), 128));
    EXPECT_FALSE(rankd::IsToken("\xE5\x90\x8D", 128));
    EXPECT_TRUE(rankd::IsStoreName("Quindlemark"));
    EXPECT_FALSE(rankd::IsStoreName("Quindle mark"));
    EXPECT_FALSE(rankd::IsStoreName("a'; DROP TABLE best; --"));
    // Here the length limit is the function's own.
    EXPECT_FALSE(rankd::IsStoreName(std::string(33, 'a')));
}

TEST(Form, XmlEscape) {
    // The input's own & is escaped once, and the & of an inserted entity is not escaped again.
    EXPECT_EQ(rankd::XmlEscape("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;");
    EXPECT_EQ(rankd::XmlEscape("\xE5\x90\x8D"), "\xE5\x90\x8D");
}

} // namespace
