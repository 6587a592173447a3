// Textures: the size read from the PNG header, the cache, the pixel format recorded at load.
#include "GfxTestSupport.h"
#include "engine/scene/Texture.h"

using namespace engine;
using gfxtest::GfxTest;

namespace {

// Adds nothing to GfxTest but a suite name of its own; the file helpers and m_log used below come
// from the base.
class TextureTest : public GfxTest {};

TEST_F(TextureTest, ReadsTheSizeFromARealPng) {
    // The sides differ, so a reader that swapped width and height would fail.
    writePng("a.png", 37, 5);
    int w = 0, h = 0;
    ASSERT_TRUE(readPngSize(file("a.png"), w, h));
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 5);
}

TEST_F(TextureTest, RejectsDamagedOrForeignFiles) {
    const std::string good = gfxtest::pngBytes(16, 8);
    std::string badCrc = good;
    // In a PNG the width is at bytes 16 to 19, the height at 20 to 23 and the header CRC at 29 to
    // 32, all big-endian. Flipping the low bit of byte 20 turns the height 8 into 16777224, still
    // a legal side, so it takes the CRC check to refuse it.
    badCrc[20] ^= 0x01; // height changed, CRC not
    std::string zeroWidth = good;
    zeroWidth.replace(16, 4, std::string(4, '\0'));
    std::string notIhdr = good;
    notIhdr[12] = 'X';
    std::string bigSide = good;
    bigSide.replace(16, 4, "\xff\xff\xff\xff", 4);
    // Strings that hold zero bytes are given an explicit length, as a plain literal would end at
    // the first zero. The cut at 24 ends right after the height, and the cut at 30 leaves one of
    // the four CRC bytes.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"signature only", good.substr(0, 8)},
        {"cut inside IHDR", good.substr(0, 24)},
        {"cut before the IHDR CRC", good.substr(0, 30)},
        {"JPEG", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) +
                     std::string(40, 'x')},
        {"text", "this is not a picture, it only pretends to be one at some length"},
        {"damaged header CRC", badCrc},
        {"zero width", zeroWidth},
        {"first chunk not IHDR", notIhdr},
        {"side beyond the PNG limit", bigSide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("bad.png", c.bytes);
        int w = -1, h = -1;
        EXPECT_FALSE(readPngSize(file("bad.png"), w, h));
        // Cleared here so that the message looked for below comes from addImage in this round.
        m_log.clear();
        EXPECT_EQ(TextureCache::instance().addImage("bad.png"), nullptr);
        EXPECT_TRUE(m_log.contains("not a readable PNG")) << c.what;
        // A failed load must leave no entry behind; the rounds all reuse the one name.
        EXPECT_EQ(TextureCache::instance().count(), 0u);
    }
}

TEST_F(TextureTest, LoadsByAssetNameOrAbsolutePathAsOneTexture) {
    writePng("Image/pic.png", 64, 32);
    Texture* byName = TextureCache::instance().addImage("Image/pic.png");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->pixelsWide(), 64);
    EXPECT_EQ(byName->pixelsHigh(), 32);
    EXPECT_EQ(byName->path(), file("Image/pic.png"));
    // Points are pixels over the content scale factor (2 here).
    EXPECT_EQ(byName->contentSize(), Size(32, 16));
    EXPECT_EQ(TextureCache::instance().addImage(file("Image/pic.png")), byName);
    EXPECT_EQ(TextureCache::instance().getTextureForKey("Image/pic.png"), byName);
    EXPECT_EQ(TextureCache::instance().count(), 1u);
}

TEST_F(TextureTest, MissingImageIsNullWithALogLine) {
    EXPECT_EQ(TextureCache::instance().addImage("Image/none.png"), nullptr);
    EXPECT_TRUE(m_log.contains("image not found"));
    EXPECT_EQ(TextureCache::instance().addImage(""), nullptr);
}

TEST_F(TextureTest, RecordsThePixelFormatInForceAtLoad) {
    writePng("logo.png", 8, 8);
    writePng("later.png", 8, 8);
    auto& cache = TextureCache::instance();
    EXPECT_EQ(cache.defaultPixelFormat(), PixelFormat::RGBA8888);
    Texture* logo = cache.addImage("logo.png");
    cache.setDefaultPixelFormat(PixelFormat::RGBA4444);
    Texture* later = cache.addImage("later.png");
    ASSERT_TRUE(logo && later);
    EXPECT_EQ(logo->pixelFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(later->pixelFormat(), PixelFormat::RGBA4444);
    // A texture already loaded keeps the format it was loaded with.
    EXPECT_EQ(cache.addImage("logo.png")->pixelFormat(), PixelFormat::RGBA8888);
    // Once removed, loading it again records the format now in force.
    cache.removeTextureForKey("logo.png");
    // The file is still on disk, so null shows that this lookup does not load, while addImage
    // below does.
    EXPECT_EQ(cache.getTextureForKey("logo.png"), nullptr);
    EXPECT_EQ(cache.addImage("logo.png")->pixelFormat(), PixelFormat::RGBA4444);
}

TEST_F(TextureTest, RemovalKeepsTexturesOthersStillHold) {
    writePng("a.png", 4, 4);
    writePng("b.png", 6, 2);
    auto& cache = TextureCache::instance();
    Texture* a = cache.addImage("a.png");
    ASSERT_NE(a, nullptr);
    // Gives the texture an owner besides the cache, so removeAllTextures drops the cache's
    // reference and leaves a count of 1.
    a->retain(); // as a sprite showing it does
    ASSERT_NE(cache.addImage("b.png"), nullptr);
    cache.removeAllTextures();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(a->pixelsWide(), 4); // still alive (ASan would report a use after free)
    EXPECT_EQ(a->referenceCount(), 1);
    // This gives up the last reference, so the pointer must not be used after it.
    a->release();
    cache.removeTextureForKey("a.png"); // unknown by now: nothing happens
}

} // namespace
