// The tutorial and a play share their mechanics: the same presses move both runners and both
// courses alike, frame by frame.
#include <gtest/gtest.h>

#include <string>

#include "HowtoTestSupport.h"
#include "engine/scene/Label.h"
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;
using howtotest::HowtoTest;

namespace {

std::string labelText(Node* n) {
    auto* l = dynamic_cast<Label*>(n);
    return l ? l->getString() : std::string("<missing>");
}

TEST_F(HowtoTest, TheTutorialAndAPlayReachTheSameRunnerPositionAfterTheSamePresses) {
    // The tutorial on stage with its field built; its phase machine and a play's are then stepped
    // by hand, so that only the presses given here drive them (no script actions run).
    show(HowtoScene::KIND_TITLE);
    ASSERT_TRUE(runToState(HowtoScene::HOWTO_INTRO, 5));
    HowtoScene* howto = m_howto;
    howto->m_state = HowtoScene::HOWTO_RUN_IN;

    PlayLayer* play = PlayLayer::create();
    ASSERT_NE(play, nullptr);
    play->retain();
    struct Keep {
        PlayLayer* p;
        ~Keep() { p->release(); }
    } keep{play};
    play->m_startLevel = 98; // a long course: its box is far away
    play->initLocal();
    play->m_state = PlayLayer::PLAY_RUN_IN;

    const float howtoCourse0 = howto->course()->getPositionX();
    const float playCourse0 = play->course()->getPositionX();
    int runInFrames = 0;
    int scrollFrames = 0;
    const float dt = 1.0f / 60.0f;
    for (int i = 0; i < 3000; ++i) {
        // Presses in an uneven rhythm, now and then two in one frame.
        const int presses = (i % 3 == 0 ? 1 : 0) + (i % 17 == 0 ? 1 : 0);
        for (int k = 0; k < presses; ++k) {
            howto->pushRun();
            play->pushRun();
        }
        howto->updateGame(dt);
        play->updateGame(dt);
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_FLOAT_EQ(howto->m_now, play->m_now);
        ASSERT_FLOAT_EQ(howto->m_speed, play->m_speed);
        ASSERT_EQ(howto->m_lv, play->m_lv);
        ASSERT_FLOAT_EQ(howto->runner()->getPositionX(), play->runner()->getPositionX());
        // The two courses stand far apart, so their floats round differently.
        ASSERT_NEAR(howto->course()->getPositionX() - howtoCourse0,
                    play->course()->getPositionX() - playCourse0, 0.01f);
        ASSERT_FLOAT_EQ(howto->getChildByTag(PlayField::TAG_GROUND_0)->getPositionX(),
                        play->getChildByTag(PlayField::TAG_GROUND_0)->getPositionX());
        ASSERT_EQ(labelText(howto->getChildByTag(HowtoScene::TAG_SPEED_LABEL)),
                  labelText(play->getChildByTag(PlayLayer::TAG_SPEED_LABEL)));
        ASSERT_EQ(howto->m_gaugeIndex, play->m_gaugeIndex);
        const bool runIn = howto->m_state == HowtoScene::HOWTO_RUN_IN;
        ASSERT_EQ(runIn, play->m_state == PlayLayer::PLAY_RUN_IN) << "both reach x 80 in the same frame";
        if (runIn) {
            ++runInFrames;
            continue;
        }
        const bool arrived =
            howto->m_state == HowtoScene::HOWTO_RUN_FAST_START && play->m_state == PlayLayer::PLAY_RUN_OPEN;
        if (arrived) {
            continue;
        }
        if (howto->m_state != HowtoScene::HOWTO_RUN_FAST || play->m_state != PlayLayer::PLAY_RUN) {
            break; // the tutorial's hop guide or the play's first obstacle
        }
        ++scrollFrames;
        ASSERT_NEAR(howto->m_scrollStep, play->m_scrollStep, 0.01f);
    }
    EXPECT_FLOAT_EQ(howto->runner()->getPositionX(), PlayField::BEGIN_SCROLL_X);
    EXPECT_GT(runInFrames, 100);
    EXPECT_GT(scrollFrames, 50);
    EXPECT_GT(howto->m_lv, 20);
}

} // namespace
