#include "engine/ui/Focus.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/scene/Node.h"
#include "engine/scene/RenderQueue.h"
#include "engine/ui/EditBox.h"

namespace engine {
namespace {

constexpr float kRingGap = 2.0f;   // between the button and the ring
constexpr float kRingWidth = 3.0f; // the bright band
constexpr float kRingEdge = 1.0f;  // the dark lines on both sides of it, for any background
constexpr Color4B kRingColor{255, 214, 40, 255};
constexpr Color4B kRingEdgeColor{20, 20, 30, 255};

bool isDpad(KeyCode k) {
    return k == KeyCode::DpadUp || k == KeyCode::DpadDown || k == KeyCode::DpadLeft ||
           k == KeyCode::DpadRight;
}

// A D-pad key as the arrow it moves the focus by.
KeyCode arrowOf(KeyCode k) {
    switch (k) {
    case KeyCode::DpadUp:
        return KeyCode::Up;
    case KeyCode::DpadDown:
        return KeyCode::Down;
    case KeyCode::DpadLeft:
        return KeyCode::Left;
    case KeyCode::DpadRight:
        return KeyCode::Right;
    default:
        return k;
    }
}

bool isArrow(KeyCode k) {
    k = arrowOf(k);
    return k == KeyCode::Up || k == KeyCode::Down || k == KeyCode::Left || k == KeyCode::Right;
}

// The letters a controller spells a name with, in the order Up goes through them.
constexpr std::string_view kSpelling = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A controller in the edit box being edited: Up and Down turn the last character through the
// letters and digits, Right adds one, Left takes one away (no keyboard is needed to enter a name).
void spell(EditBox& box, KeyCode key) {
    const std::string& text = box.getText();
    if (key == KeyCode::DpadLeft) {
        box.deleteBackward();
        return;
    }
    if (key == KeyCode::DpadRight || text.empty()) {
        box.insertText(kSpelling.substr(0, 1));
        return;
    }
    const size_t at = kSpelling.find(text.back());
    const size_t n = kSpelling.size();
    const size_t next = at == std::string_view::npos ? 0
                        : key == KeyCode::DpadUp     ? (at + 1) % n
                                                     : (at + n - 1) % n;
    box.deleteBackward();
    box.insertText(kSpelling.substr(next, 1));
}

bool isNavigation(KeyCode k) {
    return isArrow(k) || k == KeyCode::Tab || k == KeyCode::BackTab;
}

bool isPress(KeyCode k) {
    return k == KeyCode::Enter || k == KeyCode::Space || k == KeyCode::ButtonA;
}

// Shown on screen: the node and every parent visible.
bool shown(const Node* node) {
    for (const Node* n = node; n; n = n->getParent()) {
        if (!n->isVisible()) {
            return false;
        }
    }
    return true;
}

bool isUnder(const Node* node, const Node* root) {
    for (const Node* n = node; n; n = n->getParent()) {
        if (n == root) {
            return true;
        }
    }
    return false;
}

// A child's bounding box in design points.
Rect worldBox(const Node* child) {
    const Rect b = child->getBoundingBox();
    const Node* parent = child->getParent();
    if (!parent) {
        return b;
    }
    const Affine t = parent->nodeToWorldTransform();
    const Vec2 c[4] = {t.apply({b.getMinX(), b.getMinY()}), t.apply({b.getMaxX(), b.getMinY()}),
                       t.apply({b.getMinX(), b.getMaxY()}), t.apply({b.getMaxX(), b.getMaxY()})};
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (const Vec2& p : c) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

Vec2 centreOf(const Node* button) {
    const Rect r = worldBox(button);
    return {r.getMidX(), r.getMidY()};
}

// The nodes of the tree in drawing order (shown ones only), each with its place in that order.
void drawOrder(const Node* node, std::vector<const Node*>& out) {
    if (!node->isVisible()) {
        return;
    }
    const auto& kids = node->getChildren();
    size_t i = 0;
    for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i) {
        drawOrder(kids[i], out);
    }
    out.push_back(node);
    for (; i < kids.size(); ++i) {
        drawOrder(kids[i], out);
    }
}

void pushRect(RenderQueue& queue, float x, float y, float w, float h, const Color4B& color) {
    DrawCommand& c = queue.push();
    c.kind = DrawCommand::Kind::ColorRect;
    c.color = color;
    c.corners[0] = {x, y};
    c.corners[1] = {x + w, y};
    c.corners[2] = {x, y + h};
    c.corners[3] = {x + w, y + h};
}

// A frame of the given width just inside r.
void pushFrame(RenderQueue& queue, const Rect& r, float width, const Color4B& color) {
    pushRect(queue, r.getMinX(), r.getMinY(), r.size.width, width, color);
    pushRect(queue, r.getMinX(), r.getMaxY() - width, r.size.width, width, color);
    pushRect(queue, r.getMinX(), r.getMinY() + width, width, r.size.height - 2 * width, color);
    pushRect(queue, r.getMaxX() - width, r.getMinY() + width, width, r.size.height - 2 * width, color);
}

Rect inflate(const Rect& r, float by) {
    return {r.getMinX() - by, r.getMinY() - by, r.size.width + 2 * by, r.size.height + 2 * by};
}

} // namespace

Focus& Focus::instance() {
    static Focus f;
    return f;
}

int Focus::addGroup(Node* node, FocusGroup group) {
    Entry e;
    e.id = m_nextId++;
    e.node = node;
    e.group = std::move(group);
    m_entries.push_back(std::move(e));
    return m_entries.back().id;
}

void Focus::removeGroupsForNode(const Node* node) {
    for (Entry& e : m_entries) {
        if (e.node == node) {
            e.removed = true;
        }
    }
    sweep();
}

void Focus::removeAll() {
    for (Entry& e : m_entries) {
        e.removed = true;
    }
    m_holds.clear();
    m_ringShown = false;
    m_touchObserver = nullptr;
    sweep();
}

void Focus::sweep() {
    if (m_handling == 0) {
        std::erase_if(m_entries, [](const Entry& e) { return e.removed; });
    }
}

Node* Focus::button(const Entry& e, int tag) const {
    if (tag == FocusGroup::kNone) {
        return nullptr;
    }
    Node* b = e.node->getChildByTag(tag);
    if (!b || (!e.group.hiddenButtons && !b->isVisible())) {
        return nullptr;
    }
    return b;
}

std::vector<Node*> Focus::buttons(const Entry& e) const {
    std::vector<Node*> out;
    for (int tag : e.group.buttons) {
        if (Node* b = button(e, tag)) {
            out.push_back(b);
        }
    }
    return out;
}

bool Focus::offers(const Entry& e) const {
    if (!e.group.holds.empty()) {
        return true;
    }
    for (int tag : e.group.buttons) {
        if (button(e, tag)) {
            return true;
        }
    }
    return false;
}

Focus::Entry* Focus::topGroup(Node* root) {
    if (!root) {
        return nullptr;
    }
    std::vector<Entry*> candidates;
    for (Entry& e : m_entries) {
        if (e.removed || !e.node->isRunning() || e.node->isPaused() || !shown(e.node) ||
            !isUnder(e.node, root)) {
            continue;
        }
        if (e.group.active && !e.group.active()) {
            continue;
        }
        if (offers(e)) {
            candidates.push_back(&e);
        }
    }
    if (candidates.size() <= 1) {
        return candidates.empty() ? nullptr : candidates[0];
    }
    // The group drawn last is on top; of two on the same node, the one registered later.
    static thread_local std::vector<const Node*> order;
    order.clear();
    drawOrder(root, order);
    Entry* best = nullptr;
    size_t bestAt = 0;
    for (Entry* e : candidates) {
        const auto it = std::find(order.begin(), order.end(), e->node);
        const size_t at = it == order.end() ? 0 : static_cast<size_t>(it - order.begin());
        if (!best || at >= bestAt) {
            best = e;
            bestAt = at;
        }
    }
    return best;
}

Node* Focus::current(Entry& e) {
    if (Node* b = button(e, e.focused);
        b && std::find(e.group.buttons.begin(), e.group.buttons.end(), e.focused) != e.group.buttons.end()) {
        return b;
    }
    for (int tag : e.group.buttons) {
        if (Node* b = button(e, tag)) {
            e.focused = tag;
            return b;
        }
    }
    e.focused = FocusGroup::kNone;
    return nullptr;
}

void Focus::move(Entry& e, KeyCode key) {
    Node* from = current(e);
    if (!from) {
        return;
    }
    const std::vector<Node*> all = buttons(e);
    if (key == KeyCode::Tab || key == KeyCode::BackTab) {
        const auto it = std::find(all.begin(), all.end(), from);
        const size_t at = static_cast<size_t>(it - all.begin());
        const size_t n = all.size();
        Node* to = key == KeyCode::Tab ? all[(at + 1) % n] : all[(at + n - 1) % n];
        e.focused = to->getTag();
        return;
    }
    // The nearest button that way: distance along the direction, with the distance across it
    // counting twice, so a button in line wins over a nearer one off to the side.
    const Vec2 c = centreOf(from);
    key = arrowOf(key);
    const Vec2 dir = key == KeyCode::Up     ? Vec2{0, 1}
                     : key == KeyCode::Down ? Vec2{0, -1}
                     : key == KeyCode::Left ? Vec2{-1, 0}
                                            : Vec2{1, 0};
    Node* best = nullptr;
    float bestScore = 0;
    for (Node* b : all) {
        if (b == from) {
            continue;
        }
        const Vec2 p = centreOf(b);
        const float along = (p.x - c.x) * dir.x + (p.y - c.y) * dir.y;
        const float across = std::fabs((p.x - c.x) * dir.y - (p.y - c.y) * dir.x);
        if (along < 1.0f || across > 2 * along) {
            continue; // not that way, or more across than along
        }
        const float score = along + 2 * across;
        if (!best || score < bestScore) {
            best = b;
            bestScore = score;
        }
    }
    if (best) {
        e.focused = best->getTag();
    }
}

void Focus::touch(InputEvent::Kind kind, int id, Vec2 at, Node* root) {
    InputEvent ev;
    ev.kind = kind;
    ev.id = id;
    ev.location = at;
    if (m_touchObserver) {
        m_touchObserver(ev);
    }
    EventDispatcher::instance().dispatch(ev, root);
}

void Focus::press(Node* b, Node* root) {
    const Vec2 at = centreOf(b);
    touch(InputEvent::Kind::TouchBegan, kPressTouchId, at, root);
    touch(InputEvent::Kind::TouchEnded, kPressTouchId, at, root);
}

bool Focus::holdKey(Entry& e, KeyCode key, Node* root) {
    for (const auto& [k, tag] : e.group.holds) {
        if (k != key) {
            continue;
        }
        for (const Hold& h : m_holds) {
            if (h.key == key) {
                return true; // already down
            }
        }
        Node* b = button(e, tag);
        if (!b) {
            return true; // the button is not there now: the key still is this group's
        }
        const Hold h{key, kHoldTouchBase + static_cast<int>(key), centreOf(b)};
        m_holds.push_back(h);
        touch(InputEvent::Kind::TouchBegan, h.touchId, h.at, root);
        return true;
    }
    return false;
}

bool Focus::releaseKey(KeyCode key, Node* root) {
    for (size_t i = 0; i < m_holds.size(); ++i) {
        if (m_holds[i].key == key) {
            const Hold h = m_holds[i];
            m_holds.erase(m_holds.begin() + static_cast<std::ptrdiff_t>(i));
            touch(InputEvent::Kind::TouchEnded, h.touchId, h.at, root);
            return true;
        }
    }
    return false;
}

bool Focus::handle(const InputEvent& ev, Node* root) {
    switch (ev.kind) {
    case InputEvent::Kind::TouchBegan:
    case InputEvent::Kind::MouseScroll:
        m_ringShown = false; // the player's own touch or wheel
        return false;
    case InputEvent::Kind::KeyReleased:
        return releaseKey(ev.key, root);
    case InputEvent::Kind::TextInput:
        return takeText(ev, root);
    case InputEvent::Kind::KeyPressed:
        break;
    default:
        return false;
    }
    EventDispatcher& events = EventDispatcher::instance();
    if (!events.isEnabled()) {
        return false; // a scene change under way: the dispatcher drops keys too
    }
    const KeyCode key = ev.key;
    ++m_handling;
    struct Done {
        Focus* f;
        ~Done() {
            --f->m_handling;
            f->sweep();
        }
    } done{this};

    Entry* top = topGroup(root);
    if (top && holdKey(*top, key, root)) {
        return true;
    }
    if (top) {
        // The edit box being edited keeps its keys, but for the ones that leave it.
        auto* box = dynamic_cast<EditBox*>(button(*top, top->group.textField));
        if (box && box->isEditing() && (isDpad(key) || key == KeyCode::ButtonA || key == KeyCode::ButtonB)) {
            if (isDpad(key)) {
                spell(*box, key);
            } else if (key == KeyCode::ButtonA) {
                submit(*top, *box, root);
            } else {
                box->stopEditing();
            }
            return true;
        }
        if (box && box->isEditing()) {
            if (key == KeyCode::Enter) {
                submit(*top, *box, root);
                return true;
            }
            if (key == KeyCode::Tab || key == KeyCode::BackTab || key == KeyCode::Up ||
                key == KeyCode::Down) {
                box->stopEditing();
                m_ringShown = true;
                move(*top, key);
                return true;
            }
            return false;
        }
    }
    if (key == KeyCode::Escape || key == KeyCode::ButtonB) {
        // The desktop's back: the open panel's close, or else the device's back key.
        if (top) {
            if (Node* back = button(*top, top->group.backButton)) {
                press(back, root);
                return true;
            }
        }
        InputEvent backKey;
        backKey.kind = InputEvent::Kind::KeyPressed;
        backKey.key = KeyCode::Back;
        events.dispatch(backKey, root);
        return true;
    }
    if (isNavigation(key) || isPress(key) || key == KeyCode::ButtonX || key == KeyCode::ButtonY) {
        Node* focused = top ? current(*top) : nullptr;
        if (!focused || key == KeyCode::ButtonX || key == KeyCode::ButtonY) {
            return true; // no button under this key here
        }
        if (!m_ringShown) {
            m_ringShown = true; // the first key only shows where the focus is
        } else if (isNavigation(key)) {
            move(*top, key);
        } else {
            press(focused, root);
        }
        return true;
    }
    return false;
}

void Focus::submit(Entry& e, EditBox& box, Node* root) {
    box.finishEditing();
    if (Node* b = button(e, e.group.submitButton)) {
        press(b, root);
    }
}

bool Focus::takeText(const InputEvent& ev, Node* root) {
    ++m_handling;
    struct Done {
        Focus* f;
        ~Done() {
            --f->m_handling;
            f->sweep();
        }
    } done{this};
    if (ev.edit == TextEdit::Insert) {
        // Into the box being edited, or the top group's name box, which begins editing for it (the
        // dispatcher then hands it the text).
        if (EditBox* box = textField(root); box && !box->isEditing()) {
            box->beginEditing();
        }
        return false;
    }
    if (ev.edit == TextEdit::Return) {
        Entry* top = topGroup(root);
        auto* box = top ? dynamic_cast<EditBox*>(button(*top, top->group.textField)) : nullptr;
        if (box && box->isEditing()) {
            submit(*top, *box, root); // the return key sends what the box holds
            return true;
        }
    }
    return false; // the box's own editing
}

EditBox* Focus::textField(Node* root) {
    if (EditBox* editing = EditBox::active()) {
        return isUnder(editing, root) ? editing : nullptr;
    }
    // Asked every frame by the desktop backend: most screens have no text field at all.
    if (std::none_of(m_entries.begin(), m_entries.end(),
                     [](const Entry& e) { return !e.removed && e.group.textField != FocusGroup::kNone; })) {
        return nullptr;
    }
    Entry* top = topGroup(root);
    auto* box = top ? dynamic_cast<EditBox*>(button(*top, top->group.textField)) : nullptr;
    return box && box->isEnabled() ? box : nullptr;
}

Node* Focus::focusedButton(Node* root) {
    Entry* top = topGroup(root);
    return top ? current(*top) : nullptr;
}

Rect Focus::ringRect(Node* root) {
    Node* b = focusedButton(root);
    if (!b) {
        return {};
    }
    return inflate(worldBox(b), kRingGap + kRingWidth + 2 * kRingEdge);
}

void Focus::draw(RenderQueue& queue, Node* root) {
    if (!m_ringShown || !queue.enabled || m_entries.empty()) {
        return;
    }
    const Rect outer = ringRect(root);
    if (outer.size.width <= 0 || outer.size.height <= 0) {
        return;
    }
    pushFrame(queue, outer, kRingEdge, kRingEdgeColor);
    const Rect band = inflate(outer, -kRingEdge);
    pushFrame(queue, band, kRingWidth, kRingColor);
    pushFrame(queue, inflate(band, -kRingWidth), kRingEdge, kRingEdgeColor);
}

} // namespace engine
