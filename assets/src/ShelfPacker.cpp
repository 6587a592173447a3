/*
 * Sorts the items once, then lets packAt lay them out at widths 64, 128 and so on as trials. Each
 * trial overwrites the positions in items, so the winning width is packed again at the end.
 */
#include "ShelfPacker.h"

#include <algorithm>
#include <climits>

namespace assetgen {

namespace {

// Packs at a fixed width; returns the height, or INT_MAX when an item is wider than the texture.
int packAt(std::vector<PackItem>& items, int width, int pad) {
    int x = pad, y = pad, rowH = 0;
    for (auto& it : items) {
        if (it.w + 2 * pad > width)
            return INT_MAX;
        // With width 64 and pad 2, a second item 30 wide would need 34 + 30 + 2 = 66, so it starts
        // a new row.
        if (x + it.w + pad > width) {
            y += rowH + pad;
            x = pad;
            rowH = 0;
        }
        it.x = x;
        it.y = y;
        x += it.w + pad;
        rowH = std::max(rowH, it.h);
    }
    return y + rowH + pad;
}

} // namespace

bool shelfPack(std::vector<PackItem>& items, int pad, int maxSide, PackResult& result) {
    std::sort(items.begin(), items.end(), [](const PackItem& a, const PackItem& b) {
        if (a.h != b.h)
            return a.h > b.h;
        if (a.w != b.w)
            return a.w > b.w;
        return a.name < b.name;
    });
    long bestArea = LONG_MAX;
    int bestW = 0;
    for (int w = 64; w <= maxSide; w *= 2) {
        int h = packAt(items, w, pad);
        if (h > maxSide)
            continue;
        long area = static_cast<long>(w) * h;
        // The strict comparison keeps the narrower width when areas tie.
        if (area < bestArea) {
            bestArea = area;
            bestW = w;
        }
    }
    if (bestW == 0)
        return false;
    result.width = bestW;
    result.height = packAt(items, bestW, pad);
    return true;
}

} // namespace assetgen
