#pragma once
#include "engine/scene/Scene.h"

namespace engine {

// A scene that shows the change from the running scene to the next one over a duration.
// The entering scene starts at once (its updates run during the transition); when the
// transition ends the leaving scene exits and the entering one is told
// onEnterTransitionDidFinish. Input is ignored while it runs.
class TransitionScene : public Scene {
  public:
    enum class Style { Fade, TileFadeBL, SlideInB };
    static TransitionScene* create(Style style, float duration, Scene* in, Color3B color = {0, 0, 0});

    Scene* inScene() const { return m_in; }
    Scene* outScene() const { return m_out; }
    Style style() const { return m_style; }
    float duration() const { return m_duration; }
    float progress() const; // 0..1

    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    void draw(RenderQueue& queue, const Affine& world, uint8_t alpha) override;
    const char* typeName() const override { return "TransitionScene"; }

    // Public so createRef<T>() can build it; make nodes with create().
    TransitionScene() = default;
    ~TransitionScene() override;

  private:
    friend class Director;
    void tick(float dt);
    Scene* m_in = nullptr;  // retained
    Scene* m_out = nullptr; // retained
    Style m_style = Style::Fade;
    float m_duration = 0;
    float m_elapsed = 0;
    Color3B m_color;
    bool m_done = false;
};

// Fade through a colour (black by default).
inline TransitionScene* TransitionFade(float duration, Scene* scene, Color3B color = {0, 0, 0}) {
    return TransitionScene::create(TransitionScene::Style::Fade, duration, scene, color);
}
// Tiles fading out from the bottom-left corner.
inline TransitionScene* TransitionFadeBL(float duration, Scene* scene) {
    return TransitionScene::create(TransitionScene::Style::TileFadeBL, duration, scene);
}
// The entering scene slides in from the bottom.
inline TransitionScene* TransitionSlideInB(float duration, Scene* scene) {
    return TransitionScene::create(TransitionScene::Style::SlideInB, duration, scene);
}

} // namespace engine
