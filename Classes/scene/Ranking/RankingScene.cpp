#include "scene/Ranking/RankingScene.h"

#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "platform/ExitAdDispatcher.h"
#include "scene/Title/TitleScene.h"

using namespace engine;

Scene* RankingScene::scene() {
    Scene* scene = Scene::create();
    if (RankingScene* layer = RankingScene::create()) {
        scene->addChild(layer);
    }
    return scene;
}

RankingScene* RankingScene::create() {
    return createRef<RankingScene>();
}

bool RankingScene::init() {
    if (!Layer::init()) {
        return false;
    }
    schedule(&RankingScene::updateGame, 0.016f);
    KeyboardListener keys;
    keys.onKeyPressed = [this](KeyCode code, Event* e) { onKeyPressed(code, e); };
    EventDispatcher::instance().addKeyboardListener(this, std::move(keys));
    return true;
}

void RankingScene::updateGame(float dt) {
    m_time += dt;
    if (m_time >= 1.0f) {
        replaceScene();
    }
}

void RankingScene::replaceScene() {
    if (m_isReplace) {
        return;
    }
    m_isReplace = true;
    Director::instance().replaceScene(TransitionFade(0.5f, TitleScene::scene()));
}

void RankingScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        ExitAdDispatcher::getInstance()->Display();
    }
}
