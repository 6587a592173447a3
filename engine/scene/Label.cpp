/*
 * Lays text out and turns it into draw commands, either as textured quads from a bitmap font or as
 * one system-text command. Creation fills the font fields and calls layout(), which setString()
 * and setDimensions() run again; draw() only reads its results. Parsed fonts sit in a process-wide
 * cache, and labels share ownership of them. System text is measured by an installed metrics
 * object or, without one, by fixed per-character widths. Glyph positions are worked out in texture
 * pixels and stored in points.
 */
#include "engine/scene/Label.h"

#include <algorithm>
#include <map>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Texture.h"

namespace engine {
namespace {

// Font descriptions are tens of kilobytes; this keeps a stray file from being read whole.
constexpr size_t kMaxFntBytes = 8u << 20;

// Texture pixels per point. A factor of zero or less becomes 1, as layout() divides by the result.
float contentScale() {
    float f = Director::instance().getContentScaleFactor();
    return f > 0 ? f : 1.0f;
}

std::map<std::string, std::shared_ptr<const BMFont>>& fontCache() {
    static std::map<std::string, std::shared_ptr<const BMFont>> cache;
    return cache;
}

Label::SystemFontMetrics*& installedMetrics() {
    static Label::SystemFontMetrics* metrics = nullptr;
    return metrics;
}

// Keyed by full path, so a relative name and its absolute form share one entry. Failures are not
// cached: each later request tries the file again and logs again.
std::shared_ptr<const BMFont> loadFont(const std::string& fntFile) {
    std::string path = FileUtils::instance().fullPath(fntFile);
    if (path.empty()) {
        BV_LOG_WARN("scene", "Label: no font file given");
        return nullptr;
    }
    auto& cache = fontCache();
    if (auto it = cache.find(path); it != cache.end()) {
        return it->second;
    }
    std::optional<std::string> text = FileUtils::instance().readText(path, kMaxFntBytes);
    if (!text) {
        BV_LOG_WARN("files", "Label: cannot read font %s", path.c_str());
        return nullptr;
    }
    auto font = std::make_shared<BMFont>();
    std::string error;
    if (!parseBMFont(*text, *font, &error)) {
        BV_LOG_ERROR("files", "Label: damaged font %s: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    if (!error.empty()) {
        BV_LOG_WARN("scene", "Label: font %s: %s", path.c_str(), error.c_str());
    }
    cache.emplace(path, font);
    return font;
}

// Multiplies two 0-255 channels and rounds to nearest: 255 leaves the other value unchanged, and
// 128 by 128 gives (16384 + 127) / 255 = 64.
uint8_t mul8(unsigned a, unsigned b) {
    return static_cast<uint8_t>((a * b + 127) / 255);
}

// --- the approximate system-font metrics ----------------------------------------------------

bool isZeroWidth(uint32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x0300 && c <= 0x036f) ||
           (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x200b && c <= 0x200f) || (c >= 0x20d0 && c <= 0x20ff) ||
           (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xfe20 && c <= 0xfe2f) || c == 0xfeff ||
           (c >= 0xe0100 && c <= 0xe01ef);
}

// East Asian wide and full-width characters and emoji: one em each.
bool isWide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0x303e) || (c >= 0x3041 && c <= 0x33ff) ||
           (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xa000 && c <= 0xa4cf) ||
           (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
           (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f) ||
           (c >= 0x1f680 && c <= 0x1f6ff) || (c >= 0x1f900 && c <= 0x1f9ff) ||
           (c >= 0x1fa70 && c <= 0x1faff) || (c >= 0x20000 && c <= 0x3fffd);
}

float approxAdvance(uint32_t c, float size) {
    if (isZeroWidth(c)) {
        return 0;
    }
    return isWide(c) ? size : 0.6f * size;
}

// Greedy wrapping of one paragraph: breaks at spaces and on either side of a wide glyph; a run
// too long for a line of its own is broken between any two glyphs. Returns the line count and
// widens maxLine to the widest line.
int wrapParagraph(const uint32_t* cp, size_t n, float size, float maxWidth, float& maxLine) {
    int lines = 1;
    float line = 0;       // width of the line's content, without trailing spaces
    float spaces = 0;     // spaces after the content, counted only if more content follows
    bool started = false; // the line holds a glyph
    auto newLine = [&] {
        maxLine = std::max(maxLine, line);
        ++lines;
        line = 0;
        spaces = 0;
        started = false;
    };
    size_t i = 0;
    while (i < n) {
        if (cp[i] == ' ') {
            spaces += approxAdvance(' ', size);
            ++i;
            continue;
        }
        // One unit: a wide glyph alone, or a run of narrow non-space glyphs.
        size_t j = i + 1;
        // A narrow run ends at the next space or wide glyph, so a Latin word touching a wide glyph
        // is a unit of its own.
        if (!isWide(cp[i])) {
            while (j < n && cp[j] != ' ' && !isWide(cp[j])) {
                ++j;
            }
        }
        float unit = 0;
        for (size_t k = i; k < j; ++k) {
            unit += approxAdvance(cp[k], size);
        }
        // At size 10 and maxWidth 32, "ab cd ef" has units of 12 and spaces of 6: "ab cd" takes
        // 30, adding "ef" would need 48, so "ef" starts line two and maxLine becomes 30.
        if (started && line + spaces + unit > maxWidth) {
            newLine(); // the spaces before the unit go with the break
        }
        if (line + spaces + unit <= maxWidth) {
            line += spaces + unit;
            spaces = 0;
            started = true;
            i = j;
            continue;
        }
        // Too long for a whole line: glyph by glyph, at least one glyph per line.
        for (size_t k = i; k < j; ++k) {
            float a = approxAdvance(cp[k], size);
            // The started test keeps a glyph wider than maxWidth on the current empty line;
            // without it, such a glyph would leave a blank line before it.
            if (started && line + spaces + a > maxWidth) {
                newLine();
            }
            line += spaces + a;
            spaces = 0;
            started = true;
        }
        i = j;
    }
    // The last line has not gone through newLine(). When the paragraph holds no glyph, its spaces
    // count instead, capped at maxWidth.
    maxLine = std::max(maxLine, started ? line : std::min(spaces, maxWidth));
    return lines;
}

} // namespace

Size Label::approximateSystemTextSize(const std::string& text, float size, float maxWidth) {
    std::vector<uint32_t> cps = decodeUtf8(text);
    float width = 0;
    int lines = 0;
    size_t start = 0;
    // Runs one step past the end, so the last paragraph is closed like those ended by a newline.
    // Empty text therefore counts as one line and "a\n" as two.
    for (size_t i = 0; i <= cps.size(); ++i) {
        if (i < cps.size() && cps[i] != '\n') {
            continue;
        }
        const uint32_t* p = cps.data() + start;
        size_t n = i - start;
        if (maxWidth > 0) {
            lines += wrapParagraph(p, n, size, maxWidth, width);
        } else {
            float w = 0;
            for (size_t k = 0; k < n; ++k) {
                w += approxAdvance(p[k], size);
            }
            width = std::max(width, w);
            ++lines;
        }
        start = i + 1;
    }
    // For "ab\nc" at size 10 without wrapping, the line widths are 12 and 6, giving a size of
    // about 12 by 24.
    return {width, static_cast<float>(lines) * 1.2f * size};
}

// Labels already laid out keep their size until their next layout().
void Label::setSystemFontMetrics(SystemFontMetrics* metrics) {
    installedMetrics() = metrics;
}

Label::SystemFontMetrics* Label::systemFontMetrics() {
    return installedMetrics();
}

// The temporary shared_ptr ends here and the cache keeps the font alive, so the pointer is good
// until purgeBMFontCache(). Null when loading failed.
const BMFont* Label::loadBMFont(const std::string& fntFile) {
    return loadFont(fntFile).get();
}

void Label::purgeBMFontCache() {
    fontCache().clear();
}

// --- creation ------------------------------------------------------------------------------

Label* Label::createWithBMFont(const std::string& fntFile, const std::string& text) {
    std::shared_ptr<const BMFont> font = loadFont(fntFile);
    if (!font) {
        BV_LOG_WARN("scene", "Label: cannot create a label with font %s", fntFile.c_str());
        return nullptr;
    }
    std::string fntPath = FileUtils::instance().fullPath(fntFile);
    // Everything up to the last slash: "/res/a.fnt" gives "/res/". A path without one gives an
    // empty folder, since npos + 1 wraps to 0.
    std::string folder = fntPath.substr(0, fntPath.find_last_of('/') + 1);
    std::vector<Texture*> pages;
    for (const std::string& page : font->pages) {
        Texture* t = TextureCache::instance().addImage(page.front() == '/' ? page : folder + page);
        if (!t) {
            BV_LOG_WARN("scene", "Label: font %s: page %s could not be loaded", fntPath.c_str(),
                        page.c_str());
            return nullptr;
        }
        pages.push_back(t);
    }
    // Built only after each page has loaded, so a failure above leaves no half-made label.
    auto* label = new Label();
    label->autorelease();
    label->m_kind = Kind::BMFont;
    label->m_fontName = fntFile;
    label->m_font = std::move(font);
    label->m_pages = std::move(pages);
    for (Texture* t : label->m_pages) {
        t->retain();
    }
    label->setAnchorPoint({0.5f, 0.5f});
    label->m_text = text;
    // Runs last because it needs the font and the pages: glyphs whose page is absent from m_pages
    // are not placed.
    label->layout();
    return label;
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize) {
    auto* label = new Label();
    label->autorelease();
    label->m_kind = Kind::System;
    label->m_fontName = fontName;
    label->m_fontSize = fontSize > 0 ? fontSize : 0;
    label->setAnchorPoint({0.5f, 0.5f});
    label->m_text = text;
    label->layout();
    return label;
}

// Gives back the references createWithBMFont() took; a system label holds no pages.
Label::~Label() {
    for (Texture* t : m_pages) {
        t->release();
    }
}

void Label::setString(const std::string& text) {
    // Unchanged text skips the layout, which makes setting the same string each frame cheap.
    if (text == m_text) {
        return;
    }
    m_text = text;
    layout();
}

// No layout is needed, as draw() multiplies the colour in afresh.
void Label::setTextColor(const Color4B& c) {
    m_textColor = c;
}

void Label::setDimensions(float width, float height) {
    m_dimensions = Size(std::max(0.0f, width), std::max(0.0f, height));
    layout();
}

// --- layout --------------------------------------------------------------------------------

void Label::layout() {
    m_glyphs.clear();
    m_lineWidths.clear();
    if (m_kind == Kind::System) {
        SystemFontMetrics* metrics = installedMetrics();
        Size s = metrics ? metrics->measure(m_text, m_fontName, m_fontSize, m_dimensions.width)
                         : approximateSystemTextSize(m_text, m_fontSize, m_dimensions.width);
        // A set dimension replaces the measured one even when the text is smaller: text 50 wide
        // under a limit of 200 gives a width of 200.
        if (m_dimensions.width > 0) {
            s.width = m_dimensions.width;
        }
        if (m_dimensions.height > 0) {
            s.height = m_dimensions.height;
        }
        setContentSize(s);
        return;
    }
    if (!m_font) {
        setContentSize({});
        return;
    }
    // Glyphs advance left to right by xadvance plus the pair's kerning; a character the font
    // lacks is drawn as '?' when the font has one, and otherwise takes no room at all.
    const BMFont& font = *m_font;
    const float f = contentScale();
    decodeUtf8(m_text, m_codepoints);
    const std::vector<uint32_t>& cps = m_codepoints;
    // Counted beforehand, because y is measured from the bottom and the first line's height
    // depends on how many lines follow.
    int lineCount = 1 + static_cast<int>(std::count(cps.begin(), cps.end(), uint32_t('\n')));
    const BMFontGlyph* question = nullptr;
    if (auto q = font.glyphs.find('?'); q != font.glyphs.end()) {
        question = &q->second;
    }
    int line = 0;
    long long pen = 0; // pixels
    uint32_t prev = 0;
    bool havePrev = false;
    auto endLine = [&] {
        m_lineWidths.push_back(static_cast<float>(pen) / f);
        pen = 0;
        // Kerning must not pair the last glyph of a line with the first of the next.
        havePrev = false;
    };
    for (uint32_t c : cps) {
        if (c == '\n') {
            endLine();
            ++line;
            continue;
        }
        if (c == '\r') {
            continue;
        }
        const BMFontGlyph* g = nullptr;
        if (auto it = font.glyphs.find(c); it != font.glyphs.end()) {
            g = &it->second;
        } else if (question) {
            g = question;
            c = '?';
        } else {
            continue;
        }
        if (havePrev) {
            // With an xadvance of 10 and a kerning of -1, the second glyph's pen position is 9,
            // before its xoffset.
            pen += font.kerning(prev, c);
        }
        // The cast turns a negative page into a huge index, so one test rejects both ends of the
        // range.
        const Texture* page =
            static_cast<size_t>(g->page) < m_pages.size() ? m_pages[static_cast<size_t>(g->page)] : nullptr;
        bool insidePage =
            page && g->x + g->width <= page->pixelsWide() && g->y + g->height <= page->pixelsHigh();
        // Glyphs without area, or reaching past the page's right or bottom edge, are not drawn but
        // still advance the pen.
        if (g->width > 0 && g->height > 0 && insidePage) {
            // Line tops counted from the label's bottom edge; BMFont offsets run downwards.
            long long top = static_cast<long long>(lineCount - line) * font.lineHeight - g->yoffset;
            PlacedGlyph pg;
            pg.src = Rect(static_cast<float>(g->x), static_cast<float>(g->y), static_cast<float>(g->width),
                          static_cast<float>(g->height));
            // For two lines of height 20, a first-line glyph with yoffset 3 and height 10 has its
            // top at 40 - 3 = 37 and its bottom at 27, which is 13.5 points at scale 2.
            pg.dst = Rect(static_cast<float>(pen + g->xoffset) / f, static_cast<float>(top - g->height) / f,
                          static_cast<float>(g->width) / f, static_cast<float>(g->height) / f);
            pg.page = g->page;
            pg.line = line;
            m_glyphs.push_back(pg);
        }
        pen += g->xadvance;
        prev = c;
        havePrev = true;
    }
    // Closes the last line, so m_lineWidths has an entry for each line number draw() looks up.
    endLine();
    float width = 0;
    for (float w : m_lineWidths) {
        width = std::max(width, w);
    }
    setContentSize({width, static_cast<float>(lineCount) * static_cast<float>(font.lineHeight) / f});
}

// --- drawing -------------------------------------------------------------------------------

void Label::draw(RenderQueue& queue, const Affine& world, uint8_t alpha) {
    const Color3B& node = getColor();
    const Color4B color{mul8(node.r, m_textColor.r), mul8(node.g, m_textColor.g), mul8(node.b, m_textColor.b),
                        mul8(alpha, m_textColor.a)};
    if (color.a == 0) {
        return;
    }
    if (m_kind == Kind::System) {
        if (m_text.empty()) {
            return;
        }
        DrawCommand& cmd = queue.push();
        cmd.kind = DrawCommand::Kind::SystemText;
        RenderQueue::boxCorners(world, getContentSize().width, getContentSize().height, cmd.corners);
        cmd.color = color;
        // The command refers back to the label for text and font; only the box and colour are
        // copied here.
        cmd.source = this;
        return;
    }
    const float width = getContentSize().width;
    const float align = m_alignment == 0 ? 0.0f : m_alignment == 2 ? 1.0f : 0.5f;
    for (const PlacedGlyph& g : m_glyphs) {
        // A 60-point line in a 100-point label shifts by 0, 20 or 40 for left, centre and right.
        // Applied here, so setAlignment() needs no new layout.
        float shift = (width - m_lineWidths[static_cast<size_t>(g.line)]) * align;
        float x0 = g.dst.origin.x + shift, y0 = g.dst.origin.y;
        float x1 = x0 + g.dst.size.width, y1 = y0 + g.dst.size.height;
        DrawCommand& cmd = queue.push();
        cmd.kind = DrawCommand::Kind::TexturedQuad;
        cmd.texture = m_pages[static_cast<size_t>(g.page)];
        cmd.texRect = g.src;
        // Corner order is bottom-left, bottom-right, top-left, top-right in label space.
        cmd.corners[0] = world.apply({x0, y0});
        cmd.corners[1] = world.apply({x1, y0});
        cmd.corners[2] = world.apply({x0, y1});
        cmd.corners[3] = world.apply({x1, y1});
        cmd.color = color;
    }
}

} // namespace engine
