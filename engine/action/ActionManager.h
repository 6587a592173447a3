#pragma once
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace engine {

class Action;
class Node;

// Runs every node's actions. Actions retain their target's place only; a node's actions
// are removed when it is cleaned up or destroyed. Adding or removing actions from inside an
// action's call-back is safe: removals take effect at once (the action is not stepped
// again), additions are stepped from the next frame.
class ActionManager {
public:
    static ActionManager& instance();

    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAllActions();
    Action* getActionByTag(int tag, const Node* target) const;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);

    void update(float dt);

private:
    ActionManager() = default;
    struct Entry {
        Action* action;
        Node* target;
        bool removed;
    };
    void compact();
    std::vector<Entry> m_entries;
    std::unordered_map<const Node*, bool> m_paused;
    bool m_updating = false;
    bool m_needsCompact = false;
    size_t m_stepLimit = 0;
};

} // namespace engine
