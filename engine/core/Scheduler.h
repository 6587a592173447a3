#pragma once
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class Node;

// Timed call-backs per node. Each frame, every live entry whose interval has passed runs
// once with the seconds elapsed since it last ran. Entries added during a frame first run
// in the next frame; entries removed during a frame do not run again.
class Scheduler {
  public:
    static Scheduler& instance();

    void schedule(Node* target, std::function<void(float)> fn, float interval, const std::string& key,
                  bool paused);
    void unschedule(Node* target, const std::string& key);
    void unscheduleAll(Node* target);
    void unscheduleEverything();
    bool isScheduled(const Node* target, const std::string& key) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    bool isTargetPaused(const Node* target) const;

    void update(float dt);
    size_t entryCount() const;

  private:
    Scheduler() = default;
    struct Entry {
        Node* target;
        std::string key;
        std::function<void(float)> fn;
        float interval;
        float elapsed;
        bool removed;
        bool fresh;
    };
    void compact();
    // A deque keeps entries in place while a call-back appends new ones.
    std::deque<Entry> m_entries;
    std::unordered_map<const Node*, bool> m_paused;
    bool m_updating = false;
    bool m_needsCompact = false;
};

} // namespace engine
