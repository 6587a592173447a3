/*
 * Passes launch and background changes on to the delegate, and answers a GLView's size questions
 * from the Director, so views hold no sizes of their own.
 */
#include "engine/core/Application.h"

#include "engine/core/Director.h"

namespace engine {

Application& Application::instance() {
    static Application a;
    return a;
}

bool Application::launch() {
    m_inBackground = false;
    return m_delegate && m_delegate->applicationDidFinishLaunching();
}

void Application::enterBackground() {
    // Set before the delegate is called, so isInBackground() already gives the new state inside
    // the callback.
    m_inBackground = true;
    if (m_delegate) {
        m_delegate->applicationDidEnterBackground();
    }
}

void Application::enterForeground() {
    m_inBackground = false;
    if (m_delegate) {
        m_delegate->applicationWillEnterForeground();
    }
}

GLView* GLView::create(const std::string& viewName) {
    auto* v = new GLView();
    v->m_name = viewName;
    // The pool takes over the first reference; a caller must retain the view to keep it past the
    // next drain.
    v->autorelease();
    return v;
}

Size GLView::getFrameSize() const {
    return Director::instance().getFrameSize();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    m_policy = policy;
    Director::instance().setDesignResolutionSize(width, height);
}

Size GLView::getDesignResolutionSize() const {
    return Director::instance().getWinSize();
}

} // namespace engine
