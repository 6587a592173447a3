#include "engine/core/Director.h"

#include <algorithm>
#include <cmath>

#include "engine/action/ActionManager.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/core/Application.h"
#include "engine/core/Backend.h"
#include "engine/core/MainThread.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Transition.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"
#include "engine/ui/Focus.h"

namespace engine {

Director& Director::instance() {
    static Director d;
    return d;
}

Director::Director() {
    m_input.reserve(64);
    m_pendingInput.reserve(64);
}

bool Director::isInTransition() const {
    return m_running && dynamic_cast<TransitionScene*>(m_running) != nullptr;
}

void Director::runWithScene(Scene* scene) {
    if (!scene) {
        return;
    }
    if (m_running) {
        replaceScene(scene);
        return;
    }
    scene->retain();
    m_running = scene;
    m_running->onEnter();
    m_running->onEnterTransitionDidFinish();
}

void Director::replaceScene(Scene* scene) {
    if (!scene) {
        return;
    }
    if (!m_running) {
        runWithScene(scene);
        return;
    }
    // The last request of a step wins; it is applied after the step.
    scene->retain();
    if (m_next) {
        m_next->release();
    }
    m_next = scene;
    if (!m_stepping) {
        applySceneChange();
    }
}

Scene* Director::retireTransition(TransitionScene* t) {
    Scene* in = t->m_in;
    in->retain();
    t->onExit();
    t->cleanup();
    if (t->m_out) {
        t->m_out->onExit();
        t->m_out->cleanup();
        t->m_out->release();
        t->m_out = nullptr;
    }
    // The reference the director held on the transition goes to the pool.
    t->autorelease();
    return in;
}

void Director::applySceneChange() {
    // A scene's onEnter, onExit or finished notice may itself ask for a change: it is taken by
    // this loop once the change under way is complete, never in the middle of it.
    if (m_applying) {
        return;
    }
    m_applying = true;
    while (m_finishedTransition || m_next) {
        applyOneSceneChange();
    }
    m_applying = false;
}

void Director::applyOneSceneChange() {
    if (m_finishedTransition) {
        TransitionScene* t = m_finishedTransition;
        m_finishedTransition = nullptr;
        if (m_running == t) {
            // The entering scene, already running, takes the transition's place.
            Scene* in = retireTransition(t);
            m_running = in;
            EventDispatcher::instance().setEnabled(true);
            EventDispatcher::instance().resetTouches();
            in->onEnterTransitionDidFinish();
        }
    }
    if (!m_next) {
        return;
    }
    Scene* next = m_next;
    m_next = nullptr;
    Scene* old = m_running;
    m_running = next; // reference moves from m_next
    if (auto* oldT = dynamic_cast<TransitionScene*>(old)) {
        // An interrupted transition: the scene it was leaving exits now, the one it was bringing
        // in is the scene that leaves.
        old = retireTransition(oldT);
    }
    if (auto* t = dynamic_cast<TransitionScene*>(next)) {
        if (old) {
            old->onExitTransitionDidStart();
            t->m_out = old; // keeps the reference
        }
        EventDispatcher::instance().setEnabled(false);
        t->onEnter();
        if (t->m_duration <= 0 && m_running == t) {
            m_finishedTransition = t; // finished by the caller's loop
        }
        return;
    }
    if (old) {
        old->onExitTransitionDidStart();
        old->onExit();
        old->cleanup();
        old->autorelease();
    }
    EventDispatcher::instance().setEnabled(true);
    EventDispatcher::instance().resetTouches();
    next->onEnter();
    if (m_running == next) { // not torn down by a reset from its onEnter
        next->onEnterTransitionDidFinish();
    }
}

void Director::finishTransition(TransitionScene* t) {
    m_finishedTransition = t;
    if (!m_stepping) {
        applySceneChange();
    }
}

void Director::setOpenGLView(GLView* view) {
    if (view == m_view) {
        return;
    }
    if (view) {
        view->retain();
    }
    if (m_view) {
        m_view->release();
    }
    m_view = view;
}

Size Director::getFrameSize() const {
    return m_backend ? m_backend->frameSize() : m_design;
}

float Director::viewScale() const {
    Size f = getFrameSize();
    if (m_design.width <= 0 || m_design.height <= 0) {
        return 1.0f;
    }
    return std::min(f.width / m_design.width, f.height / m_design.height);
}

Vec2 Director::viewOffset() const {
    Size f = getFrameSize();
    float s = viewScale();
    return {(f.width - m_design.width * s) * 0.5f, (f.height - m_design.height * s) * 0.5f};
}

Vec2 Director::windowToDesign(Vec2 px) const {
    Size f = getFrameSize();
    float s = viewScale();
    Vec2 off = viewOffset();
    if (s <= 0) {
        return {};
    }
    // Window y grows downwards; design y grows upwards.
    return {(px.x - off.x) / s, (f.height - px.y - off.y) / s};
}

Vec2 Director::designToWindow(Vec2 d) const {
    Size f = getFrameSize();
    float s = viewScale();
    Vec2 off = viewOffset();
    return {d.x * s + off.x, f.height - (d.y * s + off.y)};
}

void Director::openModal(Node* layer, std::function<void(float dt)> tick) {
    if (!layer) {
        return;
    }
    for (Modal& m : m_modals) {
        if (m.layer == layer) {
            m.tick = std::move(tick);
            return;
        }
    }
    m_modals.push_back({layer, std::move(tick)});
    if (m_modals.size() == 1) {
        BV_LOG_INFO("director", "covered at frame %llu", static_cast<unsigned long long>(m_frame));
        m_modalOwed = 0;
        Application::instance().setCovered(true);
    }
}

void Director::closeModal(Node* layer) {
    const size_t before = m_modals.size();
    std::erase_if(m_modals, [layer](const Modal& m) { return m.layer == layer; });
    if (before > 0 && m_modals.empty()) {
        m_modalTouches.clear();
        BV_LOG_INFO("director", "uncovered at frame %llu", static_cast<unsigned long long>(m_frame));
        Application::instance().setCovered(false);
    }
}

bool Director::modalsRun() const {
    return !m_animating && !m_ended && !m_modals.empty() && !Application::instance().isWindowAway();
}

void Director::tickModals() {
    // By copy: a tick may close its layer, or open another.
    const std::vector<Modal> modals = m_modals;
    for (const Modal& m : modals) {
        const bool open = std::any_of(m_modals.begin(), m_modals.end(),
                                      [&m](const Modal& o) { return o.layer == m.layer; });
        if (open && m.tick) {
            m.tick(kStep);
        }
    }
}

void Director::modalStep() {
    // Input handed in (a replay's, in design points) first, as a step takes it.
    std::vector<InputEvent> input;
    input.swap(m_handedIn);
    const size_t handedIn = input.size();
    if (m_backend) {
        m_backend->pollInput(m_frame, input);
    }
    for (size_t i = handedIn; i < input.size(); ++i) {
        if (input[i].hasLocation()) {
            input[i].location = windowToDesign(input[i].location);
        }
    }
    // What the modal layers take (or what ends the run, or takes the window away) is heard here,
    // with this step's number; what waits for the game is heard at the game's step.
    const auto heard = [this](const InputEvent& ev) {
        if (m_inputObserver) {
            m_inputObserver(m_frame, ev);
        }
    };
    for (const InputEvent& ev : input) {
        if (m_modals.empty()) {
            // The last modal layer closed: what came after goes to the game's next step.
            m_pendingInput.push_back(ev);
            continue;
        }
        Node* top = topModal();
        const auto mine = std::find(m_modalTouches.begin(), m_modalTouches.end(), ev.id);
        switch (ev.kind) {
        case InputEvent::Kind::Quit:
            heard(ev);
            m_ended = true;
            continue;
        case InputEvent::Kind::Background:
        case InputEvent::Kind::Foreground:
            // The window goes away and comes back over the covered game.
            heard(ev);
            if (ev.kind == InputEvent::Kind::Background) {
                Application::instance().enterBackground();
            } else {
                Application::instance().enterForeground();
            }
            continue;
        case InputEvent::Kind::KeyReleased:
            // A key let go is the game's (a held RUN): it hears it at its next step.
            m_pendingInput.push_back(ev);
            continue;
        case InputEvent::Kind::TextInput:
            continue; // no dialog takes typing, and the game's box waits
        case InputEvent::Kind::TouchBegan:
            m_modalTouches.push_back(ev.id);
            break;
        case InputEvent::Kind::TouchMoved:
        case InputEvent::Kind::TouchEnded:
        case InputEvent::Kind::TouchCancelled:
            if (mine == m_modalTouches.end()) {
                // A touch on the game let go meanwhile ends at the game's next step.
                if (ev.kind != InputEvent::Kind::TouchMoved) {
                    m_pendingInput.push_back(ev);
                }
                continue;
            }
            if (ev.kind != InputEvent::Kind::TouchMoved) {
                m_modalTouches.erase(mine);
            }
            break;
        default:
            break;
        }
        heard(ev);
        if (top) {
            // A fade under way holds the game's input back, not the dialog's over it (opened in the
            // step the fade began): else neither could ever go on.
            EventDispatcher& events = EventDispatcher::instance();
            const bool enabled = events.isEnabled();
            events.setEnabled(true);
            if (!Focus::instance().handle(ev, top)) {
                events.dispatch(ev, top);
            }
            events.setEnabled(enabled);
        }
        if (m_ended) {
            return;
        }
    }
    tickModals();
    ++m_coveredSteps;
    AutoreleasePool::instance().drain();
    if (!m_holdDrawing) {
        render();
    }
}

int Director::advanceModals(double realSeconds) {
    if (!(realSeconds > 0)) {
        return 0;
    }
    m_modalOwed += realSeconds;
    int steps = 0;
    while (m_modalOwed + 1e-9 >= kStep && steps < kMaxStepsPerAdvance && modalsRun()) {
        m_modalOwed -= kStep;
        m_holdDrawing = m_modalOwed + 1e-9 >= kStep && steps + 1 < kMaxStepsPerAdvance;
        modalStep();
        m_holdDrawing = false;
        ++steps;
    }
    if (m_modalOwed + 1e-9 >= kStep) {
        m_modalOwed = std::fmod(m_modalOwed, kStep);
    }
    return steps;
}

bool Director::step() {
    if (m_ended) {
        return false;
    }
    if (!m_animating) {
        if (modalsRun()) {
            modalStep(); // covered: the modal layers run alone
        } else {
            // In the background no step runs; the backend is still heard for the way back (and a
            // quit).
            takeInputWhileStopped();
        }
        return !m_ended;
    }
    m_stepping = true;
    m_coveredSteps = 0; // the modal steps of this frame are counted from here
    // Input handed in before this step (already in design points) goes first: a touch let go
    // while the loop was stopped ends before the same finger may begin again.
    m_input.assign(m_pendingInput.begin(), m_pendingInput.end());
    m_pendingInput.clear();
    m_input.insert(m_input.end(), m_handedIn.begin(), m_handedIn.end());
    m_handedIn.clear();
    if (m_backend) {
        const size_t handedIn = m_input.size();
        m_backend->pollInput(m_frame, m_input);
        for (size_t i = handedIn; i < m_input.size(); ++i) {
            InputEvent& ev = m_input[i];
            if (ev.hasLocation()) {
                ev.location = windowToDesign(ev.location);
            }
        }
    }
    // By index and by value: a handler may reset the director, which empties the list.
    for (size_t i = 0; i < m_input.size(); ++i) {
        const InputEvent ev = m_input[i];
        if (m_inputObserver) {
            m_inputObserver(m_frame, ev);
        }
        switch (ev.kind) {
        case InputEvent::Kind::Quit:
            m_ended = true;
            break;
        // The application's lifecycle, at its place among the step's input: the delegate stops
        // the loop, the rest of this step still runs.
        case InputEvent::Kind::Background:
            Application::instance().enterBackground();
            break;
        case InputEvent::Kind::Foreground:
            Application::instance().enterForeground();
            break;
        default:
            // The keys' focus first: what it takes (a press, a held key, typing into a name box) it
            // turns into what the scene hears.
            if (m_running && !Focus::instance().handle(ev, m_running)) {
                EventDispatcher::instance().dispatch(ev, m_running);
            }
            break;
        }
    }
    drainMainThreadQueue();
    // Actions first: a node's update sees where its actions put it in this step, and a call-back
    // that moves a state machine on is acted on by the update of the same step.
    ActionManager::instance().update(kStep);
    Scheduler::instance().update(kStep);
    if (m_animating) {
        tickModals(); // open, and nothing stopped the loop
    }
    m_stepping = false;
    applySceneChange();
    AutoreleasePool::instance().drain();
    ++m_frame;
    if (m_holdDrawing) {
        // Not drawn, but the frame's queue is made all the same: what the last one named may
        // have been freed just now, and a repaint before the next drawing draws the queue kept.
        buildFrame();
    } else {
        render();
    }
    if (m_stepObserver) {
        m_stepObserver(m_frame - 1);
    }
    return !m_ended;
}

void Director::runFrames(int frames) {
    for (int i = 0; i < frames && !m_ended; ++i) {
        step();
    }
}

int Director::advance(double realSeconds) {
    constexpr double kStepSeconds = 1.0 / 60.0;
    if (m_ended || !m_animating) {
        m_owed = 0;
        return 0;
    }
    if (!(realSeconds > 0)) {
        return 0; // no time, a clock that went back, or NaN
    }
    m_owed += realSeconds;
    int steps = 0;
    // A hair of tolerance: sixty calls of 1/60 s are sixty steps.
    // Catching up, the frames in between are not drawn: only the last one would be seen.
    while (m_owed + 1e-9 >= kStepSeconds && steps < kMaxStepsPerAdvance && m_animating && !m_ended) {
        m_owed -= kStepSeconds;
        m_holdDrawing = m_owed + 1e-9 >= kStepSeconds && steps + 1 < kMaxStepsPerAdvance;
        step();
        m_holdDrawing = false;
        ++steps;
    }
    if (steps > 0 && !m_animating) {
        render(); // a step that stopped the loop may have been told to hold its drawing
    }
    if (!m_animating) {
        m_owed = 0.0;
    } else if (m_owed + 1e-9 >= kStepSeconds) {
        const double kept = std::fmod(m_owed, kStepSeconds);
        if (!m_ended) {
            const double dropped = m_owed - kept;
            BV_LOG_WARN("director", "Director: stall: %ld steps (%.3f s) dropped after %d run",
                        std::lround(dropped / kStepSeconds), dropped, steps);
        }
        m_owed = kept;
    }
    return steps;
}

void Director::mainLoop() {
    while (!m_ended) {
        mainLoopOnce();
    }
}

int Director::mainLoopOnce() {
    if (!m_backend || m_ended) {
        return 0;
    }
    if (modalsRun()) {
        // Covered: the modal layers run on their own, at the same pace as the steps.
        const double now = m_backend->nowSeconds();
        const double elapsed = m_loopClock < 0 ? 1.0 / 60.0 : now - m_loopClock;
        m_loopClock = now;
        advanceModals(elapsed);
        const double due = 1.0 / 60.0 - m_modalOwed;
        const double spent = m_backend->nowSeconds() - now;
        if (modalsRun() && due - spent > 0.001) {
            m_backend->waitForEvents(due - spent);
        }
        return 0;
    }
    if (!m_animating) {
        // In the background: sleep until a window event (half a second at most, so a loop
        // stopped by other means still notices a restart).
        m_backend->waitForEvents(0.5);
        takeInputWhileStopped();
        m_loopClock = m_backend->nowSeconds();
        return 0;
    }
    const double now = m_backend->nowSeconds();
    const double elapsed = m_loopClock < 0 ? 1.0 / 60.0 : now - m_loopClock;
    m_loopClock = now;
    const int steps = advance(elapsed);
    if (m_animating && !m_ended) {
        const double due = 1.0 / 60.0 - m_owed;
        const double spent = m_backend->nowSeconds() - now;
        if (due - spent > 0.001) {
            m_backend->waitForEvents(due - spent);
        }
    }
    return steps;
}

void Director::takeInputWhileStopped() {
    m_input.clear();
    const size_t handedIn = m_handedIn.size();
    m_input.swap(m_handedIn);
    if (m_backend) {
        m_backend->pollInput(m_frame, m_input);
    }
    // Input from before the return is dropped, but for a quit and the touches let go meanwhile;
    // what comes after the return belongs to the next step (the modal layers' when the game is
    // still covered).
    bool back = false;
    for (size_t i = 0; i < m_input.size(); ++i) {
        InputEvent ev = m_input[i];
        if (i >= handedIn && ev.hasLocation()) {
            ev.location = windowToDesign(ev.location);
        }
        if (back) {
            (m_animating ? m_pendingInput : m_handedIn).push_back(ev);
            continue;
        }
        switch (ev.kind) {
        case InputEvent::Kind::Quit:
            if (m_inputObserver) {
                m_inputObserver(m_frame, ev);
            }
            m_ended = true;
            break;
        case InputEvent::Kind::Background:
        case InputEvent::Kind::Foreground:
            if (m_inputObserver) {
                m_inputObserver(m_frame, ev);
            }
            if (ev.kind == InputEvent::Kind::Background) {
                Application::instance().enterBackground();
            } else {
                Application::instance().enterForeground();
            }
            back = m_animating || modalsRun();
            break;
        case InputEvent::Kind::TouchEnded:
        case InputEvent::Kind::TouchCancelled:
        case InputEvent::Kind::KeyReleased:
            // Still ends at the next step: left held, that finger (the mouse) could never begin
            // again, nor that key hold its button again.
            m_pendingInput.push_back(ev);
            break;
        default:
            break;
        }
    }
    m_input.clear();
}

void Director::buildFrame() {
    m_render.clear();
    m_render.enabled = m_backend && m_backend->drawsFrames();
    if (m_render.enabled && m_running) {
        m_running->visit(m_render, Affine{}, 255);
        Node* top = topModal();
        Focus::instance().draw(m_render, top && modalsRun() ? top : m_running);
    }
}

void Director::render() {
    buildFrame();
    if (m_backend && m_running) {
        m_backend->render(m_render);
    }
}

void Director::reset() {
    // Called from inside a step (an update, a handler) or a scene change (onEnter, onExit),
    // nothing is freed before the step ends: the caller may be a node of the scene torn down here.
    const bool inStep = m_stepping || m_applying;
    if (m_next) {
        m_next->release();
        m_next = nullptr;
    }
    m_finishedTransition = nullptr;
    if (m_view) {
        m_view->autorelease(); // the director's reference
        m_view = nullptr;
    }
    if (m_running) {
        Scene* s = m_running;
        m_running = nullptr;
        if (auto* t = dynamic_cast<TransitionScene*>(s)) {
            if (t->inScene()) {
                t->inScene()->onExit();
                t->inScene()->cleanup();
            }
            if (t->outScene()) {
                t->outScene()->onExit();
                t->outScene()->cleanup();
            }
        }
        s->onExit();
        s->cleanup();
        if (inStep) {
            s->autorelease();
        } else {
            s->release();
        }
    }
    if (!inStep) {
        AutoreleasePool::instance().drain();
    }
    drainMainThreadQueue();
    if (!inStep) {
        AutoreleasePool::instance().drain();
    }
    ActionManager::instance().removeAllActions();
    Scheduler::instance().unscheduleEverything();
    AudioEngine::instance().reset();
    EventDispatcher::instance().removeAllListeners();
    EventDispatcher::instance().setEnabled(true);
    Focus::instance().removeAll();
    if (!m_modals.empty()) {
        m_modals.clear();
        Application::instance().setCovered(false);
    }
    m_modalTouches.clear();
    m_modalOwed = 0;
    m_coveredSteps = 0;
    SpriteFrameCache::instance().removeAllSpriteFrames();
    Label::purgeBMFontCache();
    TextureCache::instance().removeAllTextures();
    TextureCache::instance().setDefaultPixelFormat(PixelFormat::RGBA8888);
    if (!inStep) {
        AutoreleasePool::instance().drain();
    }
    m_input.clear();
    m_pendingInput.clear();
    m_handedIn.clear();
    m_render.clear();
    m_frame = 0;
    m_owed = 0;
    m_loopClock = -1;
    m_holdDrawing = false;
    m_inputObserver = nullptr;
    m_stepObserver = nullptr;
    m_ended = false;
    m_animating = true;
}

} // namespace engine
