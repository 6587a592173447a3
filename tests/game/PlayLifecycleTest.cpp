// Building a play: the scene, the course of a level, retry and the one-scene rule.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "data/StageData.h"
#include "engine/audio/Audio.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"
#include "platform/recording/RecordingPlatform.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/SpritePole.h"
#include "support/CaseNames.h"
#include "support/GameTestEnv.h"

using namespace engine;
using testsupport::GameTestEnv;

namespace {

// Drives a real play scene in the test environment and checks how it is built, retried, left and
// unloaded. startPlay hands a start level to GameScene::scene, makes the result the running scene
// and runs frames; play() then finds the layer through the static
// GameScene::m_g_GameSceneInstance, which holds the one live play. The layer builds its children
// in its first frame, so tests run at least one frame before looking them up by tag. Course and
// Retry repeat one test body over tables of levels, while the plain tests cover the scene's
// pictures, the back key, the fade to the title and the release of resources.
class PlayTest : public GameTestEnv {
  protected:
    // Shows a play scene starting at `level`; returns its play layer.
    PlayLayer* startPlay(int level, int frames = 1) {
        // The level is passed by address, so it is kept in the fixture and not in this function's
        // parameter: the pointer stays valid during the frames run below and in later ones.
        m_start = level;
        Director::instance().runWithScene(GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &m_start));
        runFrames(frames);
        return play();
    }
    // Null when no play is live, and also when the live scene has no play layer, because
    // dynamic_cast of a null pointer gives null.
    PlayLayer* play() const {
        GameScene* g = GameScene::m_g_GameSceneInstance;
        return g ? dynamic_cast<PlayLayer*>(g->getPlayLayer()) : nullptr;
    }
    // A missing node or one of another type gives a marker text instead of a crash, so the
    // comparison fails with a readable message.
    static std::string frameOf(Node* n) {
        auto* s = dynamic_cast<Sprite*>(n);
        return s ? s->getFrameName() : std::string("<not a sprite>");
    }
    static std::string textOf(Node* n) {
        auto* l = dynamic_cast<Label*>(n);
        return l ? l->getString() : std::string("<not a label>");
    }
    int m_start = 0;
};

// Creating the scene only makes an empty layer in PLAY_INIT; the first frame fills it and moves it
// to PLAY_READY. The bound of 100 is loose on purpose of counting: 50 clouds and 13 gauge segments
// already make 63 children.
TEST_F(PlayTest, TheLayerIsEmptyUntilTheFirstFrameBuildsThePlay) {
    m_start = 0;
    Scene* scene = GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &m_start);
    Director::instance().runWithScene(scene);
    ASSERT_NE(play(), nullptr);
    EXPECT_EQ(play()->getChildrenCount(), 0u);
    EXPECT_EQ(play()->m_state, PlayLayer::PLAY_INIT);
    runFrames(1);
    EXPECT_GT(play()->getChildrenCount(), 100u);
    EXPECT_EQ(play()->m_state, PlayLayer::PLAY_READY);
}

// startLevel is what the scene is asked for and expectedLevel the zero-based index it really
// plays, so levelText is that index plus one. tiers counts the stacked boxes, boxX is the x of the
// course node and poles the number of entries in the stage record.
struct CourseCase {
    int startLevel;
    int expectedLevel;
    const char* levelText;
    int tiers;
    float boxX;
    size_t poles;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the struct.
// The start level is part of the text because starts 100 and 250 both play index 100 and would
// otherwise read the same.
void PrintTo(const CourseCase& c, std::ostream* os) {
    *os << "start " << c.startLevel << " plays index " << c.expectedLevel;
}

class Course : public PlayTest, public ::testing::WithParamInterface<CourseCase> {};

TEST_P(Course, IsBuiltFromTheStageTable) {
    const CourseCase c = GetParam();
    PlayLayer* p = startPlay(c.startLevel);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_level, c.expectedLevel);
    EXPECT_EQ(textOf(p->getChildByTag(PlayLayer::TAG_LEVEL_LABEL)), c.levelText);

    Node* course = p->getChildByTag(PlayLayer::TAG_COURSE);
    ASSERT_NE(course, nullptr);
    EXPECT_EQ(frameOf(course), "toumei.png");
    EXPECT_FLOAT_EQ(course->getPositionX(), c.boxX);
    EXPECT_FLOAT_EQ(course->getPositionY(), 152);
    // Course children sit at course coordinates: the course picture's origin is its position.
    EXPECT_NEAR(course->convertToWorldSpace({0, 0}).x, c.boxX, 0.01);

    // Tiers stack upwards 14 apart and are numbered from 1: with 3 tiers they sit at y 0, 14 and
    // 28 and read "1", "2" and "3".
    for (int i = 0; i < c.tiers; ++i) {
        Node* tier = course->getChildByTag(PlayLayer::TAG_BOX + i);
        ASSERT_NE(tier, nullptr) << i;
        EXPECT_EQ(frameOf(tier), "hako.png");
        EXPECT_FLOAT_EQ(tier->getPositionY(), 14.0f * i);
        EXPECT_EQ(textOf(tier->getChildByTag(PlayLayer::TAG_BOX_NUMBER)), std::to_string(i + 1));
    }
    // The tag after the last tier must be free; without this check a course with too many tiers
    // would pass the loop above.
    EXPECT_EQ(course->getChildByTag(PlayLayer::TAG_BOX + c.tiers), nullptr);
    Node* head = course->getChildByTag(PlayLayer::TAG_BOX_HEAD);
    ASSERT_NE(head, nullptr);
    // The head stays 16 above the top tier's position whatever the height: 2 tiers give 30 over a
    // top tier at 14, and 100 tiers give 1402 over one at 1386.
    EXPECT_FLOAT_EQ(head->getPositionY(), (c.tiers - 2) * 14.0f + 30);
    Node* board = course->getChildByTag(PlayLayer::TAG_BOARD);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->getPosition(), Vec2(-41, 2));

    // Looked up by the index being played, not the one asked for: a start of 250 is compared with
    // record 100.
    StageData::_lvInfo info = StageData::getInstance()->GetInfo(c.expectedLevel);
    ASSERT_EQ(info.poles.size(), c.poles);
    for (size_t i = 0; i < info.poles.size(); ++i) {
        auto* pole =
            dynamic_cast<SpritePole*>(course->getChildByTag(PlayLayer::TAG_POLE + static_cast<int>(i)));
        ASSERT_NE(pole, nullptr) << i;
        EXPECT_EQ(pole->m_kind, info.poles[i].kind);
        // The table gives pole x on the same axis as boxX, but poles are children of the course,
        // so boxX is taken off. With boxX 630, a table x of 600 would become -30.
        EXPECT_FLOAT_EQ(pole->getPositionX(), info.poles[i].x - info.boxX);
        EXPECT_FLOAT_EQ(pole->getPositionY(),
                        SpritePole::initialY(info.poles[i].kind, info.poles[i].trigger));
    }
    // As with the tiers, a free tag after the last pole proves there are no extra ones; for a
    // level without poles this is TAG_POLE itself.
    EXPECT_EQ(course->getChildByTag(PlayLayer::TAG_POLE + static_cast<int>(c.poles)), nullptr);

    int clouds = 0;
    // The picture may be either of two and only a lower bound is set on the height, so the test
    // does not depend on which cloud lands where.
    for (int k = 0; k < 50; ++k) {
        Node* cloud = p->getChildByTag(PlayLayer::TAG_CLOUD + k);
        ASSERT_NE(cloud, nullptr);
        const std::string f = frameOf(cloud);
        EXPECT_TRUE(f == "object_cloud_0.png" || f == "object_cloud_1.png") << f;
        EXPECT_GE(cloud->getPositionY(), 830);
        ++clouds;
    }
    EXPECT_EQ(clouds, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Course,
    ::testing::Values(CourseCase{0, 0, "1", 2, 226, 0}, // the first level
                      CourseCase{4, 4, "5", 3, 630, 3}, // a danger level with pop-ups
                      CourseCase{95, 95, "96", 5, 1440, 40},
                      CourseCase{99, 99, "100", 100, 18000, 83}, // the last level
                      // A start of 100 or more plays index 100, whose record is level 0's.
                      CourseCase{100, 100, "101", 2, 226, 0}, CourseCase{250, 100, "101", 2, 226, 0}),
    testsupport::ByPrintedValue());

TEST_F(PlayTest, SceneChildrenHaveTheirPicturesAndPlaces) {
    PlayLayer* p = startPlay(0);
    // The two sky rows pin the ends of a column of pieces 112 apart: the first at 724, the piece
    // at TAG_SKY + 29 at 724 + 3248 = 3972.
    const struct {
        int tag;
        const char* frame;
        float x, y;
    } expected[] = {
        {PlayLayer::TAG_BG_GAME_0, "bg_game_0.png", 160, 240},
        {PlayLayer::TAG_BG_GAME_0_TOP, "bg_game_0.png", 160, 719},
        {PlayLayer::TAG_SKY, "bg_sky.png", 160, 724},
        {PlayLayer::TAG_SKY + 29, "bg_sky.png", 160, 724 + 112 * 29},
        {PlayLayer::TAG_ROOF, "object_roof.png", 160, 660},
        {PlayLayer::TAG_HOLE, "hole.png", 200, 646},
        {PlayLayer::TAG_PLAYER, "starting_0.png", 14, 160},
        {PlayLayer::TAG_DUST, "run_effect_1.png", 8, 176},
        {PlayLayer::TAG_BG_GAME_1, "bg_game_1.png", 160, 73},
        {PlayLayer::TAG_GROUND_0, "bg_game_2.png", 160, 145},
        {PlayLayer::TAG_GROUND_1, "bg_game_2.png", 480, 145},
        {PlayLayer::TAG_SIGNAL, "signal_0.png", 19, 219},
        {PlayLayer::TAG_BG_SPEED, "bg_speed.png", 160, 117},
        {PlayLayer::TAG_BG_GAUGE, "bg_gauge.png", 107, 117},
        {PlayLayer::TAG_BTN_RUN, "btn_run_0.png", 108, 48},
        {PlayLayer::TAG_BTN_JUMP, "btn_jump_0.png", 263, 50},
        {PlayLayer::TAG_START_LV, "game_start_lv.png", 138, 345},
    };
    for (const auto& e : expected) {
        Node* n = p->getChildByTag(e.tag);
        ASSERT_NE(n, nullptr) << e.tag;
        // A child's tag is also its z-order, so renumbering a tag changes what is drawn in front
        // of what.
        EXPECT_EQ(n->getLocalZOrder(), e.tag);
        if (e.tag != PlayLayer::TAG_PLAYER) { // the runner animates
            EXPECT_EQ(frameOf(n), e.frame) << e.tag;
        }
        EXPECT_FLOAT_EQ(n->getPositionX(), e.x) << e.tag;
        EXPECT_FLOAT_EQ(n->getPositionY(), e.y) << e.tag;
    }
    EXPECT_FLOAT_EQ(p->getChildByTag(PlayLayer::TAG_SKY)->getScaleX(), 1.25f);
    EXPECT_FALSE(p->getChildByTag(PlayLayer::TAG_DUST)->isVisible());
    for (int k = 0; k < 13; ++k) {
        Node* seg = p->getChildByTag(PlayLayer::TAG_GAUGE + k);
        ASSERT_NE(seg, nullptr);
        EXPECT_EQ(frameOf(seg), "gauge_" + std::to_string(k) + ".png");
        EXPECT_FALSE(seg->isVisible());
        EXPECT_GT(p->m_gaugeRect[k].size.width, 0) << k;
        // Each segment is placed by its own width, not at a shared x: one 40 wide would sit at 107
        // - 20 = 87.
        EXPECT_FLOAT_EQ(seg->getPositionX(), 107 - p->m_gaugeRect[k].size.width / 2);
    }
    auto* speed = dynamic_cast<Label*>(p->getChildByTag(PlayLayer::TAG_SPEED_LABEL));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->getString(), "00.00");
    EXPECT_FLOAT_EQ(speed->getScaleX(), 0.648f);
    // The result layer exists from the first frame, hidden at y 480. Finding it by tag therefore
    // does not mean that the game is over; its visibility or state has to be checked.
    Node* result = p->getChildByTag(PlayLayer::TAG_RESULT);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->isVisible());
    EXPECT_FLOAT_EQ(result->getPositionY(), 480);
}

TEST_F(PlayTest, TheRunnerRepeatsTheStartingPoseFrames) {
    PlayLayer* p = startPlay(0, 1);
    auto* runner = dynamic_cast<Sprite*>(p->getChildByTag(PlayLayer::TAG_PLAYER));
    ASSERT_NE(runner, nullptr);
    std::vector<std::string> seen;
    // Sixty frames cover five poses of 12 frames. A name is stored only when it differs from the
    // last one stored, so each pose gives one entry however many frames it lasts.
    for (int i = 0; i < 12 * 5; ++i) {
        if (seen.empty() || seen.back() != runner->getFrameName()) {
            seen.push_back(runner->getFrameName());
        }
        runFrames(1);
    }
    // 0, 1, 2, 1, 0, ... at 0.2 s (12 frames) each.
    ASSERT_GE(seen.size(), 5u);
    // Only the first five entries are compared, since the window may also catch the start of a
    // sixth pose.
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
              (std::vector<std::string>{"starting_0.png", "starting_1.png", "starting_2.png",
                                        "starting_1.png", "starting_0.png"}));
}

// start is the level the play began at, failedAt the index it had reached, and restart the index
// expected after the retry.
struct RetryCase {
    int start;
    int failedAt;
    int restart;
};

void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << "start " << c.start << " failed at " << c.failedAt << " restarts at " << c.restart;
}

class Retry : public PlayTest, public ::testing::WithParamInterface<RetryCase> {};

// The restart is failedAt rounded down to a multiple of five, with 95 as the highest: 7 gives 5,
// 44 gives 40, and 100 gives 95 although it is a multiple itself. The original start does not hold
// it back, as a play begun at 5 and failed at 44 restarts at 40.
TEST_P(Retry, RestartsAtTheLastMultipleOfFiveReached) {
    const RetryCase c = GetParam();
    PlayLayer* p = startPlay(c.start);
    // Written straight into the layer, so the levels before it need not be played. It must be set
    // before RetryGame, and p stays valid because the retry rebuilds the children inside the same
    // layer.
    p->m_level = c.failedAt;
    p->RetryGame();
    runFrames(1);
    EXPECT_EQ(p->m_startLevel, c.restart);
    EXPECT_EQ(p->m_level, c.restart);
    // The retry frame runs on through the ready phases, as a first frame does on the next one.
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_START_WAIT_OPEN);
    Node* course = p->getChildByTag(PlayLayer::TAG_COURSE);
    ASSERT_NE(course, nullptr);
    EXPECT_FLOAT_EQ(course->getPositionX(), StageData::getInstance()->GetInfo(c.restart).boxX);
    // Rebuilt from nothing: one of each child, not two.
    int runners = 0;
    // Counted by hand because getChildByTag returns a single node and would not reveal a second
    // runner with the same tag.
    for (Node* n : p->getChildren()) {
        runners += n->getTag() == PlayLayer::TAG_PLAYER ? 1 : 0;
    }
    EXPECT_EQ(runners, 1);
}

INSTANTIATE_TEST_SUITE_P(Starts, Retry,
                         ::testing::Values(RetryCase{0, 7, 5}, RetryCase{0, 3, 0}, RetryCase{95, 99, 95},
                                           RetryCase{10, 12, 10}, RetryCase{5, 44, 40},
                                           RetryCase{95, 100, 95}),
                         testsupport::ByPrintedValue()); // the all clear never restarts above 95

// A second request while a play is live still returns a scene, but the GameScene inside it has no
// play layer, and the static instance keeps pointing at the first play's parent.
TEST_F(PlayTest, ASecondPlaySceneStaysEmptyAndNeverLeaves) {
    PlayLayer* first = startPlay(0);
    ASSERT_NE(first, nullptr);
    int other = 10;
    Scene* second = GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &other);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->getChildrenCount(), 1u);
    auto* refused = dynamic_cast<GameScene*>(second->getChildren()[0]);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->getPlayLayer(), nullptr);
    EXPECT_EQ(GameScene::m_g_GameSceneInstance, first->getParent());
    // Neither a null argument nor another mode is accepted.
    m_start = 0;
    EXPECT_FALSE(GameScene::create()->initWithMode(GameScene::GAME_SCENE_MODE_NORMAL, nullptr));
    EXPECT_FALSE(GameScene::create()->initWithMode(static_cast<GameScene::GameSceneMode>(1), &m_start));
    // The refused scenes go at the end of the frame without taking the live play's place with them.
    runFrames(1);
    EXPECT_EQ(GameScene::m_g_GameSceneInstance, first->getParent());
}

TEST_F(PlayTest, TheInstanceIsClearedWhenThePlaySceneGoes) {
    startPlay(0);
    EXPECT_NE(GameScene::m_g_GameSceneInstance, nullptr);
    // The instance is read only after a frame has run, so that the scene change has been carried
    // out and the old play released.
    Director::instance().replaceScene(Scene::create());
    runFrames(1);
    EXPECT_EQ(GameScene::m_g_GameSceneInstance, nullptr);
    // A new play can be made now.
    EXPECT_NE(startPlay(5), nullptr);
}

// Leaving takes several steps: ReturnTitle sets PLAY_LEAVE at once, the next frame reaches
// PLAY_FINISH, and one frame later the fade is running with m_isReplace set. After the 40 frames
// the play is gone, so p must not be used from there on.
TEST_F(PlayTest, LeavingGoesToTheTitleThroughAFadeOnce) {
    PlayLayer* p = startPlay(0);
    p->ReturnTitle();
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_LEAVE);
    runFrames(1);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_FINISH);
    EXPECT_TRUE(p->IsFinishGame());
    runFrames(1);
    EXPECT_TRUE(Director::instance().isInTransition());
    EXPECT_TRUE(GameScene::m_g_GameSceneInstance->m_isReplace);
    runFrames(40);
    EXPECT_FALSE(Director::instance().isInTransition());
    EXPECT_EQ(GameScene::m_g_GameSceneInstance, nullptr);
}

TEST_F(PlayTest, TheBackKeyShowsTheExitAdAndLeavesThePlayRunning) {
    ASSERT_TRUE(InstallRecordingPlatformServices("loaded,reward"));
    // Empties the record after the installation, so the exact list compared below holds only calls
    // made during the play.
    ClearRecordedPlatformCalls();
    PlayLayer* p = startPlay(0);
    const int state = p->m_state;
    // The keys are queued for two successive frames, so both frames below are needed to deliver
    // them.
    m_backend.injectKey(frame(), KeyCode::Back);
    m_backend.injectKey(frame() + 1, KeyCode::Menu); // other keys do nothing
    runFrames(2);
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"ExitAdDisplay"});
    EXPECT_EQ(GameScene::m_g_GameSceneInstance->getPlayLayer(), p);
    EXPECT_FALSE(p->IsFinishGame());
    // Not an equality: the ready phases go on while the ad is asked for, and the check relies on
    // their state values growing in order.
    EXPECT_GE(p->m_state, state);
    EXPECT_FALSE(Director::instance().isInTransition());
}

TEST_F(PlayTest, ThePlayLoadsItsSheetsAndSoundsAndUnloadsTheGameOnesWhenItGoes) {
    startPlay(0);
    for (const char* sheet : {"Image/common/common1@2x.plist", "Image/game/game1@2x.plist",
                              "Image/game/game2@2x.plist", "Image/game/game3@2x.plist"}) {
        EXPECT_TRUE(SpriteFrameCache::instance().isSheetLoaded(sheet)) << sheet;
    }
    EXPECT_EQ(m_audio.count(AudioCall::Kind::PreloadEffect, "Sound/daruma_big.wav"), 1u);
    // The total is exact, so adding or dropping a preloaded effect in the play means changing this
    // number.
    EXPECT_EQ(m_audio.count(AudioCall::Kind::PreloadEffect), 18u);
    Director::instance().replaceScene(Scene::create());
    runFrames(1);
    // The common sheet must outlive the play, while the three game sheets go with it.
    EXPECT_TRUE(SpriteFrameCache::instance().isSheetLoaded("Image/common/common1@2x.plist"));
    for (const char* sheet :
         {"Image/game/game1@2x.plist", "Image/game/game2@2x.plist", "Image/game/game3@2x.plist"}) {
        EXPECT_FALSE(SpriteFrameCache::instance().isSheetLoaded(sheet)) << sheet;
    }
    // Dropping a sheet's frames is not enough to free its picture, so the texture cache is checked
    // as well.
    EXPECT_EQ(TextureCache::instance().getTextureForKey("Image/game/game1@2x.png"), nullptr);
}

} // namespace
