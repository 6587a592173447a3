/*
 * Shows the start-up picture while a promotion page loads, then logs the player in and chooses the
 * first real scene. updateGame steps through the wait, and replaceScene does the rest in a single
 * call: login, sending best scores, loading ranks and picking the destination. A player without a
 * usable account goes to registration, one whose rank changed goes to InformationScene, and
 * everyone else goes to the title. The ranks have to be loaded before the change check, because
 * that check reads them.
 */
#include "scene/Logo/LogoScene.h"

#include <cstdio>
#include <string>

#include "common/ApplicationConfig.h"
#include "common/CommonGlobal.h"
#include "common/ShellConfig.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/platform/Device.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Texture.h"
#include "net/DB_MyRanking.h"
#include "net/DataRankingManager.h"
#include "net/QuorrelNetHelper.h"
#include "platform/AdConfig.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/iMobileManager.h"
#include "save/DataSystemManager.h"
#include "scene/Information/InformationScene.h"
#include "scene/Register/RegisterScene.h"
#include "scene/Title/TitleScene.h"

using namespace engine;

namespace {
constexpr const char* kLogoPicture = "Default@2x.png";

bool isJapanese() {
    return deviceLanguage() == Language::Japanese;
}
} // namespace

Scene* LogoScene::scene() {
    Scene* scene = Scene::create();
    if (LogoScene* layer = LogoScene::create()) {
        scene->addChild(layer, 0);
    }
    return scene;
}

LogoScene* LogoScene::create() {
    return createRef<LogoScene>();
}

// m_systemData is fetched here because init already reads the volumes from it, and updateGame
// reads m_needTutorial.
LogoScene::LogoScene() {
    m_dpiScale = ApplicationConfig::getInstance()->GetDpiScale();
    m_dpiScaleX = ApplicationConfig::getInstance()->GetDpiScaleX();
    m_systemData = DataSystemManager::getInstance()->getData();
}

// The sprite is removed before the texture it draws, and the full-colour picture then leaves the
// cache.
LogoScene::~LogoScene() {
    removeAllChildrenWithCleanup(true);
    TextureCache::instance().removeTextureForKey(kLogoPicture);
}

bool LogoScene::init() {
    if (!LayerColor::initWithColor({0, 0, 0, 0})) {
        return false;
    }
    schedule(&LogoScene::updateGame, 0.016f);
    TouchAllAtOnceListener touch;
    touch.onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
    EventDispatcher::instance().addTouchListener(this, std::move(touch));
    KeyboardListener keys;
    keys.onKeyPressed = [this](KeyCode code, Event* e) { onKeyPressed(code, e); };
    EventDispatcher::instance().addKeyboardListener(this, std::move(keys));

    // Longest wait for the promotion page, in seconds.
    m_waitTime = 1.5f;

    // The start-up picture in full colour; every texture after it is loaded at 16 bits.
    TextureCache::instance().setDefaultPixelFormat(PixelFormat::RGBA8888);
    if (Sprite* logo = Sprite::create(kLogoPicture)) {
        logo->setPosition(160, 240);
        logo->setScale(m_dpiScale);
        addChild(logo, 0, 0);
    }
    TextureCache::instance().setDefaultPixelFormat(PixelFormat::RGBA4444);

    AudioEngine& audio = AudioEngine::instance();
    audio.setEffectsVolume(m_systemData->m_effectVolume);
    audio.setBackgroundMusicVolume(m_systemData->m_bgmVolume);
    BV_LOG_INFO("logo", "effect volume = %f", static_cast<double>(audio.getEffectsVolume()));
    BV_LOG_INFO("logo", "bgm volume = %f", static_cast<double>(audio.getBackgroundMusicVolume()));
    // The rank-up and rank-down sounds of InformationScene, which may be the very next scene.
    audio.preloadEffect("Sound/clear.mp3");
    audio.preloadEffect("Sound/m14.wav");
    return true;
}

void LogoScene::updateGame(float dt) {
    switch (m_state) {
    case LOGO_INIT:
        // The promotion page is requested only once the tutorial is no longer needed. Otherwise
        // the wait below ends on its first tick.
        if (m_systemData->m_needTutorial == 0) {
            char address[1024];
            snprintf(address, sizeof address, "%s?app_id=%d", ShellConfig::PromotionUrl(),
                     ShellConfig::ProductId());
            CommonGlobal::getInstance()->createWebView(address);
        }
        m_state = LOGO_WAIT_START;
        break;
    case LOGO_WAIT_START:
        // The clock starts on this tick and not in init, and the fall-through already counts this
        // tick's dt.
        m_time = 0;
        m_state = LOGO_WAIT;
        [[fallthrough]];
    case LOGO_WAIT: {
        m_time += dt;
        const auto& view = CommonGlobal::getInstance()->m_webView;
        // Any one of three conditions ends the wait: a pending tutorial, the time limit, or a
        // loaded page. With steps of 0.016 s the limit is passed on the 94th tick, at 1.504 s. The
        // view may be null, so it is tested before being asked.
        if (m_systemData->m_needTutorial != 0 || m_time > m_waitTime || (view && view->IsLoadSuccessful())) {
            m_state = LOGO_LEAVE;
        }
        break;
    }
    case LOGO_LEAVE:
        // Set before the work below, so later ticks fall into the default case and do nothing.
        m_state = LOGO_DONE;
        if (isJapanese()) {
            iMobileManager::getInstance()->RegisterFullScreenAd(
                AdConfig::IMobilePublisherId(), AdConfig::IMobileMediaId(), AdConfig::IMobileSpotId());
        }
        replaceScene();
        break;
    default:
        break;
    }
}

// Runs once, guarded by m_isReplace. Login codes other than success, rejected and no account skip
// the ranking work and go straight to the title, so a failed login does not keep the player out.
void LogoScene::replaceScene() {
    if (m_isReplace) {
        return;
    }
    m_isReplace = true;
    MovieRewardDispatcher::getInstance()->Load();

    std::string name;
    const int code = QuorrelNetHelper::getInstance()->Login(name);
    BV_LOG_INFO("logo", "playername = %s", name.c_str());

    Director& director = Director::instance();
    // Both codes lead to registration, and the early return leaves out score sending, rank loading
    // and the interstitial.
    if (code == QuorrelNetHelper::LOGIN_REJECTED || code == QuorrelNetHelper::LOGIN_NO_ACCOUNT) {
        director.replaceScene(TransitionFade(0.5f, RegisterScene::scene()));
        return;
    }
    if (code == QuorrelNetHelper::LOGIN_SUCCESS) {
        DataRankingManager* ranking = DataRankingManager::getInstance();
        for (int k = 0; k < DataRankingManager::KIND_MAX; ++k) {
            const auto kind = static_cast<DataRankingManager::Kind>(k);
            const bool sort = DataRankingManager::GetRankingSort(kind);
            long score = 0;
            std::string key;
            // The best is sent at every start, pending or not: the server keeps the better one.
            if (DataRankingManager::GetSubmitScore(kind, score, key) &&
                QuorrelNetHelper::getInstance()->SubmitScore(score, kind, key, sort)) {
                // The pending mark is cleared only after SubmitScore succeeds; after a failure it
                // stays as it was.
                if (DataRanking* record = ranking->getData(kind)) {
                    record->m_needSubmit = 0;
                    ranking->Save(kind);
                }
            }
            // Called for every kind, whether or not a score was sent, and ahead of
            // IsExistInformation, which gets its ranks from the same DB_MyRanking.
            DB_MyRanking::getInstance()->LoadRanking(kind, sort);
        }
        if (InformationScene::IsExistInformation(true)) {
            // Must be set before InformationScene::scene(), whose init reads it. Without it a drop
            // found by the check above would be stored silently, leaving the scene with no page.
            CommonGlobal::getInstance()->m_isStartup = true;
            director.replaceScene(TransitionFade(0.5f, InformationScene::scene()));
            return;
        }
    }
    director.replaceScene(TransitionFade(0.5f, TitleScene::scene()));
    // Reached only on the way to the title, after its fade has been requested. Japanese devices
    // are left out here; they had the iMobile ad registered in updateGame. The logo layer is
    // hidden before the ad is displayed.
    if (m_systemData->m_needTutorial == 0 && !isJapanese() &&
        InterstitialDispatcher::getInstance()->IsLoaded()) {
        setVisible(false);
        InterstitialDispatcher::getInstance()->Display();
    }
}

// Touches are ignored, so tapping does not shorten the wait.
void LogoScene::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)touches, (void)event;
}

void LogoScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        ExitAdDispatcher::getInstance()->Display();
    }
}
