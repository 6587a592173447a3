#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {
class Node;
class Scene;
} // namespace engine

// The scene on screen: the running one, or the one a transition is bringing in. Null when nothing
// runs.
engine::Scene* shownScene();

// The layer that gives the shown scene its name: the first child of the running scene, or of the
// scene a transition is bringing in. Null when nothing runs.
engine::Node* shownSceneLayer();

// Watches which scene is on screen, for the lines both apps print: {"scene": NAME, "frame": F} at
// each change, and {"interruption": "promotion" | "review", "scene": NAME, "frame": F} when the
// title opens its promotion page or its review prompt. F is the number of frames run when it was
// seen (0 for what the launch shows). It only reads.
class SceneWatch {
  public:
    std::vector<nlohmann::ordered_json> look(uint64_t frame);
    const std::string& shownName() const { return m_name; }

  private:
    const engine::Node* m_shown = nullptr;
    std::string m_name;
    int m_titleState = -1;
};
