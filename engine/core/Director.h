#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/Types.h"
#include "engine/input/Input.h"
#include "engine/scene/RenderQueue.h"

namespace engine {

class Backend;
class GLView;
class Node;
class Scene;
class TransitionScene;

// Runs the frame loop: one fixed step of 1/60 s drains the input queue, runs the actions, then
// the scheduled updates; a scene replacement requested during the step is applied after
// it, then objects released during the step are freed, then the frame is drawn.
class Director {
  public:
    static Director& instance();
    static constexpr float kStep = 1.0f / 60.0f;

    void setBackend(Backend* backend) { m_backend = backend; } // not owned
    Backend* backend() const { return m_backend; }

    void runWithScene(Scene* scene);
    // Takes effect after the current step (at once when no step runs and no scene is shown).
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return m_running; }
    bool isInTransition() const;

    // Design resolution (320 x 480) and the show-all fit of the window.
    void setDesignResolutionSize(float w, float h) { m_design = {w, h}; }
    Size getWinSize() const { return m_design; }
    Size getVisibleSize() const { return m_design; }
    Size getFrameSize() const;
    // The one place that maps window pixels (origin top left) to design points (origin bottom left).
    Vec2 windowToDesign(Vec2 windowPixels) const;
    Vec2 designToWindow(Vec2 design) const;
    // Show-all scale (window pixels per design point) and the letterbox offset in pixels.
    float viewScale() const;
    Vec2 viewOffset() const;

    // The view the game draws into (retained; null until the application sets one).
    GLView* getOpenGLView() const { return m_view; }
    void setOpenGLView(GLView* view);

    void setContentScaleFactor(float f) { m_contentScale = f; }
    float getContentScaleFactor() const { return m_contentScale; }
    void setAnimationInterval(double seconds) { m_interval = seconds; }
    double getAnimationInterval() const { return m_interval; }
    // There is no statistics overlay: start-up code switches it off, and the call changes nothing.
    void setDisplayStats(bool) {}
    // A stopped loop runs no step (the application in the background): step() then only takes
    // the backend's input for the way back (see takeInputWhileStopped).
    void stopAnimation() { m_animating = false; }
    void startAnimation() { m_animating = true; }
    bool isAnimating() const { return m_animating; }

    // One fixed step. Returns false once end() was called.
    bool step();
    // Steps until the given number of frames have run (headless tests and the sim).
    void runFrames(int frames);
    // The desktop loop: adds real seconds to the time owed and runs as many fixed steps as it
    // covers, at most kMaxStepsPerAdvance. Time owed beyond that (a stall: a blocking request,
    // a window drag) is dropped, not raced through, since the game counts movement per step; the
    // drop is logged with its length. Nothing is owed while the loop is stopped. Returns the steps
    // run.
    static constexpr int kMaxStepsPerAdvance = 4;
    int advance(double realSeconds);
    uint64_t frameCount() const { return m_frame; }

    // The desktop loop, until end(): runs the steps real time covers (advance, one drawing per
    // call) and waits in the backend for events until the next step is due. While the loop is
    // stopped it only waits for window events (a restore, a quit), using no CPU; input that
    // arrives meanwhile is dropped. mainLoopOnce is one pass; it returns the steps it ran.
    void mainLoop();
    int mainLoopOnce();

    // Hears every input event the director acts on, in design points, in order, with the frame
    // number of the step it belongs to: what a step dispatches (touches, keys, text, the wheel, the
    // background and foreground at their place in the step), and, while the loop is stopped, the
    // return to the foreground and a quit (with the number of the step that comes next). While the
    // game is covered it also hears what the modal layers take, with the frame the game stands at
    // and coveredStep() telling which of their steps took it; what they pass on to the game it
    // hears at the game's step. Handing the same events in again at the same frames (queueInput,
    // HeadlessBackend::inject), a covered one before the modal step of its number, repeats the
    // run: the journals of both apps are made here.
    using InputObserver = std::function<void(uint64_t frame, const InputEvent& ev)>;
    void setInputObserver(InputObserver observer) { m_inputObserver = std::move(observer); }
    // Hears the end of every step (after its drawing), with the frame number that step had.
    using StepObserver = std::function<void(uint64_t frame)>;
    void setStepObserver(StepObserver observer) { m_stepObserver = std::move(observer); }
    // Draws the running scene now: a frame a catching-up advance left undrawn (a screenshot).
    void drawFrame() { render(); }
    bool isStepping() const { return m_stepping; }
    void end() { m_ended = true; }
    bool isEnded() const { return m_ended; }

    // A platform's modal layer over the game: a dialog, an advert's screen. While one is open the
    // game is covered (Application::setCovered: the delegate puts it in the background, the loop
    // stops), as when another activity covers the game on a phone, and the director runs the
    // modal layers alone at the same 60 Hz: the last one opened hears the player's input (its
    // keys through the focus), every one is ticked, and the frozen game is drawn with them on
    // top. Frame numbers stand still meanwhile and no step observer hears of it; a key let go or
    // a touch on the game ended meanwhile reaches the game at its next step. While the loop runs
    // (nothing stopped it: no delegate) the modal layers are ticked at the end of every step. The
    // layer must be on the stage to hear input; it is not owned: close it before it goes.
    void openModal(Node* layer, std::function<void(float dt)> tick);
    void closeModal(Node* layer);
    bool hasModal() const { return !m_modals.empty(); }
    // The modal layer that hears the input (the last opened), or null.
    Node* topModal() const { return m_modals.empty() ? nullptr : m_modals.back().layer; }
    // While the game is covered and stopped, outside its steps: the number of modal steps run since
    // the game's last step (during a modal step, that step's number, from 0; a dialog that closes
    // and another that opens before the game runs again count on); -1 otherwise (the game's steps,
    // nothing covering it, or a loop nothing stopped).
    int64_t coveredStep() const {
        return !m_stepping && !m_modals.empty() && !m_animating ? m_coveredSteps : -1;
    }

    // Input handed in directly, in design points: taken with the next step's input (or, while the
    // loop is stopped, by the next step() as a stopped loop or a modal step takes input), ahead of
    // the backend's. A journal's replay hands its events in so, exactly as they were heard.
    void queueInput(const InputEvent& ev) { m_handedIn.push_back(ev); }
    // The last frame's render queue, made after each step (drawn or not). What it names lives at
    // least until the next step ends, so a backend may draw it again meanwhile (a repaint while a
    // blocking call runs, an exposure, a screenshot).
    const RenderQueue& lastFrame() const { return m_render; }

    // Tears everything down: the scene, the view, the pool, scheduled work, actions, listeners
    // and the caches. Tests call it between cases; the apps call it before exit. Called during a step,
    // the scene and the pool are freed when the step ends.
    void reset();

  private:
    friend class TransitionScene;
    Director();
    // The loop is stopped: a return to the foreground and a quit are acted on, touches let go
    // are kept for the next step, the rest is dropped; what follows the return in the same poll
    // is kept for the next step.
    void takeInputWhileStopped();
    void applySceneChange();
    void applyOneSceneChange();
    // Takes a transition off the stage with the scene it was leaving; returns the scene it was
    // bringing in, retained for the caller.
    Scene* retireTransition(TransitionScene* t);
    void finishTransition(TransitionScene* t);
    // Makes the frame's render queue (m_render) from the running scene; render also draws it.
    void buildFrame();
    void render();
    // The loop is stopped and a modal layer is open (and the window is not away): one modal step.
    bool modalsRun() const;
    void modalStep();
    void tickModals();
    int advanceModals(double realSeconds);

    Backend* m_backend = nullptr;
    GLView* m_view = nullptr;   // retained
    Scene* m_running = nullptr; // retained
    Scene* m_next = nullptr;    // retained
    TransitionScene* m_finishedTransition = nullptr;
    Size m_design{320, 480};
    float m_contentScale = 1.0f;
    double m_interval = 1.0 / 60.0;
    bool m_animating = true;
    bool m_ended = false;
    bool m_stepping = false;
    bool m_applying = false;
    uint64_t m_frame = 0;
    double m_owed = 0;          // real seconds not yet run as steps (advance)
    double m_loopClock = -1;    // backend time of the last mainLoopOnce; negative before the first
    bool m_holdDrawing = false; // advance: only its last step draws
    struct Modal {
        Node* layer;
        std::function<void(float)> tick;
    };
    std::vector<Modal> m_modals;
    std::vector<int> m_modalTouches; // touches that began on a modal layer
    double m_modalOwed = 0;
    int64_t m_coveredSteps = 0; // modal steps since the game's last step
    InputObserver m_inputObserver;
    StepObserver m_stepObserver;
    std::vector<InputEvent> m_input;
    std::vector<InputEvent> m_pendingInput; // kept by a stopped loop for the next step
    std::vector<InputEvent> m_handedIn;     // queueInput
    RenderQueue m_render;
};

} // namespace engine
