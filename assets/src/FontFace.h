// One TrueType face loaded straight from its file through FreeType, for cairo. Loading the file (rather
// than asking fontconfig for a family) keeps the rendering the same on every machine with that file.
#pragma once

#include <cairo.h>
#include <string>

namespace assetgen {

class FontFace {
  public:
    FontFace() = default;
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    bool open(const std::string& path, std::string& error);
    cairo_font_face_t* face() const { return m_face; }
    std::string familyName() const { return m_family; }
    bool hasGlyph(unsigned codepoint) const;

    // Font options without hinting, so glyph shapes and advances scale exactly and never depend on the
    // machine's settings.
    static cairo_font_options_t* options();

  private:
    void* m_library = nullptr; // FT_Library
    void* m_ftFace = nullptr;  // FT_Face
    cairo_font_face_t* m_face = nullptr;
    std::string m_family;
};

} // namespace assetgen
