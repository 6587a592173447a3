/*
 * Loads the asset table, the sheet frames and the bitmap fonts on first request and keeps them in
 * function-local statics, so the tests of one process share a single parse. The frame map is built
 * from the sheets the table names, and a frame's size is looked up there before a picture file is
 * opened. A failed load is reported through the running test, and the caller still gets a usable,
 * possibly empty, object.
 */
#include "PackTestSupport.h"

#include <gtest/gtest.h>

namespace packtest {

const assetgen::Table& table() {
    static assetgen::Table t;
    static std::string error;
    static bool ok = assetgen::Table::load(BOXVAULT_ASSET_TABLE, t, error);
    // The load runs once but this check runs on each call, so every test that asks for the table
    // fails, not just the first.
    EXPECT_TRUE(ok) << error;
    return t;
}

const std::map<std::string, PlacedFrame>& packFrames() {
    static std::map<std::string, PlacedFrame> frames = [] {
        std::map<std::string, PlacedFrame> out;
        for (const auto& sheet : table().sheets()) {
            std::string error;
            auto s = readSheet(kPack + "/" + sheet + ".plist", error);
            EXPECT_TRUE(s.has_value()) << error;
            if (!s)
                continue;
            // A frame name found in two sheets keeps the entry of the sheet listed later.
            for (const auto& [name, f] : s->frames)
                out[name] = PlacedFrame{sheet, f.frame};
        }
        return out;
    }();
    return frames;
}

Size frameSize(const std::string& name) {
    auto it = packFrames().find(name);
    if (it != packFrames().end())
        return {it->second.w(), it->second.h()};
    auto png = readPng(kPack + "/" + name);
    EXPECT_TRUE(png.has_value()) << name << " is neither a sheet frame nor a picture of the pack";
    // Pixels are halved to points, so a 640 x 960 picture gives 320 x 480; an unreadable one gives
    // 0 x 0.
    return png ? Size{png->width / 2.0, png->height / 2.0} : Size{};
}

const BitmapFont& font(const std::string& packPath) {
    static std::map<std::string, BitmapFont> cache;
    auto it = cache.find(packPath);
    if (it == cache.end()) {
        std::string error;
        auto f = readBitmapFont(kPack + "/" + packPath, error);
        EXPECT_TRUE(f.has_value()) << error;
        // A font that fails to load is cached as an empty one, so only the first request for it
        // reports the failure.
        it = cache.emplace(packPath, f.value_or(BitmapFont{})).first;
    }
    return it->second;
}

} // namespace packtest
