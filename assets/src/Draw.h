// Drawing of the placeholder pictures: every frame and single picture of the table is drawn by its
// style, then its overlays (rects, arrows, stars) and its text items.
#pragma once

#include "AssetTable.h"
#include "FontFace.h"

#include <cairo.h>
#include <string>

namespace assetgen {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

// "#rrggbb" or "#rrggbbaa"; "-" or empty gives `def`. Returns false on a malformed colour.
bool parseColour(const std::string& s, Rgba& out, const Rgba& def = Rgba{});

// Draws the row into a new ARGB32 surface of its pixel size (2 pixels per point). The caller owns the
// surface. Returns null with a message when the style or an argument is unknown or malformed.
cairo_surface_t* renderPicture(const Row& row, const FontFace& font, std::string& error);

// Draws one stick-figure pose of the runner into a w x h point box (y down, feet on the bottom edge for
// grounded poses). Returns false for an unknown pose.
bool drawRunner(cairo_t* cr, double w, double h, const std::string& pose);

} // namespace assetgen
