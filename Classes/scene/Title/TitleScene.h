#pragma once
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"

namespace engine {
class Scene;
}

// The hub: every scene returns here. Buttons for the level select, ranking, volume, tutorial, the
// maker's other apps, the recommended-app advert and the LINE and Twitter shares; a looping show of
// demo runners; and at most one interruption per visit (promotion page, review prompt, interstitial).
class TitleScene : public engine::LayerColor {
  public:
    enum ctrlKind : int {
        CTRL_REST = 0,
        CTRL_SLOW = 1,
        CTRL_NORMAL = 2,
        CTRL_RUSH = 3,
        CTRL_START = 5,
    };
    enum State : int {
        STATE_INIT = 0,
        STATE_CHECK = 1,
        STATE_PRODUCTION_OPEN = 2,
        STATE_PRODUCTION = 3,
        STATE_PRODUCTION_CLOSE = 4,
        STATE_REVIEW_OPEN = 5,
        STATE_REVIEW = 6,
        STATE_REVIEW_CLOSE = 7,
        STATE_INTERSTITIAL_OPEN = 8,
        STATE_INTERSTITIAL = 9,
        STATE_INTERSTITIAL_CLOSE = 10,
        STATE_MENU_OPEN = 11,
        STATE_MENU = 12,
        STATE_PUSH_AD_OPEN = 13,
        STATE_REPLACE = 15,
    };
    // Children: z-order equals tag.
    enum Tag : int {
        TAG_BG = 0,
        TAG_BTN_GAMESTART = 1,
        TAG_BTN_RANKING = 2,
        TAG_BTN_OTHER_APPS = 3,
        TAG_BTN_TWITTER = 4,
        TAG_BTN_SOUND = 5,
        TAG_BTN_TUTORIAL = 6,
        TAG_BTN_PUSH_AD = 7,
        TAG_BTN_LINE = 8,
        TAG_BEST_LABEL = 9,
        TAG_PLAYER = 10,
        TAG_PLAYER_OUT = 11,
        TAG_HAKO = 12,
        TAG_BOARD = 13,
        TAG_REVIEW_GRAY = 14,
        TAG_REVIEW_BG = 15,
        TAG_REVIEW_YES = 16,
        TAG_REVIEW_NO = 17,
        TAG_PRODUCTION_BG = 18,
        TAG_PRODUCTION_CLOSE = 19,
        TAG_SOUND_LAYER = 20,
        TAG_MODE_LAYER = 21,
    };
    static constexpr int kRunLoopActionTag = 1;

    static engine::Scene* scene();
    static TitleScene* create();

    ~TitleScene() override;
    bool init() override;
    void onEnterTransitionDidFinish() override;
    void update(float dt) override;
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);

    void startModeSelect();
    void endModeSelect();
    void startSoundSelect();
    void endSoundSelect();
    void replaceRankingScene();
    void replaceHowtoScene();
    void replaceInformationScene();

    void createPlayer(bool isTouch);
    void ctrlPlayer(float dt);
    void destroyPlayer();

    static const char* getMessage();
    static const char* getMessageTwitter();

    // Visits of the title and promotion pages shown in this process.
    static int GetTitleCount();
    static int GetProductionCount();
    // Back to the counts of a fresh process (tests that start over).
    static void ResetProcessCounts();

    const char* typeName() const override { return "TitleScene"; }

    float m_dpiScale = 0;
    float m_dpiScaleX = 0;
    float m_dpiScaleY = 0;
    bool m_isReplace = false;
    float m_touchWait = 1.0f;
    bool m_isTitleActive = true;
    int m_boardCount = 0;
    float m_playerWait = 1.0f;
    float m_ctrlWait = 4.0f;
    ctrlKind m_ctrlKind = CTRL_START;
    int m_state = STATE_INIT;

  private:
    void retryRegistration();
    void focusButtons();
    void placeWebView();
    void onRankingButton();
    void handleMenuTouch(engine::Vec2 location);
    bool hits(int tag, engine::Vec2 location) const;
};
