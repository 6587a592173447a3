#pragma once
#include <functional>
#include <vector>

#include "data/DataAnimation.h"
#include "data/StageData.h"
#include "engine/base/Types.h"

namespace engine {
class Node;
}
class SpritePole;

// The play field and the mechanics that move on it: the speed model and its gauge, the run cycle,
// the course with its obstacles, scrolling and the camera, the hop, the springboard, the take-off
// and the landing. The play and the tutorial both mix it into their layer, so the runner and the
// course move the same way in both. The owner hands over its layer, the tags its speed display and
// buttons carry (they differ between the two) and its speed table.
class PlayField {
  public:
    // Tags every play field uses; each node is added with its tag as z-order too.
    enum FieldTag : int {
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
        TAG_GAUGE_COUNT = 13,
    };
    // The tags that differ between the play and the tutorial.
    struct Tags {
        int bgSpeed;
        int bgGauge;
        int gauge; // first of the 13 segments
        int speedLabel;
        int btnRun;
        int btnJump;
    };

    static constexpr float BEGIN_SCROLL_X = 80.0f;       // the runner stops here and the course scrolls
    static constexpr float BEGIN_SCROLL_Y = 380.0f;      // the camera climbs above this screen height
    static constexpr float BEGIN_SCROLL_Y_DOWN = 190.0f; // and comes down below this one
    static constexpr float RUNNER_START_X = 14.0f;
    static constexpr float RUNNER_GROUND_Y = 160.0f;
    static constexpr float PERFECT_FROM = 193.0f; // a take-off from this screen x on is perfect (judgeAt)
    static constexpr int RUN_CYCLE_TAG = 1;       // the speed modifier whose factor level-ups change

    PlayField(engine::Node* layer, const Tags& tags, const _tDataAnimation* speedTable)
        : m_fieldLayer(layer), m_fieldTags(tags), m_speedTable(speedTable) {}
    virtual ~PlayField() = default;
    PlayField(const PlayField&) = delete;
    PlayField& operator=(const PlayField&) = delete;

    // --- building ---------------------------------------------------------------------------
    // Backgrounds, sky, roof, runner, dust, ground, speed display and the two buttons.
    void buildField();
    // The course of one stage record, replacing any earlier one (which makes the new one fade in),
    // and a new set of clouds.
    void buildCourse(const StageData::_lvInfo& info);
    void startStartingAnimation();

    // --- speed model ------------------------------------------------------------------------
    // One RUN tap: the target speed grows by the level's addition plus tapBonus.
    void addRunTap(float tapBonus);
    void speedAdd();
    void initSpeed();
    void updateGauge();
    void initGauge();
    // The run cycle, repeated for ever under the speed modifier RUN_CYCLE_TAG.
    void startRunCycle(float factor);

    // --- running, scrolling and camera ------------------------------------------------------
    // One frame of the run-in: true when the runner has reached BEGIN_SCROLL_X.
    bool runInStep();
    // One frame of scrolling at the current speed, recording m_scrollStep: true when the box is in place.
    bool runScrollStep();
    bool scroll(float dx);
    bool scroll_clear(float dx);
    int scroll_y(float dy);
    void cameraUp();
    void cameraDown();
    // Pop-up obstacles rise and decoys sink once each when within their trigger distance of runnerRef.
    void riseAndSink(const StageData::_lvInfo& info, float runnerRef, bool logDistance);
    // The hop over an obstacle: a jump in place with its frames and sound; onLanded at its end.
    // False when there is no runner.
    bool hopRunner(std::function<void()> onLanded);

    // --- springboard, take-off, landing -----------------------------------------------------
    void openApproach();
    // One frame towards the board: true when the runner has stepped on it.
    bool approachStep();
    void openBoard();
    // One frame on the board; the runner's x, or false when there is no runner.
    bool boardStep(float& runnerX);
    // The board back up, the take-off sound, the judgement of the runner's x and its picture.
    void takeOffJudge();
    // The outcome of a jump reaching `tiers` over a box of boxNum tiers (m_jumpResult) and the runner's
    // arc; onArcEnd at its end. Returns the tiers above the box of an over-clear, else 0.
    int jumpArc(int tiers, int boxNum, std::function<void()> onArcEnd);
    // The landing of m_jumpResult: the fall ends in onFailed, a clear or over-clear in onCleared.
    void landing(std::function<void()> onFailed, std::function<void()> onCleared);
    // The runner falls back to the ground, dx to the side.
    void onFall(float dx);
    // The whole layer shakes for 0.2 s.
    void shakeLayer();

    // Judgement of a take-off at the runner's screen x: 0 early, 1 good, 2 perfect, 3 slow.
    static int judgeAt(float runnerX);
    // Shows a frame on a sprite node (no-op when it is not one).
    static void showFrame(engine::Node* node, const char* frame);

    engine::Node* runner() const;
    engine::Node* course() const;
    // The course's obstacles, obstacle i at index i (null where there is none): one walk over the
    // course's children instead of a search by tag for each obstacle, every frame.
    const std::vector<SpritePole*>& coursePoles(size_t count);
    void removeIfPresent(int tag);

    // --- state (names as in the play) ---------------------------------------------------------
    float m_dpiScale = 1.0f;
    int m_jumpResult = 0; // 0 clear, 1 fail, 2 over-clear
    int m_judge = 0;      // 0 early, 1 good, 2 perfect, 3 slow
    float m_speed = 0;
    float m_now = 0;
    float m_now_add = 0;
    float m_lv_need_speed = 0;
    int m_lv = 0;
    int m_gaugeIndex = 0;
    float m_gaugeValue = 0;
    float m_boardRise = 0;
    engine::Rect m_gaugeRect[TAG_GAUGE_COUNT];
    engine::Rect m_boardRect;
    float m_scrollStep = 0;

  protected:
    const Tags& fieldTags() const { return m_fieldTags; }
    const _tDataAnimation& speedRow(int level) const { return m_speedTable[level]; }

  private:
    engine::Node* m_fieldLayer;               // the owning layer itself
    std::vector<SpritePole*> m_poles;         // coursePoles' answer, kept to spare an allocation a frame
    std::vector<unsigned char> m_poleTagSeen; // and which obstacle tags its walk has met
    Tags m_fieldTags;
    const _tDataAnimation* m_speedTable;
};
