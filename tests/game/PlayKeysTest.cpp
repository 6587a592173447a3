// A play with the keyboard and a controller: in a run the keys hold RUN and JUMP; the continue
// dialog and the result layer take the keys while they show; a quit dialog opened mid-run stops the
// game (the application's own background path) until it closes. Keys come in as a player's would,
// through the headless backend and the director's step.
#include <gtest/gtest.h>

#include "GameOverTestSupport.h"
#include "common/app/AppDelegate.h"
#include "engine/core/Application.h"
#include "engine/ui/Focus.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/desktop/ExitAdInterface_Desktop.h"
#include "platform/desktop/MovieRewardInterface_Desktop.h"

using namespace engine;
using gameovertest::GameOverTest;

namespace {

class PlayKeysTest : public GameOverTest {
  protected:
    void key(KeyCode k, bool down = true) {
        InputEvent ev;
        ev.kind = down ? InputEvent::Kind::KeyPressed : InputEvent::Kind::KeyReleased;
        ev.key = k;
        m_backend.inject(frame(), ev);
        runFrames(1);
    }
    void release(KeyCode k) { key(k, false); }
    static int holdId(KeyCode k) { return Focus::kHoldTouchBase + static_cast<int>(k); }
};

// Each of the run's keys holds RUN from press to release: the button goes down, the run speeds
// up, and it comes up again on the release.
TEST_F(PlayKeysTest, InARunTheKeysHoldRun) {
    for (KeyCode k : {KeyCode::Space, KeyCode::Up, KeyCode::ButtonA, KeyCode::ButtonX, KeyCode::DpadUp}) {
        PlayLayer* p = startPlay(0);
        ASSERT_NE(p, nullptr);
        const float before = p->m_now;
        key(k);
        EXPECT_EQ(p->m_runTouchId, holdId(k)) << int(k);
        EXPECT_EQ(frameOf(child(PlayLayer::TAG_BTN_RUN)), "btn_run_1.png") << int(k);
        EXPECT_GT(p->m_now, before) << "a RUN tap raises the target speed: " << int(k);
        release(k);
        EXPECT_EQ(p->m_runTouchId, -1) << int(k);
        EXPECT_EQ(frameOf(child(PlayLayer::TAG_BTN_RUN)), "btn_run_0.png") << int(k);
        EXPECT_FALSE(Focus::instance().ringShown()) << "a run shows no ring";
        fresh();
    }
}

// Each of the run's jump keys is JUMP: on the springboard it takes off, and where there is no
// button under it (a menu key) nothing happens.
TEST_F(PlayKeysTest, OnTheBoardTheJumpKeysTakeOff) {
    for (KeyCode k :
         {KeyCode::Enter, KeyCode::Right, KeyCode::ButtonB, KeyCode::ButtonY, KeyCode::DpadRight}) {
        PlayLayer* p = startPlay(0);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(runToBoard(p));
        key(KeyCode::Tab); // no button in a run: nothing
        EXPECT_EQ(p->m_state, PlayLayer::PLAY_BOARD);
        key(k);
        EXPECT_NE(p->m_state, PlayLayer::PLAY_BOARD) << "took off on " << int(k);
        EXPECT_EQ(p->m_jumpTouchId, holdId(k));
        release(k);
        fresh();
    }
}

// The continue dialog: the first key shows the focus on YES, Enter watches the video; the desktop's
// back presses NO, and the play goes on to its result.
TEST_F(PlayKeysTest, TheContinueDialogTakesTheKeys) {
    PlayLayer* p = startPlay(0);
    ASSERT_TRUE(clearLevel(p));
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(offerShown(p));
    key(KeyCode::Space); // shows the ring; a run's key presses nothing here
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_CONTINUE);
    ASSERT_NE(Focus::instance().focusedButton(Director::instance().getRunningScene()), nullptr);
    EXPECT_EQ(Focus::instance().focusedButton(Director::instance().getRunningScene())->getTag(),
              PlayLayer::TAG_CONTINUE_YES);
    key(KeyCode::Escape);
    EXPECT_TRUE(p->m_state == PlayLayer::PLAY_CONTINUE_CLOSE_OPEN ||
                p->m_state == PlayLayer::PLAY_CONTINUE_CLOSE)
        << p->m_state;
    EXPECT_FALSE(recorded("ExitAdDisplay")) << "back closed the dialog, it did not ask to quit";
    ASSERT_TRUE(resultReady());

    fresh();
    p = startPlay(0);
    ASSERT_TRUE(clearLevel(p));
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(offerShown(p));
    Focus::instance().setRingShown(true);
    key(KeyCode::Enter);
    EXPECT_TRUE(recorded("MovieRewardDisplay")) << "YES watches the video";
}

// The result layer: a RUN key held through the fall shows no ring, so the first key on the result
// presses nothing; then the keys go between TITLE and RETRY and press them.
TEST_F(PlayKeysTest, TheResultTakesTheKeysAfterAFirstOne) {
    PlayLayer* p = startPlay(0);
    key(KeyCode::Space);
    release(KeyCode::Space);
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(resultReady());
    ResultLayer* r = result();
    key(KeyCode::Space);
    EXPECT_EQ(r->m_state, ResultLayer::RESULT_READY) << "the first key only shows the focus";
    key(KeyCode::Right);
    key(KeyCode::Enter);
    EXPECT_GE(r->m_state, ResultLayer::RESULT_RETRY_OPEN) << "RETRY";
    runFrames(60);
    EXPECT_EQ(p->m_level, 0);

    fresh();
    p = startPlay(0);
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(resultReady());
    Focus::instance().setRingShown(true);
    key(KeyCode::ButtonA);
    EXPECT_EQ(result()->m_state, ResultLayer::RESULT_DONE);
    EXPECT_TRUE(p->m_state == PlayLayer::PLAY_LEAVE || p->m_state == PlayLayer::PLAY_FINISH)
        << "TITLE: " << p->m_state;
}

// The quit dialog opened mid-run covers the game: the application's delegate puts it in the
// background, no game frame runs while the dialog stays open, and the run goes on at the speed it
// had once the back key closes the dialog.
TEST_F(PlayKeysTest, AQuitDialogMidRunPassesNoGameTime) {
    AppDelegate delegate;
    Application::instance().setDelegate(&delegate);
    ExitAdDispatcher::getInstance()->SetInterface(new ExitAdInterface_Desktop([] {}));
    PlayLayer* p = startPlay(0);
    for (int i = 0; i < 20; ++i) {
        key(KeyCode::Space);
        release(KeyCode::Space);
    }
    const uint64_t at = frame();
    key(KeyCode::Escape); // the desktop's back: no panel open, so it asks to quit
    const float speed = p->m_speed;
    const int state = p->m_state;
    const Vec2 runner = child(PlayLayer::TAG_PLAYER)->getPosition();
    EXPECT_TRUE(Application::instance().isInBackground());
    runFrames(180); // three seconds with the dialog open
    EXPECT_EQ(frame(), at + 1) << "only the step the key came in ran";
    EXPECT_EQ(p->m_speed, speed);
    EXPECT_EQ(p->m_state, state);
    EXPECT_EQ(child(PlayLayer::TAG_PLAYER)->getPosition(), runner);
    key(KeyCode::Escape); // closes the dialog (its NO)
    EXPECT_FALSE(Application::instance().isInBackground());
    EXPECT_EQ(frame(), at + 1);
    runFrames(1);
    EXPECT_EQ(frame(), at + 2) << "the run goes on";
    ExitAdDispatcher::getInstance()->SetInterface(nullptr);
    Application::instance().setDelegate(nullptr);
}

// The continue's video on the desktop (the intermission) covers the game like any dialog: no game
// frame runs while it shows, and the play still gets what came of it once it closes: watched to
// the end, the level is played again; skipped by the desktop's back, the play says so and goes on
// to its result.
TEST_F(PlayKeysTest, TheIntermissionCoversTheGameAndThePlayGetsItsOutcome) {
    AppDelegate delegate;
    Application::instance().setDelegate(&delegate);
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "skipped");
        fresh();
        MovieRewardDispatcher::getInstance()->SetInterface(new MovieRewardInterface_Desktop);
        MovieRewardDispatcher::getInstance()->Load();
        PlayLayer* p = startPlay(0);
        ASSERT_TRUE(clearLevel(p));
        ASSERT_TRUE(failLevel(p));
        ASSERT_TRUE(offerShown(p));
        Focus::instance().setRingShown(true);
        key(KeyCode::Enter); // YES
        ASSERT_EQ(p->m_state, PlayLayer::PLAY_MOVIE);
        ASSERT_TRUE(Application::instance().isInBackground());
        const uint64_t at = frame();
        if (watched) {
            runFrames(static_cast<int>(MovieRewardInterface_Desktop::kSeconds * 60) - 10);
            EXPECT_TRUE(Application::instance().isInBackground()) << "still showing";
            for (int i = 0; i < 20 && Application::instance().isInBackground(); ++i) {
                runFrames(1);
            }
        } else {
            runFrames(60);
            key(KeyCode::Escape); // its SKIP
        }
        EXPECT_FALSE(Application::instance().isInBackground());
        EXPECT_EQ(frame(), at) << "no game frame ran while it showed";
        EXPECT_EQ(p->m_state, PlayLayer::PLAY_MOVIE);
        runFrames(1);
        if (watched) {
            EXPECT_TRUE(p->m_state == PlayLayer::PLAY_REVIVE_OPEN || p->m_state == PlayLayer::PLAY_REVIVE)
                << p->m_state;
            EXPECT_TRUE(engine::messageBoxes().empty());
        } else {
            EXPECT_TRUE(p->m_state == PlayLayer::PLAY_CONTINUE_CLOSE_OPEN ||
                        p->m_state == PlayLayer::PLAY_CONTINUE_CLOSE)
                << p->m_state;
            ASSERT_EQ(engine::messageBoxes().size(), 1u);
            EXPECT_TRUE(resultReady());
        }
    }
    Application::instance().setDelegate(nullptr);
}

} // namespace
