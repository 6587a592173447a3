#pragma once
#include <functional>

#include "common/app/HostServices.h"
#include "engine/core/Application.h"

namespace engine {
class Scene;
}

// The application: sets up the screen, the random numbers and the shared singletons, installs one
// implementation behind each service dispatcher and opens the logo; pauses and resumes the sound when
// the application goes to the background and comes back.
class AppDelegate : public engine::ApplicationDelegate {
  public:
    // What the GL context was asked for (the backend that makes one reads it).
    struct GLContextAttrs {
        int redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
        int depthBits = 0, stencilBits = 0;
    };
    struct Options {
        HostServices services = HostServices::ForThisBuild();
        // Seconds for the random seed; the current time unless a run must repeat itself (the sim).
        std::function<long()> seedClock;
        // The first scene; the logo unless a run starts straight in a play (desktop --start-level).
        std::function<engine::Scene*()> firstScene;
    };

    AppDelegate();
    explicit AppDelegate(Options options);
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    virtual void initGLContextAttrs();

    const GLContextAttrs& getGLContextAttrs() const { return m_glContextAttrs; }
    // The fit scale of the frame to the design size, as logged at launch (0 before).
    float getFitScale() const { return m_fitScale; }
    // Music paused by going to the background, to be resumed on return.
    static bool IsMusicSuspended() { return s_isMusicSuspended; }

  private:
    Options m_options;
    GLContextAttrs m_glContextAttrs;
    float m_fitScale = 0;
    static bool s_isMusicSuspended;
};
