#include "scene/Howto/HowtoScene.h"

#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "platform/ExitAdDispatcher.h"
#include "save/DataSystemManager.h"
#include "scene/Game/GameScene.h"
#include "scene/Title/TitleScene.h"

using namespace engine;

Scene* HowtoScene::scene(Kind kind) {
    Scene* scene = Scene::create();
    if (HowtoScene* layer = HowtoScene::create()) {
        layer->m_kind = kind;
        scene->addChild(layer, 0);
    }
    return scene;
}

HowtoScene* HowtoScene::create() {
    return createRef<HowtoScene>();
}

bool HowtoScene::init() {
    if (!Layer::init()) {
        return false;
    }
    schedule(&HowtoScene::updateGame, 0.016f);
    KeyboardListener keys;
    keys.onKeyPressed = [this](KeyCode code, Event* e) { onKeyPressed(code, e); };
    EventDispatcher::instance().addKeyboardListener(this, std::move(keys));
    return true;
}

void HowtoScene::updateGame(float dt) {
    m_time += dt;
    if (m_isReplace || m_time < 1.0f) {
        return;
    }
    m_isReplace = true;
    if (m_kind == KIND_FIRST_GAME) {
        DataSystemManager::getInstance()->getData()->m_needTutorial = 0;
        DataSystemManager::getInstance()->Save();
        int level = 0;
        Director::instance().replaceScene(
            TransitionFade(0.5f, GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &level)));
    } else {
        Director::instance().replaceScene(TransitionFade(0.5f, TitleScene::scene()));
    }
}

void HowtoScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        ExitAdDispatcher::getInstance()->Display();
    }
}
