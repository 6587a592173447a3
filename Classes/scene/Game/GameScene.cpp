/*
 * Runs the play scene around one play layer. A static pointer admits one live scene at a time, and
 * the scene that registered itself clears it on destruction. Once set up, a timer polls the play
 * layer and, when the game reports itself finished, fades to the title; the back key shows the
 * exit ad.
 */
#include "scene/Game/GameScene.h"

#include "common/ApplicationConfig.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "platform/ExitAdDispatcher.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Title/TitleScene.h"

using namespace engine;

GameScene* GameScene::m_g_GameSceneInstance = nullptr;

Scene* GameScene::scene(GameSceneMode mode, void* arg) {
    Scene* scene = Scene::create();
    GameScene* layer = GameScene::create();
    if (layer) {
        // A refused scene stays empty and does nothing.
        layer->initWithMode(mode, arg);
        scene->addChild(layer);
    }
    return scene;
}

GameScene* GameScene::create() {
    return createRef<GameScene>();
}

GameScene::~GameScene() {
    // A scene that initWithMode refused must not unregister the live one when it dies.
    if (m_isOwner && m_g_GameSceneInstance == this) {
        m_g_GameSceneInstance = nullptr;
    }
}

bool GameScene::init() {
    if (!Layer::init()) {
        return false;
    }
    KeyboardListener keys;
    keys.onKeyPressed = [this](KeyCode code, Event* e) { onKeyPressed(code, e); };
    EventDispatcher::instance().addKeyboardListener(this, std::move(keys));
    return true;
}

bool GameScene::initWithMode(GameSceneMode mode, void* arg) {
    if (!arg || m_g_GameSceneInstance || mode != GAME_SCENE_MODE_NORMAL) {
        return false;
    }
    PlayLayer* play = PlayLayer::create();
    if (!play) {
        return false;
    }
    // The int is read here, so arg need not outlive the call.
    play->m_startLevel = *static_cast<int*>(arg);
    m_dpiScale = ApplicationConfig::getInstance()->GetDpiScale();
    m_dpiScaleX = ApplicationConfig::getInstance()->GetDpiScaleX();
    m_dpiScaleY = ApplicationConfig::getInstance()->GetDpiScaleY();
    schedule(&GameScene::update, 0.016f);
    m_g_GameSceneInstance = this;
    m_isOwner = true;
    m_isReplace = false;
    // Tag 0 is what getPlayLayer looks up.
    addChild(play, 0, 0);
    return true;
}

BasePlayLayer* GameScene::getPlayLayer() {
    return dynamic_cast<BasePlayLayer*>(getChildByTag(0));
}

void GameScene::update(float dt) {
    (void)dt;
    BasePlayLayer* play = getPlayLayer();
    // IsFinishGame may stay true while the fade runs, so without m_isReplace each tick would start
    // another title scene.
    if (play && play->IsFinishGame() && !m_isReplace) {
        Director::instance().replaceScene(TransitionFade(0.6f, TitleScene::scene(), Color3B::black()));
        m_isReplace = true;
    }
}

void GameScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        ExitAdDispatcher::getInstance()->Display();
    }
}
