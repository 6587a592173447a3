#pragma once
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"
#include "net/DataRankingManager.h"

namespace engine {
class Scene;
}

// Tells the player that their world rank changed since it was last shown: a rank-up or a rank-down page,
// each with its sound. Leaving goes on to where the caller was heading: the title at start-up, the ranking
// scene from the title (CommonGlobal::m_isStartup).
class InformationScene : public engine::Layer {
  public:
    enum Tag : int {
        TAG_BG_GRAY = 0,
        TAG_PAGE = 1,         // + page
        TAG_UPPER_NUMBER = 9, // + page: the better of the two ranks
        TAG_LOWER_NUMBER = 11,
        TAG_BTN_NEXT = 13,
    };
    // m_state
    enum State : int {
        STATE_SOUND = 0, // the page's sound has not played yet
        STATE_WAIT = 1,  // waiting for the next button
        STATE_LEAVE = 2,
    };
    static constexpr float kTouchWaitSeconds = 0.5f;
    static constexpr int kMaxPages = 1;

    // Whether some kind has a rank change to show. startup: asked by the logo (a drop is shown then);
    // from the title a drop is stored silently.
    static bool IsExistInformation(bool startup);
    static bool isExistInformation(bool startup, DataRankingManager::Kind kind);

    static engine::Scene* scene();
    static InformationScene* create();
    ~InformationScene() override;
    bool init() override;
    void updateGame(float dt);
    void updateInformation();
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);
    void replaceScene();
    const char* typeName() const override { return "InformationScene"; }

    // Rank number scale by its value, before the DPI scale.
    static float NumberScale(long rank);

    float m_dpiScale = 1;
    float m_touchWait = 0;
    int m_state = STATE_SOUND;
    int m_infoCount = 0;
    int m_infoIndex = 0;
    bool m_isRankUp[kMaxPages] = {};
    bool m_isReplace = false;

  private:
    void addPage(int page, long rank, long last);
};
