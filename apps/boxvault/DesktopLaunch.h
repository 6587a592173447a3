#pragma once
#include "engine/core/Application.h"

namespace engine {
class Scene;
}

// The desktop's start-up until the game's own application delegate takes over: it sets the
// screen up as the game's start-up does, installs the desktop implementation behind every
// dispatcher, applies the stored volumes, seeds the random numbers with the given seed and runs
// the first scene; in the background it stops the frame loop and pauses the music (when it was
// playing) and the effects, and undoes that in the foreground.
class DesktopLaunch : public engine::ApplicationDelegate {
  public:
    explicit DesktopLaunch(long seed) : m_seed(seed) {}
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

  private:
    long m_seed;
    bool m_musicSuspended = false;
};

// The scene the desktop opens with: the play from the first level while the title is a
// placeholder. The one place to change when the start-up runs the logo scene.
engine::Scene* DesktopFirstScene();
