#pragma once
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace engine {

// What the engine calls on the application: once at launch, and each time the application
// goes to the background or comes back from it.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
};

// The application's side of the platform: the apps (or a backend) report launch and
// background changes here, and the installed delegate hears of each one as it happens.
class Application {
  public:
    static Application& instance();
    // Not owned; null removes it.
    void setDelegate(ApplicationDelegate* delegate) { m_delegate = delegate; }
    ApplicationDelegate* delegate() const { return m_delegate; }

    // The delegate's launch result; false without a delegate.
    bool launch();
    // The window system takes the application away and gives it back. Forwarded every time, also
    // twice in a row (the delegate decides what a repeat means), except while the game is covered:
    // then the delegate is in the background already and hears of the return when both end.
    void enterBackground();
    void enterForeground();
    // A platform's modal layer covers the game (a dialog, an advert's screen: Director::openModal),
    // as another activity covers it on a phone: the application is in the background from the
    // first cover to the last, the delegate hearing one background and one foreground for it.
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }
    // In the background for either reason.
    bool isInBackground() const { return m_windowAway || m_covered; }
    // The window system has the application away (minimised, hidden, unfocused).
    bool isWindowAway() const { return m_windowAway; }

  private:
    Application() = default;
    ApplicationDelegate* m_delegate = nullptr;
    bool m_windowAway = false;
    bool m_covered = false;
};

// How the design area is fitted into the window. Show-all: one uniform scale, the whole design
// area visible, centred with bars where the shapes differ.
enum class ResolutionPolicy { ShowAll };

// The view the game draws into. Its frame size is the backend's window size in pixels; the
// design resolution it is given is the director's.
class GLView : public Ref {
  public:
    static GLView* create(const std::string& viewName);
    const std::string& getViewName() const { return m_name; }
    Size getFrameSize() const;
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    Size getDesignResolutionSize() const;
    ResolutionPolicy getResolutionPolicy() const { return m_policy; }

  private:
    GLView() = default;
    std::string m_name;
    ResolutionPolicy m_policy = ResolutionPolicy::ShowAll;
};

} // namespace engine
