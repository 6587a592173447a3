#pragma once
// A play driven frame by frame through the real engine, with helpers to reach a phase quickly.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/audio/HeadlessAudioDevice.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "net/DataRankingManager.h"
#include "save/DataPlayerManager.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "support/GameTestEnv.h"

namespace runtest {

class RunTest : public testsupport::GameTestEnv {
  protected:
    // The record managers live for the process, and a play that reaches its result saves into
    // them: every test starts with the records of a new device.
    void SetUp() override {
        testsupport::GameTestEnv::SetUp();
        *DataPlayerManager::getInstance()->getData(DataPlayerManager::KIND_LEVEL) = DataPlayer();
        *DataRankingManager::getInstance()->getData(DataRankingManager::KIND_LEVEL) = DataRanking();
    }
    PlayLayer* play() const {
        GameScene* g = GameScene::m_g_GameSceneInstance;
        return g ? dynamic_cast<PlayLayer*>(g->getPlayLayer()) : nullptr;
    }
    // Shows a play at `level` and runs it until the start signal has given way to the run-in.
    PlayLayer* startPlay(int level) {
        m_start = level;
        engine::Director::instance().runWithScene(
            GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &m_start));
        PlayLayer* p = play();
        if (!p) {
            ADD_FAILURE() << "no play layer";
            return nullptr;
        }
        if (!runUntil([p] { return p->m_state == PlayLayer::PLAY_RUN_IN; }, 600)) {
            ADD_FAILURE() << "the run-in never began; phase " << p->m_state;
        }
        return p;
    }
    // Steps until the condition holds (checked after each frame); false after maxFrames.
    bool runUntil(const std::function<bool()>& done, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) {
                return true;
            }
            runFrames(1);
        }
        return done();
    }
    // Runs the play at speed until the runner stands on the springboard.
    bool runToBoard(PlayLayer* p, float target = 30) {
        p->m_now = target;
        p->m_lv = 1;
        return runUntil([p] { return p->m_state == PlayLayer::PLAY_BOARD; }, 3000);
    }

    // A new engine and play for the next case of a loop.
    void fresh() {
        TearDown();
        m_audio.clear();
        SetUp();
    }

    engine::Node* child(int tag) const { return play()->getChildByTag(tag); }
    engine::Node* runner() const { return child(PlayLayer::TAG_PLAYER); }
    engine::Node* courseChild(int tag) const {
        engine::Node* c = child(PlayLayer::TAG_COURSE);
        return c ? c->getChildByTag(tag) : nullptr;
    }
    // The centre of a layer child in design points (where a finger would touch it).
    engine::Vec2 centreOf(int tag) const {
        engine::Node* n = child(tag);
        if (!n) {
            ADD_FAILURE() << "no node " << tag;
            return {};
        }
        const engine::Rect b = n->getBoundingBox();
        return play()->convertToWorldSpace({b.getMidX(), b.getMidY()});
    }
    void tapRun(int id = 1) { tap(centreOf(PlayLayer::TAG_BTN_RUN), id); }
    void tapJump(int id = 2) { tap(centreOf(PlayLayer::TAG_BTN_JUMP), id); }
    // Several RUN taps that all begin in the next frame.
    void tapRunTimes(int n) {
        const engine::Vec2 p = centreOf(PlayLayer::TAG_BTN_RUN);
        for (int i = 0; i < n; ++i) {
            tap(p, 100 + i);
        }
    }
    static std::string frameOf(engine::Node* n) {
        auto* s = dynamic_cast<engine::Sprite*>(n);
        return s ? s->getFrameName() : std::string("<not a sprite>");
    }
    static std::string textOf(engine::Node* n) {
        auto* l = dynamic_cast<engine::Label*>(n);
        return l ? l->getString() : std::string("<not a label>");
    }
    size_t played(const char* sound) const { return m_audio.playCount(sound); }

    int m_start = 0;
};

} // namespace runtest
