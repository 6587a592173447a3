/*
 * Merges two reasons for being in the background, window away and game covered, into one set of
 * delegate calls: each change stores its flag first, then tells the delegate only if the other
 * reason is not in force. The view passes its sizes through to the director.
 */
#include "engine/core/Application.h"

#include "engine/core/Director.h"

namespace engine {

Application& Application::instance() {
    static Application a;
    return a;
}

bool Application::launch() {
    m_windowAway = false;
    m_covered = false;
    return m_delegate && m_delegate->applicationDidFinishLaunching();
}

void Application::enterBackground() {
    m_windowAway = true;
    if (m_delegate && !m_covered) {
        m_delegate->applicationDidEnterBackground();
    }
}

void Application::enterForeground() {
    m_windowAway = false;
    if (m_delegate && !m_covered) {
        m_delegate->applicationWillEnterForeground();
    }
}

void Application::setCovered(bool covered) {
    if (covered == m_covered) {
        return;
    }
    m_covered = covered;
    // Covered, window away, then uncovered makes no call here; the later enterForeground sends the
    // single foreground.
    if (m_delegate && !m_windowAway) {
        if (covered) {
            m_delegate->applicationDidEnterBackground();
        } else {
            m_delegate->applicationWillEnterForeground();
        }
    }
}

GLView* GLView::create(const std::string& viewName) {
    auto* v = new GLView();
    v->m_name = viewName;
    // The creation reference goes to the pool, so a caller keeping the view past the next drain
    // must retain it.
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
