#pragma once
#include <cstdint>

#include "engine/base/Ref.h"

namespace engine {

class Node;

// Something a node does over time. The action manager steps every running action once per
// frame with the frame's seconds.
//
// stop() must never touch the target: it also runs while the target is being destroyed.
class Action : public Ref {
  public:
    static constexpr int INVALID_TAG = -1;

    // Called when the action starts on a target.
    virtual void startWithTarget(Node* target) {
        m_target = target;
        ++m_run;
    }
    // Called when the action is stopped or done.
    virtual void stop() {
        m_target = nullptr;
        ++m_run;
    }
    virtual bool isDone() const { return true; }
    // dt: seconds of this frame.
    virtual void step(float dt) = 0;
    // t: progress 0..1 of an interval action.
    virtual void update(float t) { (void)t; }
    // A fresh copy, not started, for sequences reused in repeat.
    virtual Action* clone() const = 0;

    Node* getTarget() const { return m_target; }
    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

  protected:
    Action() = default;
    // Composite actions call into children whose call-backs may stop or restart the composite
    // itself; they note runId() before the call and go on only while isSameRun(id) holds.
    uint32_t runId() const { return m_run; }
    bool isSameRun(uint32_t id) const { return m_target != nullptr && m_run == id; }

    Node* m_target = nullptr;
    int m_tag = INVALID_TAG;

  private:
    uint32_t m_run = 0;
};

// An action with a duration (seconds, 0 allowed: it completes on its first step).
// step(dt) adds dt to the elapsed time and calls update(min(1, elapsed / duration)).
// Time is kept in double so that fixed 1/60 s steps land on whole frames: an elapsed time
// within kTimeEpsilon of the duration counts as complete (12 steps finish a 0.2 s action).
class ActionInterval : public Action {
  public:
    static constexpr double kTimeEpsilon = 1e-6;

    float getDuration() const { return static_cast<float>(m_duration); }
    float getElapsed() const { return static_cast<float>(m_elapsed); }
    bool isDone() const override { return !m_firstTick && m_elapsed >= m_duration - kTimeEpsilon; }
    void startWithTarget(Node* target) override;
    void step(float dt) override;

  protected:
    void initWithDuration(float d);
    // elapsed / duration clamped to 0..1, 1 once within kTimeEpsilon of the end.
    float progress() const;
    double m_duration = 0;
    double m_elapsed = 0;
    // Set by startWithTarget, cleared by the first step.
    bool m_firstTick = true;
};

// An action that happens at once (duration 0). It fires once per start, on its first update.
class ActionInstant : public ActionInterval {
  public:
    void startWithTarget(Node* target) override;
    void update(float t) final;

  protected:
    ActionInstant() { initWithDuration(0); }
    // The instant's effect; m_target is set.
    virtual void execute() = 0;

  private:
    bool m_fired = false;
};

} // namespace engine
