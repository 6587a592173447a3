#pragma once
#include <nlohmann/json.hpp>

namespace engine {
class Node;
}

// The scene tree in drawing order, one object per node.
nlohmann::ordered_json dumpTree(const engine::Node* node);
