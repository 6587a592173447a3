/*
 * Drives the menus one touch or one typed name at a time. beforeFrame notes when the shown layer
 * changes, waits until ready allows another action, then takes the branch of the layer's type and
 * taps the button its state calls for. Nothing is queued: each call decides from the scene as it
 * stands.
 */
#include "Navigator.h"

#include "Bot.h"
#include "SceneWatch.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/ui/EditBox.h"
#include "scene/Information/InformationScene.h"
#include "scene/Ranking/RankingScene.h"
#include "scene/Register/RegisterScene.h"
#include "scene/Title/Layer/ModeLayer.h"
#include "scene/Title/TitleScene.h"

using namespace engine;

namespace {
// The navigator's touch id; the bot's are 10 and up.
constexpr int kTouchId = 5;
// Frames between two of its doings: a button's answer (a sound, a panel sliding) comes first.
constexpr uint64_t kPause = 20;
// Frames a scene is given after it has come, before its buttons are touched.
constexpr uint64_t kSettle = 45;

bool idle(const Node* node) {
    return node && node->isVisible() && node->getNumberOfRunningActions() == 0;
}
} // namespace

bool Navigator::ready(uint64_t frame) const {
    // A layer first seen at frame 100 is left alone until 145; after a tap at 145 the next action
    // comes at 165 or later. m_acted keeps the initial zero of m_lastAction from passing for an
    // action at frame 0.
    return frame >= m_sceneSince + kSettle && (!m_acted || frame >= m_lastAction + kPause);
}

void Navigator::beforeFrame(uint64_t frame, HeadlessBackend& backend) {
    Node* layer = shownSceneLayer();
    if (layer != m_scene) {
        m_scene = layer;
        m_sceneSince = frame;
        m_lastProgress = frame;
    }
    if (!layer || !ready(frame)) {
        return;
    }
    const auto tap = [&](const Node* button) {
        // For a missing button the clocks stay as they are, so the next frame looks for it again
        // and lastProgress keeps ageing.
        if (!button) {
            return;
        }
        tapNode(backend, frame, kTouchId, button);
        m_acted = true;
        m_lastAction = m_lastProgress = frame;
    };
    if (auto* reg = dynamic_cast<RegisterScene*>(layer)) {
        if (reg->m_state != RegisterScene::STATE_WAIT_NAME) {
            return;
        }
        auto* box = dynamic_cast<EditBox*>(reg->getChildByTag(RegisterScene::TAG_EDIT_BOX));
        if (!box) {
            return;
        }
        // Registration takes three turns, tested from last to first: an empty box is tapped, once
        // it is editing the name is injected, and once it holds text the entry button is tapped.
        if (!box->getText().empty()) {
            tap(reg->getChildByTag(RegisterScene::TAG_BTN_ENTRY));
        } else if (box->isEditing()) {
            backend.injectText(frame, kName);
            m_acted = true;
            m_lastAction = m_lastProgress = frame;
        } else {
            tap(box);
        }
        return;
    }
    if (auto* title = dynamic_cast<TitleScene*>(layer)) {
        if (title->m_isReplace || title->m_touchWait < 0.5f) {
            return;
        }
        switch (title->m_state) {
        case TitleScene::STATE_PRODUCTION:
            tap(title->getChildByTag(TitleScene::TAG_PRODUCTION_CLOSE));
            return;
        case TitleScene::STATE_REVIEW:
            tap(title->getChildByTag(TitleScene::TAG_REVIEW_NO));
            return;
        case TitleScene::STATE_MENU:
            break;
        default:
            return;
        }
        if (title->m_isTitleActive) {
            tap(title->getChildByTag(TitleScene::TAG_BTN_GAMESTART));
            return;
        }
        auto* mode = dynamic_cast<ModeLayer*>(title->getChildByTag(TitleScene::TAG_MODE_LAYER));
        if (!idle(mode) || mode->m_touchWait < 0.5f) {
            return;
        }
        // The layer opens on the page of the highest open group: its last button.
        const Node* highest = nullptr;
        // The scan goes on after a hit, so the last tag present wins: with the first three of the
        // six there, the third is tapped. With none, highest stays null and nothing is tapped.
        for (int tag = ModeLayer::TAG_BTN_FIRST; tag < ModeLayer::TAG_BTN_FIRST + 6; ++tag) {
            if (const Node* b = mode->getChildByTag(tag)) {
                highest = b;
            }
        }
        tap(highest);
        return;
    }
    if (auto* info = dynamic_cast<InformationScene*>(layer)) {
        if (info->m_state == InformationScene::STATE_WAIT && info->m_touchWait >= 0.5f) {
            tap(info->getChildByTag(InformationScene::TAG_BTN_NEXT));
        }
        return;
    }
    if (auto* ranking = dynamic_cast<RankingScene*>(layer)) {
        if (!ranking->m_isReplace) {
            tap(ranking->getChildByTag(RankingScene::TAG_BACK));
        }
    }
}
