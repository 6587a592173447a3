#include "scene/Information/InformationScene.h"

#include "common/CommonGlobal.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "platform/ExitAdDispatcher.h"
#include "scene/Title/TitleScene.h"

using namespace engine;

bool InformationScene::IsExistInformation(bool startup) {
    for (int kind = 0; kind < DataRankingManager::KIND_MAX; ++kind) {
        if (isExistInformation(startup, static_cast<DataRankingManager::Kind>(kind))) {
            return true;
        }
    }
    return false;
}

bool InformationScene::isExistInformation(bool startup, DataRankingManager::Kind kind) {
    (void)startup, (void)kind;
    return false;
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

bool InformationScene::init() {
    if (!Layer::init()) {
        return false;
    }
    schedule(&InformationScene::updateGame, 0.016f);
    KeyboardListener keys;
    keys.onKeyPressed = [this](KeyCode code, Event* e) { onKeyPressed(code, e); };
    EventDispatcher::instance().addKeyboardListener(this, std::move(keys));
    return true;
}

void InformationScene::updateGame(float dt) {
    m_time += dt;
    if (m_time >= 1.0f) {
        replaceScene();
    }
}

void InformationScene::replaceScene() {
    if (m_isReplace) {
        return;
    }
    m_isReplace = true;
    CommonGlobal::getInstance()->m_isStartup = false;
    Director::instance().replaceScene(TransitionFade(0.5f, TitleScene::scene()));
}

void InformationScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        ExitAdDispatcher::getInstance()->Display();
    }
}
