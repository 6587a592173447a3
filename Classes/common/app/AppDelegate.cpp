/*
 * Runs the launch and the trips to and from the background. The launch seeds the random numbers,
 * prepares the view, installs the file store and the ranking client behind their dispatchers, and
 * only then opens the first scene. Hosts can replace the services, the seed clock and the first
 * scene through Options. The two background handlers share s_isMusicSuspended, which carries from
 * one to the other whether music was playing.
 */
#include "common/app/AppDelegate.h"

#include <ctime>

#include "common/ApplicationConfig.h"
#include "common/CommonGlobal.h"
#include "common/GameRandom.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "net/QuorrelNetDispatcher.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "scene/Logo/LogoScene.h"

using namespace engine;

bool AppDelegate::s_isMusicSuspended = false;

AppDelegate::AppDelegate() : AppDelegate(Options{}) {}

AppDelegate::AppDelegate(Options options) : m_options(std::move(options)) {}

AppDelegate::~AppDelegate() = default;

// The values go in the order red, green, blue, alpha, depth, stencil; until this runs they are all
// 0.
void AppDelegate::initGLContextAttrs() {
    m_glContextAttrs = {8, 8, 8, 8, 24, 8};
}

bool AppDelegate::applicationDidFinishLaunching() {
    // Calling an empty std::function throws, so a host may leave a hook unset and the step is
    // skipped.
    if (m_options.services.installInterstitial) {
        m_options.services.installInterstitial();
    }

    const long now = m_options.seedClock ? m_options.seedClock() : static_cast<long>(time(nullptr));
    GameRandom::Seed(now);
    GameRandom::Seed(now);
    // The first values of a fresh seed follow the clock too closely.
    for (int i = 0; i < 10; ++i) {
        GameRandom::NextInt();
    }
    // The discarded values are part of the sequence: with a fixed seedClock, another number of
    // draws here would change every run.
    for (int i = 0; i < 10; ++i) {
        GameRandom::NextInt();
    }

    Director& director = Director::instance();
    GLView* view = director.getOpenGLView();
    // A view that the host has already set is kept.
    if (!view) {
        view = GLView::create("gameview");
        director.setOpenGLView(view);
    }
    director.setDisplayStats(false);
    director.setAnimationInterval(1.0 / 60.0);
    view->setDesignResolutionSize(320, 480, ResolutionPolicy::ShowAll);

    const Size frame = view->getFrameSize();
    director.setContentScaleFactor(2.0f);
    const float sx = frame.width / 320.0f;
    const float sy = frame.height / 480.0f;
    // The smaller ratio lets the whole design fit: a 640 x 1136 frame gives 2.0 and about 2.37, so
    // 2.0.
    m_fitScale = sx >= sy ? sy : sx;
    BV_LOG_INFO("app", "m_dpi_scale = %f¥n", m_fitScale);
    // The engine's show-all policy does the fitting; layouts keep their design values.
    ApplicationConfig::getInstance()->SetDpiScale(1.0f, 1.0f, 1.0f);

    AudioEngine::instance().stopBackgroundMusic(false);
    CommonGlobal::getInstance();

    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    // Constructing the client also sets up the transport and the XML parser, before a scene can
    // send a request.
    QuorrelNetDispatcher::getInstance()->SetInterface(new QuorrelNetInterfaceEngine);
    if (m_options.services.installOthers) {
        m_options.services.installOthers();
    }

    director.runWithScene(m_options.firstScene ? m_options.firstScene() : LogoScene::scene());
    return true;
}

void AppDelegate::applicationDidEnterBackground() {
    Director::instance().stopAnimation();
    AudioEngine& audio = AudioEngine::instance();
    // Cleared first, so that music which was not playing now stays silent on return.
    s_isMusicSuspended = false;
    if (audio.isBackgroundMusicPlaying()) {
        audio.pauseBackgroundMusic();
        s_isMusicSuspended = true;
    }
    audio.pauseAllEffects();
}

void AppDelegate::applicationWillEnterForeground() {
    Director::instance().startAnimation();
    AudioEngine& audio = AudioEngine::instance();
    if (s_isMusicSuspended) {
        s_isMusicSuspended = false;
        audio.resumeBackgroundMusic();
    }
    audio.resumeAllEffects();
}
