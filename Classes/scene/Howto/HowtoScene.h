#pragma once
#include <functional>
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"
#include "scene/Game/Layer/PlayField.h"

namespace engine {
class Scene;
class Sprite;
} // namespace engine

// The self-playing tutorial: the play's field and mechanics over the two tutorial stages, driven
// by a fixed script of RUN and JUMP presses, with pictures and blinking arrows at its points.
class HowtoScene : public engine::LayerColor, public PlayField {
  public:
    // How the tutorial was entered.
    enum Kind : int {
        KIND_TITLE = 1,      // the title's tutorial button: skip button, back to the title
        KIND_FIRST_GAME = 2, // before the first game: no skip button, then the first game
    };

    // Steps of the script (updateGame).
    enum HowtoState : int {
        HOWTO_INIT = 0,
        HOWTO_SETUP = 1,
        HOWTO_INTRO = 2,
        HOWTO_RUN_START = 3,
        HOWTO_RUN_IN = 4,
        HOWTO_RUN_FAST_START = 5,
        HOWTO_RUN_FAST = 6,
        HOWTO_HOP_GUIDE_START = 7,
        HOWTO_HOP_GUIDE = 8,
        HOWTO_HOP_RUN_START = 9,
        HOWTO_HOP_RUN = 10,
        HOWTO_VAULT_GUIDE_START = 11,
        HOWTO_VAULT_GUIDE = 12,
        HOWTO_APPROACH_START = 13,
        HOWTO_APPROACH = 14,
        HOWTO_BOARD_START = 15,
        HOWTO_BOARD = 16,
        HOWTO_JUMP = 17,
        HOWTO_JUMP_UP = 18,
        HOWTO_LAND = 19,
        HOWTO_LAND_DOWN = 20,
        HOWTO_RETRY_START = 21,
        HOWTO_RETRY_WAIT = 22,
        HOWTO_RETRY_RESET = 23,
        HOWTO_RETRY_RUN = 24,
        HOWTO_CLEAR_START = 25,
        HOWTO_CLEAR = 26,
        HOWTO_BONUS_START = 27,
        HOWTO_BONUS_RUN = 28,
        HOWTO_END_START = 29,
        HOWTO_END = 30,
        HOWTO_REPLACE = 31,
    };

    // Tags of the tutorial's own layer children (the field's are PlayField's); tag = z-order.
    enum HowtoTreeKind : int {
        TAG_BG_SPEED = 2199,
        TAG_BG_GAUGE = 2200,
        TAG_GAUGE = 2201, // 2201..2213
        TAG_SPEED_LABEL = 2215,
        TAG_BTN_RUN = 2216,
        TAG_BTN_JUMP = 2217,
        TAG_HEADING = 2218,
        TAG_MESSAGE_UPPER = 2219,
        TAG_MESSAGE_LOWER = 2220,
        TAG_ARROW = 2221,
        TAG_BOARD_ARROW = 2222,
        TAG_SKIP = 2223,
    };

    // A new engine scene holding a new tutorial of this kind; callers show it through a 0.5 s fade.
    static engine::Scene* scene(Kind kind);
    static engine::Scene* scene(int kind) { return scene(static_cast<Kind>(kind)); }
    static HowtoScene* create();
    HowtoScene();
    ~HowtoScene() override;

    bool init() override;
    // The script, every 0.016 s.
    void updateGame(float dt);
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);

    // The course of tutorial stage m_stage.
    void readyStage();
    // One RUN press: the stage's addition only, no run-power bonus.
    void pushRun();
    void replaceGameScene();
    void replaceTitleScene();

    // Tiers a take-off reaches in the tutorial: no body-power bonus, and a good take-off loses half.
    static int reachedTiers(int judge, int overBox);
    // The distance before the board's end (layer x boardRight) at which the approach numbered
    // tryCount presses JUMP: 30, 4, 20 and 10 points, then where the perfect zone starts.
    static float jumpOffsetFor(int tryCount, float boardRight);

    const char* typeName() const override { return "HowtoScene"; }

    // --- state (the field's speed, board and jump members are PlayField's) ---------------------
    Kind m_kind = static_cast<Kind>(0);
    float m_dpiScaleX = 1.0f;
    float m_dpiScaleY = 1.0f;
    bool m_isReplace = false;
    float m_time = 0;
    int m_state = HOWTO_INIT;
    int m_stage = 0;
    float m_jumpOffset = 0;
    int m_tryCount = 0;
    // Tiers the last take-off reached (for the sim's reports).
    int m_jumpTiers = 0;

  private:
    void setup();
    // A picture of the tutorial, transparent unless told, replacing any node with its tag.
    engine::Sprite* addPicture(const char* frame, float x, float y, int tag, bool transparent);
    // The blinking arrow pointing at the JUMP button; onDone before it goes.
    void blinkJumpArrow(std::function<void()> onDone);
    // RUN pressed every pressed + released seconds, for ever, until stopRunPresses.
    void autoPressRun(float pressed, float released);
    void stopRunPresses();
    void pressJump();
    void restartRunLoop();
    void pauseRunner();
    void resumeRunner();
    // The layer x of obstacle i of the stage (or a large value when it is missing).
    float obstacleX(int index) const;

    void phaseRunIn();
    void phaseRunFast();
    void phaseHopRun();
    void openVaultGuide();
    void openApproach();
    void phaseBoard();
    void openJump();
    void openRetry();
    void resetRetry();
    void openClear();
    void phaseClear(float dt);
    void openBonus();
    void phaseBonusRun();
};
