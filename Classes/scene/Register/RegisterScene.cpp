/*
 * Takes the player's name, registers it with the ranking server and moves on to the title. A touch
 * on the entry button only stores the name in m_name and advances m_state; the next updateGame
 * tick does the registering, sends the stored best and starts the transition. The title follows
 * whether or not registration succeeded. Scores are keyed and sent only after Register has
 * succeeded, because the keys belong to the new account.
 */
#include "scene/Register/RegisterScene.h"

#include "common/ApplicationConfig.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"
#include "engine/ui/Focus.h"
#include "net/DB_MyRanking.h"
#include "net/DataRankingManager.h"
#include "net/QuorrelNetHelper.h"
#include "platform/CommonDispatcher.h"
#include "platform/ExitAdDispatcher.h"
#include "save/DataPlayerManager.h"
#include "scene/SceneNodes.h"
#include "scene/Title/TitleScene.h"

#ifndef BOXVAULT_PRIVACY_URL
// The build can define its own address; this one is the fallback.
#define BOXVAULT_PRIVACY_URL "https://boxvault.example/privacy"
#endif

using namespace engine;
using SceneNodes::addSprite;
using SceneNodes::hits;

namespace {
constexpr const char* kZembrioSheet = "Image/zembrio/zembrio1@2x.plist";
constexpr const char* kZembrioTexture = "Image/zembrio/zembrio1@2x.png";
constexpr const char* kCommonSheet = "Image/common/common1@2x.plist";
constexpr const char* kCommonTexture = "Image/common/common1@2x.png";

} // namespace

const char* RegisterScene::PrivacyPolicyUrl() {
    return BOXVAULT_PRIVACY_URL;
}

Scene* RegisterScene::scene() {
    Scene* scene = Scene::create();
    if (RegisterScene* layer = RegisterScene::create()) {
        scene->addChild(layer);
    }
    return scene;
}

RegisterScene* RegisterScene::create() {
    return createRef<RegisterScene>();
}

RegisterScene::~RegisterScene() {
    // The children go first, so the sprites release the entry frames and texture before the caches
    // drop them.
    removeAllChildrenWithCleanup(true);
    // The common sheet stays: the title uses it next.
    SpriteFrameCache::instance().removeSpriteFramesFromFile(kZembrioSheet);
    TextureCache::instance().removeTextureForKey(kZembrioTexture);
}

bool RegisterScene::init() {
    if (!Layer::init()) {
        return false;
    }
    // Set before the sheets below are loaded, so their textures can use four bits per channel,
    // half the memory of RGBA8888. The texture cache is shared, and this class does not set the
    // format back.
    TextureCache::instance().setDefaultPixelFormat(PixelFormat::RGBA4444);
    m_dpiScale = ApplicationConfig::getInstance()->GetDpiScale();
    schedule(&RegisterScene::updateGame, 0.016f);
    SceneNodes::listen(this);
    m_isReplace = false;
    // updateGame counts this up, and touches are ignored until it reaches kTouchWaitSeconds.
    m_touchWait = 0;

    SpriteFrameCache::instance().addSpriteFramesWithFile(kZembrioSheet, kZembrioTexture);
    SpriteFrameCache::instance().addSpriteFramesWithFile(kCommonSheet, kCommonTexture);

    const float s = m_dpiScale;
    if (Sprite* gray = addSprite(this, "bg_gray.png", 160, 240, s, TAG_BG_GRAY)) {
        // Separate factors for width and height replace the uniform scale, stretching the gray
        // picture behind the form.
        gray->setScale(7 * s, 10 * s);
    }
    addSprite(this, "bg_entry.png", 160, 233, s, TAG_BG_ENTRY);
    addSprite(this, "btn_entry.png", 160, 127, s, TAG_BTN_ENTRY);
    addSprite(this, "btn_privacy.png", 232, 169, s, TAG_BTN_PRIVACY);
    if (EditBox* box = EditBox::create({268, 63}, "btn_name.png")) {
        box->setPosition(160, 272);
        box->setFont("Arial-BoldMT", 30);
        box->setFontColor(Color3B{0, 0, 0});
        box->setPlaceholder("タッチで入力");
        box->setPlaceholderFontColor(Color3B{153, 153, 152});
        box->setMaxLength(kMaxNameChars);
        box->setText("");
        box->setReturnType(EditBox::ReturnType::Done);
        box->setInputMode(EditBox::InputMode::SingleLine);
        box->setDelegate(this);
        addChild(box, TAG_EDIT_BOX, TAG_EDIT_BOX);
    }
    // The active test below compares states by their order, so a state added to the enum has to be
    // placed on the correct side of STATE_WAIT_NAME.
    m_state = STATE_CREATED;
    // Typing goes straight into the name box; Enter in it presses the entry button.
    Focus::instance().addGroup(this,
                               {.buttons = {TAG_EDIT_BOX, TAG_BTN_ENTRY, TAG_BTN_PRIVACY},
                                .textField = TAG_EDIT_BOX,
                                .submitButton = TAG_BTN_ENTRY,
                                .active = [this] { return m_state <= STATE_WAIT_NAME && !m_isReplace; }});
    return true;
}

void RegisterScene::updateGame(float dt) {
    m_touchWait += dt;
    switch (m_state) {
    case STATE_CREATED:
        // Touches are accepted only in STATE_WAIT_NAME, so the form answers from the first tick
        // onwards.
        m_state = STATE_WAIT_NAME;
        break;
    case STATE_NAME_ACCEPTED:
        m_state = STATE_REGISTER;
        [[fallthrough]];
    case STATE_REGISTER:
        registerPlayer();
        // Set whatever registerPlayer achieved. No case handles STATE_FINISHED, so ticks that
        // still arrive during the fade do not register again.
        m_state = STATE_FINISHED;
        replaceScene();
        break;
    default:
        break;
    }
}

// Registers m_name, then for each kind renews the key of the stored best, submits the waiting
// score and reloads the list around the player. Each result is used at once, so all of this is
// over before the transition starts.
void RegisterScene::registerPlayer() {
    if (!QuorrelNetHelper::getInstance()->Register(m_name)) {
        // The helper kept the name; the title retries with it.
        return;
    }
    DataPlayerManager* players = DataPlayerManager::getInstance();
    DataRankingManager* rankings = DataRankingManager::getInstance();
    for (int k = 0; k < DataRankingManager::KIND_MAX; ++k) {
        const auto kind = static_cast<DataRankingManager::Kind>(k);
        // The stored best was keyed without a password (or with an old one): key it for the new account.
        DataPlayer* player = players->getData(kind);
        // Both vectors need an entry before slot 0 is used. The new key is saved straight away, so
        // it is kept even if the submission below fails.
        if (!player->m_scores.empty() && !player->m_keys.empty()) {
            DataRankingManager::CreateSubmitKey(kind, player->m_scores[0], player->m_keys[0]);
            players->Save(kind);
        }
        long score = 0;
        std::string key;
        // Skips this kind only; the remaining kinds are still handled.
        if (!DataRankingManager::GetSubmitScore(kind, score, key)) {
            continue;
        }
        const bool reverse = DataRankingManager::GetRankingSort(kind);
        // m_needSubmit is cleared and saved only after a successful submission. On failure it
        // keeps its value and the list is not loaded here.
        if (QuorrelNetHelper::getInstance()->SubmitScore(score, kind, key, reverse)) {
            if (DataRanking* record = rankings->getData(kind)) {
                record->m_needSubmit = 0;
                rankings->Save(kind);
            }
            // Comes after the submission so that the loaded list can already contain the score
            // just sent.
            DB_MyRanking::getInstance()->LoadRanking(kind, reverse);
        }
    }
}

void RegisterScene::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    if (m_touchWait < kTouchWaitSeconds || !isVisible() || m_state != STATE_WAIT_NAME) {
        return;
    }
    for (Touch* touch : touches) {
        const Vec2 at = touch->getLocation();
        if (hits(this, TAG_BTN_ENTRY, at)) {
            auto* box = dynamic_cast<EditBox*>(getChildByTag(TAG_EDIT_BOX));
            // An empty box leaves the state unchanged, so the form goes on waiting for a name.
            if (box && !box->getText().empty()) {
                m_name = box->getText();
                BV_LOG_INFO("register", "%s", m_name.c_str());
                // m_name has been taken by now, and an edit made after this point would not reach
                // the registration.
                box->setEnabled(false);
                m_state = STATE_NAME_ACCEPTED;
                return;
            }
        } else if (hits(this, TAG_BTN_PRIVACY, at)) {
            // The state stays as it is, so the player can still enter a name after opening the
            // policy.
            CommonDispatcher::getInstance()->UrlOpen(PrivacyPolicyUrl());
        }
    }
}

void RegisterScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        // The Back key does not skip registration; it goes to the exit ad dispatcher and leaves
        // m_state alone.
        ExitAdDispatcher::getInstance()->Display();
    }
}

void RegisterScene::replaceScene() {
    if (m_isReplace) {
        return;
    }
    // Heard when the registration attempt is over, not at the touch on the entry button.
    AudioEngine::instance().playEffect("Sound/hit.wav");
    m_isReplace = true;
    Director::instance().replaceScene(TransitionFade(0.5f, TitleScene::scene()));
}

// This and the other three edit box callbacks do nothing, because the name is read from the box
// when the entry button is pressed.
void RegisterScene::editBoxEditingDidBegin(EditBox* box) {
    (void)box;
}

void RegisterScene::editBoxEditingDidEnd(EditBox* box) {
    (void)box;
}

void RegisterScene::editBoxTextChanged(EditBox* box, const std::string& text) {
    (void)box, (void)text;
}

void RegisterScene::editBoxReturn(EditBox* box) {
    (void)box;
}
