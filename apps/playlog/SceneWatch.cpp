/*
 * Turns differences between two looks at the director into JSON lines. Each look compares the
 * shown layer's address and, on a title, its state with what was stored before, so an unchanged
 * screen gives an empty list.
 */
#include "SceneWatch.h"

#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "scene/Title/TitleScene.h"

using nlohmann::ordered_json;

engine::Scene* shownScene() {
    engine::Scene* scene = engine::Director::instance().getRunningScene();
    if (auto* t = dynamic_cast<engine::TransitionScene*>(scene)) {
        scene = t->inScene();
    }
    return scene;
}

engine::Node* shownSceneLayer() {
    engine::Scene* scene = shownScene();
    // A scene without children stands in for its layer, and null passes through.
    if (!scene || scene->getChildren().empty()) {
        return scene;
    }
    return scene->getChildren()[0];
}

std::vector<ordered_json> SceneWatch::look(uint64_t frame) {
    std::vector<ordered_json> lines;
    const engine::Node* layer = shownSceneLayer();
    if (layer != m_shown) {
        m_shown = layer;
        m_name = layer ? layer->typeName() : "";
        // Forgetting the state lets a title first seen on its promotion page give both lines in
        // one look.
        m_titleState = -1;
        ordered_json line;
        line["scene"] = m_name;
        line["frame"] = frame;
        lines.push_back(std::move(line));
    }
    if (const auto* title = dynamic_cast<const TitleScene*>(m_shown)) {
        if (title->m_state != m_titleState) {
            // Stored for other states too, so a review prompt seen again after another state gives
            // a new line.
            m_titleState = title->m_state;
            const char* what = m_titleState == TitleScene::STATE_PRODUCTION ? "promotion"
                               : m_titleState == TitleScene::STATE_REVIEW   ? "review"
                                                                            : nullptr;
            if (what) {
                ordered_json line;
                line["interruption"] = what;
                line["scene"] = m_name;
                line["frame"] = frame;
                lines.push_back(std::move(line));
            }
        }
    }
    return lines;
}
