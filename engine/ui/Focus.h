#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "engine/base/Types.h"
#include "engine/input/Input.h"

namespace engine {

class EditBox;
class Node;
class RenderQueue;

// What a screen (a layer) offers the keyboard and the controllers: its buttons, children of the
// node the group is registered on, found by tag each time a key comes, so a button made later,
// remade or hidden is simply there or not.
// Every member has its initializer, so a group is written with the designators it needs alone.
struct FocusGroup {
    static constexpr int kNone = -1;
    // The buttons in their Tab order; the first one that is there takes the focus first.
    std::vector<int> buttons{};
    // Hidden buttons stay reachable (a screen whose touch test ignores whether they are shown).
    bool hiddenButtons = false;
    // Pressed by the desktop's back while the group is on top: the button that closes a panel or a
    // dialog. Without one the desktop's back is the back key (the exit advert).
    int backButton = kNone;
    // An edit box child: typed text goes into it (it starts editing at the first character), and
    // Enter while it edits ends the editing and presses submitButton.
    int textField = kNone;
    int submitButton = kNone;
    // Keys that hold a touch on a button for as long as they are down (the play's RUN and JUMP):
    // they take that key from everything else while the group is on top.
    std::vector<std::pair<KeyCode, int>> holds{};
    // The group is offered only while this holds (another state of the screen); null: always.
    std::function<bool()> active{};
};

// Keyboard and controller focus over the buttons of the running scene. Of the groups whose node is
// on the stage, shown, not paused and active, and that offer a button or a held key, the one drawn
// last is on top and takes the keys:
//   - arrows (a controller's D-pad) move the focus to the nearest button that way; Tab and
//     Shift+Tab go round the buttons in their order;
//   - Enter, Space and a controller's A press the focused button: a touch that begins and ends at
//     its centre, so the screen's own touch code decides what the press does;
//   - the desktop's back (Escape, a controller's Back or B) presses the group's back button when it
//     has one (a panel's close) and is the device's back key (code 6, the exit advert) otherwise;
//     the device's own back key always goes straight on to the key listeners;
//   - a held key holds a touch on its button from press to release;
//   - typed text goes into the edit box being edited, or else into the top group's text field,
//     which begins editing for it; the return key (text input's Return, or Enter) ends the group's
//     box's editing and presses the group's submit button; Tab and Up and Down leave the box for
//     the next button. A controller spells into the box it edits:
//     the D-pad's Up and Down turn the last character through A-Z and 0-9, Right adds one, Left
//     takes one away, A ends the editing as Enter does and B as Escape does.
// Where the top group has no button under a key (or there is no group), the key does nothing but
// what the key listeners make of it. The ring around the focused button shows from the first key
// (which only shows it) and hides at the next touch or wheel the player makes. Everything arrives
// through the director's input queue and the presses are made inside the step, so a recorded run
// (keys, not presses) replays to the same presses.
class Focus {
  public:
    static Focus& instance();
    // Touch ids of the presses and the held keys: above any finger's.
    static constexpr int kPressTouchId = 1000;
    static constexpr int kHoldTouchBase = 1001;

    // Registers a group on node; removed with the node's cleanup (or removeGroupsForNode). Returns
    // an id.
    int addGroup(Node* node, FocusGroup group);
    void removeGroupsForNode(const Node* node);
    void removeAll();

    // One input event of a step, before the event dispatcher hears it, with the tree it goes to.
    // True when the focus took it (the dispatcher must not hear it).
    bool handle(const InputEvent& ev, Node* root);
    // Appends the ring around the focused button (when it shows) to the frame.
    void draw(RenderQueue& queue, Node* root);

    // Hears every touch the focus makes (a press, a held key), in design points, as it dispatches
    // it: a journal of touches can then replay a keyboard play.
    using TouchObserver = std::function<void(const InputEvent& touch)>;
    void setTouchObserver(TouchObserver observer) { m_touchObserver = std::move(observer); }

    // Whether the ring shows (a key came after the last touch); set it from tests.
    bool ringShown() const { return m_ringShown; }
    void setRingShown(bool shown) { m_ringShown = shown; }
    // Where typed text goes: the edit box being edited, or the top group's text field (which
    // begins editing at the first character); null when typing does nothing.
    EditBox* textField(Node* root);
    // The focused button of the top group under root (null without one), and the ring's rectangle
    // around it in design points.
    Node* focusedButton(Node* root);
    Rect ringRect(Node* root);

  private:
    Focus() = default;
    struct Entry {
        int id = 0;
        Node* node = nullptr;
        FocusGroup group;
        int focused = FocusGroup::kNone; // the tag that has the focus in this group
        bool removed = false;
    };
    struct Hold {
        KeyCode key;
        int touchId;
        Vec2 at;
    };
    Entry* topGroup(Node* root);
    bool offers(const Entry& e) const;
    Node* button(const Entry& e, int tag) const;
    std::vector<Node*> buttons(const Entry& e) const;
    Node* current(Entry& e);
    void move(Entry& e, KeyCode key);
    void press(Node* button, Node* root);
    void touch(InputEvent::Kind kind, int id, Vec2 at, Node* root);
    bool holdKey(Entry& e, KeyCode key, Node* root);
    bool releaseKey(KeyCode key, Node* root);
    bool takeText(const InputEvent& ev, Node* root);
    void submit(Entry& e, EditBox& box, Node* root);
    void sweep();

    std::deque<Entry> m_entries; // a deque: an entry stays put while a press adds groups
    std::vector<Hold> m_holds;
    TouchObserver m_touchObserver;
    int m_nextId = 1;
    int m_handling = 0;
    bool m_ringShown = false;
};

} // namespace engine
