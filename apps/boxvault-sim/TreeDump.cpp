/*
 * Turns a node and everything below it into nested JSON, depth first: a node's own fields are
 * written, then the function calls itself for the children and stores their objects in the order
 * getChildren() gives.
 */
#include "TreeDump.h"

#include "engine/scene/Label.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

using nlohmann::ordered_json;

ordered_json dumpTree(const engine::Node* node) {
    ordered_json j;
    j["tag"] = node->getTag();
    j["type"] = node->typeName();
    // The frame name wins over the file name; a sprite with neither gets no key for its picture.
    if (auto* s = dynamic_cast<const engine::Sprite*>(node)) {
        if (!s->getFrameName().empty()) {
            j["frame"] = s->getFrameName();
        } else if (!s->getFileName().empty()) {
            j["file"] = s->getFileName();
        }
    }
    if (auto* l = dynamic_cast<const engine::Label*>(node)) {
        j["text"] = l->getString();
        j["font"] = l->getFontName();
        // The text's extent as laid out (system fonts: as measured).
        j["width"] = l->getContentSize().width;
        j["height"] = l->getContentSize().height;
    }
    j["x"] = node->getPositionX();
    j["y"] = node->getPositionY();
    j["z"] = node->getLocalZOrder();
    j["anchor"] = {node->getAnchorPoint().x, node->getAnchorPoint().y};
    j["visible"] = node->isVisible();
    j["opacity"] = node->getOpacity();
    j["scaleX"] = node->getScaleX();
    j["scaleY"] = node->getScaleY();
    j["rotation"] = node->getRotation();
    // Made an array from the start, so a node without children gives [] and not null.
    ordered_json children = ordered_json::array();
    for (const engine::Node* c : node->getChildren()) {
        children.push_back(dumpTree(c));
    }
    j["children"] = std::move(children);
    return j;
}
