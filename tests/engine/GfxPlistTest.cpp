// Sprite-sheet plists: the parser's accepted forms and its refusals, and the frame cache.
#include <algorithm>
#include <filesystem>

#include "GfxTestSupport.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"

using namespace engine;
using gfxtest::frameEntry;
using gfxtest::GfxTest;
using gfxtest::sheetXml;

namespace {

// Looks a frame up by name so that the tests do not depend on the order of sheet.frames. The
// result points into the sheet and is valid while its frames stay unchanged; null means no such
// name.
const PlistFrame* findFrame(const PlistSheet& s, const std::string& name) {
    for (const PlistFrame& f : s.frames) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

// --- parser: forms that must read --------------------------------------------------------

TEST(PlistParse, ReadsTheGeneratorsFormat) {
    // One upright frame and one rotated one, so that both values of the flag are read back.
    std::string xml =
        sheetXml(frameEntry("hako.png", 2, 4, 40, 28) + frameEntry("board_0_0.png", 50, 0, 30, 12, true),
                 "game1@2x.png", 128, 64);
    PlistSheet sheet;
    std::string error;
    ASSERT_TRUE(parsePlistSheet(xml, sheet, &error)) << error;
    // The count is checked as well as the names, so an extra frame made up by the parser would be
    // noticed.
    ASSERT_EQ(sheet.frames.size(), 2u);
    EXPECT_EQ(sheet.textureFileName, "game1@2x.png");
    const PlistFrame* hako = findFrame(sheet, "hako.png");
    ASSERT_NE(hako, nullptr);
    EXPECT_EQ(hako->rect, Rect(2, 4, 40, 28));
    EXPECT_FALSE(hako->rotated);
    EXPECT_EQ(hako->sourceSize, Size(40, 28));
    const PlistFrame* board = findFrame(sheet, "board_0_0.png");
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->rotated);
    // The rect of a rotated frame keeps the picture's upright size, 30 x 12, although it covers 12
    // x 30 on the texture. Swapping the sides is left to whoever uses the rect.
    EXPECT_EQ(board->rect, Rect(50, 0, 30, 12));
}

TEST(PlistParse, ToleratesCommentsEntitiesAndLayout) {
    // Comments everywhere, entities in names, CDATA, CRLF line ends, attributes in single quotes,
    // a DOCTYPE with an internal subset, and a repeated key (the later one counts).
    const std::string xml =
        "\xEF\xBB\xBF"
        "<?xml version='1.0'?>\r\n<!-- made by hand -->\r\n"
        "<!DOCTYPE plist [ <!ENTITY x \"a>b\"> ]>\r\n"
        "<plist version='1.0'><!-- c --><dict>"
        "<key>frames</key><!-- between key and value --><dict>"
        "  <key>a&amp;b &lt;1&gt; &quot;q&quot; &apos;s&apos;.png</key>"
        "  <dict><key>frame</key><string>{{ 1 , 2 },{ 3 , 4 }}</string>"
        "        <key>offset</key><string>{0,0}</string>"
        "        <key>rotated</key><true></true>"
        "        <key>rotated</key><false/>"
        "        <key>sourceSize</key><string><![CDATA[{3,4}]]></string></dict>"
        "  <key>&#x41;&#66;.png</key>"
        "  <dict><key>frame</key><string>{{0,0},{1.5,2.25}}</string><key>rotated</key><true/></dict>"
        "</dict>"
        "<key>metadata</key><dict><key>format</key><integer> 2 </integer>"
        "<key>textureFileName</key><string>t&amp;.png</string><key>extra</key>"
        "<array><array><array><real>1.5</real><data>AAAA</data><date>2020-01-01T00:00:00Z</date>"
        "</array></array></array></dict>"
        "</dict></plist>\r\n<!-- trailing -->\r\n";
    PlistSheet sheet;
    std::string error;
    // The "extra" entry holds nested arrays with real, data and date values that a sheet has no
    // use for. They have to be read past without an error.
    ASSERT_TRUE(parsePlistSheet(xml, sheet, &error)) << error;
    ASSERT_EQ(sheet.frames.size(), 2u);
    // The name is looked up in its decoded form: the five named entities of XML have become plain
    // characters.
    const PlistFrame* a = findFrame(sheet, "a&b <1> \"q\" 's'.png");
    ASSERT_NE(a, nullptr);
    // The blanks inside the braces of "{{ 1 , 2 },{ 3 , 4 }}" do not count.
    EXPECT_EQ(a->rect, Rect(1, 2, 3, 4));
    EXPECT_FALSE(a->rotated);
    // Character references work in both bases: &#x41; is hexadecimal for 65, 'A', and &#66; is
    // decimal for 'B'.
    const PlistFrame* ab = findFrame(sheet, "AB.png");
    ASSERT_NE(ab, nullptr);
    EXPECT_TRUE(ab->rotated);
    // Fractions are kept, not rounded to whole pixels. Both values have exact binary forms, so
    // comparing for equality is sound.
    EXPECT_EQ(ab->rect, Rect(0, 0, 1.5f, 2.25f));
    EXPECT_EQ(sheet.textureFileName, "t&.png");
}

// The formats describe the same frame with different keys. Format 3 has textureRect,
// textureRotated and sprite-prefixed names, while format 0 spells out single numbers. Both must
// fill the same PlistFrame fields.
TEST(PlistParse, ReadsFormatsZeroAndThree) {
    const std::string format3 = "<plist><dict><key>frames</key><dict>"
                                "<key>f3.png</key><dict>"
                                "<key>aliases</key><array/>"
                                "<key>spriteOffset</key><string>{1,-2}</string>"
                                "<key>spriteSize</key><string>{10,20}</string>"
                                "<key>spriteSourceSize</key><string>{12,24}</string>"
                                "<key>textureRect</key><string>{{5,6},{10,20}}</string>"
                                "<key>textureRotated</key><true/></dict>"
                                "</dict><key>metadata</key><dict><key>format</key><integer>3</integer>"
                                "<key>realTextureFileName</key><string>s3.png</string>"
                                "<key>size</key><string>{64,64}</string></dict></dict></plist>";
    PlistSheet s3;
    std::string error;
    ASSERT_TRUE(parsePlistSheet(format3, s3, &error)) << error;
    ASSERT_EQ(s3.frames.size(), 1u);
    EXPECT_EQ(s3.frames[0].rect, Rect(5, 6, 10, 20));
    EXPECT_TRUE(s3.frames[0].rotated);
    EXPECT_EQ(s3.frames[0].offset, Vec2(1, -2));
    // The source size comes from spriteSourceSize, 12 x 24, and not from spriteSize, which is 10 x
    // 20 like the rect.
    EXPECT_EQ(s3.frames[0].sourceSize, Size(12, 24));
    EXPECT_EQ(s3.textureFileName, "s3.png");

    const std::string format0 = "<plist><dict><key>frames</key><dict>"
                                "<key>f0.png</key><dict>"
                                "<key>x</key><integer>3</integer><key>y</key><integer>4</integer>"
                                "<key>width</key><integer>7</integer><key>height</key><real>8.0</real>"
                                "<key>offsetX</key><real>0.5</real><key>offsetY</key><integer>0</integer>"
                                "<key>originalWidth</key><integer>9</integer>"
                                "<key>originalHeight</key><integer>10</integer></dict>"
                                "</dict><key>metadata</key><dict><key>format</key><integer>0</integer></dict>"
                                "</dict></plist>";
    // A fresh sheet, so nothing read from the format 3 text can satisfy the checks below.
    PlistSheet s0;
    ASSERT_TRUE(parsePlistSheet(format0, s0, &error)) << error;
    ASSERT_EQ(s0.frames.size(), 1u);
    // Four separate entries make up the rect, and an integer and a real are equally good: the
    // height is written as 8.0.
    EXPECT_EQ(s0.frames[0].rect, Rect(3, 4, 7, 8));
    EXPECT_EQ(s0.frames[0].offset, Vec2(0.5f, 0));
    EXPECT_EQ(s0.frames[0].sourceSize, Size(9, 10));
    // A missing texture name is not an error for the parser. It stays empty, and the frame cache
    // then works out a name from the plist's own.
    EXPECT_TRUE(s0.textureFileName.empty());
}

// --- parser: damaged input -------------------------------------------------------------

TEST(PlistParse, RefusesDamagedSheets) {
    // Wraps a frame body in an otherwise valid sheet that has a single frame and no metadata.
    // Metadata is optional, so a refusal has to come from the body.
    auto sheetWithFrame = [](const std::string& body) {
        return "<plist><dict><key>frames</key><dict><key>a.png</key><dict>" + body +
               "</dict></dict></dict></plist>";
    };
    // An empty frames dict is acceptable by itself, so the cases that use one are refused for
    // their other defect. Of the number cases, 1e300 fits a double but not a float, and 400 nines
    // fit neither.
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"empty", ""},
        {"garbage", "\x01\x02\xff garbage <<<>>> &&&"},
        {"binary plist", std::string("bplist00\xd1\x01\x02", 11)},
        {"no frames", "<plist><dict><key>metadata</key><dict/></dict></plist>"},
        {"frames is an array", "<plist><dict><key>frames</key><array/></dict></plist>"},
        {"root is an array", "<plist><array/></plist>"},
        {"frame is an integer",
         "<plist><dict><key>frames</key><dict><key>a.png</key><integer>3</integer></dict></dict></plist>"},
        {"frame rect is an integer", sheetWithFrame("<key>frame</key><integer>3</integer>")},
        {"rotated is a string",
         sheetWithFrame(
             "<key>frame</key><string>{{0,0},{1,1}}</string><key>rotated</key><string>yes</string>")},
        {"rect with three numbers", sheetWithFrame("<key>frame</key><string>{{0,0},{1}}</string>")},
        {"rect with five numbers", sheetWithFrame("<key>frame</key><string>{{0,0},{1,1,1}}</string>")},
        {"rect not braced", sheetWithFrame("<key>frame</key><string>0,0,1,1</string>")},
        {"rect unbalanced", sheetWithFrame("<key>frame</key><string>{{0,0},{1,1}</string>")},
        {"rect with words", sheetWithFrame("<key>frame</key><string>{{0,0},{one,1}}</string>")},
        {"huge number", sheetWithFrame("<key>frame</key><string>{{0,0},{1e300,1}}</string>")},
        {"not a number", sheetWithFrame("<key>frame</key><string>{{nan,0},{1,1}}</string>")},
        {"infinity", sheetWithFrame("<key>frame</key><string>{{0,0},{inf,1}}</string>")},
        {"very long digits",
         sheetWithFrame("<key>frame</key><string>{{0,0},{" + std::string(400, '9') + ",1}}</string>")},
        {"negative size", sheetWithFrame("<key>frame</key><string>{{0,0},{-4,1}}</string>")},
        {"frame without rect", sheetWithFrame("<key>offset</key><string>{0,0}</string>")},
        {"second frame damaged", "<plist><dict><key>frames</key><dict>" + frameEntry("good.png", 0, 0, 1, 1) +
                                     "<key>bad.png</key><dict><key>frame</key><string>{{0,0}}</string></dict>"
                                     "</dict></dict></plist>"},
        {"format 7", "<plist><dict><key>frames</key><dict/><key>metadata</key><dict><key>format</key>"
                     "<integer>7</integer></dict></dict></plist>"},
        {"format is a string",
         "<plist><dict><key>frames</key><dict/><key>metadata</key><dict><key>format</key>"
         "<string>2</string></dict></dict></plist>"},
        {"metadata is a string",
         "<plist><dict><key>frames</key><dict/><key>metadata</key><string/></dict></plist>"},
        {"textureFileName is an integer",
         "<plist><dict><key>frames</key><dict/><key>metadata</key><dict><key>textureFileName</key>"
         "<integer>1</integer></dict></dict></plist>"},
        {"unknown element", "<plist><dict><key>frames</key><blob/></dict></plist>"},
        {"mismatched end tag", "<plist><dict><key>frames</key><dict></array></dict></plist>"},
        {"key without value", "<plist><dict><key>frames</key></dict></plist>"},
        {"value without key", "<plist><dict><dict/></dict></plist>"},
        {"stray text", "<plist><dict>hello<key>frames</key><dict/></dict></plist>"},
        // A long run of '&' must be refused in linear time (a reader scanning ahead for ';' at
        // every one of them would not finish).
        {"a megabyte of stray ampersands",
         "<plist><dict><key>" + std::string(1 << 20, '&') + "</key></dict></plist>"},
        {"unknown entity", "<plist><dict><key>fr&nbsp;ames</key><dict/></dict></plist>"},
        {"bad character reference", "<plist><dict><key>&#xD800;</key><dict/></dict></plist>"},
        {"unterminated comment", "<plist><!-- <dict><key>frames</key><dict/></dict></plist>"},
        {"unterminated attribute", "<plist version=\"1.0><dict><key>frames</key><dict/></dict></plist>"},
        {"text after the document", "<plist><dict><key>frames</key><dict/></dict></plist>junk"},
        {"second root", "<plist><dict><key>frames</key><dict/></dict></plist><plist/>"},
        {"true with text", sheetWithFrame("<key>frame</key><string>{{0,0},{1,1}}</string><key>rotated</key>"
                                          "<true>yes</true>")},
    };
    // A refusal must come with a reason and leave no frames. The case with a good frame before a
    // damaged one shows why the last check matters: a frame already read must not be handed out
    // from a failed sheet.
    for (const Case& c : cases) {
        PlistSheet sheet;
        std::string error;
        EXPECT_FALSE(parsePlistSheet(c.xml, sheet, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(sheet.frames.empty()) << c.what;
    }
}

// Cuts a valid sheet at every position before its closing tag is complete. Unlike the font parser,
// this one may not accept a partial file.
TEST(PlistParse, EveryTruncationIsRefused) {
    const std::string xml =
        sheetXml(frameEntry("a.png", 0, 0, 8, 8) + frameEntry("b.png", 8, 0, 8, 8, true), "t.png");
    PlistSheet sheet;
    // Makes sure the uncut text is valid; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(parsePlistSheet(xml, sheet));
    // One past the final '>' of the closing tag. Whatever follows it does not matter to the
    // document, so the loop stops short of this position.
    const size_t end = xml.rfind("</plist>") + std::string("</plist>").size();
    for (size_t cut = 0; cut < end; ++cut) {
        PlistSheet s;
        std::string error;
        // ASSERT ends the test at the first cut that goes wrong, where EXPECT could repeat the
        // message for hundreds of positions.
        ASSERT_FALSE(parsePlistSheet(xml.substr(0, cut), s, &error)) << "cut at " << cut;
        ASSERT_FALSE(error.empty());
    }
    // The shortest complete text: with the last '>' present the sheet must be accepted again.
    EXPECT_TRUE(parsePlistSheet(xml.substr(0, end), sheet));
}

TEST(PlistParse, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // Builds a well-formed sheet with depth arrays inside one another under a key that sheets do
    // not use. The nesting is therefore the only thing that can get it refused.
    auto nested = [](int depth) {
        std::string s = "<plist><dict><key>frames</key><dict/><key>deep</key>";
        for (int i = 0; i < depth; ++i) {
            s += "<array>";
        }
        for (int i = 0; i < depth; ++i) {
            s += "</array>";
        }
        return s + "</dict></plist>";
    };
    PlistSheet sheet;
    std::string error;
    // Depth 20 passes and 40 fails, so the limit lies between them; the test does not fix its
    // exact value.
    EXPECT_TRUE(parsePlistSheet(nested(20), sheet, &error)) << error;
    EXPECT_FALSE(parsePlistSheet(nested(40), sheet, &error));
    // Checks the reason too, as a refusal for something else would leave the limit untested.
    EXPECT_NE(error.find("too deep"), std::string::npos) << error;
    // Only opening tags, far more than any stack would take recursively.
    std::string flood = "<plist>";
    // Opens 200000 dicts and closes none. The text would be refused for that alone; what counts is
    // that the parser returns instead of overflowing the stack on the way down.
    for (int i = 0; i < 200000; ++i) {
        flood += "<dict><key>k</key>";
    }
    EXPECT_FALSE(parsePlistSheet(flood, sheet, &error));
}

// --- the frame cache over real files ---------------------------------------------------------

class SheetTest : public GfxTest {
  protected:
    // Writes the plist but not the picture; w and h go into the sheet text. A test calls writePng
    // separately, which lets it leave the texture out or give it other contents.
    void writeSheet(const std::string& plist, const std::string& frames, const std::string& texture,
                    int w = 64, int h = 64) {
        write(plist, sheetXml(frames, texture, w, h));
    }
};

TEST_F(SheetTest, LoadsFramesWithTheTextureBesideThePlist) {
    writePng("Image/game/game1@2x.png", 64, 32);
    writeSheet("Image/game/game1@2x.plist",
               frameEntry("hako.png", 0, 0, 42, 28) + frameEntry("toumei.png", 42, 0, 2, 2), "game1@2x.png",
               64, 32);
    auto& cache = SpriteFrameCache::instance();
    // The metadata holds a bare file name, so the texture is looked for in the plist's own folder,
    // Image/game.
    ASSERT_TRUE(cache.addSpriteFramesWithFile("Image/game/game1@2x.plist"));
    EXPECT_TRUE(cache.isSheetLoaded("Image/game/game1@2x.plist"));
    SpriteFrame* hako = cache.getSpriteFrameByName("hako.png");
    ASSERT_NE(hako, nullptr);
    EXPECT_EQ(hako->getRectInPixels(), Rect(0, 0, 42, 28));
    EXPECT_EQ(hako->getRect(), Rect(0, 0, 21, 14)); // points at content scale 2
    EXPECT_EQ(hako->getName(), "hako.png");
    ASSERT_NE(hako->getTexture(), nullptr);
    EXPECT_EQ(hako->getTexture()->path(), file("Image/game/game1@2x.png"));
    // The frame uses the very object held by the texture cache, not a second copy of the picture.
    EXPECT_EQ(TextureCache::instance().getTextureForKey("Image/game/game1@2x.png"), hako->getTexture());
    // An unknown name gives null, with no substitute frame.
    EXPECT_EQ(cache.getSpriteFrameByName("nothing.png"), nullptr);
}

TEST_F(SheetTest, GivenTextureAndDefaultTextureName) {
    writePng("Image/common/common1@2x.png", 32, 32);
    writePng("Image/other.png", 32, 32);
    // No textureFileName in the metadata: the plist's own name with ".png".
    write("Image/common/common1@2x.plist", "<plist><dict><key>frames</key><dict>" +
                                               frameEntry("btn.png", 0, 0, 16, 16) +
                                               "</dict></dict></plist>");
    auto& cache = SpriteFrameCache::instance();
    ASSERT_TRUE(cache.addSpriteFramesWithFile("Image/common/common1@2x.plist"));
    EXPECT_EQ(cache.getSpriteFrameByName("btn.png")->getTexture()->path(),
              file("Image/common/common1@2x.png"));
    // A given texture wins over the metadata's.
    writeSheet("Image/s.plist", frameEntry("s.png", 0, 0, 4, 4), "missing.png");
    // The metadata names missing.png, which does not exist. Loading can succeed only if the given
    // texture is used in its place.
    ASSERT_TRUE(cache.addSpriteFramesWithFile("Image/s.plist", "Image/other.png"));
    EXPECT_EQ(cache.getSpriteFrameByName("s.png")->getTexture()->path(), file("Image/other.png"));
}

TEST_F(SheetTest, FailuresLogAndRegisterNothing) {
    // A good texture for damaged.plist, so that only its cut-off text can be the cause of the
    // failure.
    writePng("t.png", 64, 64);
    writeSheet("missing_texture.plist", frameEntry("m.png", 0, 0, 4, 4), "absent.png");
    // Keeps the first 120 characters, so the closing tags are gone.
    write("damaged.plist", sheetXml(frameEntry("d.png", 0, 0, 4, 4), "t.png").substr(0, 120));
    // The file exists and can be read, but its contents are not a PNG. This takes a different path
    // from a missing file and still ends in the same log text.
    write("notpng.png", "GIF89a not a png at all, but long enough to be read");
    writeSheet("bad_texture.plist", frameEntry("b.png", 0, 0, 4, 4), "notpng.png");
    struct Case {
        const char* plist;
        const char* logText;
    } cases[] = {
        {"nothing_here.plist", "cannot read sheet"},
        {"damaged.plist", "damaged sheet"},
        {"missing_texture.plist", "could not be loaded"},
        {"bad_texture.plist", "could not be loaded"},
    };
    auto& cache = SpriteFrameCache::instance();
    for (const Case& c : cases) {
        // Two of the cases expect the same text, so without clearing the log the earlier line
        // would satisfy the later check.
        m_log.clear();
        EXPECT_FALSE(cache.addSpriteFramesWithFile(c.plist)) << c.plist;
        EXPECT_TRUE(m_log.contains(c.logText)) << c.plist;
        // A failed sheet must not count as loaded.
        EXPECT_FALSE(cache.isSheetLoaded(c.plist)) << c.plist;
    }
    // No frame may be left over from any of the four attempts.
    EXPECT_EQ(cache.count(), 0u);
}

TEST_F(SheetTest, FrameOutsideItsTextureIsRejected) {
    writePng("t.png", 64, 32);
    // A rotated frame covers height x width of the texture: 10 x 40 fits, 40 x 10 would not.
    writeSheet("s.plist",
               frameEntry("inside.png", 0, 0, 64, 32) + frameEntry("rot_inside.png", 0, 0, 30, 10, true) +
                   frameEntry("too_wide.png", 60, 0, 8, 8) + frameEntry("too_low.png", 0, 30, 4, 4) +
                   frameEntry("rot_outside.png", 40, 0, 10, 30, true) +
                   frameEntry("negative.png", -1, 0, 4, 4),
               "t.png", 64, 32);
    // The bounds use the area covered on the 64 x 32 texture. inside.png fills it exactly, so
    // touching the edge is allowed. too_wide.png ends at 60 + 8 = 68 and too_low.png at 30 + 4 =
    // 34. rot_outside.png is 10 x 30 but covers 30 x 10, so it ends at 40 + 30 = 70; without the
    // swap it would seem to fit.
    auto& cache = SpriteFrameCache::instance();
    // Bad frames are dropped one by one while the sheet as a whole still loads.
    ASSERT_TRUE(cache.addSpriteFramesWithFile("s.plist"));
    EXPECT_NE(cache.getSpriteFrameByName("inside.png"), nullptr);
    EXPECT_NE(cache.getSpriteFrameByName("rot_inside.png"), nullptr);
    for (const char* name : {"too_wide.png", "too_low.png", "rot_outside.png", "negative.png"}) {
        EXPECT_EQ(cache.getSpriteFrameByName(name), nullptr) << name;
        bool logged = false;
        for (const std::string& line : m_log.lines()) {
            // Name and reason have to be in the same log line; found in separate lines they would
            // not show which frame was rejected.
            logged |= line.find(name) != std::string::npos && line.find("lies outside") != std::string::npos;
        }
        EXPECT_TRUE(logged) << name;
    }
    // Six frames were written and four rejected.
    EXPECT_EQ(cache.count(), 2u);
}

TEST_F(SheetTest, RemovingASheetLeavesOtherSheetsFrames) {
    writePng("a.png", 64, 64);
    writePng("b.png", 64, 64);
    // Both sheets have a shared.png, at y = 0 in this one and y = 8 in the other, so the position
    // tells which sheet a cached frame came from.
    writeSheet("a.plist", frameEntry("shared.png", 0, 0, 8, 8) + frameEntry("only_a.png", 8, 0, 8, 8),
               "a.png");
    writeSheet("b.plist", frameEntry("shared.png", 0, 8, 8, 8) + frameEntry("only_b.png", 8, 8, 8, 8),
               "b.png");
    auto& cache = SpriteFrameCache::instance();
    ASSERT_TRUE(cache.addSpriteFramesWithFile("a.plist"));
    ASSERT_TRUE(cache.addSpriteFramesWithFile("b.plist"));
    // The later sheet's frame of the same name replaces the earlier one.
    ASSERT_NE(cache.getSpriteFrameByName("shared.png"), nullptr);
    EXPECT_EQ(cache.getSpriteFrameByName("shared.png")->getRectInPixels().origin.y, 8);
    // Two sheets of two frames make three names: shared.png, only_a.png and only_b.png.
    EXPECT_EQ(cache.count(), 3u);

    // Removal has to go by which sheet a frame now belongs to and not by name alone. The name
    // shared.png is also listed in a.plist, but its frame was replaced by the one from b.
    cache.removeSpriteFramesFromFile("a.plist");
    EXPECT_EQ(cache.getSpriteFrameByName("only_a.png"), nullptr);
    ASSERT_NE(cache.getSpriteFrameByName("shared.png"), nullptr) << "b's frame of that name must stay";
    EXPECT_EQ(cache.getSpriteFrameByName("shared.png")->getTexture()->path(), file("b.png"));
    EXPECT_NE(cache.getSpriteFrameByName("only_b.png"), nullptr);
    EXPECT_FALSE(cache.isSheetLoaded("a.plist"));

    cache.removeSpriteFramesFromFile("b.plist");
    EXPECT_EQ(cache.count(), 0u);
    cache.removeSpriteFramesFromFile("b.plist"); // twice: nothing left to do
}

TEST_F(SheetTest, ReloadingASheetReplacesItsOwnFrames) {
    writePng("a.png", 64, 64);
    writeSheet("a.plist", frameEntry("one.png", 0, 0, 8, 8) + frameEntry("two.png", 8, 0, 8, 8), "a.png");
    auto& cache = SpriteFrameCache::instance();
    ASSERT_TRUE(cache.addSpriteFramesWithFile("a.plist"));
    // A borrowed pointer that the cache may let go of when the sheet is loaded again, hence the
    // retain below.
    SpriteFrame* first = cache.getSpriteFrameByName("one.png");
    first->retain(); // a sprite still showing it
    // Overwrites the plist on disk with one frame instead of two, and moves that frame to y = 16.
    writeSheet("a.plist", frameEntry("one.png", 0, 16, 8, 8), "a.png");
    // Adding a sheet that is already loaded reads the file again; returning early would keep the
    // old frames.
    ASSERT_TRUE(cache.addSpriteFramesWithFile("a.plist"));
    EXPECT_EQ(cache.count(), 1u);
    // Gone because the new text no longer lists it. Replacing frames by name alone would have left
    // it behind.
    EXPECT_EQ(cache.getSpriteFrameByName("two.png"), nullptr);
    EXPECT_EQ(cache.getSpriteFrameByName("one.png")->getRectInPixels().origin.y, 16);
    // The reload makes a new frame object and does not change the old one, so whoever still holds
    // it keeps the old rect.
    EXPECT_EQ(first->getRectInPixels().origin.y, 0);
    // Gives back the reference taken above; first must not be used after this.
    first->release();
    cache.removeSpriteFramesFromFile("a.plist");
    EXPECT_EQ(cache.count(), 0u);
}

// --- the generated asset pack --------------------------------------------------------------

std::vector<std::string> packFiles(const std::string& ext) {
    std::vector<std::string> out;
    // The error_code overloads report trouble through ec instead of throwing, so a missing folder
    // ends in an empty list that the caller can report.
    std::error_code ec;
    const std::filesystem::path root(BOXVAULT_TEST_RESOURCE_DIR);
    if (!std::filesystem::is_directory(root, ec)) {
        return out;
    }
    // Stops at the end iterator or at the first error. increment(ec) is used in place of ++, which
    // could throw in the middle of the walk.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ext) {
            out.push_back(it->path().string());
        }
    }
    // The order of a directory walk is not specified, so sorting makes the sheets run in the same
    // order each time.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(SheetTest, EverySheetOfTheAssetPackLoadsWithEveryFrameInsideItsTexture) {
    std::vector<std::string> sheets = packFiles(".plist");
    // Without this, a missing pack would leave the loop with nothing to do and the test would
    // pass.
    ASSERT_FALSE(sheets.empty()) << "no asset pack at " << BOXVAULT_TEST_RESOURCE_DIR;
    auto& cache = SpriteFrameCache::instance();
    for (const std::string& path : sheets) {
        SCOPED_TRACE(path);
        PlistSheet sheet;
        std::string error;
        // Parses the sheet directly first, which gives the test the raw rects and names to compare
        // with what the cache makes of the same file.
        ASSERT_TRUE(parsePlistSheet(gfxtest::readFile(path), sheet, &error)) << error;
        EXPECT_FALSE(sheet.frames.empty());
        EXPECT_FALSE(sheet.textureFileName.empty());
        // Builds the texture path as the cache is expected to: the plist's folder plus the name in
        // its metadata.
        const Texture* t = TextureCache::instance().addImage(
            std::filesystem::path(path).parent_path().string() + "/" + sheet.textureFileName);
        ASSERT_NE(t, nullptr) << sheet.textureFileName;
        for (const PlistFrame& pf : sheet.frames) {
            const Rect& r = pf.rect;
            // A rotated frame has its sides swapped on the texture, so one of 30 x 10 covers 10 x
            // 30 there.
            float w = pf.rotated ? r.size.height : r.size.width;
            float h = pf.rotated ? r.size.width : r.size.height;
            EXPECT_GE(r.origin.x, 0) << pf.name;
            EXPECT_GE(r.origin.y, 0) << pf.name;
            EXPECT_GE(w, 0) << pf.name; // "toumei.png" is an empty picture
            EXPECT_GE(h, 0) << pf.name;
            // Equality is allowed, since a frame may end exactly at the edge of the texture.
            EXPECT_LE(r.origin.x + w, t->pixelsWide()) << pf.name;
            EXPECT_LE(r.origin.y + h, t->pixelsHigh()) << pf.name;
        }
        // Drops earlier messages, so that a line found after loading belongs to this sheet. A
        // rejected frame would leave one.
        m_log.clear();
        ASSERT_TRUE(cache.addSpriteFramesWithFile(path));
        EXPECT_TRUE(m_log.lines().empty()) << m_log.lines().front();
        for (const PlistFrame& pf : sheet.frames) {
            // The names come from the direct parse, so a frame that the cache dropped is reported
            // by its name.
            EXPECT_NE(cache.getSpriteFrameByName(pf.name), nullptr) << pf.name;
        }
    }
}

} // namespace
