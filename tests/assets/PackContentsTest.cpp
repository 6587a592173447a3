// The generated pack holds every entry of the asset table, in files the engine can read.
#include "PackTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace packtest;

namespace {

// Keeps the trailing slash so that a file name can be appended directly: "a/b/c" gives "a/b/", and
// a path without a slash gives an empty string.
std::string dirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The length test must come first: for a string shorter than the tail the unsigned subtraction
// would wrap, and compare would throw on the position.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Walks the table rather than the pack, so each failure names the table line it came from. An
// ASSERT ends the whole test at the first bad row, while an EXPECT lets the remaining rows be
// checked.
TEST(AssetPack, EveryTableEntryExistsWithItsPixelSize) {
    const auto& frames = packFrames();
    for (const auto& row : table().rows) {
        SCOPED_TRACE("table line " + std::to_string(row.line) + ": " + row.name);
        if (row.kind == "frame") {
            // A frame has no file of its own, so its size comes from the rectangle recorded for
            // it, not from a PNG header.
            auto it = frames.find(row.name);
            ASSERT_NE(it, frames.end()) << "frame missing from the pack";
            EXPECT_EQ(it->second.sheet, row.sheet);
            EXPECT_EQ(it->second.rect.w, row.pixelW());
            EXPECT_EQ(it->second.rect.h, row.pixelH());
        } else if (row.kind == "picture") {
            auto png = readPng(kPack + "/" + row.name);
            ASSERT_TRUE(png.has_value()) << "not a PNG";
            EXPECT_EQ(png->width, row.pixelW());
            EXPECT_EQ(png->height, row.pixelH());
        } else if (row.kind == "font" || row.kind == "sound") {
            auto bytes = readFile(kPack + "/" + row.name);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_FALSE(bytes->empty());
        } else if (row.kind == "copy") {
            auto copied = readFile(kPack + "/" + row.name);
            auto source = readFile(row.arg("src"));
            ASSERT_TRUE(copied.has_value());
            ASSERT_TRUE(source.has_value());
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files' bytes into
            // the log. The source path is used as the table gives it, whereas the copy is looked
            // up under the pack directory.
            EXPECT_TRUE(*copied == *source) << "copy differs from " << row.arg("src");
        }
    }
}

// Each sheet is checked three ways: its metadata against the texture's PNG header, its frame names
// against the table, and its frame rectangles against the texture's bounds and each other.
TEST(AssetPack, SheetsAreWellFormedAndFramesLieInsideTheirTextures) {
    for (const auto& sheetPath : table().sheets()) {
        SCOPED_TRACE(sheetPath);
        std::string error;
        auto sheet = readSheet(kPack + "/" + sheetPath + ".plist", error);
        ASSERT_TRUE(sheet.has_value()) << error;
        EXPECT_EQ(sheet->format, 2);
        // The texture is named relative to the plist and its header agrees with the metadata.
        EXPECT_EQ(sheet->textureFileName, sheetPath.substr(sheetPath.rfind('/') + 1) + ".png");
        // For the sheet "a/b" the plist must name "b.png", which is then opened as "a/b.png" in
        // the pack.
        auto png = readPng(kPack + "/" + dirOf(sheetPath) + sheet->textureFileName);
        ASSERT_TRUE(png.has_value()) << "texture missing or damaged";
        EXPECT_EQ(png->width, sheet->width);
        EXPECT_EQ(png->height, sheet->height);
        EXPECT_LE(png->width, 2048);
        EXPECT_LE(png->height, 2048);

        // Comparing complete sets catches both directions: a table row absent from the plist, and
        // a plist frame that no row asks for.
        std::set<std::string> expected;
        for (const auto& row : table().rows)
            if (row.kind == "frame" && row.sheet == sheetPath)
                expected.insert(row.name);
        std::set<std::string> present;
        std::vector<std::pair<std::string, Rect>> rects;
        for (const auto& [name, f] : sheet->frames) {
            SCOPED_TRACE(name);
            present.insert(name);
            const Rect& r = f.frame;
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.w, sheet->width);
            EXPECT_LE(r.y + r.h, sheet->height);
            EXPECT_FALSE(f.rotated);
            // Frames are stored untrimmed and unrotated, so the source size equals the frame size.
            // A 40 by 30 frame must read "{{0,0},{40,30}}" and "{40,30}"; these are string
            // comparisons, so even an added space fails.
            EXPECT_EQ(f.offset, "{0,0}");
            EXPECT_EQ(f.sourceColorRect, "{{0,0},{" + std::to_string(r.w) + "," + std::to_string(r.h) + "}}");
            EXPECT_EQ(f.sourceSize, "{" + std::to_string(r.w) + "," + std::to_string(r.h) + "}");
            // A rectangle without area covers no pixels, yet the test below would report it as
            // overlapping if it lay inside another frame, so it is left out.
            if (r.w > 0 && r.h > 0)
                rects.emplace_back(name, r);
        }
        EXPECT_EQ(present, expected) << "the plist and the table disagree about the sheet's frames";
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const Rect &a = rects[i].second, &b = rects[j].second;
                // Two rectangles are apart if one ends at or before the other's start on either
                // axis. Touching edges are allowed: x 0 with width 10 and x 10 share no pixel
                // column.
                bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
                EXPECT_TRUE(apart) << rects[i].first << " overlaps " << rects[j].first;
            }
    }
}

TEST(AssetPack, FrameNamesAreUniqueAcrossSheets) {
    // The engine looks frames up by name among all loaded sheets; a name in two sheets would make the
    // picture depend on load order.
    std::map<std::string, std::string> owner;
    for (const auto& sheetPath : table().sheets()) {
        std::string error;
        auto sheet = readSheet(kPack + "/" + sheetPath + ".plist", error);
        ASSERT_TRUE(sheet.has_value()) << error;
        for (const auto& [name, f] : sheet->frames) {
            // emplace leaves an existing entry alone, so on a duplicate it->second still names the
            // sheet that had the frame first.
            auto [it, fresh] = owner.emplace(name, sheetPath);
            EXPECT_TRUE(fresh) << name << " is in " << it->second << " and " << sheetPath;
        }
    }
}

TEST(AssetPack, PngsCarryNoTimestamps) {
    // A tIME chunk would make every build's bytes differ.
    std::vector<std::string> pngs;
    // Gathers the sheet textures, the pictures and the font pages, since each kind derives its PNG
    // name differently.
    for (const auto& s : table().sheets())
        pngs.push_back(s + ".png");
    for (const auto& row : table().rows) {
        if (row.kind == "picture")
            pngs.push_back(row.name);
        // Cuts a four-character extension, so "a.fnt" becomes "a.png". This relies on the page
        // picture sharing the font file's stem.
        if (row.kind == "font")
            pngs.push_back(row.name.substr(0, row.name.size() - 4) + ".png");
    }
    for (const auto& p : pngs) {
        auto png = readPng(kPack + "/" + p);
        ASSERT_TRUE(png.has_value()) << p;
        EXPECT_EQ(std::count(png->chunks.begin(), png->chunks.end(), "tIME"), 0) << p;
        // front() needs a non-empty list, which holds because readPng fails when it finds no
        // chunks.
        EXPECT_EQ(png->chunks.front(), "IHDR") << p;
    }
}

TEST(AssetPack, BitmapFontsHaveEveryGlyphInsideTheirPage) {
    const std::string needed =
        " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,:/-+%!?'\"()#";
    for (const auto* row : table().ofKind("font")) {
        SCOPED_TRACE(row->name);
        const BitmapFont& f = font(row->name);
        EXPECT_EQ(f.pages, 1);
        // Fatal, because at(0) on the next line would throw if the font had no page 0.
        ASSERT_EQ(f.pageFiles.count(0), 1u);
        auto page = readPng(kPack + "/" + dirOf(row->name) + f.pageFiles.at(0));
        ASSERT_TRUE(page.has_value()) << "page picture missing";
        EXPECT_EQ(page->width, f.scaleW);
        EXPECT_EQ(page->height, f.scaleH);
        EXPECT_GT(f.lineHeight, 0);
        EXPECT_GT(f.base, 0);
        EXPECT_LE(f.base, f.lineHeight);
        // The count is the number the file declares, while glyphs holds what was parsed, so a
        // truncated list of characters shows up here.
        EXPECT_EQ(f.count, static_cast<int>(f.glyphs.size()));
        for (unsigned char c : needed)
            EXPECT_EQ(f.glyphs.count(c), 1u) << "no glyph for '" << c << "'";
        for (const auto& [id, g] : f.glyphs) {
            SCOPED_TRACE("char " + std::to_string(id));
            EXPECT_EQ(g.page, 0);
            EXPECT_GE(g.x, 0);
            EXPECT_GE(g.y, 0);
            EXPECT_LE(g.x + g.width, f.scaleW);
            EXPECT_LE(g.y + g.height, f.scaleH);
            // The advance must be positive even for the space, since textWidth adds up advances
            // and ignores the glyph's own width.
            EXPECT_GT(g.xadvance, 0);
            // Ink stays within a line of the font, so labels centred on their line box stay in place.
            if (g.height > 0) {
                // With a line height of 20, ink may start 2 pixels above the line's top and end no
                // lower than 24. Glyphs of zero height have no ink and skip this check.
                EXPECT_GE(g.yoffset, -2);
                EXPECT_LE(g.yoffset + g.height, f.lineHeight + 4);
            }
        }
    }
}

TEST(AssetPack, SoundsAreValidAudioOfSensibleLength) {
    for (const auto* row : table().ofKind("sound")) {
        SCOPED_TRACE(row->name);
        std::string error;
        const std::string path = kPack + "/" + row->name;
        double seconds = 0;
        if (endsWith(row->name, ".wav")) {
            auto w = readWave(path, error);
            ASSERT_TRUE(w.has_value()) << error;
            EXPECT_EQ(w->format, 1) << "not PCM";
            EXPECT_EQ(w->channels, 1);
            EXPECT_EQ(w->bits, 16);
            EXPECT_TRUE(w->rate == 22050 || w->rate == 44100) << w->rate;
            ASSERT_FALSE(w->samples.empty());
            // Samples divided by rate is the duration only for one channel, which is checked
            // above. For example, 11025 samples at 22050 Hz last 0.5 seconds.
            seconds = static_cast<double>(w->samples.size()) / w->rate;
            int peak = 0;
            // Widened to int first, because the magnitude of -32768 does not fit in a short.
            for (short s : w->samples)
                peak = std::max(peak, std::abs(static_cast<int>(s)));
            EXPECT_GT(peak, 3000) << "practically silent";
        } else {
            // Sounds come as WAV or MP3 only; another extension fails here instead of being
            // skipped.
            ASSERT_TRUE(endsWith(row->name, ".mp3"));
            auto m = readMp3(path, error);
            ASSERT_TRUE(m.has_value()) << error;
            EXPECT_EQ(m->channels, 1);
            // MP3 frames are walked but not decoded, so there is a duration but no peak level to
            // test.
            seconds = m->seconds;
        }
        EXPECT_GE(seconds, 0.05);
        EXPECT_LE(seconds, 3.0);
    }
}

TEST(AssetPack, FontMapNamesCopiedFiles) {
    auto map = readFile(kPack + "/Fonts/fontmap.tsv");
    ASSERT_TRUE(map.has_value());
    for (const auto* row : table().ofKind("sysfont")) {
        SCOPED_TRACE(row->name);
        // The name and the file must appear together, separated by one tab. The file and its
        // fallback must both exist, with paths relative to the pack directory.
        EXPECT_NE(map->find(row->name + "\t" + row->arg("file")), std::string::npos);
        EXPECT_TRUE(readFile(kPack + "/" + row->arg("file")).has_value());
        EXPECT_TRUE(readFile(kPack + "/" + row->arg("fallback")).has_value());
    }
}
