#include "scene/Register/RegisterScene.h"

#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "platform/ExitAdDispatcher.h"
#include "scene/Title/TitleScene.h"

using namespace engine;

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

bool RegisterScene::init() {
    if (!Layer::init()) {
        return false;
    }
    schedule(&RegisterScene::updateGame, 0.016f);
    KeyboardListener keys;
    keys.onKeyPressed = [this](KeyCode code, Event* e) { onKeyPressed(code, e); };
    EventDispatcher::instance().addKeyboardListener(this, std::move(keys));
    return true;
}

void RegisterScene::updateGame(float dt) {
    m_time += dt;
    if (m_time >= 1.0f) {
        replaceScene();
    }
}

void RegisterScene::replaceScene() {
    if (m_isReplace) {
        return;
    }
    m_isReplace = true;
    Director::instance().replaceScene(TransitionFade(0.5f, TitleScene::scene()));
}

void RegisterScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        ExitAdDispatcher::getInstance()->Display();
    }
}
