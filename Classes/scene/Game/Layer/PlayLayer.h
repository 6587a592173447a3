#pragma once
#include <vector>

#include "data/StageData.h"
#include "engine/input/Input.h"
#include "platform/MovieRewardFlow.h"
#include "scene/Game/Layer/BasePlayLayer.h"
#include "scene/Game/Layer/PlayField.h"

class ResultLayer;
class SpritePole;

// One play: its data, its nodes and the per-frame phase machine (updateGame). The field and its
// mechanics are PlayField's, shared with the tutorial.
class PlayLayer : public BasePlayLayer, public PlayField {
  public:
    // Phases of updateGame.
    enum PlayState : int {
        PLAY_INIT = 0,
        PLAY_READY = 1,
        PLAY_READY_WAIT = 2,
        PLAY_START_WAIT_OPEN = 3,
        PLAY_START_WAIT = 4,
        PLAY_SIGNAL_OPEN = 5,
        PLAY_SIGNAL = 6,
        PLAY_RUN_IN_OPEN = 7,
        PLAY_RUN_IN = 8,
        PLAY_RUN_OPEN = 9,
        PLAY_RUN = 10,
        PLAY_CRASH_OPEN = 11,
        PLAY_CRASH = 12,
        PLAY_APPROACH_OPEN = 13,
        PLAY_APPROACH = 14,
        PLAY_BOARD_OPEN = 15,
        PLAY_BOARD = 16,
        PLAY_NO_JUMP = 17,
        PLAY_JUMP_OPEN = 19,
        PLAY_JUMP = 20,
        PLAY_LANDING_OPEN = 21,
        PLAY_LANDING = 22,
        PLAY_CLEAR_OPEN = 23,
        PLAY_CLEAR = 24,
        PLAY_EXP_OPEN = 25,
        PLAY_EXP = 26,
        PLAY_CLEAR_CLOSE_OPEN = 27,
        PLAY_CLEAR_CLOSE = 28,
        PLAY_NEXT_OPEN = 29,
        PLAY_RUN_BACK = 30,
        PLAY_NEXT_READY_OPEN = 31,
        PLAY_NEXT_READY = 32,
        PLAY_GAME_OVER_OPEN = 33,
        PLAY_GAME_OVER = 34,
        PLAY_RESULT_OPEN = 35,
        PLAY_CONTINUE_OPEN = 37,
        PLAY_CONTINUE = 38,
        PLAY_CONTINUE_CLOSE_OPEN = 39,
        PLAY_CONTINUE_CLOSE = 40,
        PLAY_MOVIE_OPEN = 41,
        PLAY_MOVIE = 42,
        PLAY_REVIVE_OPEN = 43,
        PLAY_REVIVE = 44,
        PLAY_PAUSE = 45,
        PLAY_ALL_CLEAR_OPEN = 46,
        PLAY_ALL_CLEAR = 47,
        PLAY_ALL_CLEAR_WAIT = 48,
        PLAY_RESULT = 50,
        PLAY_LEAVE = 54,
        PLAY_FINISH = 55,
        PLAY_RETRY = 56,
    };

    // Node tags; each node is added with its tag as z-order too.
    enum PlayLayerTreeKind : int {
        TAG_BG_GAME_0 = 0,
        TAG_BG_GAME_0_TOP = 1,
        TAG_SKY = 3, // 3..32
        TAG_SKY_COUNT = 30,
        TAG_ROOF = 34,
        TAG_HOLE = 35,
        TAG_CLOUD = 36, // 36..85
        TAG_CLOUD_COUNT = 50,
        TAG_PLAYER = 87,
        TAG_DUST = 88,
        TAG_COURSE = 89,
        TAG_BOX = 90, // course child 90 + tier
        TAG_BOX_NUMBER = 2091,
        TAG_BOX_HEAD = 2092,
        TAG_BOARD = 2093,
        TAG_POLE = 2094, // course child 2094 + obstacle index
        TAG_JUDGE = 2195,
        TAG_BG_GAME_1 = 2196,
        TAG_GROUND_0 = 2197,
        TAG_GROUND_1 = 2198,
        TAG_FLASH = 2199,
        TAG_SIGNAL = 2200,
        TAG_BG_SPEED = 2201,
        TAG_BG_GAUGE = 2202,
        TAG_GAUGE = 2203, // 2203..2215
        TAG_GAUGE_COUNT = 13,
        TAG_SPEED_LABEL = 2217,
        TAG_BTN_RUN = 2218,
        TAG_BTN_JUMP = 2219,
        TAG_LV_CLEAR = 2220,
        TAG_BONUS_EXP = 2221,
        TAG_ALL_CLEAR = 2222,
        TAG_BTN_FIN = 2223,
        TAG_CLEAR_NUMBER_BG = 2224,
        TAG_CLEAR_NUMBER = 2225,
        TAG_START_LV = 2226,
        TAG_LEVEL_LABEL = 2227,
        TAG_BONUS_LABEL = 2228,
        TAG_START_BANNER = 2229,
        TAG_RUNPOWER_BG = 2230,
        TAG_RUN_LEVEL_LABEL = 2231,
        TAG_RUN_GAUGE_BG = 2232,
        TAG_RUN_GAUGE = 2233,
        TAG_BODYPOWER_BG = 2234,
        TAG_BODY_LEVEL_LABEL = 2235,
        TAG_BODY_GAUGE_BG = 2236,
        TAG_BODY_GAUGE = 2237,
        TAG_GAME_OVER = 2238,
        TAG_DANGER = 2239,
        TAG_CONTINUE_BG = 2242,
        TAG_CONTINUE_DIALOG = 2243,
        TAG_CONTINUE_YES = 2244,
        TAG_CONTINUE_NO = 2245,
        TAG_RESULT = 2247,
    };

    static constexpr float POWER_GAUGE_MAX = 10000.0f;   // experience of one power level
    static constexpr float POWER_GAUGE_ADD_MAX = 500.0f; // largest experience step per frame

    static PlayLayer* create();
    PlayLayer();
    ~PlayLayer() override;

    // BasePlayLayer
    bool IsFinishGame() override { return m_state == PLAY_FINISH; }
    void ResumeGame() override { resumeScene(); }
    bool IsPauseGame() override { return m_state == PLAY_PAUSE; }
    void ReturnTitle() override;
    void RetryGame() override;
    void ReturnFromClear() override;
    int GetMode() override { return 0; }
    int GetDataKind() override { return 0; }
    int GetRankingKind() override { return 0; }

    bool init() override;
    void initLocal();
    void readyStage();
    void onEnterTransitionDidFinish() override;
    void resumeScene();

    // The phase machine: scheduled at 0.016 s, shorter than the 1/60 s step, so once per step.
    void updateGame(float dt);

    // Records (score table and powers of player record kind 0).
    void loadData();
    void saveData();
    int setScore();
    void resultGame();
    void clearGame();
    static int comp(const _tBasePlayLayerScoreIce& a, const _tBasePlayLayerScoreIce& b);

    // Input.
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    void onTouchesEnded(const std::vector<engine::Touch*>& touches, engine::Event* event);
    void onTouchesCancelled(const std::vector<engine::Touch*>& touches, engine::Event* event);

    // One RUN tap, with the run-power bonus.
    void pushRun();

    // Level clear and experience.
    void updateRunGauge();
    void updateBodyGauge();

    // Tiers a take-off reaches: judgement (0 early .. 3 slow), over_box of the speed level, body level.
    static int reachedTiers(int judge, int overBox, float bodyLevel);

    const char* typeName() const override { return "PlayLayer"; }

    // --- state, in declaration order ------------------------------------------------------
    int m_startLevel = 0;
    float m_dpiScaleY = 1.0f;
    bool m_isNewRecord = false;
    float m_time = 0;
    int m_state = PLAY_INIT;
    int m_continueCredit = 1;
    _tBasePlayLayerScore m_scoreTable;
    int m_saveExtra = 0;
    int m_saveRunLevel = 0, m_saveBodyLevel = 0, m_saveRunExp = 0, m_saveBodyExp = 0;
    int m_level = 0;
    bool m_isDanger = false;
    bool m_isWaitTransition = true;
    int m_runTouchId = -1, m_jumpTouchId = -1;
    engine::Rect m_bodyGaugeRect, m_runGaugeRect;
    float m_runLevel = 0, m_runExp = 0;
    float m_runExpShown = -1;
    float m_runExpAward = 0, m_runExpStep = 0, m_runLevelUpWait = 0;
    float m_bodyLevel = 0, m_bodyExp = 0;
    float m_bodyExpShown = -1;
    float m_bodyExpAward = 0, m_bodyExpStep = 0, m_bodyLevelUpWait = 0;
    int m_pointSoundId = -1;
    int m_hitPoleTag = -1;
    bool m_isHopping = false;
    int m_stepCount = 0;
    int m_overTiers = 0;
    // Tiers the last take-off reached (for the sim's reports; not saved).
    int m_jumpTiers = 0;
    // Place 0..10 of the last filed result, as setScore returned it (for the sim's reports).
    int m_resultPlace = 10;

  private:
    // The level record of the course being played (the table lives for the program).
    static const StageData::_lvInfo& stageInfo(int level);

    // Level start, next level, all clear.
    void openSignal();
    void onSignal(int n);
    void addRedFlash();
    void openNext();
    void openNextReady();
    void openAllClear();
    // Game over, the continue offer with its rewarded video, the revive, the result.
    void openGameOver();
    void decideContinue();
    void openContinue();
    void openContinueClose();
    void openMovie();
    void phaseMovie(float dt);
    void openRevive();
    void phaseRevive();
    void openResult();
    MovieRewardFlow m_movieFlow;

    // Running: hop, dust, collision, crash.
    void startHop(int touchId);
    void onHopEnd();
    void puffDust();
    void phaseRunIn();
    void phaseRun();
    void openCrash();

    // Springboard, jump, landing.
    void openApproach();
    void phaseApproach();
    void openBoard();
    void phaseBoard();
    void openJump();
    void openLanding();

    // Level clear and experience.
    void openClear();
    void onPanelOpen();
    void openExp();
    void phaseExp(float dt);
    bool payPower(float dt, float& level, float& exp, float& award, float& step, float& wait, int labelTag);
    void openClearClose();
    void onClearClose();
};
