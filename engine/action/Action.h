#pragma once
#include "base/Ref.h"

namespace engine {

class Node;

// Something a node does over time. The action manager steps every running action once per
// frame with the frame's seconds.
class Action : public Ref {
public:
    static constexpr int INVALID_TAG = -1;

    // Called when the action starts on a target.
    virtual void startWithTarget(Node* target) { m_target = target; }
    // Called when the action is stopped or done.
    virtual void stop() { m_target = nullptr; }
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
    Node* m_target = nullptr;
    int m_tag = INVALID_TAG;
};

// An action with a duration (seconds, 0 allowed: it completes on its first step).
class ActionInterval : public Action {
public:
    float getDuration() const { return m_duration; }
    float getElapsed() const { return m_elapsed; }
    bool isDone() const override { return m_elapsed >= m_duration && m_started; }
    void startWithTarget(Node* target) override;
    void step(float dt) override;

protected:
    void initWithDuration(float d);
    float m_duration = 0;
    float m_elapsed = 0;
    bool m_firstTick = true;
    bool m_started = false;
};

// An action that happens at once.
class ActionInstant : public ActionInterval {
protected:
    ActionInstant() { initWithDuration(0); }
};

} // namespace engine
