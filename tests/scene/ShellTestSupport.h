#pragma once
// The application shell on a headless engine: the recording platform services, the records put back to
// a known state, and helpers to show the title and to touch and press keys at design points.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/CommonGlobal.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/platform/Device.h"
#include "engine/scene/Scene.h"
#include "net/DB_Login.h"
#include "net/DB_Player.h"
#include "net/DataRankingManager.h"
#include "platform/recording/RecordingPlatform.h"
#include "save/DataPlayerManager.h"
#include "save/DataSystemManager.h"
#include "scene/Title/TitleScene.h"
#include "support/GameTestEnv.h"

namespace shelltest {

class ShellTest : public testsupport::GameTestEnv {
  protected:
    void SetUp() override {
        GameTestEnv::SetUp();
        useAds("loaded,reward");
        engine::setDeviceLanguage(engine::Language::English);
        // The records are process-wide: put back what every test starts from.
        *DataSystemManager::getInstance()->getData() = DataSystem();
        system()->m_needTutorial = 0;
        system()->m_reviewDone = 1; // the tests of the review prompt ask for it
        *player() = DataPlayer();
        *DataRankingManager::getInstance()->getData(DataRankingManager::KIND_LEVEL) = DataRanking();
        DB_Player::getInstance()->SetPlayerName("");
        DB_Login::getInstance()->SetPassword("");
        CommonGlobal* global = CommonGlobal::getInstance();
        global->destroyWebView();
        global->m_interstitialCount = 1;
        global->m_isStartup = true;
        TitleScene::ResetProcessCounts();
    }
    void TearDown() override {
        CommonGlobal::getInstance()->destroyWebView();
        GameTestEnv::TearDown();
    }

    void useAds(const char* ads) {
        ASSERT_TRUE(InstallRecordingPlatformServices(ads));
        ClearRecordedPlatformCalls();
    }
    static DataSystem* system() { return DataSystemManager::getInstance()->getData(); }
    static DataPlayer* player() {
        return DataPlayerManager::getInstance()->getData(DataPlayerManager::KIND_LEVEL);
    }

    // Shows a scene at once (no fade) and runs its first frame.
    void show(engine::Scene* scene) {
        auto& d = engine::Director::instance();
        if (d.getRunningScene()) {
            d.replaceScene(scene);
        } else {
            d.runWithScene(scene);
        }
        runFrames(1);
    }
    // A new visit of the title; the layer, after its first frame.
    TitleScene* visitTitle() {
        engine::Scene* scene = TitleScene::scene();
        auto* title = dynamic_cast<TitleScene*>(scene->getChildByTag(99999));
        show(scene);
        return title;
    }
    // A new visit, once its interruption (an interstitial every third visit) is over.
    TitleScene* visitTitleMenu() {
        TitleScene* title = visitTitle();
        for (int i = 0; i < 10 && title->m_state != TitleScene::STATE_MENU; ++i) {
            runFrames(1);
        }
        EXPECT_EQ(title->m_state, TitleScene::STATE_MENU);
        return title;
    }
    // A touch down and up at a design point, then the frames it takes to be heard.
    void touch(engine::Vec2 p, int frames = 2) {
        tap(p);
        runFrames(frames);
    }
    void pressKey(engine::KeyCode key) {
        m_backend.injectKey(frame(), key);
        runFrames(1);
    }
    void runSeconds(float s) { runFrames(static_cast<int>(s * 60.0f + 0.5f)); }

    // The layer the screen shows, or fades to.
    static engine::Node* shownLayer() {
        engine::Scene* scene = engine::Director::instance().getRunningScene();
        if (auto* t = dynamic_cast<engine::TransitionScene*>(scene)) {
            scene = t->inScene();
        }
        return scene && !scene->getChildren().empty() ? scene->getChildren()[0] : nullptr;
    }
    static std::string shownName() {
        engine::Node* layer = shownLayer();
        return layer ? layer->typeName() : "";
    }
    static size_t callCount(const std::string& call) {
        const auto& calls = RecordedPlatformCalls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

} // namespace shelltest
