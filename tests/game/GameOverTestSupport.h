#pragma once
// A play on the real engine with recording advert stand-ins, a known account and empty records,
// and the ways to a game over, a continue offer and the result layer.
#include <gtest/gtest.h>

#include <string>

#include "RunTestSupport.h"
#include "common/CommonGlobal.h"
#include "engine/platform/Device.h"
#include "net/DB_Login.h"
#include "net/DB_Ranking.h"
#include "net/DataRankingManager.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/recording/RecordingPlatform.h"
#include "save/DataPlayerManager.h"
#include "scene/Game/Layer/ResultLayer.h"

namespace gameovertest {

inline const std::string kUuid = "0f3c9a52-7d1e-4b6a-9c2f-5e8d1a7b3c40";
inline const std::string kPassword = "s3cret";

// The submit key the play must store with a result.
inline std::string keyFor(int level) {
    std::string key;
    EXPECT_TRUE(
        DataRankingManager::CreateSubmitKey(DataRankingManager::KIND_LEVEL, level, kUuid, kPassword, key));
    return key;
}

class GameOverTest : public runtest::RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp(); // the records of a new device
        DataRanking* ranking = DataRankingManager::getInstance()->getData(DataRankingManager::KIND_LEVEL);
        ranking->m_needSubmit = 0; // as after a successful submission, so that a new mark shows
        DataRankingManager::getInstance()->Save(DataRankingManager::KIND_LEVEL);
        DB_Login::getInstance()->SetUUID(kUuid);
        DB_Login::getInstance()->SetPassword(kPassword);
        DB_Ranking::getInstance()->SetNeedLoadRanking(false, DataRankingManager::KIND_LEVEL);
        CommonGlobal::getInstance()->m_interstitialCount = 1;
        engine::clearMessageBoxes();
        ASSERT_TRUE(InstallRecordingPlatformServices(m_ads));
        ClearRecordedPlatformCalls();
    }
    void TearDown() override {
        MovieRewardDispatcher::getInstance()->SetInterface(nullptr);
        InterstitialDispatcher::getInstance()->SetInterface(nullptr);
        CommonGlobal::getInstance()->m_interstitialCount = 1;
        ClearRecordedPlatformCalls();
        engine::clearMessageBoxes();
        RunTest::TearDown();
    }

    // A play built at `level` in its first frame (no run yet): enough for filing results.
    PlayLayer* buildPlay(int level) {
        m_start = level;
        engine::Director::instance().runWithScene(
            GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &m_start));
        runFrames(1);
        return play();
    }
    // Clears the level being played (from its landing on): the play runs on into the next one.
    bool clearLevel(PlayLayer* p) {
        const int next = p->m_level + 1;
        p->m_overTiers = 0;
        p->m_jumpResult = 0;
        p->m_state = PlayLayer::PLAY_CLEAR_OPEN;
        return runUntil([p, next] { return p->m_state == PlayLayer::PLAY_RUN_IN && p->m_level == next; },
                        1500);
    }
    // Fails the level being played and waits for the end of the game-over picture's entrance.
    bool failLevel(PlayLayer* p) {
        p->m_state = PlayLayer::PLAY_GAME_OVER_OPEN;
        return runUntil(
            [p] {
                return p->m_state != PlayLayer::PLAY_GAME_OVER_OPEN &&
                       p->m_state != PlayLayer::PLAY_GAME_OVER;
            },
            200);
    }
    // The dialog is on screen with its buttons in place.
    bool offerShown(PlayLayer* p) {
        return runUntil(
            [this, p] {
                engine::Node* yes = child(PlayLayer::TAG_CONTINUE_YES);
                return p->m_state == PlayLayer::PLAY_CONTINUE && yes && yes->getNumberOfRunningActions() == 0;
            },
            30);
    }
    ResultLayer* result() const { return dynamic_cast<ResultLayer*>(child(PlayLayer::TAG_RESULT)); }
    // The result layer has arrived and takes touches.
    bool resultReady() {
        return runUntil(
            [this] {
                ResultLayer* r = result();
                return r && r->m_state == ResultLayer::RESULT_READY && r->m_time >= 0.5f;
            },
            200);
    }
    // A finger on the middle of any node.
    void touchNode(engine::Node* n, int id = 7) {
        ASSERT_NE(n, nullptr);
        const engine::Rect b = n->getBoundingBox();
        tap(n->getParent()->convertToWorldSpace({b.getMidX(), b.getMidY()}), id);
    }
    bool recorded(const std::string& call) const {
        for (const std::string& c : RecordedPlatformCalls()) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }
    static DataPlayer* playerRecord() {
        return DataPlayerManager::getInstance()->getData(DataPlayerManager::KIND_LEVEL);
    }

    std::string m_ads = "loaded,reward";
};

// A table of cases, each run with the advert setting its `ads` names.
template <class Case>
class GameOverWithAds : public GameOverTest, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        m_ads = this->GetParam().ads;
        GameOverTest::SetUp();
    }
};

} // namespace gameovertest
