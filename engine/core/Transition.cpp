/*
 * Draws the change between two scenes while acting as the running scene itself. onEnter schedules
 * tick, which adds up the elapsed time and calls the director's finishTransition once the duration
 * is reached. progress turns that time into 0 to 1, and draw uses it to choose the scene to visit
 * and the strength of the overlay. The leaving scene is not set by create, so it is checked for
 * null before use.
 */
#include "engine/core/Transition.h"

#include <algorithm>

#include "engine/core/Director.h"
#include "engine/scene/RenderQueue.h"

namespace engine {

// Returns null without an entering scene. The result is autoreleased, so a caller that keeps it
// must retain it.
TransitionScene* TransitionScene::create(Style style, float duration, Scene* in, Color3B color) {
    if (!in) {
        return nullptr;
    }
    auto* t = new TransitionScene();
    t->init();
    t->m_style = style;
    t->m_duration = std::max(0.0f, duration);
    t->m_color = color;
    t->m_in = in;
    in->retain();
    t->autorelease();
    return t;
}

TransitionScene::~TransitionScene() {
    if (m_in) {
        m_in->release();
    }
    if (m_out) {
        m_out->release();
    }
}

float TransitionScene::progress() const {
    // A zero duration counts as complete, which also avoids dividing by zero.
    return m_duration <= 0 ? 1.0f : std::min(1.0f, m_elapsed / m_duration);
}

void TransitionScene::onEnter() {
    Scene::onEnter();
    // The entering scene starts now; it hears of the end of the transition later.
    if (m_in && !m_in->isRunning()) {
        m_in->onEnter();
    }
    schedule([this](float dt) { tick(dt); }, 0.0f, "transition");
}

void TransitionScene::onExit() {
    Scene::onExit();
}

void TransitionScene::cleanup() {
    Scene::cleanup();
}

void TransitionScene::tick(float dt) {
    if (m_done) {
        return;
    }
    m_elapsed += dt;
    // The tolerance absorbs rounding in the summed steps. m_done is set before the director is
    // called, so a further tick cannot finish the transition twice.
    if (m_elapsed + 1e-6f >= m_duration) {
        m_done = true;
        Director::instance().finishTransition(this);
    }
}

void TransitionScene::draw(RenderQueue& queue, const Affine& world, uint8_t alpha) {
    (void)alpha;
    const Size win = Director::instance().getWinSize();
    const float p = progress();
    auto overlay = [&](float x, float y, float w, float h, float a) {
        if (a <= 0) {
            return;
        }
        DrawCommand& c = queue.push();
        c.kind = DrawCommand::Kind::ColorRect;
        Affine t = world;
        t.tx += x;
        t.ty += y;
        RenderQueue::boxCorners(t, w, h, c.corners);
        c.color = {m_color.r, m_color.g, m_color.b, static_cast<uint8_t>(std::min(255.0f, a * 255.0f))};
    };
    switch (m_style) {
    case Style::Fade: {
        // Out scene fades to the colour in the first half, the in scene comes out of it in the second.
        Scene* shown = p < 0.5f ? m_out : m_in;
        if (shown) {
            shown->visit(queue, world, 255);
        }
        // The overlay is opaque at p = 0.5, which hides the swap of scenes; at 0.25 and 0.75 it is
        // half transparent.
        overlay(0, 0, win.width, win.height, p < 0.5f ? p * 2.0f : (1.0f - p) * 2.0f);
        break;
    }
    case Style::TileFadeBL: {
        // 8 x 12 tiles turn dark from the bottom-left over the out scene, then clear over the in scene.
        Scene* shown = p < 0.5f ? m_out : m_in;
        if (shown) {
            shown->visit(queue, world, 255);
        }
        const int cols = 8, rows = 12;
        const float tw = win.width / cols, th = win.height / rows;
        float phase = p < 0.5f ? p * 2.0f : (p - 0.5f) * 2.0f;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // order runs from 0 at the bottom left to 1 at the top right. Starts are spread
                // over 0.7 of the phase and each tile takes 0.3: at order 0.5 a tile changes
                // between phase 0.35 and 0.65. The last one ends exactly at phase 1, so the screen
                // is covered when the scenes swap.
                float order = static_cast<float>(r + c) / static_cast<float>(rows + cols - 2);
                float a = std::clamp((phase - order * 0.7f) / 0.3f, 0.0f, 1.0f);
                overlay(c * tw, r * th, tw, th, p < 0.5f ? a : 1.0f - a);
            }
        }
        break;
    }
    case Style::SlideInB: {
        if (m_out) {
            m_out->visit(queue, world, 255);
        }
        if (m_in) {
            Affine t = world;
            // With a height of 480 the scene starts 480 points down, is 120 down at p = 0.75 and
            // lands at 0. It is visited second, so it covers the leaving scene.
            t.ty -= win.height * (1.0f - p);
            m_in->visit(queue, t, 255);
        }
        break;
    }
    }
}

} // namespace engine
