#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/backend/sdl/SdlBackend.h"
#include "engine/scene/Label.h"

struct SDL_Texture;

namespace engine {

class SdlWindow;

// System text: the asset pack's system fonts (its Fonts/fontmap.tsv names each font's file and
// the file for the glyphs it lacks; DejaVu Sans and IPAGothic where it names none), opened with
// SDL_ttf; text layout with wrapping; the measures labels lay out by; and the pictures of the
// labels drawn, kept while they are drawn.
class SdlText : public Label::SystemFontMetrics {
  public:
    explicit SdlText(SdlWindow& window);
    ~SdlText() override;
    SdlText(const SdlText&) = delete;
    SdlText& operator=(const SdlText&) = delete;

    // System-font measures for layout, in points.
    Size measure(const std::string& text, const std::string& fontName, float size, float maxWidth) override;

    // One text's picture, white (the label's colour is applied when it is drawn).
    struct TextEntry {
        std::string text, font;
        float size = 0;
        int px = 0, wrap = 0;
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        uint64_t lastFrame = 0;
    };
    // The picture of the text at key (a label), made anew only when what it shows changed; px is
    // the font's pixel size, wrap the line width in pixels (0: no wrapping). frame: the frame
    // drawing it.
    const TextEntry* picture(const void* key, const std::string& text, const std::string& font, float size,
                             int px, int wrap, uint64_t frame, SdlBackend::FrameStats& stats);
    // Lets go the pictures not drawn for a while.
    void releaseIdle(uint64_t frame);

  private:
    class Fonts;
    SdlWindow& m_window;
    std::unique_ptr<Fonts> m_fonts;
    std::unordered_map<const void*, TextEntry> m_texts;
};

} // namespace engine
