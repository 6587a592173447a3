/*
 * Starts the desktop game and carries it through background and foreground. Launching goes from
 * the view and its resolution to the seed, the service interfaces and the stored volumes, and ends
 * with the first scene, which must find all of these in place. The two later callbacks mirror each
 * other and share m_musicSuspended, which remembers whether going to the background was what
 * paused the music.
 */
#include "DesktopLaunch.h"

#include "common/ApplicationConfig.h"
#include "common/CommonGlobal.h"
#include "common/GameRandom.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "net/QuorrelNetDispatcher.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "platform/desktop/DesktopPlatform.h"
#include "save/DataSystemManager.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "scene/Game/GameScene.h"

using namespace engine;

Scene* DesktopFirstScene() {
    // GameScene reads the start level when it is made.
    int startLevel = 0;
    return GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &startLevel);
}

bool DesktopLaunch::applicationDidFinishLaunching() {
    Director& director = Director::instance();
    // A view that the director already has is kept; one is created only when there is none, since
    // the calls below use it.
    if (!director.getOpenGLView()) {
        director.setOpenGLView(GLView::create("gameview"));
    }
    director.setDisplayStats(false);
    director.setAnimationInterval(1.0 / 60.0);
    director.getOpenGLView()->setDesignResolutionSize(320, 480, ResolutionPolicy::ShowAll);
    director.setContentScaleFactor(2.0f);
    ApplicationConfig::getInstance()->SetDpiScale(1.0f, 1.0f, 1.0f);
    GameRandom::Seed(m_seed);
    CommonGlobal::getInstance();
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    QuorrelNetDispatcher::getInstance()->SetInterface(new QuorrelNetInterfaceEngine);
    InstallDesktopPlatformServices();
    // The stored volumes, as the start-up picture applies them.
    const DataSystem* system = DataSystemManager::getInstance()->getData();
    AudioEngine::instance().setEffectsVolume(system->m_effectVolume);
    AudioEngine::instance().setBackgroundMusicVolume(system->m_bgmVolume);
    director.runWithScene(DesktopFirstScene());
    return true;
}

void DesktopLaunch::applicationDidEnterBackground() {
    Director::instance().stopAnimation();
    // Cleared first, so a value from an earlier switch cannot survive when no music is playing
    // now.
    m_musicSuspended = false;
    if (AudioEngine::instance().isBackgroundMusicPlaying()) {
        AudioEngine::instance().pauseBackgroundMusic();
        m_musicSuspended = true;
    }
    AudioEngine::instance().pauseAllEffects();
}

void DesktopLaunch::applicationWillEnterForeground() {
    Director::instance().startAnimation();
    // Music that was not playing when the game left the foreground stays silent. Clearing the flag
    // keeps a second foreground call from resuming again.
    if (m_musicSuspended) {
        m_musicSuspended = false;
        AudioEngine::instance().resumeBackgroundMusic();
    }
    AudioEngine::instance().resumeAllEffects();
}
