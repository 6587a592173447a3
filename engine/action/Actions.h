#pragma once
#include <functional>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Types.h"

// The engine's ready-made actions. Every create() returns an autoreleased action (null when
// a required inner action is null); run it with Node::runAction, which retains it.
//
// Position actions come in two kinds:
// - MoveTo and JumpTo are absolute: each frame they set the position from the start and the
//   end, so they always finish exactly at the end point and overrule other position changes.
// - MoveBy and JumpBy are relative ("stacked"): each frame they add the change since their own
//   last frame, so position changes made meanwhile by others (another MoveBy, a scroll in an
//   update) are kept, and the target ends at (start + delta + the others' changes).
//
// An action object runs in one place at a time: put a fresh one (or clone()) into each
// composite or node.

namespace engine {

class Node;

// --- position ------------------------------------------------------------------------------

class MoveBy : public ActionInterval {
  public:
    static MoveBy* create(float duration, Vec2 delta);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    MoveBy* clone() const override;

  protected:
    MoveBy() = default;
    Vec2 m_delta;
    Vec2 m_start;
    Vec2 m_previous;
};

class MoveTo : public ActionInterval {
  public:
    static MoveTo* create(float duration, Vec2 position);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    MoveTo* clone() const override;

  private:
    MoveTo() = default;
    Vec2 m_end;
    Vec2 m_start;
};

// Jumps along parabolas: jumps arcs of the given height over the straight move; the arc's
// offset is height * 4 * f * (1 - f) with f = fraction of the current jump. Relative, like MoveBy.
class JumpBy : public ActionInterval {
  public:
    static JumpBy* create(float duration, Vec2 delta, float height, int jumps);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    JumpBy* clone() const override;

  protected:
    JumpBy() = default;
    // The offset from the start at progress t.
    Vec2 offsetAt(float t) const;
    Vec2 m_delta;
    float m_height = 0;
    int m_jumps = 1;
    Vec2 m_start;
    Vec2 m_previous;
};

// Absolute, like MoveTo: the jump lands exactly on the position.
class JumpTo : public JumpBy {
  public:
    static JumpTo* create(float duration, Vec2 position, float height, int jumps);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    JumpTo* clone() const override;

  private:
    JumpTo() = default;
    Vec2 m_end;
};

// --- scale, rotation -----------------------------------------------------------------------

class ScaleTo : public ActionInterval {
  public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    ScaleTo* clone() const override;

  private:
    ScaleTo() = default;
    float m_endX = 1, m_endY = 1;
    float m_startX = 1, m_startY = 1;
};

// Turns the shorter way round (at most 180 degrees) and ends at exactly the given angle
// (rotate to 350 from 0 goes through -10 and ends at 350).
class RotateTo : public ActionInterval {
  public:
    static RotateTo* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    RotateTo* clone() const override;

  private:
    RotateTo() = default;
    float m_end = 0;
    float m_start = 0;
    float m_diff = 0;
};

// --- look ----------------------------------------------------------------------------------

// Opacity 0..255 from the current one (rounded to the nearest step).
class FadeTo : public ActionInterval {
  public:
    static FadeTo* create(float duration, uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    FadeTo* clone() const override;

  protected:
    FadeTo() = default;
    bool initFade(float duration, uint8_t opacity);
    uint8_t m_end = 255;
    uint8_t m_start = 255;
};

// To opacity 255.
class FadeIn : public FadeTo {
  public:
    static FadeIn* create(float duration);
    FadeIn* clone() const override;

  private:
    FadeIn() = default;
};

// To opacity 0.
class FadeOut : public FadeTo {
  public:
    static FadeOut* create(float duration);
    FadeOut* clone() const override;

  private:
    FadeOut() = default;
};

// Colour from the current one.
class TintTo : public ActionInterval {
  public:
    static TintTo* create(float duration, uint8_t r, uint8_t g, uint8_t b);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    TintTo* clone() const override;

  private:
    TintTo() = default;
    Color3B m_end;
    Color3B m_start;
};

class DelayTime : public ActionInterval {
  public:
    static DelayTime* create(float duration);
    void update(float t) override { (void)t; }
    DelayTime* clone() const override;

  private:
    DelayTime() = default;
};

// --- instants ------------------------------------------------------------------------------

class CallFunc : public ActionInstant {
  public:
    static CallFunc* create(std::function<void()> fn);
    CallFunc* clone() const override;

  protected:
    void execute() override;

  private:
    CallFunc() = default;
    std::function<void()> m_fn;
};

// Removes the target from its parent with cleanup, which stops the target's actions: actions
// after it in a sequence do not run. The node itself lives until the end of the frame.
class RemoveSelf : public ActionInstant {
  public:
    static RemoveSelf* create();
    RemoveSelf* clone() const override;

  protected:
    void execute() override;

  private:
    RemoveSelf() = default;
};

class Show : public ActionInstant {
  public:
    static Show* create();
    Show* clone() const override;

  protected:
    void execute() override;

  private:
    Show() = default;
};

class Hide : public ActionInstant {
  public:
    static Hide* create();
    Hide* clone() const override;

  protected:
    void execute() override;

  private:
    Hide() = default;
};

class Place : public ActionInstant {
  public:
    static Place* create(Vec2 position);
    Place* clone() const override;

  protected:
    void execute() override;

  private:
    Place() = default;
    Vec2 m_position;
};

// --- composites ----------------------------------------------------------------------------

// One action after the other; the duration is the sum. When the time passes the end of one
// action, that action finishes and the next starts within the same step, with the remaining
// time, so instants (call-backs) fire exactly at the end of the action before them.
class Sequence : public ActionInterval {
  public:
    // Sequence::create(a, b, c); null entries are skipped.
    template <class... A> static Sequence* create(A... actions) {
        return createWithVector({static_cast<ActionInterval*>(actions)...});
    }
    static Sequence* createWithVector(const std::vector<ActionInterval*>& actions);
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;
    Sequence* clone() const override;

  private:
    Sequence() = default;
    ~Sequence() override;
    void advanceTo(double time);
    std::vector<ActionInterval*> m_actions; // retained
    std::vector<double> m_ends;             // end time of each action
    size_t m_index = 0;                     // the current action
    bool m_currentStarted = false;
};

// Actions together; the duration is the longest one's. Each finishes at its own end.
class Spawn : public ActionInterval {
  public:
    template <class... A> static Spawn* create(A... actions) {
        return createWithVector({static_cast<ActionInterval*>(actions)...});
    }
    static Spawn* createWithVector(const std::vector<ActionInterval*>& actions);
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;
    Spawn* clone() const override;

  private:
    Spawn() = default;
    ~Spawn() override;
    void advanceTo(double time);
    std::vector<ActionInterval*> m_actions; // retained
    std::vector<char> m_finished;
};

// The action the given number of times (restarted each time, so relative actions add up).
class Repeat : public ActionInterval {
  public:
    static Repeat* create(ActionInterval* action, int times);
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;
    Repeat* clone() const override;

  private:
    Repeat() = default;
    ~Repeat() override;
    void advanceTo(double time);
    ActionInterval* m_inner = nullptr; // retained
    int m_times = 0;
    int m_done = 0;
};

// The action again and again, never done. The time past the end of one round carries into
// the next, so the rounds stay in phase with the clock however long it runs. An inner action
// of zero duration runs once per frame.
class RepeatForever : public Action {
  public:
    static RepeatForever* create(ActionInterval* action);
    void startWithTarget(Node* target) override;
    void stop() override;
    bool isDone() const override { return false; }
    void step(float dt) override;
    RepeatForever* clone() const override;
    ActionInterval* getInnerAction() const { return m_inner; }

  private:
    RepeatForever() = default;
    ~RepeatForever() override;
    ActionInterval* m_inner = nullptr; // retained
    double m_time = 0;                 // seconds into the current round
};

} // namespace engine
