#include "FontFace.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace assetgen {

namespace {
const cairo_user_data_key_t kFaceKey{};
}

FontFace::~FontFace() {
    if (m_face) {
        // The cairo face owns the FreeType face through its user data and releases it when the last
        // reference (possibly held by cairo's caches until cairo_debug_reset_static_data) goes away.
        cairo_font_face_destroy(m_face);
        m_face = nullptr;
    }
}

bool FontFace::open(const std::string& path, std::string& error) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        error = "FreeType init failed";
        return false;
    }
    FT_Face ft = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &ft) != 0) {
        FT_Done_FreeType(lib);
        error = "cannot load font " + path;
        return false;
    }
    m_library = lib;
    m_ftFace = ft;
    m_family =
        std::string(ft->family_name ? ft->family_name : "") +
        (ft->style_name && std::string(ft->style_name) != "Regular" ? std::string(" ") + ft->style_name : "");
    m_face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    // Release the FreeType face and library together when cairo is done with the face.
    struct Owned {
        FT_Library lib;
        FT_Face face;
    };
    auto* owned = new Owned{lib, ft};
    cairo_font_face_set_user_data(m_face, &kFaceKey, owned, [](void* p) {
        auto* o = static_cast<Owned*>(p);
        FT_Done_Face(o->face);
        FT_Done_FreeType(o->lib);
        delete o;
    });
    return true;
}

bool FontFace::hasGlyph(unsigned codepoint) const {
    return m_ftFace && FT_Get_Char_Index(static_cast<FT_Face>(m_ftFace), codepoint) != 0;
}

cairo_font_options_t* FontFace::options() {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    return o;
}

} // namespace assetgen
