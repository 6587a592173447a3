#pragma once
#include "engine/base/Types.h"
#include "platform/MovieRewardInterface.h"

class Overlay;
namespace engine {
class Label;
}

// The desktop's rewarded "video": a short intermission screen of our own with a countdown and a skip
// button, covering the game (which waits in the background). It is always available once loaded,
// and rewards only when it has run to the end; skipping it (or the back key) forfeits the reward.
class MovieRewardInterface_Desktop : public MovieRewardInterface {
  public:
    static constexpr float kSeconds = 5.0f;
    static constexpr int kPanelTag = 1;
    static constexpr int kSkipButtonTag = 2;
    static constexpr int kCountdownTag = 3;
    static const engine::Rect& SkipButtonRect();

    MovieRewardInterface_Desktop();
    ~MovieRewardInterface_Desktop() override;

    void Load() override;
    bool IsLoading() override { return false; }
    bool IsLoaded() override { return m_loaded; }
    void Display() override;
    bool IsClose() override { return !m_showing; }
    bool IsReward() override { return m_rewarded; }

    Overlay* GetOverlay() const { return m_overlay; } // while shown

  private:
    void tick(float dt);
    void end(bool watched);
    bool m_loaded = false;
    bool m_showing = false;
    bool m_rewarded = false;
    float m_elapsed = 0;
    int m_shownSeconds = -1;
    Overlay* m_overlay = nullptr; // retained while shown
};
