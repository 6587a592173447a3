#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Types.h"

namespace engine {

class Node;

enum class KeyCode : int { None = 0, Back = 6, Escape = 6, Menu = 15, Enter = 35, Space = 32 };

// What a keyboard does to the text being edited: adds text, takes the last character away, ends
// the editing with the return key, or puts the keyboard away without it.
enum class TextEdit : uint8_t { Insert, DeleteBackward, Return, Dismiss };

// One finger (or the mouse). Locations are design points, origin bottom left.
class Touch {
  public:
    int getId() const { return m_id; }
    Vec2 getLocation() const { return m_location; }
    Vec2 getPreviousLocation() const { return m_previous; }
    Vec2 getStartLocation() const { return m_start; }

    int m_id = 0;
    Vec2 m_location, m_previous, m_start;
};

class Event {
  public:
    bool isStopped() const { return m_stopped; }
    void stopPropagation() { m_stopped = true; }

  private:
    bool m_stopped = false;
};

// Touch listener that receives every touch of a phase at once, tied to a node: it hears only
// while its node is in the running scene and not paused.
struct TouchAllAtOnceListener {
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;
    // The mouse wheel turned over the window at location (design points); delta in notches,
    // y positive away from the player, x positive to the right.
    std::function<void(Vec2 location, Vec2 delta, Event*)> onMouseScroll;
};
struct KeyboardListener {
    std::function<void(KeyCode, Event*)> onKeyPressed;
    std::function<void(KeyCode, Event*)> onKeyReleased;
};

// A raw input event from a backend, already in design points. Everything from outside that the
// game reacts to comes this way, through the director's queue: touches, keys, typed text, the
// wheel, and the application going to the background and coming back.
struct InputEvent {
    enum class Kind : uint8_t {
        TouchBegan,
        TouchMoved,
        TouchEnded,
        TouchCancelled,
        KeyPressed,
        KeyReleased,
        Quit,
        MouseScroll,
        TextInput,  // a keyboard's doing to the text being edited (edit, text)
        Background, // the window system took the application away (minimised, hidden, unfocused)
        Foreground  // and gave it back
    };
    Kind kind = Kind::TouchBegan;
    int id = 0;
    Vec2 location;
    KeyCode key = KeyCode::None;
    Vec2 scroll;                      // MouseScroll: notches turned
    TextEdit edit = TextEdit::Insert; // TextInput
    std::string text;                 // TextInput, Insert: UTF-8

    // Touches and the wheel happen at a place (window pixels from a backend, design points after
    // the director has mapped them); the other kinds have none.
    bool hasLocation() const {
        return kind == Kind::TouchBegan || kind == Kind::TouchMoved || kind == Kind::TouchEnded ||
               kind == Kind::TouchCancelled || kind == Kind::MouseScroll;
    }
};

// Where text input goes while a node is being edited (an edit box): to that one node.
using TextTarget = std::function<void(TextEdit edit, const std::string& utf8)>;

// Routes input to listeners in scene-graph order: the node drawn on top hears first.
class EventDispatcher {
  public:
    static EventDispatcher& instance();

    // Returns an id for removal. Listeners are removed with their node's cleanup.
    int addTouchListener(Node* node, TouchAllAtOnceListener listener);
    int addKeyboardListener(Node* node, KeyboardListener listener);
    void removeListener(int id);
    void removeListenersForNode(const Node* node);
    void removeAllListeners();
    size_t listenerCount() const { return m_listeners.size(); }

    // While disabled (during scene transitions) input is dropped.
    void setEnabled(bool on) { m_enabled = on; }
    bool isEnabled() const { return m_enabled; }

    // The one text target (replacing another); cleared only by the node that set it.
    void setTextTarget(const Node* node, TextTarget target);
    void clearTextTarget(const Node* node);
    const Node* textTarget() const { return m_textNode; }

    // Dispatches one event to the listeners of nodes in the tree under root. Text input goes to
    // the text target only (dropped without one).
    void dispatch(const InputEvent& ev, Node* root);
    // Touches currently down (began and not yet ended).
    size_t activeTouchCount() const { return m_touches.size(); }
    void resetTouches() { m_touches.clear(); }

  private:
    EventDispatcher() = default;
    struct Listener {
        int id;
        Node* node;
        bool isTouch;
        TouchAllAtOnceListener touch;
        KeyboardListener key;
        bool removed;
    };
    void collectOrder(Node* root);
    std::vector<Listener> m_listeners;
    std::vector<size_t> m_order; // scratch: listener indices in dispatch order
    std::vector<Touch> m_touches;
    const Node* m_textNode = nullptr;
    TextTarget m_text;
    int m_nextId = 1;
    bool m_enabled = true;
    bool m_dispatching = false;
};

} // namespace engine
