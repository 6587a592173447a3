#pragma once
#include "platform/InterstitialInterface.h"

class Overlay;

// The desktop has no ad network. With house ads off (the default) no interstitial ever loads; with
// them on, a panel of our own covers the game (which waits in the background) for a few seconds.
class InterstitialInterface_Desktop : public InterstitialInterface {
  public:
    static constexpr float kHouseAdSeconds = 3.0f;
    static constexpr int kPanelTag = 1;

    explicit InterstitialInterface_Desktop(bool houseAds);
    ~InterstitialInterface_Desktop() override;

    void Load() override;
    bool IsLoading() override { return false; }
    bool IsLoaded() override { return m_loaded; }
    void Display() override;
    bool IsClose() override { return !m_showing; }

    Overlay* GetOverlay() const { return m_overlay; } // while shown

  private:
    void finish();
    bool m_houseAds;
    bool m_loaded = false;
    bool m_showing = false;
    float m_elapsed = 0;
    Overlay* m_overlay = nullptr; // retained while shown
};
