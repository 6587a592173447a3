#pragma once
// A tutorial shown through the real engine and stepped frame by frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "scene/Howto/HowtoScene.h"
#include "support/GameTestEnv.h"

namespace howtotest {

class HowtoTest : public testsupport::GameTestEnv {
  protected:
    void TearDown() override {
        if (m_howto) {
            m_howto->release();
            m_howto = nullptr;
        }
        GameTestEnv::TearDown();
    }
    // A new engine (and writable directory contents kept) for the next case of a loop.
    void fresh() {
        TearDown();
        m_audio.clear();
        SetUp();
    }
    // Shows a tutorial of this kind; it stays readable after it has been replaced.
    HowtoScene* show(int kind) {
        engine::Scene* scene = HowtoScene::scene(kind);
        m_howto = dynamic_cast<HowtoScene*>(scene->getChildren().at(0));
        m_howto->retain();
        engine::Director::instance().runWithScene(scene);
        return m_howto;
    }
    // Steps until the condition holds (checked before each frame); false after maxFrames.
    bool runUntil(const std::function<bool()>& done, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) {
                return true;
            }
            runFrames(1);
        }
        return done();
    }
    bool runToState(int state, int maxFrames = 6000) {
        return runUntil([this, state] { return m_howto->m_state == state; }, maxFrames);
    }
    // Seconds of game time as frames, rounded up.
    static int framesFor(float seconds) { return static_cast<int>(seconds * 60.0f + 0.999f); }

    engine::Node* child(int tag) const { return m_howto->getChildByTag(tag); }
    static std::string frameOf(const engine::Node* n) {
        auto* s = dynamic_cast<const engine::Sprite*>(n);
        return s ? s->getFrameName() : std::string("<missing>");
    }
    // The scene on stage once any transition has finished.
    static std::string shownSceneType() {
        engine::Scene* s = engine::Director::instance().getRunningScene();
        if (!s || engine::Director::instance().isInTransition() || s->getChildren().empty()) {
            return "<none>";
        }
        return s->getChildren().front()->typeName();
    }
    // The centre of a layer child in design points (where a finger would touch it).
    engine::Vec2 centreOf(int tag) const {
        engine::Node* n = child(tag);
        if (!n) {
            ADD_FAILURE() << "no node " << tag;
            return {};
        }
        const engine::Rect b = n->getBoundingBox();
        return m_howto->convertToWorldSpace({b.getMidX(), b.getMidY()});
    }

    HowtoScene* m_howto = nullptr;
};

} // namespace howtotest
