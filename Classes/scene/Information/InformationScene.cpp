/*
 * Shows a page for each ranking in which the player's rank has changed since it was last stored.
 * IsExistInformation tells whether there is anything to show, and init runs the same check per
 * ranking, builds the pages and stores the new ranks. updateGame plays the sound of the current
 * page, then a touch on the next button turns the page or leaves. The startup flag decides both
 * whether drops are shown and which scene follows.
 */
#include "scene/Information/InformationScene.h"

#include <algorithm>
#include <cstdio>

#include "common/ApplicationConfig.h"
#include "common/CommonGlobal.h"
#include "engine/audio/Audio.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"
#include "engine/ui/Focus.h"
#include "net/DB_MyRanking.h"
#include "platform/ExitAdDispatcher.h"
#include "scene/Ranking/RankingScene.h"
#include "scene/SceneNodes.h"
#include "scene/Title/TitleScene.h"

using namespace engine;
using SceneNodes::addSprite;
using SceneNodes::hits;

namespace {
constexpr const char* kChangeSheet = "Image/change/change1@2x.plist";
constexpr const char* kChangeTexture = "Image/change/change1@2x.png";
constexpr const char* kCommonSheet = "Image/common/common1@2x.plist";
constexpr const char* kCommonTexture = "Image/common/common1@2x.png";
constexpr const char* kRankUpSound = "Sound/clear.mp3";
constexpr const char* kRankDownSound = "Sound/m14.wav";

// Updates the record in memory and then saves that one kind. Without a record nothing is written.
void storeRank(DataRankingManager::Kind kind, long rank) {
    DataRankingManager* manager = DataRankingManager::getInstance();
    if (DataRanking* record = manager->getData(kind)) {
        record->m_myRank = rank;
        manager->Save(kind);
    }
}
} // namespace

// Stops at the first ranking with news, so later ones aren't looked at in this call.
bool InformationScene::IsExistInformation(bool startup) {
    for (int k = 0; k < DataRankingManager::KIND_MAX; ++k) {
        if (isExistInformation(startup, static_cast<DataRankingManager::Kind>(k))) {
            return true;
        }
    }
    return false;
}

// More than a query: it may store the rank. With 120 stored and 150 fetched outside start-up, it
// stores 150 and returns false. With 90 fetched it returns true and leaves 120 in place, because
// the page still needs the old number.
bool InformationScene::isExistInformation(bool startup, DataRankingManager::Kind kind) {
    long rank = 0;
    DataRanking* record = DataRankingManager::getInstance()->getData(kind);
    if (!record || !DB_MyRanking::getInstance()->GetMyRank(rank, kind)) {
        return false;
    }
    const long last = record->m_myRank;
    // A negative stored rank means that none has been recorded, so there is nothing to compare
    // with.
    if (last < 0) {
        // The first rank seen is stored without a page.
        storeRank(kind, rank);
        return false;
    }
    if (last < rank && !startup) {
        // A drop is shown only at start-up; from the title it is recorded silently.
        storeRank(kind, rank);
        return false;
    }
    // A change is stored by the scene when it builds the page.
    return last != rank;
}

// Shrinks the label as the number gains digits. For 1234 the limits 100 and 1000 fail and 10000
// holds, giving 1.05; from 100000000 divided by 10, that is ten million, the result is 0.6.
float InformationScene::NumberScale(long rank) {
    static const float kScales[] = {1.1334f, 1.0834f, 1.05f, 0.9334f, 0.7667f, 0.68334f};
    long limit = 100;
    for (float scale : kScales) {
        if (rank < limit) {
            return scale;
        }
        limit *= 10;
    }
    return 0.6f;
}

Scene* InformationScene::scene() {
    Scene* scene = Scene::create();
    if (InformationScene* layer = InformationScene::create()) {
        scene->addChild(layer);
    }
    return scene;
}

InformationScene* InformationScene::create() {
    return createRef<InformationScene>();
}

InformationScene::~InformationScene() {
    // The sprites go before the sheet and texture they draw from are dropped from the caches.
    removeAllChildrenWithCleanup(true);
    SpriteFrameCache::instance().removeSpriteFramesFromFile(kChangeSheet);
    TextureCache::instance().removeTextureForKey(kChangeTexture);
}

bool InformationScene::init() {
    if (!Layer::init()) {
        return false;
    }
    // Applies to textures loaded from here on, so it has to come before the sheets are added.
    TextureCache::instance().setDefaultPixelFormat(PixelFormat::RGBA4444);
    m_dpiScale = ApplicationConfig::getInstance()->GetDpiScale();
    schedule(&InformationScene::updateGame, 0.016f);
    SceneNodes::listen(this);

    AudioEngine::instance().preloadEffect(kRankUpSound);
    AudioEngine::instance().preloadEffect(kRankDownSound);
    m_isReplace = false;
    m_touchWait = 0;
    m_infoCount = 0;
    m_infoIndex = 0;

    SpriteFrameCache::instance().addSpriteFramesWithFile(kChangeSheet, kChangeTexture);
    SpriteFrameCache::instance().addSpriteFramesWithFile(kCommonSheet, kCommonTexture);
    if (Sprite* gray = addSprite(this, "bg_gray.png", 160, 240, m_dpiScale, TAG_BG_GRAY)) {
        gray->setScale(7 * m_dpiScale, 10 * m_dpiScale);
    }

    const bool startup = CommonGlobal::getInstance()->m_isStartup;
    DataRankingManager* manager = DataRankingManager::getInstance();
    // kMaxPages caps the page index. Rankings beyond it keep their stored rank, so their change
    // can still be shown another time.
    for (int k = 0; k < DataRankingManager::KIND_MAX && m_infoCount < kMaxPages; ++k) {
        const auto kind = static_cast<DataRankingManager::Kind>(k);
        long rank = 0;
        DataRanking* record = manager->getData(kind);
        // The check runs first because it deals with first ranks and silent drops. The rank is
        // then fetched again, since the check doesn't hand it back.
        if (!record || !isExistInformation(startup, kind) ||
            !DB_MyRanking::getInstance()->GetMyRank(rank, kind)) {
            continue;
        }
        // The page must be built before storeRank, which overwrites the old rank shown on it.
        addPage(m_infoCount, rank, record->m_myRank);
        storeRank(kind, rank);
        ++m_infoCount;
    }

    addSprite(this, "btn_next.png", 160, 125, m_dpiScale, TAG_BTN_NEXT);
    updateInformation();
    m_state = STATE_SOUND;
    Focus::instance().addGroup(this, {.buttons = {TAG_BTN_NEXT}, .active = [this] { return !m_isReplace; }});
    return true;
}

void InformationScene::addPage(int page, long rank, long last) {
    // A smaller number is a better rank.
    const bool up = rank < last;
    m_isRankUp[page] = up;
    addSprite(this, up ? "bg_ranking_change1.png" : "bg_ranking_change2.png", 160, 254, 1.25f * m_dpiScale,
              TAG_PAGE + page);
    // The better rank always stands on top. A rise from 120 to 90 and a drop from 90 to 120 both
    // show 90 above 120; the background tells them apart.
    const long numbers[2] = {std::min(rank, last), std::max(rank, last)};
    const float ys[2] = {313, 193};
    const int tags[2] = {TAG_UPPER_NUMBER + page, TAG_LOWER_NUMBER + page};
    for (int i = 0; i < 2; ++i) {
        char text[32];
        snprintf(text, sizeof text, "%ld", numbers[i]);
        Label* label = Label::createWithBMFont("Image/font/score.fnt", text);
        if (!label) {
            continue;
        }
        label->setColor(Color3B::black());
        label->setPosition(154, ys[i]);
        label->setScale(NumberScale(numbers[i]) * m_dpiScale);
        // Stays hidden until updateInformation shows the current page, as all pages lie on the
        // same spot.
        label->setVisible(false);
        addChild(label, tags[i], tags[i]);
    }
}

void InformationScene::updateInformation() {
    for (int p = 0; p < m_infoCount; ++p) {
        const bool shown = p == m_infoIndex;
        for (int tag : {TAG_PAGE + p, TAG_UPPER_NUMBER + p, TAG_LOWER_NUMBER + p}) {
            if (Node* n = getChildByTag(tag)) {
                n->setVisible(shown);
            }
        }
    }
}

void InformationScene::updateGame(float dt) {
    m_touchWait += dt;
    // May run again during the fade, where m_isReplace turns the repeated call into a no-op.
    if (m_infoCount <= 0) {
        // Nothing to tell: leave at once.
        replaceScene();
        return;
    }
    // Plays once per page: the state moves to STATE_WAIT, which is also what lets touches through.
    if (m_state == STATE_SOUND) {
        AudioEngine& audio = AudioEngine::instance();
        audio.stopAllEffects();
        const bool up = m_infoIndex < m_infoCount && m_isRankUp[m_infoIndex];
        const char* sound = up ? kRankUpSound : kRankDownSound;
        audio.preloadEffect(sound);
        audio.playEffect(sound);
        m_state = STATE_WAIT;
    }
}

void InformationScene::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    // m_touchWait starts again from 0 on each page, so a quick double tap can't skip the next one.
    if (m_touchWait < kTouchWaitSeconds || !isVisible() || m_state != STATE_WAIT) {
        return;
    }
    for (Touch* touch : touches) {
        if (!hits(this, TAG_BTN_NEXT, touch->getLocation())) {
            continue;
        }
        // After the last page the index equals m_infoCount and no longer names a page.
        ++m_infoIndex;
        if (m_infoIndex < m_infoCount) {
            m_state = STATE_SOUND;
            updateInformation();
            m_touchWait = 0;
        } else {
            AudioEngine::instance().playEffect("Sound/hit.wav");
            replaceScene();
            m_state = STATE_LEAVE;
        }
        return;
    }
}

void InformationScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        ExitAdDispatcher::getInstance()->Display();
    }
}

void InformationScene::replaceScene() {
    if (m_isReplace) {
        return;
    }
    m_isReplace = true;
    CommonGlobal* global = CommonGlobal::getInstance();
    if (global->m_isStartup) {
        // Cleared on leaving, so later visits count as coming from the title: drops are then
        // stored silently and the ranking scene follows.
        global->m_isStartup = false;
        Director::instance().replaceScene(TransitionFade(0.5f, TitleScene::scene()));
    } else {
        Director::instance().replaceScene(TransitionFade(0.5f, RankingScene::scene()));
    }
}
