#pragma once
#include "engine/action/Action.h"

namespace engine {

// Runs an interval action along t^rate: slow at first, fast at the end (rate 1 is linear).
class EaseIn : public ActionInterval {
  public:
    static EaseIn* create(ActionInterval* action, float rate);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    EaseIn* clone() const override;
    float getRate() const { return m_rate; }

  private:
    EaseIn() = default;
    ~EaseIn() override;
    ActionInterval* m_inner = nullptr; // retained
    float m_rate = 1;
};

// Runs any action (also a RepeatForever) with its time scaled by the speed; the speed may
// change while it runs and takes effect from the next frame. Done when the inner action is.
class Speed : public Action {
  public:
    static Speed* create(Action* action, float speed);
    void startWithTarget(Node* target) override;
    void stop() override;
    bool isDone() const override { return m_inner->isDone(); }
    void step(float dt) override;
    Speed* clone() const override;
    float getSpeed() const { return m_speed; }
    void setSpeed(float speed) { m_speed = speed; }
    Action* getInnerAction() const { return m_inner; }

  private:
    Speed() = default;
    ~Speed() override;
    Action* m_inner = nullptr; // retained
    float m_speed = 1;
};

} // namespace engine
