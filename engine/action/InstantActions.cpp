#include "engine/action/Actions.h"
#include "engine/scene/Node.h"

namespace engine {

CallFunc* CallFunc::create(std::function<void()> fn) {
    auto* a = new CallFunc();
    a->m_fn = std::move(fn);
    a->autorelease();
    return a;
}

void CallFunc::execute() {
    // The action manager keeps this action alive until the frame's actions are done, so the
    // function may stop this action, remove the target or start new actions.
    if (m_fn) {
        m_fn();
    }
}

CallFunc* CallFunc::clone() const {
    return create(m_fn);
}

RemoveSelf* RemoveSelf::create() {
    auto* a = new RemoveSelf();
    a->autorelease();
    return a;
}

void RemoveSelf::execute() {
    // Cleanup stops this action (m_target becomes null): keep the node in a local.
    Node* node = m_target;
    node->removeFromParentAndCleanup(true);
}

RemoveSelf* RemoveSelf::clone() const {
    return create();
}

Show* Show::create() {
    auto* a = new Show();
    a->autorelease();
    return a;
}

void Show::execute() {
    m_target->setVisible(true);
}

Show* Show::clone() const {
    return create();
}

Hide* Hide::create() {
    auto* a = new Hide();
    a->autorelease();
    return a;
}

void Hide::execute() {
    m_target->setVisible(false);
}

Hide* Hide::clone() const {
    return create();
}

Place* Place::create(Vec2 position) {
    auto* a = new Place();
    a->m_position = position;
    a->autorelease();
    return a;
}

void Place::execute() {
    m_target->setPosition(m_position);
}

Place* Place::clone() const {
    return create(m_position);
}

} // namespace engine
