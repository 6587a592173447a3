#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/Node.h"

namespace engine {

// A parsed AngelCode BMFont text file (".fnt"). Values are in the font texture's pixels.
struct BMFontGlyph {
    int x = 0, y = 0, width = 0, height = 0;
    int xoffset = 0, yoffset = 0, xadvance = 0;
    int page = 0;
};
struct BMFont {
    std::string face;
    int size = 0;
    int lineHeight = 0;
    int base = 0;
    int scaleW = 0, scaleH = 0;
    std::vector<std::string> pages; // page files, relative to the .fnt's folder
    std::unordered_map<uint32_t, BMFontGlyph> glyphs;
    std::unordered_map<uint64_t, int> kernings; // (first << 32 | second) -> amount
    int kerning(uint32_t first, uint32_t second) const;
};
// False when the text is not a usable BMFont description (no common line, no page, no glyphs).
bool parseBMFont(const std::string& text, BMFont& out, std::string* error = nullptr);

// Decodes UTF-8 into code points; invalid bytes become U+FFFD.
std::vector<uint32_t> decodeUtf8(const std::string& s);
// The same into a reused buffer (cleared first), so relabelling every frame does not allocate.
void decodeUtf8(const std::string& s, std::vector<uint32_t>& out);

// A text label, drawn with a bitmap font or a system font. Anchor (0.5, 0.5) by default.
// Its content size is the text's extent in points.
class Label : public Node {
  public:
    enum class Kind { BMFont, System };

    // Null (and a log line) when the font file or its page is missing or damaged.
    static Label* createWithBMFont(const std::string& fntFile, const std::string& text);
    // fontName: "Arial-BoldMT", "Helvetica", ... ; size in points.
    static Label* createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize);

    void setString(const std::string& text);
    const std::string& getString() const { return m_text; }
    Kind kind() const { return m_kind; }
    const std::string& getFontName() const { return m_fontName; } // the .fnt file or the system font name
    float getSystemFontSize() const { return m_fontSize; }
    // Bitmap fonts: the glyph colour is the node colour multiplied in.
    void setTextColor(const Color4B& c);
    void setAlignment(int horizontal) { m_alignment = horizontal; } // 0 left, 1 centre, 2 right
    int getAlignment() const { return m_alignment; }
    // System labels only: text wider than this wraps (0: no limit).
    void setDimensions(float width, float height);
    const Size& getDimensions() const { return m_dimensions; }

    void draw(RenderQueue& queue, const Affine& world, uint8_t alpha) override;
    const char* typeName() const override { return "Label"; }

    // System-font metrics: the desktop backend installs real ones (from the TTF); without one a
    // fixed advance of 0.6 x size per Latin glyph and 1.0 x size per wide (CJK) glyph is used, and
    // a line height of 1.2 x size.
    struct SystemFontMetrics {
        virtual ~SystemFontMetrics() = default;
        virtual Size measure(const std::string& text, const std::string& fontName, float size,
                             float maxWidth) = 0;
    };
    static void setSystemFontMetrics(SystemFontMetrics* metrics); // not owned
    static SystemFontMetrics* systemFontMetrics();                // the installed one, or null
    static Size approximateSystemTextSize(const std::string& text, float size, float maxWidth);

    // Bitmap-font cache (parsed fonts by full path).
    static const BMFont* loadBMFont(const std::string& fntFile);
    static void purgeBMFontCache();

    // Public so createRef<T>() can build it; make nodes with create().
    Label() = default;
    ~Label() override;

  private:
    void layout();
    Kind m_kind = Kind::BMFont;
    std::string m_text;
    std::string m_fontName;
    float m_fontSize = 0;
    int m_alignment = 1;
    Size m_dimensions;
    Color4B m_textColor;
    std::shared_ptr<const BMFont> m_font; // shared with the font cache; outlives a purge
    std::vector<class Texture*> m_pages;  // retained
    struct PlacedGlyph {
        Rect src; // pixels
        Rect dst; // points, in label space, before the line's alignment shift
        int page;
        int line;
    };
    std::vector<PlacedGlyph> m_glyphs;
    std::vector<uint32_t> m_codepoints; // scratch for layout
    std::vector<float> m_lineWidths;    // points
};

} // namespace engine
