/*
 * Builds lists of sprite frames and plays them on a sprite as a timed action. A name pattern and a
 * count become an order of indices, each name is looked up in the sprite frame cache, and the
 * frames found are handed to create(). The list retains its frames, and the action retains the
 * list. While the action runs, update() turns progress into a frame index and touches the sprite
 * only when that index changes.
 */
#include "engine/action/Animation.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

namespace engine {

// --- Animation -----------------------------------------------------------------------------

Animation* Animation::create(const std::vector<SpriteFrame*>& frames, float delayPerFrame) {
    auto* a = new Animation();
    a->m_delay = std::max(0.0f, delayPerFrame);
    a->m_frames.reserve(frames.size());
    for (SpriteFrame* f : frames) {
        a->addSpriteFrame(f);
    }
    a->autorelease();
    return a;
}

std::string Animation::frameName(const std::string& pattern, int index) {
    // Replaced as text, not through printf: a pattern is never a format string.
    std::string name = pattern;
    size_t at = name.find("%d");
    if (at != std::string::npos) {
        name.replace(at, 2, std::to_string(index));
    }
    return name;
}

Animation* Animation::createWithPattern(const std::string& pattern, int count, float delayPerFrame,
                                        bool pingPong, bool reverse) {
    std::vector<int> order;
    for (int i = 0; i < count; ++i) {
        order.push_back(reverse ? count - 1 - i : i);
    }
    if (pingPong) {
        // Runs from the last but one index down to 1, so a looped run shows neither end twice; a
        // count of 2 or less adds nothing.
        for (int i = count - 2; i >= 1; --i) {
            order.push_back(reverse ? count - 1 - i : i);
        }
    }
    std::vector<SpriteFrame*> frames;
    frames.reserve(order.size());
    for (int index : order) {
        std::string name = frameName(pattern, index);
        SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(name);
        if (!frame) {
            BV_LOG_WARN("action", "Frame not found: %s", name.c_str());
            // A skipped frame also shortens the animation: five names at 0.1 s with one missing
            // last 0.4 s, not 0.5 s.
            continue;
        }
        frames.push_back(frame);
    }
    return create(frames, delayPerFrame);
}

Animation::~Animation() {
    for (SpriteFrame* f : m_frames) {
        f->release();
    }
}

void Animation::addSpriteFrame(SpriteFrame* frame) {
    if (!frame) {
        return;
    }
    frame->retain();
    m_frames.push_back(frame);
}

float Animation::getDuration() const {
    return m_delay * static_cast<float>(m_frames.size());
}

// --- Animate -------------------------------------------------------------------------------

Animate* Animate::create(Animation* animation) {
    if (!animation) {
        return nullptr;
    }
    auto* a = new Animate();
    // The length is taken once, here. Frames added to the animation later share this same time
    // instead of extending it.
    a->initWithDuration(animation->getDuration());
    animation->retain();
    a->m_animation = animation;
    a->autorelease();
    return a;
}

Animate* Animate::createWithPattern(const std::string& pattern, int count, float delayPerFrame, bool pingPong,
                                    bool reverse) {
    return create(Animation::createWithPattern(pattern, count, delayPerFrame, pingPong, reverse));
}

Animate::~Animate() {
    m_animation->release();
}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_sprite = dynamic_cast<Sprite*>(target);
    // -1 matches no frame index, so the first update() of each run sets a frame even if the last
    // run ended on the same one.
    m_shown = -1;
}

void Animate::stop() {
    m_sprite = nullptr;
    ActionInterval::stop();
}

void Animate::update(float t) {
    const std::vector<SpriteFrame*>& frames = m_animation->getFrames();
    if (!m_sprite || frames.empty()) {
        return;
    }
    const int n = static_cast<int>(frames.size());
    // A hair of tolerance so that a step landing on k * delay shows frame k, not k - 1.
    int index = static_cast<int>(std::floor(static_cast<double>(t) * n + 1e-4));
    // Progress 1 with 4 frames gives index 4, which the clamp brings back to 3, the last frame.
    index = std::clamp(index, 0, n - 1);
    if (index != m_shown) {
        m_shown = index;
        m_sprite->setSpriteFrame(frames[static_cast<size_t>(index)]);
    }
}

Animate* Animate::clone() const {
    // The copy shares the retained frame list; only the playing state is its own.
    return create(m_animation);
}

} // namespace engine
