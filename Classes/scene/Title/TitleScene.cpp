#include "scene/Title/TitleScene.h"

#include "engine/base/Log.h"
#include "engine/scene/Scene.h"

using namespace engine;

Scene* TitleScene::scene() {
    Scene* scene = Scene::create();
    if (TitleScene* layer = TitleScene::create()) {
        scene->addChild(layer);
    }
    return scene;
}

TitleScene* TitleScene::create() {
    return createRef<TitleScene>();
}

bool TitleScene::init() {
    if (!Layer::init()) {
        return false;
    }
    engine::log("TitleScene: shown");
    return true;
}
