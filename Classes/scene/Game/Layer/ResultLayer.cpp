/*
 * Runs the result screen: it shows the level reached and the stored best, then takes the player to
 * the title or into a retry. The layer is built idle, and UpdateResult fills in the labels and
 * starts the state machine that updateGame steps. That machine waits for the slide-in to finish,
 * opens the buttons, and on a retry either restarts the play directly or shows an interstitial
 * first. Touches count only in the ready state, and choosing a button leaves it, so one choice is
 * taken per showing. The play itself is reached through the current GameScene.
 */
#include "scene/Game/Layer/ResultLayer.h"

#include <cstdio>

#include "common/ApplicationConfig.h"
#include "common/CommonGlobal.h"
#include "engine/audio/Audio.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Focus.h"
#include "platform/InterstitialDispatcher.h"
#include "save/DataPlayerManager.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/BasePlayLayer.h"
#include "scene/Game/Layer/PlayNodes.h"

using namespace engine;
using namespace PlayNodes;

ResultLayer* ResultLayer::create() {
    return createRef<ResultLayer>();
}

ResultLayer::ResultLayer() {
    // The pointer is kept for the layer's life, so the record must outlive it; UpdateResult reads
    // the best through it.
    m_playerData = DataPlayerManager::getInstance()->getData(DataPlayerManager::KIND_LEVEL);
}

ResultLayer::~ResultLayer() {
    removeAllChildrenWithCleanup(true);
    AudioEngine::instance().unloadEffect("Sound/max.mp3");
}

bool ResultLayer::init() {
    if (!Layer::init()) {
        return false;
    }
    auto* config = ApplicationConfig::getInstance();
    m_dpiScale = config->GetDpiScale();
    m_dpiScaleX = config->GetDpiScaleX();
    m_dpiScaleY = config->GetDpiScaleY();
    schedule(&ResultLayer::updateGame, 0.016f);
    TouchAllAtOnceListener touch;
    touch.onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
    EventDispatcher::instance().addTouchListener(this, std::move(touch));
    // An interstitial may be due before a retry.
    CommonGlobal::getInstance()->preloadInterstitial();
    m_time = 0;
    // updateGame has no case for this state, so nothing moves until UpdateResult is called.
    m_state = RESULT_IDLE;
    const float s = m_dpiScale;
    addSprite(this, "bg_result.png", 160, 320, s, TAG_BG_RESULT);
    if (Sprite* gray = addSprite(this, "bg_gray.png", 160, 240, s, TAG_BG_GRAY)) {
        gray->setScale(7 * s, 10 * s);
        gray->setOpacity(100);
    }
    addSprite(this, "btn_title.png", 86, 53, s, TAG_BTN_TITLE);
    addSprite(this, "btn_retry.png", 234, 53, s, TAG_BTN_RETRY);
    // Focus follows the same ready state that onTouchesBegan checks.
    Focus::instance().addGroup(this, {.buttons = {TAG_BTN_TITLE, TAG_BTN_RETRY},
                                      .active = [this] { return m_state == RESULT_READY; }});
    return true;
}

void ResultLayer::UpdateResult(int level, int best, bool isNewRecord, int dataKind) {
    (void)dataKind;
    m_resultLevel = level;
    m_resultBest = best;
    m_resultNewRecord = isNewRecord;
    // Labels of an earlier call are removed first, or the new numbers would be drawn over them.
    removeChildByTag(TAG_NEW_RECORD);
    removeChildByTag(TAG_BEST_LABEL);
    removeChildByTag(TAG_LEVEL_LABEL);
    // Level 99 still offers both buttons; from 100 on retry is hidden and title moves from x 86 to
    // 160, where the background is centred.
    if (level > 99) {
        if (Node* retry = getChildByTag(TAG_BTN_RETRY)) {
            retry->setVisible(false);
        }
        if (Node* title = getChildByTag(TAG_BTN_TITLE)) {
            title->setPosition(160, 53);
        }
    }
    // The best shown is the stored one, which the play has just saved.
    const int storedBest = m_playerData->m_scores.empty() ? 0 : m_playerData->m_scores[0];
    // Both numbers are anchored at their left edge, so extra digits grow to the right from a fixed
    // start.
    addNumber(this, kGameFont, level, 159, 324, m_dpiScale, Color3B::white(), TAG_LEVEL_LABEL, {0, 0.5f});
    addNumber(this, kGameFont, storedBest, 206, 264, m_dpiScale, Color3B::white(), TAG_BEST_LABEL, {0, 0.5f});
    if (isNewRecord) {
        addSprite(this, "result_newrecord.png", 77, 324, m_dpiScale, TAG_NEW_RECORD);
    }
    m_state = RESULT_OPEN;
}

namespace {
// Looked up at each use rather than stored, and null when there is no scene, so callers have to
// check.
BasePlayLayer* livePlay() {
    GameScene* scene = GameScene::m_g_GameSceneInstance;
    return scene ? scene->getPlayLayer() : nullptr;
}

void retryPlay() {
    if (BasePlayLayer* play = livePlay()) {
        play->RetryGame();
    }
}
} // namespace

void ResultLayer::updateGame(float dt) {
    // While the layer is hidden, its states and its timer stand still.
    if (!isVisible()) {
        return;
    }
    switch (m_state) {
    case RESULT_OPEN:
        m_state = RESULT_SLIDE;
        [[fallthrough]];
    case RESULT_SLIDE:
        // The slide is the MoveTo that PlayLayer::resultGame runs on this layer; y reaching 0
        // marks its end.
        if (getPositionY() <= 0) {
            m_state = RESULT_READY_OPEN;
        }
        break;
    case RESULT_READY_OPEN:
        // Restarts the clock that onTouchesBegan uses for its half-second lock.
        m_time = 0;
        m_state = RESULT_READY;
        [[fallthrough]];
    case RESULT_READY:
        m_time += dt;
        break;
    case RESULT_RETRY_OPEN:
        m_state = RESULT_RETRY;
        [[fallthrough]];
    case RESULT_RETRY:
        // Retries count as interstitial opportunities together with the title's visits.
        if (CommonGlobal::getInstance()->countInterstitialOpportunity()) {
            m_state = RESULT_AD_OPEN;
        } else {
            retryPlay();
            m_state = RESULT_DONE;
        }
        break;
    case RESULT_AD_OPEN:
        m_state = RESULT_AD;
        m_time = 0;
        // Display is called once, on entering; afterwards only IsClose is polled, and the play
        // restarts when it reports true.
        InterstitialDispatcher::getInstance()->Display();
        [[fallthrough]];
    case RESULT_AD:
        if (InterstitialDispatcher::getInstance()->IsClose()) {
            AudioEngine::instance().playEffect("Sound/hit.wav");
            retryPlay();
            m_state = RESULT_DONE;
        }
        break;
    default:
        break;
    }
}

void ResultLayer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    // Each touch in turn, but the first button touched decides: a second finger on the other
    // button in the same event must not retry a play that is leaving for the title.
    for (Touch* touch : touches) {
        // Checked again for every touch because the one before may have changed the state. The
        // first 0.5 s are ignored, so taps carried over from the run do not press a button.
        if (m_state != RESULT_READY || m_time < 0.5f) {
            return;
        }
        // The buttons' boxes are in the layer's own coordinates, so the touch is converted to them
        // first.
        const Vec2 p = convertToNodeSpace(touch->getLocation());
        Node* title = getChildByTag(TAG_BTN_TITLE);
        Node* retry = getChildByTag(TAG_BTN_RETRY);
        if (title && title->getBoundingBox().containsPoint(p)) {
            AudioEngine::instance().stopAllEffects();
            AudioEngine::instance().playEffect("Sound/hit.wav");
            if (BasePlayLayer* play = livePlay()) {
                play->ReturnTitle();
            }
            m_state = RESULT_DONE;
        } else if (retry && retry->isVisible() && retry->getBoundingBox().containsPoint(p)) {
            AudioEngine::instance().stopAllEffects();
            AudioEngine::instance().playEffect("Sound/hit.wav");
            // The retry is only requested here; updateGame carries it out, since an interstitial
            // may have to come first.
            m_state = RESULT_RETRY_OPEN;
        }
    }
}
