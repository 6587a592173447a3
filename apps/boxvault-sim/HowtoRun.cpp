/*
 * Turns the tutorial's state changes into JSON lines by comparing its state after a frame with the
 * one seen before. The frame-only afterFrame finds the tutorial through findShownHowto and passes
 * it to the other afterFrame, which gathers approaches and failed judgements in members until a
 * clear empties them into a stage line. A state that comes and goes between two calls goes unseen,
 * so the observer has to be called after each frame.
 */
#include "HowtoRun.h"

#include "data/StageDataHowto.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "save/DataSystemManager.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Howto/HowtoScene.h"

using nlohmann::ordered_json;

namespace {
const char* const kJudgeNames[] = {"early", "good", "perfect", "slow"};

const char* judgeName(int judge) {
    return judge >= 0 && judge < 4 ? kJudgeNames[judge] : "none";
}

// The scene the director shows or is bringing in.
engine::Scene* currentScene() {
    engine::Scene* s = engine::Director::instance().getRunningScene();
    if (auto* t = dynamic_cast<engine::TransitionScene*>(s)) {
        return t->inScene();
    }
    return s;
}

const char* sceneName(engine::Scene* s) {
    if (!s || s->getChildren().empty()) {
        return "none";
    }
    return s->getChildren().front()->typeName();
}
} // namespace

const HowtoScene* findShownHowto() {
    auto howtoOf = [](const engine::Scene* s) -> const HowtoScene* {
        if (!s) {
            return nullptr;
        }
        for (const engine::Node* c : s->getChildren()) {
            if (auto* h = dynamic_cast<const HowtoScene*>(c)) {
                return h;
            }
        }
        return nullptr;
    };
    engine::Scene* s = engine::Director::instance().getRunningScene();
    if (auto* t = dynamic_cast<engine::TransitionScene*>(s)) {
        // The leaving scene is asked first, so a tutorial that is handing over is still found
        // during the transition and its last state can be reported.
        const HowtoScene* leaving = howtoOf(t->outScene());
        return leaving ? leaving : howtoOf(t->inScene());
    }
    return howtoOf(s);
}

std::vector<ordered_json> HowtoObserver::afterFrame(uint64_t frame) {
    const HowtoScene* howto = findShownHowto();
    if (!howto) {
        return {};
    }
    return afterFrame(*howto, frame);
}

std::vector<ordered_json> HowtoObserver::afterFrame(const HowtoScene& howto, uint64_t frame) {
    // The address alone can't tell two visits apart, as a new scene may be allocated where the old
    // one lay. After a hand-over, a state other than HOWTO_REPLACE therefore also counts as a new
    // visit. The reset clears m_watched too, so it has to be set afterwards.
    if (m_watched != &howto || (m_handedOver && howto.m_state != HowtoScene::HOWTO_REPLACE)) {
        // Another visit of the tutorial: its own stages and hand-over.
        *this = HowtoObserver();
        m_watched = &howto;
    }
    std::vector<ordered_json> lines;
    const int s = howto.m_state;
    const bool entered = s != m_lastState;
    const int before = m_lastState;
    m_lastState = s;
    if (!entered) {
        return lines;
    }
    // Either state counts as the entry, in case the start state passes within one frame. Seen as
    // START then APPROACH, the approach is counted at START only; seen as APPROACH straight away,
    // it is counted there. Retries and clears below follow the same rule.
    if (s == HowtoScene::HOWTO_APPROACH_START || s == HowtoScene::HOWTO_APPROACH) {
        if (before != HowtoScene::HOWTO_APPROACH_START) {
            ++m_approaches;
        }
    }
    if (s == HowtoScene::HOWTO_RETRY_START || s == HowtoScene::HOWTO_RETRY_WAIT) {
        if (before != HowtoScene::HOWTO_RETRY_START) {
            m_fails.push_back(judgeName(howto.m_judge));
        }
    }
    if ((s == HowtoScene::HOWTO_CLEAR_START || s == HowtoScene::HOWTO_CLEAR) &&
        before != HowtoScene::HOWTO_CLEAR_START) {
        ordered_json j;
        j["event"] = "stage";
        j["stage"] = howto.m_stage;
        j["outcome"] = howto.m_jumpResult == 2 ? "over-clear" : "clear";
        j["judge"] = judgeName(howto.m_judge);
        j["tiers"] = howto.m_jumpTiers;
        j["boxNum"] = StageDataHowto::getInstance()->GetInfo(howto.m_stage).boxNum;
        j["approaches"] = m_approaches;
        j["fails"] = m_fails;
        j["speedLevel"] = howto.m_lv;
        j["speed"] = howto.m_speed;
        j["tryCount"] = howto.m_tryCount;
        j["frame"] = frame;
        lines.push_back(std::move(j));
        m_fails.clear();
        m_approaches = 0;
    }
    if (s == HowtoScene::HOWTO_REPLACE && !m_handedOver) {
        m_handedOver = true;
        engine::Scene* next = currentScene();
        ordered_json j;
        j["event"] = "hand-over";
        j["kind"] = static_cast<int>(howto.m_kind);
        j["to"] = sceneName(next);
        auto* play = GameScene::m_g_GameSceneInstance
                         ? dynamic_cast<PlayLayer*>(GameScene::m_g_GameSceneInstance->getPlayLayer())
                         : nullptr;
        j["level"] = play ? ordered_json(play->m_startLevel) : ordered_json(nullptr);
        j["needTutorial"] = DataSystemManager::getInstance()->getData()->m_needTutorial;
        j["frame"] = frame;
        lines.push_back(std::move(j));
    }
    return lines;
}
