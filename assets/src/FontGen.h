// Bitmap fonts in the AngelCode BMFont text format, one page, rendered from a TrueType face.
#pragma once

#include "AssetTable.h"
#include "FontFace.h"

#include <string>

namespace assetgen {

// The characters every bitmap font holds: space, digits, Latin letters and the punctuation labels use.
const std::string& bitmapFontChars();

// Writes row.name (the .fnt, relative to outDir) and its page picture beside it (same name, .png).
// Row args: px (pixel size of the em), stroke (outline in pixels, 0 for none), pad (spacing between
// glyphs in the page). Fill is the glyph colour, the outline colour comes from the stroke column.
bool generateBitmapFont(const Row& row, const FontFace& font, const std::string& outDir, std::string& error);

} // namespace assetgen
