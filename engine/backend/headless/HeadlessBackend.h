#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Backend.h"

namespace engine {

// No window, no GPU, no clock: every step is exactly 1/60 s of game time. Tests and the sim
// inject input for given frames, in design points.
class HeadlessBackend : public Backend {
  public:
    explicit HeadlessBackend(Size frame = {320, 480}) : m_frame(frame) {}
    Size frameSize() const override { return m_frame; }
    void setFrameSize(Size s) { m_frame = s; }
    void pollInput(uint64_t frame, std::vector<InputEvent>& out) override;
    bool drawsFrames() const override { return m_keepFrames; }
    void render(const RenderQueue& queue) override;
    double nowSeconds() override { return m_renderedFrames / 60.0; }

    // Input for the step with the given frame number (Director::frameCount() before the step),
    // handed over in the order injected. Locations in design points. While the director's loop is
    // stopped it takes the frame's input at once (a Foreground among it starts the loop again).
    void inject(uint64_t frame, const InputEvent& ev);
    void injectTouch(uint64_t frame, InputEvent::Kind kind, int id, Vec2 designPoint);
    void injectKey(uint64_t frame, KeyCode key);
    void injectText(uint64_t frame, const std::string& utf8, TextEdit edit = TextEdit::Insert);
    size_t pendingInput() const;

    // When set, frames are built and their command counts kept (tests of drawing).
    void setKeepFrames(bool keep) { m_keepFrames = keep; }
    size_t lastCommandCount() const { return m_lastCommands; }
    uint64_t renderedFrames() const { return m_renderedFrames; }

  private:
    Size m_frame;
    std::multimap<uint64_t, InputEvent> m_queue;
    bool m_keepFrames = false;
    size_t m_lastCommands = 0;
    uint64_t m_renderedFrames = 0;
};

} // namespace engine
