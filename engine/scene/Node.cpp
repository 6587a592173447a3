/*
 * Keeps a tree of retained children and passes stage entry, exit and drawing down it. Adding to a
 * running parent enters the child at once; detaching a running child exits it before its reference
 * goes to the autorelease pool. Callbacks and actions live in shared managers, held while the node
 * is paused or off stage and removed by cleanup() or destruction. visit() composes transforms and
 * opacity on the way down and draws siblings in z order.
 */
#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/action/Action.h"
#include "engine/action/ActionManager.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/input/Input.h"
#include "engine/scene/RenderQueue.h"

namespace engine {
namespace {
// Grows with each add or reorder; among siblings of equal z, the later number draws on top.
uint64_t g_arrival = 0;
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
} // namespace

Node* Node::create() {
    return createRef<Node>();
}

Node::~Node() {
    // Children leave with their parent; the engine only frees nodes between frames.
    for (Node* child : m_children) {
        // Cleared because a child retained elsewhere outlives this node and must not keep a
        // pointer to it.
        child->m_parent = nullptr;
        if (child->m_running) {
            child->onExit();
        }
        child->cleanup();
        child->release();
    }
    m_children.clear();
    // The managers are given this address, and scheduleUpdate()'s callback captures it, so nothing
    // may stay registered after destruction.
    ActionManager::instance().removeAllActionsFromTarget(this);
    Scheduler::instance().unscheduleAll(this);
    EventDispatcher::instance().removeListenersForNode(this);
}

// --- tree ---------------------------------------------------------------------------------

void Node::addChild(Node* child) {
    addChild(child, child ? child->m_z : 0, child ? child->m_tag : -1);
}

void Node::addChild(Node* child, int z) {
    addChild(child, z, child ? child->m_tag : -1);
}

void Node::addChild(Node* child, int z, int tag) {
    if (!child) {
        return; // a failed create, logged where it failed
    }
    if (child == this || child->m_parent) {
        BV_LOG_WARN("scene", "Node: child (tag %d) not added: %s", tag,
                    child == this             ? "a node cannot be its own child"
                    : child->m_parent == this ? "it is already a child of this node"
                                              : "it already has another parent");
        return;
    }
    child->retain();
    // Parent, order and list are set before onEnter(), which may look at its parent or siblings.
    child->m_parent = this;
    child->m_z = z;
    child->m_tag = tag;
    child->m_arrival = ++g_arrival;
    m_children.push_back(child);
    m_childrenDirty = true;
    if (m_running) {
        child->onEnter();
        // During a transition the second call is withheld here; onEnterTransitionDidFinish() on
        // the parent passes it on to the children it has by then.
        if (!Director::instance().isInTransition()) {
            child->onEnterTransitionDidFinish();
        }
    }
}

void Node::sortChildrenIfNeeded() const {
    if (!m_childrenDirty) {
        return;
    }
    // Children with (z, arrival) of (0, 5), (-1, 6) and (0, 7) end up in arrival order 6, 5, 7.
    // Sorting waits for onEnter() or visit(), so many adds cost one sort.
    std::stable_sort(m_children.begin(), m_children.end(), [](const Node* a, const Node* b) {
        return a->m_z != b->m_z ? a->m_z < b->m_z : a->m_arrival < b->m_arrival;
    });
    m_childrenDirty = false;
}

Node* Node::getChildByTag(int tag) const {
    // A plain walk over the array: scenes look their nodes up by tag many times a frame, and
    // unoptimised (sanitizer) builds would call the iterator's operators at each step.
    Node* const* c = m_children.data();
    // Searches direct children only. With duplicate tags the first in the array wins, and a later
    // sort may change which one that is.
    for (Node* const* end = c + m_children.size(); c != end; ++c) {
        if ((*c)->m_tag == tag) {
            return *c;
        }
    }
    return nullptr;
}

void Node::detachChild(size_t index, bool cleanup) {
    Node* child = m_children[index];
    // Taken out of the list before the callbacks run, so an onExit() that removes this child again
    // finds nothing; m_parent is still set for them. The index must be below m_children.size().
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
    if (child->m_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    // Without cleanup, the node's actions and callbacks stay registered but held, ready for it to
    // be added again.
    if (cleanup) {
        child->cleanup();
    }
    child->m_parent = nullptr;
    // The parent's reference goes to the pool: the node outlives the current frame's callbacks.
    child->autorelease();
}

void Node::removeChild(Node* child, bool cleanup) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) {
        detachChild(static_cast<size_t>(it - m_children.begin()), cleanup);
    }
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) {
        removeChild(c, cleanup);
    }
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    // The size is read afresh each turn because exit callbacks may change the list.
    while (!m_children.empty()) {
        detachChild(m_children.size() - 1, cleanup);
    }
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (m_parent) {
        m_parent->removeChild(this, cleanup);
    }
}

void Node::reorderChild(Node* child, int z) {
    if (child && child->m_parent == this) {
        child->m_z = z;
        // A fresh arrival number puts the child above siblings of the same z, even when z itself
        // is unchanged.
        child->m_arrival = ++g_arrival;
        m_childrenDirty = true;
    }
}

// --- geometry -----------------------------------------------------------------------------

Affine Node::nodeToParentTransform() const {
    // Translate to position, rotate (clockwise degrees), scale, then move the anchor to the origin.
    float rad = -m_rotation * kDegToRad;
    float cs = std::cos(rad), sn = std::sin(rad);
    Affine t;
    t.a = cs * m_scaleX;
    t.b = sn * m_scaleX;
    t.c = -sn * m_scaleY;
    t.d = cs * m_scaleY;
    float ax = m_anchor.x * m_contentSize.width;
    float ay = m_anchor.y * m_contentSize.height;
    // Places the anchor point, not the corner, at m_position: a 100 by 40 node with anchor (0.5,
    // 0.5) at (200, 100), unscaled and unrotated, gets tx 150 and ty 80.
    t.tx = m_position.x - (t.a * ax + t.c * ay);
    t.ty = m_position.y - (t.b * ax + t.d * ay);
    return t;
}

Affine Node::nodeToWorldTransform() const {
    Affine t = nodeToParentTransform();
    for (const Node* p = m_parent; p; p = p->m_parent) {
        t = p->nodeToParentTransform().concat(t);
    }
    return t;
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const {
    return nodeToWorldTransform().inverse().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const {
    return nodeToWorldTransform().apply(nodePoint);
}

Rect Node::getBoundingBox() const {
    Affine t = nodeToParentTransform();
    Vec2 c[4];
    // Taking the extremes of the corners keeps the box upright: 100 by 40 turned by 90 degrees
    // becomes 40 by 100.
    RenderQueue::boxCorners(t, m_contentSize.width, m_contentSize.height, c);
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, c[i].x);
        maxX = std::max(maxX, c[i].x);
        minY = std::min(minY, c[i].y);
        maxY = std::max(maxY, c[i].y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// --- life cycle ---------------------------------------------------------------------------

void Node::applyPauseState() {
    // Work runs only while the node is on stage and not paused; children are not touched.
    if (!m_running || m_paused) {
        Scheduler::instance().pauseTarget(this);
        ActionManager::instance().pauseTarget(this);
    } else {
        Scheduler::instance().resumeTarget(this);
        ActionManager::instance().resumeTarget(this);
    }
}

void Node::onEnter() {
    // Set first, so that applyPauseState() can resume the node and an addChild() made from a
    // child's onEnter() enters the newcomer, which the copied list below misses.
    m_running = true;
    applyPauseState();
    sortChildrenIfNeeded();
    // Copy: a child's onEnter may add or remove siblings.
    std::vector<Node*> kids(m_children);
    for (Node* c : kids) {
        // Removed siblings are skipped; they can still be read because detachChild() leaves their
        // reference to the pool.
        if (c->m_parent == this && !c->m_running) {
            c->onEnter();
        }
    }
}

void Node::onEnterTransitionDidFinish() {
    std::vector<Node*> kids(m_children);
    for (Node* c : kids) {
        if (c->m_parent == this) {
            c->onEnterTransitionDidFinish();
        }
    }
}

void Node::onExitTransitionDidStart() {
    std::vector<Node*> kids(m_children);
    for (Node* c : kids) {
        if (c->m_parent == this) {
            c->onExitTransitionDidStart();
        }
    }
}

void Node::onExit() {
    std::vector<Node*> kids(m_children);
    for (Node* c : kids) {
        if (c->m_parent == this && c->m_running) {
            c->onExit();
        }
    }
    // Held while off stage; a node paused on purpose stays paused when it comes back.
    m_running = false;
    applyPauseState();
}

void Node::cleanup() {
    ActionManager::instance().removeAllActionsFromTarget(this);
    Scheduler::instance().unscheduleAll(this);
    EventDispatcher::instance().removeListenersForNode(this);
    // Walked without a copy, so a child's cleanup() must not add or remove its siblings.
    for (Node* c : m_children) {
        c->cleanup();
    }
}

// --- scheduled work -----------------------------------------------------------------------

void Node::schedule(std::function<void(float)> fn, float interval, const std::string& key) {
    // Work scheduled off stage or while paused starts held; applyPauseState() releases it later.
    Scheduler::instance().schedule(this, std::move(fn), interval, key, !m_running || m_paused);
}

void Node::scheduleUpdate() {
    schedule([this](float dt) { update(dt); }, 0.0f, "update");
}

void Node::unschedule(const std::string& key) {
    Scheduler::instance().unschedule(this, key);
}

void Node::unscheduleAllCallbacks() {
    Scheduler::instance().unscheduleAll(this);
}

bool Node::isScheduled(const std::string& key) const {
    return Scheduler::instance().isScheduled(this, key);
}

void Node::pause() {
    m_paused = true;
    applyPauseState();
}

void Node::resume() {
    m_paused = false;
    applyPauseState();
}

// --- actions ------------------------------------------------------------------------------

Action* Node::runAction(Action* action) {
    if (!action) {
        return nullptr;
    }
    ActionManager::instance().addAction(action, this, !m_running || m_paused);
    return action;
}

void Node::stopAllActions() {
    ActionManager::instance().removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
    ActionManager::instance().removeAction(action);
}

void Node::stopActionByTag(int tag) {
    ActionManager::instance().removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
    return ActionManager::instance().getActionByTag(tag, this);
}

size_t Node::getNumberOfRunningActions() const {
    return ActionManager::instance().getNumberOfRunningActionsInTarget(this);
}

// --- drawing ------------------------------------------------------------------------------

void Node::visit(RenderQueue& queue, const Affine& parentWorld, uint8_t parentAlpha) {
    if (!m_visible) {
        return;
    }
    // The z split below needs sorted order: the first loop stops at the first child with a z of 0
    // or more.
    sortChildrenIfNeeded();
    Affine world = parentWorld.concat(nodeToParentTransform());
    // Rounds down: opacity 128 under a parent alpha of 128 gives 16384 / 255 = 64.
    uint8_t alpha = static_cast<uint8_t>((static_cast<unsigned>(m_opacity) * parentAlpha) / 255u);
    // Without cascading, children take the alpha from above and skip this node's own opacity.
    uint8_t childAlpha = m_cascadeOpacity ? alpha : parentAlpha;
    size_t i = 0;
    // Children with negative z draw behind their parent.
    for (; i < m_children.size() && m_children[i]->m_z < 0; ++i) {
        m_children[i]->visit(queue, world, childAlpha);
    }
    if (queue.enabled) {
        draw(queue, world, alpha);
    }
    for (; i < m_children.size(); ++i) {
        m_children[i]->visit(queue, world, childAlpha);
    }
}

} // namespace engine
