/*
 * Queues injected input by frame number and hands it out when that same frame is polled; rendering
 * draws nothing and only counts.
 */
#include "engine/backend/headless/HeadlessBackend.h"

#include "engine/core/Director.h"
#include "engine/scene/RenderQueue.h"

namespace engine {

void HeadlessBackend::pollInput(uint64_t frame, std::vector<InputEvent>& out) {
    // A multimap keeps equal keys in insertion order, so one frame's events come out as they were
    // injected.
    auto range = m_queue.equal_range(frame);
    for (auto it = range.first; it != range.second; ++it) {
        InputEvent ev = it->second;
        if (ev.hasLocation()) {
            // Injected in design points; the director maps window pixels back.
            ev.location = Director::instance().designToWindow(ev.location);
        }
        out.push_back(ev);
    }
    // Only this frame's entries go: an event injected for a number that is not polled afterwards
    // stays queued and keeps counting in pendingInput.
    m_queue.erase(range.first, range.second);
}

void HeadlessBackend::render(const RenderQueue& queue) {
    m_lastCommands = queue.commands().size();
    // This count is also the clock: nowSeconds divides it by 60, so 90 renders read as 1.5 s.
    ++m_renderedFrames;
}

void HeadlessBackend::inject(uint64_t frame, const InputEvent& ev) {
    m_queue.emplace(frame, ev);
}

void HeadlessBackend::injectTouch(uint64_t frame, InputEvent::Kind kind, int id, Vec2 designPoint) {
    InputEvent ev;
    ev.kind = kind;
    ev.id = id;
    ev.location = designPoint;
    inject(frame, ev);
}

void HeadlessBackend::injectKey(uint64_t frame, KeyCode key) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::KeyPressed;
    ev.key = key;
    inject(frame, ev);
}

void HeadlessBackend::injectText(uint64_t frame, const std::string& utf8, TextEdit edit) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::TextInput;
    ev.edit = edit;
    ev.text = utf8;
    inject(frame, ev);
}

size_t HeadlessBackend::pendingInput() const {
    return m_queue.size();
}

} // namespace engine
