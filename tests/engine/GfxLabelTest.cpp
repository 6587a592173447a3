// Labels: BMFont parsing and layout, system-font metrics, UTF-8 decoding.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "GfxTestSupport.h"
#include "engine/scene/Label.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Texture.h"

using namespace engine;
using gfxtest::GfxTest;

namespace {

// A tiny hand-written font: 64 x 64 page, line height 32, base 26. Advances: A 20, V 18, ? 14,
// space 10; kerning A-V -3 and V-A -2.
const char* kFont =
    "info face=\"Hand Font\" size=32 bold=0 italic=0 charset=\"\" unicode=1 padding=0,0,0,0\n"
    "common lineHeight=32 base=26 scaleW=64 scaleH=64 pages=1 packed=0\n"
    "page id=0 file=\"hand.png\"\n"
    "chars count=4\n"
    "char id=65   x=0  y=0  width=18 height=24 xoffset=1 yoffset=4 xadvance=20 page=0 chnl=15\n"
    "char id=86   x=20 y=0  width=16 height=24 xoffset=1 yoffset=4 xadvance=18 page=0 chnl=15\n"
    "char id=63   x=40 y=0  width=12 height=24 xoffset=1 yoffset=4 xadvance=14 page=0 chnl=15\n"
    "char id=32   x=0  y=30 width=0  height=0  xoffset=0 yoffset=0 xadvance=10 page=0 chnl=15\n"
    "kernings count=2\n"
    "kerning first=65 second=86 amount=-3\n"
    "kerning first=86 second=65 amount=-2\n";

// Keeps the lines that do not start with prefix and ends each of them with a newline.
// rfind(prefix, 0) can match at position 0 alone, so it is a starts-with test. The trailing space
// in a prefix matters: "char " removes the glyph lines but leaves "chars count=4" in place.
std::string withoutLine(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

// Writes the hand-made font and its page picture before each test, so the tests can name
// Image/font/hand.fnt without further setup. The picture has the 64 x 64 size that the font's
// common line declares.
class LabelTest : public GfxTest {
  protected:
    void SetUp() override {
        GfxTest::SetUp();
        writePng("Image/font/hand.png", 64, 64);
        write("Image/font/hand.fnt", kFont);
    }
    // Visits one node with an identity transform and full opacity, so the corners come out in the
    // space the node is placed in. The queue is local, therefore the commands are returned by
    // value.
    static std::vector<DrawCommand> drawn(Node* node) {
        RenderQueue q;
        node->visit(q, Affine{}, 255);
        return q.commands();
    }
};

// --- parsing -----------------------------------------------------------------------------

TEST(BMFontParse, ReadsTheTextFormat) {
    BMFont font;
    std::string error;
    ASSERT_TRUE(parseBMFont(kFont, font, &error)) << error;
    EXPECT_EQ(font.face, "Hand Font");
    EXPECT_EQ(font.size, 32);
    EXPECT_EQ(font.lineHeight, 32);
    EXPECT_EQ(font.base, 26);
    EXPECT_EQ(font.scaleW, 64);
    EXPECT_EQ(font.scaleH, 64);
    // ASSERT rather than EXPECT, because the next check indexes pages[0] and would read past an
    // empty vector.
    ASSERT_EQ(font.pages.size(), 1u);
    EXPECT_EQ(font.pages[0], "hand.png");
    // The space counts as a glyph although its picture is 0 x 0; it is needed for its advance of
    // 10.
    ASSERT_EQ(font.glyphs.size(), 4u);
    const BMFontGlyph& v = font.glyphs.at('V');
    EXPECT_EQ(v.x, 20);
    EXPECT_EQ(v.width, 16);
    EXPECT_EQ(v.height, 24);
    EXPECT_EQ(v.xoffset, 1);
    EXPECT_EQ(v.yoffset, 4);
    EXPECT_EQ(v.xadvance, 18);
    EXPECT_EQ(font.kerning('A', 'V'), -3);
    EXPECT_EQ(font.kerning('V', 'A'), -2);
    // A pair with no kerning line reads as 0, so layout can add the result for any two neighbours
    // without checking first.
    EXPECT_EQ(font.kerning('A', 'A'), 0);
}

// Covers looser input than the hand font: numbers in quotes, CRLF line ends, a key the parser does
// not know, a line of an unknown kind and a blank line. None of them may make the font fail.
TEST(BMFontParse, QuotedValuesCrLfAndUnknownKeys) {
    const std::string text =
        "info face=\"x\" size=\"12\"\r\n"
        "common lineHeight=\"16\" base=12 scaleW=32 scaleH=32 pages=2 future=\"a b\"\r\n"
        "page id=1 file=\"second page.png\"\r\n"
        "page id=0 file=first.png\r\n"
        "some tool's own line\r\n"
        "\r\n"
        "char id=\"66\" x=1 y=2 width=3 height=4 xoffset=-1 yoffset=0 xadvance=5 page=1 letter=\"B\"\r\n";
    BMFont font;
    std::string error;
    ASSERT_TRUE(parseBMFont(text, font, &error)) << error;
    EXPECT_EQ(font.size, 12);
    EXPECT_EQ(font.lineHeight, 16);
    // Pages are stored by their id, not by their order in the text: id 1 comes first here and
    // still lands in pages[1].
    ASSERT_EQ(font.pages.size(), 2u);
    EXPECT_EQ(font.pages[0], "first.png");
    EXPECT_EQ(font.pages[1], "second page.png");
    ASSERT_EQ(font.glyphs.count('B'), 1u);
    EXPECT_EQ(font.glyphs.at('B').xoffset, -1);
    EXPECT_EQ(font.glyphs.at('B').page, 1);
}

// Each case spoils a valid font in one way, or supplies something that is no text font at all. The
// parser has to return false, give a reason and leave no glyphs behind.
TEST(BMFontParse, RefusesUnusableFonts) {
    const std::string font = kFont;
    // The text in from has to occur in the font. If it does not, find returns npos and replace
    // throws std::out_of_range, so a case that no longer matches kFont cannot pass unnoticed.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = font;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Leaves two glyph lines, one with a word for x and one whose x overflows. A damaged glyph
    // line is normally skipped, but here skipping leaves no glyph at all and the font must be
    // refused.
    std::string allCharsDamaged = withoutLine(font, "char ");
    allCharsDamaged += "char id=65 x=abc\nchar id=66 x=99999999999999999999 y=0 width=1 height=1\n";
    // The binary case passes an explicit length of 8 because its bytes include NUL, where a plain
    // literal would end. The huge lineHeight is 2^32, which would wrap to 0 if it were cut to 32
    // bits.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"garbage", "\x01\x02\x03 \xff\xfe random = = = \"\n\n\n"},
        {"binary BMFont", std::string("BMF\x03\x01\x00\x00\x00", 8)},
        {"no common line", withoutLine(font, "common ")},
        {"no page", withoutLine(font, "page ")},
        {"no chars", withoutLine(font, "char ")},
        {"lineHeight not a number", replaced("lineHeight=32", "lineHeight=3x2")},
        {"lineHeight zero", replaced("lineHeight=32", "lineHeight=0")},
        {"lineHeight huge", replaced("lineHeight=32", "lineHeight=4294967296")},
        {"pages out of range", replaced("pages=1", "pages=999")},
        {"page id beyond pages", replaced("page id=0", "page id=3")},
        {"page without file", replaced("file=\"hand.png\"", "")},
        {"page with an unterminated quote", replaced("file=\"hand.png\"", "file=\"hand.png")},
        {"declared page missing", replaced("pages=1", "pages=2")},
        {"every char damaged", allCharsDamaged},
    };
    for (const Case& c : cases) {
        BMFont out;
        std::string error;
        EXPECT_FALSE(parseBMFont(c.text, out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(out.glyphs.empty()) << c.what;
    }
}

// Bad lines are appended to a font that is good by itself, so any change from its four glyphs and
// two kernings means that a damaged line got through.
TEST(BMFontParse, DamagedGlyphAndKerningLinesAreSkipped) {
    std::string text = kFont;
    text += "char id=66 x=1 y=1 width=1 height=1 xadvance=1x page=0\n"     // bad number
            "char id=67 x=1 y=1 width=\"1 height=1 xadvance=1 page=0\n"    // unterminated quote
            "char id=68 x=60 y=0 width=8 height=8 xadvance=8 page=0\n"     // beyond scaleW
            "char id=69 x=0 y=0 width=8 height=8 xadvance=8 page=5\n"      // page out of range
            "char id=1114112 x=0 y=0 width=8 height=8 xadvance=8 page=0\n" // beyond Unicode
            "char x=0 y=0 width=8 height=8\n"                              // no id
            "char id=70 x=-1 y=0 width=8 height=8 xadvance=8 page=0\n"     // negative position
            "kerning first=65 second=65 amount=abc\n"
            "kerning first=65 amount=4\n";
    BMFont font;
    std::string error;
    // Success and an error text go together here: parsing returns true and still reports the
    // skipped lines through error. A caller has to go by the return value, not by whether error is
    // empty.
    ASSERT_TRUE(parseBMFont(text, font, &error));
    EXPECT_EQ(font.glyphs.size(), 4u);
    // The ids of the appended lines, none of which the good font contains. For example, glyph 68
    // would span x = 60 to 68 on a page 64 wide, and 1114112 is 0x110000, one past the last code
    // point.
    for (uint32_t id : {66u, 67u, 68u, 69u, 70u, 1114112u}) {
        EXPECT_EQ(font.glyphs.count(id), 0u) << id;
    }
    EXPECT_EQ(font.kerning('A', 'A'), 0);
    EXPECT_EQ(font.kernings.size(), 2u);
    EXPECT_NE(error.find("skipped"), std::string::npos) << error;
}

// Parses every prefix of the font, from the empty text to the whole of it. Shorter prefixes must
// fail; a longer one may succeed, but then it must have at least one glyph and one page.
TEST(BMFontParse, EveryTruncationIsSafe) {
    const std::string text = kFont;
    // Until the first glyph line has its advance there is nothing to draw with.
    const size_t firstAdvance = text.find("xadvance=", text.find("char id=")) + 9;
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        BMFont font;
        bool ok = parseBMFont(text.substr(0, cut), font);
        // The 9 added above is the length of "xadvance=", so at cut == firstAdvance the text ends
        // right after the equals sign. One character later it ends in "xadvance=2", which already
        // reads as a number, and refusal is no longer demanded.
        if (cut <= firstAdvance) {
            EXPECT_FALSE(ok) << "cut at " << cut;
        }
        if (ok) {
            EXPECT_FALSE(font.glyphs.empty());
            EXPECT_FALSE(font.pages.empty());
        }
    }
}

// --- bitmap-font labels ----------------------------------------------------------------------

TEST_F(LabelTest, WidthIsTheSumOfAdvancesAndKerningOverTheScale) {
    Label* l = Label::createWithBMFont("Image/font/hand.fnt", "AVA");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind(), Label::Kind::BMFont);
    EXPECT_EQ(l->getFontName(), "Image/font/hand.fnt");
    EXPECT_EQ(l->getString(), "AVA");
    EXPECT_EQ(l->getAnchorPoint(), Vec2(0.5f, 0.5f));
    // (20 + 18 + 20 - 3 - 2) pixels / 2, and one line of 32 pixels.
    EXPECT_FLOAT_EQ(l->getContentSize().width, 26.5f);
    EXPECT_FLOAT_EQ(l->getContentSize().height, 16.0f);
    l->setString("A A");
    EXPECT_FLOAT_EQ(l->getContentSize().width, 25.0f); // 20 + 10 + 20, no kerning with the space
    // An empty label has no width but keeps the height of one line, 32 / 2 = 16.
    l->setString("");
    EXPECT_FLOAT_EQ(l->getContentSize().width, 0.0f);
    EXPECT_FLOAT_EQ(l->getContentSize().height, 16.0f);
}

TEST_F(LabelTest, OneQuadPerVisibleGlyphPlacedByItsOffsets) {
    Label* l = Label::createWithBMFont("Image/font/hand.fnt", "A V");
    ASSERT_NE(l, nullptr);
    // With the anchor at the lower left, the corners below can be compared directly with offsets
    // inside the label's box.
    l->setAnchorPoint({0, 0});
    l->setColor({200, 100, 50});
    auto cmds = drawn(l);
    ASSERT_EQ(cmds.size(), 2u); // the space has no picture
    EXPECT_EQ(cmds[0].kind, DrawCommand::Kind::TexturedQuad);
    EXPECT_EQ(cmds[0].texture, TextureCache::instance().getTextureForKey("Image/font/hand.png"));
    EXPECT_EQ(cmds[0].texRect, Rect(0, 0, 18, 24));
    EXPECT_EQ(cmds[1].texRect, Rect(20, 0, 16, 24));
    // 'A': x = 1 px, top = 32 - 4 = 28 px, bottom = 28 - 24 = 4 px; all halved.
    EXPECT_FLOAT_EQ(cmds[0].corners[0].x, 0.5f);
    EXPECT_FLOAT_EQ(cmds[0].corners[0].y, 2.0f);
    // Corner 0 is the lower left and corner 3 the upper right. The right edge is xoffset 1 plus
    // width 18, so 19 / 2 = 9.5.
    EXPECT_FLOAT_EQ(cmds[0].corners[3].x, 9.5f);
    EXPECT_FLOAT_EQ(cmds[0].corners[3].y, 14.0f);
    // 'V' after 20 + 10 pixels of advance.
    EXPECT_FLOAT_EQ(cmds[1].corners[0].x, 15.5f);
    EXPECT_EQ(cmds[0].color, Color4B({200, 100, 50, 255}));
    l->setTextColor({255, 0, 255, 128});
    // The text colour is multiplied into the node's colour channel by channel: 200 x 255 / 255 =
    // 200, 100 x 0 = 0 and 50 x 255 / 255 = 50. The alpha of 128 comes from the text colour, as
    // the node is fully opaque.
    EXPECT_EQ(drawn(l)[0].color, Color4B({200, 0, 50, 128}));
}

TEST_F(LabelTest, MissingGlyphBecomesQuestionMarkOrNothing) {
    // The font lacks both 'Z' and the kanji. The kanji's three bytes are one character, so the
    // text counts as 'A' plus two question marks of 14 each.
    Label* l = Label::createWithBMFont("Image/font/hand.fnt", "AZ\xE6\x97\xA5");
    ASSERT_NE(l, nullptr);
    EXPECT_FLOAT_EQ(l->getContentSize().width, (20 + 14 + 14) / 2.0f);
    EXPECT_EQ(drawn(l).size(), 3u);

    // The same font without its '?' glyph, so there is nothing to fall back on.
    write("Image/font/noq.fnt", withoutLine(kFont, "char id=63"));
    Label* n = Label::createWithBMFont("Image/font/noq.fnt", "AZV");
    ASSERT_NE(n, nullptr);
    // 'Z' takes no room, and 'A' and 'V' kern as neighbours.
    EXPECT_FLOAT_EQ(n->getContentSize().width, (20 + 18 - 3) / 2.0f);
    EXPECT_EQ(drawn(n).size(), 2u);
}

TEST_F(LabelTest, LinesStackDownAndAlignWithinTheWidest) {
    Label* l = Label::createWithBMFont("Image/font/hand.fnt", "AVA\nA");
    ASSERT_NE(l, nullptr);
    l->setAnchorPoint({0, 0});
    EXPECT_FLOAT_EQ(l->getContentSize().width, 26.5f);
    EXPECT_FLOAT_EQ(l->getContentSize().height, 32.0f);
    // The second line is 20 / 2 = 10 wide against 26.5 for the first, which leaves 16.5 to share
    // out. Alignment 0 shifts it by 0, 1 by 8.25 and 2 by 16.5, so its 'A' starts at 0.5, 8.75 and
    // 17.
    struct Case {
        int alignment;
        float secondLineX; // 'A' of the second line: xoffset 0.5 plus the line's shift
    } cases[] = {{0, 0.5f}, {1, 0.5f + (26.5f - 10.0f) / 2}, {2, 0.5f + 26.5f - 10.0f}};
    for (const Case& c : cases) {
        // The string stays the same, so changing the alignment has to be enough to move the quads.
        l->setAlignment(c.alignment);
        auto cmds = drawn(l);
        // Three quads for "AVA" and one for the second line. The newline draws nothing, which
        // makes cmds[3] the lone 'A'.
        ASSERT_EQ(cmds.size(), 4u);
        EXPECT_FLOAT_EQ(cmds[0].corners[0].x, 0.5f) << c.alignment; // the widest line never moves
        EXPECT_FLOAT_EQ(cmds[0].corners[0].y, 18.0f);               // first line: 64 - 4 - 24 = 36 px
        EXPECT_FLOAT_EQ(cmds[3].corners[0].x, c.secondLineX) << c.alignment;
        EXPECT_FLOAT_EQ(cmds[3].corners[0].y, 2.0f); // second line: 32 - 4 - 24 = 4 px
    }
}

// Walks through three stages of loading: the file cannot be read, the text cannot be parsed, and
// the page picture cannot be loaded. Each one gives null and its own log text, so the log need not
// be cleared in between.
TEST_F(LabelTest, MissingOrDamagedFontIsNullWithALogLine) {
    EXPECT_EQ(Label::createWithBMFont("Image/font/none.fnt", "1"), nullptr);
    EXPECT_TRUE(m_log.contains("cannot read font"));
    write("Image/font/bad.fnt", "info face=bad\n");
    EXPECT_EQ(Label::createWithBMFont("Image/font/bad.fnt", "1"), nullptr);
    EXPECT_TRUE(m_log.contains("damaged font"));
    std::string nopage = kFont;
    // This font still parses, since the parser does not look for the page file. It fails later,
    // when the page texture is loaded.
    nopage.replace(nopage.find("hand.png"), 8, "gone.png");
    write("Image/font/nopage.fnt", nopage);
    EXPECT_EQ(Label::createWithBMFont("Image/font/nopage.fnt", "1"), nullptr);
    EXPECT_TRUE(m_log.contains("page gone.png could not be loaded"));
}

TEST_F(LabelTest, FontsAreCachedAndLabelsOutliveAPurge) {
    const BMFont* a = Label::loadBMFont("Image/font/hand.fnt");
    ASSERT_NE(a, nullptr);
    // The full path and the relative name give the same object, so one file is not cached twice
    // under two spellings.
    EXPECT_EQ(Label::loadBMFont(file("Image/font/hand.fnt")), a);
    Label* l = Label::createWithBMFont("Image/font/hand.fnt", "AV");
    ASSERT_NE(l, nullptr);
    // Holds the label for the test's own use until the matching release at the end.
    l->retain();
    // Both caches are emptied, so from here the label has to keep its font and page picture alive
    // by itself.
    Label::purgeBMFontCache();
    TextureCache::instance().removeAllTextures();
    l->setString("VA"); // lays out with the font it holds (ASan would catch a freed one)
    EXPECT_FLOAT_EQ(l->getContentSize().width, (18 + 20 - 2) / 2.0f);
    EXPECT_EQ(drawn(l).size(), 2u);
    l->release();
}

// The pack's fonts, with the expected width worked out from the .fnt text by the test itself.
TEST_F(LabelTest, GeneratedFontsOfTheAssetPack) {
    const std::string root = BOXVAULT_TEST_RESOURCE_DIR;
    for (const char* name : {"Image/font/game_font.fnt", "Image/font/score.fnt"}) {
        const std::string path = root + "/" + name;
        ASSERT_TRUE(std::filesystem::exists(path)) << "no asset pack at " << root;
        SCOPED_TRACE(name);
        // The labels below are created by relative name, so the root has to point at the pack
        // first.
        FileUtils::instance().setResourceRoot(root);
        std::map<int, int> advance;
        std::map<std::pair<int, int>, int> kern;
        int lineHeight = 0;
        std::istringstream in(gfxtest::readFile(path));
        for (std::string line; std::getline(in, line);) {
            int id, adv, first, second, amount;
            // The trailing space keeps the "chars count" line out. xadvance is searched for
            // separately, so the fields between it and the id do not matter.
            if (line.rfind("char ", 0) == 0) {
                const char* a = strstr(line.c_str(), "xadvance=");
                if (sscanf(line.c_str(), "char id=%d", &id) == 1 && a &&
                    sscanf(a, "xadvance=%d", &adv) == 1) {
                    advance[id] = adv;
                }
            } else if (sscanf(line.c_str(), "kerning first=%d second=%d amount=%d", &first, &second,
                              &amount) == 3) {
                kern[{first, second}] = amount;
            } else if (line.rfind("common ", 0) == 0) {
                const char* p = strstr(line.c_str(), "lineHeight=");
                ASSERT_NE(p, nullptr);
                sscanf(p, "lineHeight=%d", &lineHeight);
            }
        }
        const std::string text = "0123456789";
        int expected = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            // Without this check, operator[] would insert a 0 for a missing digit and the expected
            // width would quietly be too small.
            ASSERT_TRUE(advance.count(text[i])) << "digit " << text[i];
            expected += advance[text[i]];
            if (i > 0 && kern.count({text[i - 1], text[i]})) {
                expected += kern[{text[i - 1], text[i]}];
            }
        }
        // Cleared so that any line found afterwards comes from creating this label.
        m_log.clear();
        Label* l = Label::createWithBMFont(name, text);
        ASSERT_NE(l, nullptr);
        EXPECT_TRUE(m_log.lines().empty()) << m_log.lines().front();
        // Font pixels are halved to get label units. The sum holds ten advances and whatever
        // kerning the nine neighbouring pairs have.
        EXPECT_FLOAT_EQ(l->getContentSize().width, expected / 2.0f);
        EXPECT_FLOAT_EQ(l->getContentSize().height, lineHeight / 2.0f);
        EXPECT_EQ(drawn(l).size(), text.size());
    }
}

// --- system-font labels --------------------------------------------------------------------

TEST(SystemFontApprox, WidthsHeightsAndWrapping) {
    // The sizes follow from 0.6 of the font size for a Latin letter, the full size for kanji,
    // kana, full-width letters and emoji, nothing for a combining mark, and 1.2 per line. "Hello"
    // at 20 is 5 x 12 = 60 wide and 24 high. Ten letters at size 10 in a width of 25 break into 4,
    // 4 and 2, so the result is 24 wide and 3 x 12 = 36 high.
    struct Case {
        const char* what;
        std::string text;
        float size, maxWidth;
        Size expected;
    } cases[] = {
        {"latin", "Hello", 20, 0, {60, 24}},
        {"kanji", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 20, 0, {60, 24}},
        {"kana and latin",
         "\xE3\x81\x82"
         "a",
         10,
         0,
         {16, 12}},
        {"full-width A", "\xEF\xBC\xA1", 10, 0, {10, 12}},
        {"emoji", "\xF0\x9F\x98\x80", 10, 0, {10, 12}},
        {"combining mark adds nothing", "e\xCC\x81", 10, 0, {6, 12}},
        {"empty is one line", "", 10, 0, {0, 12}},
        {"two lines", "ab\ncde", 10, 0, {18, 24}},
        {"fits in the width", "aaa bbb", 10, 50, {42, 12}},
        {"wraps at the space", "aaa bbb", 10, 30, {18, 24}},
        {"spaces at the break take no room", "aaa    bbb", 10, 30, {18, 24}},
        {"long word breaks anywhere", "aaaaaaaaaa", 10, 25, {24, 36}},
        {"kanji wrap anywhere",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC",
         10,
         25,
         {20, 36}},
        {"kanji after latin", "ab\xE6\x97\xA5\xE6\x9C\xAC", 10, 25, {22, 24}},
        {"newline and wrap", "aaa bbb\nc", 10, 30, {18, 36}},
    };
    for (const Case& c : cases) {
        Size s = Label::approximateSystemTextSize(c.text, c.size, c.maxWidth);
        // Compared with a tolerance because factors such as 0.6 and 1.2 have no exact float value.
        EXPECT_NEAR(s.width, c.expected.width, 1e-4) << c.what;
        EXPECT_NEAR(s.height, c.expected.height, 1e-4) << c.what;
    }
}

struct FixedMetrics : Label::SystemFontMetrics {
    Size measure(const std::string& text, const std::string& fontName, float size, float maxWidth) override {
        // The two floats are cut to whole numbers, so that 16 is recorded as "16" and not with
        // decimals.
        last = text + "|" + fontName + "|" + std::to_string(static_cast<int>(size)) + "|" +
               std::to_string(static_cast<int>(maxWidth));
        return {static_cast<float>(text.size()) * 7, size};
    }
    std::string last;
};

TEST_F(LabelTest, SystemLabelMeasuresWithTheInstalledMetrics) {
    Label* plain = Label::createWithSystemFont("Name", "Arial-BoldMT", 20);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind(), Label::Kind::System);
    EXPECT_EQ(plain->getFontName(), "Arial-BoldMT");
    EXPECT_FLOAT_EQ(plain->getSystemFontSize(), 20);
    // With no metrics installed, the label's size is the built-in approximation.
    EXPECT_EQ(plain->getContentSize(), Label::approximateSystemTextSize("Name", 20, 0));

    FixedMetrics metrics;
    // The label code is given the address of a local object, so it must be taken back before this
    // test returns.
    Label::setSystemFontMetrics(&metrics);
    Label* l = Label::createWithSystemFont("abc", "Helvetica", 16);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getContentSize(), Size(21, 16));
    EXPECT_EQ(metrics.last, "abc|Helvetica|16|0");
    l->setDimensions(100, 0);
    // Setting a width measures the text again at once, and that width becomes the wrapping limit;
    // the 0 recorded earlier meant no limit.
    EXPECT_EQ(metrics.last, "abc|Helvetica|16|100");
    EXPECT_EQ(l->getContentSize(), Size(100, 16)); // a fixed width is the box's width
    l->setString("abcdef");
    EXPECT_EQ(metrics.last, "abcdef|Helvetica|16|100");
    // Removes the pointer to the local metrics. Left in place, it would dangle and the next system
    // label would call through it.
    Label::setSystemFontMetrics(nullptr);
}

TEST_F(LabelTest, SystemLabelDrawsOneTextCommandOverItsBox) {
    Label* l = Label::createWithSystemFont("Hello", "Helvetica", 20);
    ASSERT_NE(l, nullptr);
    l->setPosition(100, 100);
    l->setColor({0, 0, 0});
    auto cmds = drawn(l);
    // The text is one command however many letters it has, unlike a bitmap-font label with its
    // quad per glyph.
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].kind, DrawCommand::Kind::SystemText);
    EXPECT_EQ(cmds[0].source, l);
    EXPECT_EQ(cmds[0].color, Color4B({0, 0, 0, 255}));
    EXPECT_FLOAT_EQ(cmds[0].corners[0].x, 70); // 60 x 24 centred on (100, 100)
    EXPECT_FLOAT_EQ(cmds[0].corners[0].y, 88);
    EXPECT_FLOAT_EQ(cmds[0].corners[3].x, 130);
    EXPECT_FLOAT_EQ(cmds[0].corners[3].y, 112);
    // An empty text gives no command, although its measured box would still be one line high.
    l->setString("");
    EXPECT_TRUE(drawn(l).empty());
}

// --- UTF-8 -------------------------------------------------------------------------------

TEST(DecodeUtf8, WellFormedAndIllFormedInput) {
    const uint32_t R = 0xfffd;
    // A sequence that is valid so far but breaks off gives one R for all its bytes, as E6 97 does.
    // A byte that cannot start or continue a sequence gives one of its own, so the overlong C0 80
    // gives two. Decoding resumes at the byte that broke the sequence, which keeps the 'A' after a
    // cut. Some literals are split because a following 'a' or 'A' would be read as part of the hex
    // escape.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"ascii", "Ab1", {'A', 'b', '1'}},
        {"two bytes", "\xC3\xA9", {0xe9}},
        {"three bytes", "\xE6\x97\xA5", {0x65e5}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1f600}},
        {"highest", "\xF4\x8F\xBF\xBF", {0x10ffff}},
        {"embedded NUL", std::string("a\0b", 3), {'a', 0, 'b'}},
        {"lone continuation",
         "\x80"
         "a",
         {R, 'a'}},
        {"overlong two-byte", "\xC0\x80", {R, R}},
        {"overlong three-byte", "\xE0\x80\x80", {R, R, R}},
        {"surrogate", "\xED\xA0\x80", {R, R, R}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"F5 lead", "\xF5\x80", {R, R}},
        {"cut at the end", "a\xE6\x97", {'a', R}},
        {"cut before ascii",
         "\xE6\x97"
         "A",
         {R, 'A'}},
        {"cut four-byte then four-byte", "\xF0\x9F\xF0\x9F\x98\x80", {R, 0x1f600}},
        {"FF", "\xFF", {R}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeUtf8(c.bytes), c.expected) << c.what;
    }
}

} // namespace
