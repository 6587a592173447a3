// Deterministic shelf packing of rectangles into one texture.
#pragma once

#include <string>
#include <vector>

namespace assetgen {

struct PackItem {
    std::string name;
    int w = 0, h = 0; // pixels
    int x = 0, y = 0; // filled in by pack()
};

struct PackResult {
    int width = 0, height = 0;
};

// Places every item, tallest first (ties by width, then name), in rows left to right with `pad` pixels
// between items and around the border. Tries power-of-two widths up to maxSide and keeps the smallest
// area; the height is the exact packed height. Returns false when nothing fits in maxSide x maxSide.
bool shelfPack(std::vector<PackItem>& items, int pad, int maxSide, PackResult& result);

} // namespace assetgen
