#pragma once
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace engine {

class Action;
class Node;

// Runs every node's actions. Actions retain their target's place only; a node's actions
// are removed when it is cleaned up or destroyed. Adding or removing actions from inside an
// action's call-back is safe: removals take effect at once (the action is stopped and not
// stepped again), additions are stepped from the next frame. A removed action is released
// after the frame's actions have run, so a call-back may stop the very action running it.
//
// An action finished by its step is stopped, removed and released.
class ActionManager {
  public:
    static ActionManager& instance();

    // Starts the action on the target (retaining it). Ignored for an action already running.
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    // Removes every action of the target with that tag.
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAllActions();
    // The first running action of the target with that tag, or null.
    Action* getActionByTag(int tag, const Node* target) const;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    // A paused target's actions hold still (their time does not run) until it is resumed.
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);

    void update(float dt);

  private:
    ActionManager();
    struct Entry {
        Action* action = nullptr;
        Node* target = nullptr;
        bool removed = false;
        bool paused = false;
    };
    void markRemoved(Entry& e);
    void compact();
    std::vector<Entry> m_entries;
    std::vector<Action*> m_releasing;
    // Targets paused while they had no action yet keep the state for actions added later.
    std::unordered_map<const Node*, bool> m_paused;
    bool m_updating = false;
    bool m_compacting = false;
    bool m_needsCompact = false;
};

} // namespace engine
