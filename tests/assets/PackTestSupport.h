// Shared access to the generated pack and the asset table for the pack tests.
#pragma once

#include "AssetTable.h"
#include "PackReaders.h"

#include <map>
#include <string>

namespace packtest {

inline const std::string kPack = BOXVAULT_TEST_RESOURCE_DIR;

// The asset table, parsed once. Fails the calling test when it does not parse.
const assetgen::Table& table();

struct PlacedFrame {
    std::string sheet;                        // sheet path without extension
    Rect rect;                                // pixels in the sheet texture
    double w() const { return rect.w / 2.0; } // design points (2 pixels per point)
    double h() const { return rect.h / 2.0; }
};

// Every frame of every sheet the table names, as the pack's plists describe them.
const std::map<std::string, PlacedFrame>& packFrames();

// Size in points of a frame, or of a single picture file of the pack; fails the test when missing.
struct Size {
    double w = 0, h = 0;
};
Size frameSize(const std::string& name);

const BitmapFont& font(const std::string& packPath);

} // namespace packtest
