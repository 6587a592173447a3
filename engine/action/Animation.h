#pragma once
#include <string>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Ref.h"

namespace engine {

class Sprite;
class SpriteFrame;

// A list of sprite frames shown one after the other, each for the same delay.
class Animation : public Ref {
  public:
    static Animation* create(const std::vector<SpriteFrame*>& frames, float delayPerFrame);
    // Frames named by a pattern with one "%d" field ("run_%d.png"), looked up in the sprite
    // frame cache: pattern(0) .. pattern(count - 1); reversed: pattern(count - 1) .. pattern(0).
    // Ping-pong adds the way back without repeating the ends: pattern(count - 2) .. pattern(1)
    // after the forward run (0,1,2,1 for three frames), or pattern(1) .. pattern(count - 2)
    // after the reversed run (2,1,0,1). A frame missing from the cache is logged
    // ("Frame not found: run_3.png") and left out.
    static Animation* createWithPattern(const std::string& pattern, int count, float delayPerFrame,
                                        bool pingPong = false, bool reverse = false);
    // The frame name for one index: the first "%d" replaced by the number.
    static std::string frameName(const std::string& pattern, int index);

    void addSpriteFrame(SpriteFrame* frame);
    const std::vector<SpriteFrame*>& getFrames() const { return m_frames; }
    float getDelayPerUnit() const { return m_delay; }
    // frames * delay.
    float getDuration() const;

  private:
    Animation() = default;
    ~Animation() override;
    std::vector<SpriteFrame*> m_frames; // retained
    float m_delay = 0;
};

// Plays an animation on a sprite: frame k shows from k * delay; the action lasts
// frames * delay and leaves the last frame shown. On a node that is not a sprite it does
// nothing but take its time.
class Animate : public ActionInterval {
  public:
    static Animate* create(Animation* animation);
    // Animate::create(Animation::createWithPattern(...)).
    static Animate* createWithPattern(const std::string& pattern, int count, float delayPerFrame,
                                      bool pingPong = false, bool reverse = false);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    Animate* clone() const override;
    Animation* getAnimation() const { return m_animation; }

  private:
    Animate() = default;
    ~Animate() override;
    Animation* m_animation = nullptr; // retained
    Sprite* m_sprite = nullptr;
    int m_shown = -1;
};

} // namespace engine
