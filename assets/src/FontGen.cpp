/*
 * Renders a fixed set of ASCII characters at one pixel size into a single PNG page and writes a
 * BMFont-style text descriptor saying where each one sits. One pass measures the ink of each
 * glyph, the packer places the resulting boxes, a second pass draws into them, and the same boxes
 * and advances feed the descriptor. Measuring and drawing share one scaled font and the same
 * stroke settings, because drawing is clipped to the measured box.
 */
#include "FontGen.h"

#include "Draw.h"
#include "Output.h"
#include "ShelfPacker.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

namespace assetgen {

// The loop in generateBitmapFont treats each char as a complete UTF-8 string and code point, so
// entries must stay single-byte ASCII. They must also be unique, since placements are looked up by
// character.
const std::string& bitmapFontChars() {
    static const std::string chars =
        " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,:/-+%!?'\"()#";
    return chars;
}

namespace {

struct Glyph {
    char ch;
    unsigned long index;
    // y grows downwards, so y0 is negative for ink above the baseline. All four stay 0 for a glyph
    // without ink, such as the space.
    int x0, y0, w, h; // ink box relative to the pen position on the baseline, pixels
    // Kept unrounded so the outline is added before rounding: 30.4 + 2.3 gives 33, while rounding
    // each part first would give 32.
    double advance;
};

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutExt(const std::string& path) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

} // namespace

// `error` doubles as the failure flag of the measuring loop, so it must be empty on entry.
bool generateBitmapFont(const Row& row, const FontFace& font, const std::string& outDir, std::string& error) {
    const int px = static_cast<int>(row.num("px", 64));
    const double stroke = row.num("stroke", 0);
    const int spacing = static_cast<int>(row.num("pad", 2));
    // The outline may be at most a quarter of the size: 16 pixels at px 64.
    if (px < 8 || px > 512 || stroke < 0 || stroke > px / 4.0) {
        error = "font size or outline out of range";
        return false;
    }
    Rgba fill, line;
    if (!parseColour(row.fill, fill, Rgba{1, 1, 1, 1}) || !parseColour(row.stroke, line, Rgba{0, 0, 0, 1})) {
        error = "bad font colour";
        return false;
    }

    cairo_matrix_t fm, ctm;
    // With the size in the font matrix and an identity transform, one font unit of measure equals
    // one page pixel.
    cairo_matrix_init_scale(&fm, px, px);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* opt = FontFace::options();
    cairo_scaled_font_t* sf = cairo_scaled_font_create(font.face(), &fm, &ctm, opt);
    cairo_font_options_destroy(opt);
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(sf, &fe);
    const int base = static_cast<int>(std::lround(fe.ascent));
    const int lineHeight = static_cast<int>(std::ceil(fe.ascent + fe.descent));

    // Measure every glyph's ink, outline included, on a scratch surface.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* mc = cairo_create(scratch);
    cairo_set_scaled_font(mc, sf);
    std::vector<Glyph> glyphs;
    for (char ch : bitmapFontChars()) {
        char utf8[2] = {ch, 0};
        cairo_glyph_t* gl = nullptr;
        int n = 0;
        // A character the font lacks can still come back as one glyph, the font's missing-glyph
        // shape, so hasGlyph is asked as well.
        if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, utf8, 1, &gl, &n, nullptr, nullptr, nullptr) !=
                CAIRO_STATUS_SUCCESS ||
            n != 1 || !font.hasGlyph(static_cast<unsigned char>(ch))) {
            cairo_glyph_free(gl);
            error = std::string("font has no glyph for '") + ch + "'";
            break;
        }
        Glyph g{ch, gl[0].index, 0, 0, 0, 0, 0};
        cairo_text_extents_t te;
        cairo_scaled_font_glyph_extents(sf, gl, 1, &te);
        g.advance = te.x_advance;
        cairo_new_path(mc);
        cairo_glyph_path(mc, gl, 1);
        double x1, y1, x2, y2;
        if (stroke > 0) {
            // A stroke is centred on the contour, so only half lies outside the letter. Doubling
            // the width gives the full outline: stroke 3 draws 6 pixels, 3 of them outside.
            cairo_set_line_width(mc, stroke * 2);
            cairo_set_line_join(mc, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke_extents(mc, &x1, &y1, &x2, &y2);
        } else {
            cairo_fill_extents(mc, &x1, &y1, &x2, &y2);
        }
        cairo_glyph_free(gl);
        // For x1 = 2.3 and x2 = 10.6, x0 becomes 1 and w becomes 11, covering pixels 1 to 12.
        if (x2 > x1 && y2 > y1) {
            // One pixel of margin keeps the anti-aliased edge inside the cell.
            g.x0 = static_cast<int>(std::floor(x1)) - 1;
            g.y0 = static_cast<int>(std::floor(y1)) - 1;
            g.w = static_cast<int>(std::ceil(x2)) + 1 - g.x0;
            g.h = static_cast<int>(std::ceil(y2)) + 1 - g.y0;
        }
        glyphs.push_back(g);
    }
    cairo_destroy(mc);
    cairo_surface_destroy(scratch);
    if (!error.empty()) {
        cairo_scaled_font_destroy(sf);
        return false;
    }

    std::vector<PackItem> items;
    for (const auto& g : glyphs)
        items.push_back(PackItem{std::string(1, g.ch), g.w, g.h});
    PackResult pr;
    if (!shelfPack(items, spacing, 2048, pr)) {
        cairo_scaled_font_destroy(sf);
        error = "glyphs do not fit a 2048 x 2048 page";
        return false;
    }
    // Matching by name makes the lookup independent of the order of `items`. The pointers refer
    // into that vector, so it must not grow or be reordered from here on.
    std::map<char, const PackItem*> placed;
    for (const auto& it : items)
        placed[it.name[0]] = &it;

    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pr.width, pr.height);
    cairo_t* cr = cairo_create(page);
    cairo_set_scaled_font(cr, sf);
    for (const auto& g : glyphs) {
        if (g.w == 0)
            continue;
        const PackItem* it = placed[g.ch];
        // Shifts the pen so the ink box lands on its cell: with x = 100 and x0 = -1 the pen goes
        // to 101. The shift is whole pixels, so the edges fall as they were measured.
        cairo_glyph_t one{g.index, static_cast<double>(it->x - g.x0), static_cast<double>(it->y - g.y0)};
        // Clips only ever shrink, so without the save and restore the next cell would intersect
        // with this one and come out empty.
        cairo_save(cr);
        cairo_rectangle(cr, it->x, it->y, it->w, it->h);
        cairo_clip(cr);
        if (stroke > 0) {
            cairo_new_path(cr);
            cairo_glyph_path(cr, &one, 1);
            cairo_set_line_width(cr, stroke * 2);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_source_rgba(cr, line.r, line.g, line.b, line.a);
            cairo_stroke(cr);
        }
        // The fill goes on after the stroke and covers its inner half, leaving the letter at its
        // full weight.
        cairo_new_path(cr);
        cairo_glyph_path(cr, &one, 1);
        cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, fill.a);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_scaled_font_destroy(sf);
    // Completes pending drawing before the pixels are read for the PNG.
    cairo_surface_flush(page);

    const std::string pngRel = withoutExt(row.name) + ".png";
    std::ostringstream fnt;
    fnt << "info face=\"" << font.familyName() << "\" size=" << px
        << " bold=1 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing="
        << spacing << "," << spacing << " outline=" << static_cast<int>(std::lround(stroke)) << "\n";
    fnt << "common lineHeight=" << lineHeight << " base=" << base << " scaleW=" << pr.width
        << " scaleH=" << pr.height << " pages=1 packed=0\n";
    // The page is named without its directory, as it is written beside the descriptor.
    fnt << "page id=0 file=\"" << baseName(pngRel) << "\"\n";
    fnt << "chars count=" << glyphs.size() << "\n";
    std::vector<Glyph> sorted = glyphs;
    std::sort(sorted.begin(), sorted.end(), [](const Glyph& a, const Glyph& b) {
        return static_cast<unsigned char>(a.ch) < static_cast<unsigned char>(b.ch);
    });
    for (const auto& g : sorted) {
        const PackItem* it = placed[g.ch];
        // The outline adds its width to each advance so outlined glyphs do not touch.
        int adv = static_cast<int>(std::lround(g.advance + stroke));
        // yoffset counts from the top of the line: base 58 and y0 -46 give 12. Glyphs without ink
        // are still listed, with a zero box, because their advance is needed.
        fnt << "char id=" << static_cast<int>(static_cast<unsigned char>(g.ch)) << " x=" << (g.w ? it->x : 0)
            << " y=" << (g.w ? it->y : 0) << " width=" << g.w << " height=" << g.h << " xoffset=" << g.x0
            << " yoffset=" << (g.h ? base + g.y0 : 0) << " xadvance=" << adv << " page=0 chnl=15\n";
    }
    // The page goes first, and a failure there skips the descriptor, so no new descriptor is
    // written for a page that could not be saved.
    bool ok = writePngAtomic(outDir + "/" + pngRel, page, error) &&
              writeFileAtomic(outDir + "/" + row.name, fnt.str(), error);
    cairo_surface_destroy(page);
    return ok;
}

} // namespace assetgen
