/*
 * Gives a scene the director's window size when init() runs; nothing here follows later size
 * changes.
 */
#include "engine/scene/Scene.h"

#include "engine/core/Director.h"

namespace engine {

Scene* Scene::create() {
    return createRef<Scene>();
}

bool Scene::init() {
    setContentSize(Director::instance().getWinSize());
    return true;
}

} // namespace engine
