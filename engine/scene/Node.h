#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace engine {

class Action;
class RenderQueue;

// The scene graph's element. Children are drawn in order of z, then of insertion;
// a child's position is in its parent's space, relative to the bottom-left corner of the
// parent's content box.
class Node : public Ref {
  public:
    static Node* create();
    virtual bool init() { return true; }

    // --- tree -------------------------------------------------------------------------
    // A node has one parent: a child that already has one (or the node itself) is refused with
    // a warning and the tree stays as it was; a null child is ignored.
    void addChild(Node* child);
    void addChild(Node* child, int z);
    void addChild(Node* child, int z, int tag);
    Node* getChildByTag(int tag) const;
    // In drawing order (z, then insertion).
    const std::vector<Node*>& getChildren() const {
        sortChildrenIfNeeded();
        return m_children;
    }
    size_t getChildrenCount() const { return m_children.size(); }
    Node* getParent() const { return m_parent; }
    // Removal detaches at once; the node itself lives on until the end of the frame.
    // cleanup stops its actions and scheduled work and that of its descendants.
    void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    void removeAllChildrenWithCleanup(bool cleanup);
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    void reorderChild(Node* child, int z);

    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    int getLocalZOrder() const { return m_z; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    // --- geometry ---------------------------------------------------------------------
    void setPosition(Vec2 p) { m_position = p; }
    void setPosition(float x, float y) { m_position = {x, y}; }
    const Vec2& getPosition() const { return m_position; }
    float getPositionX() const { return m_position.x; }
    float getPositionY() const { return m_position.y; }
    void setPositionX(float x) { m_position.x = x; }
    void setPositionY(float y) { m_position.y = y; }
    void setScale(float s) { m_scaleX = m_scaleY = s; }
    void setScale(float sx, float sy) { m_scaleX = sx, m_scaleY = sy; }
    void setScaleX(float s) { m_scaleX = s; }
    void setScaleY(float s) { m_scaleY = s; }
    // The x scale when both agree; like most engines, the x scale otherwise.
    float getScale() const { return m_scaleX; }
    float getScaleX() const { return m_scaleX; }
    float getScaleY() const { return m_scaleY; }
    // Degrees, clockwise.
    void setRotation(float degrees) { m_rotation = degrees; }
    float getRotation() const { return m_rotation; }
    void setAnchorPoint(Vec2 a) { m_anchor = a; }
    const Vec2& getAnchorPoint() const { return m_anchor; }
    virtual void setContentSize(const Size& s) { m_contentSize = s; }
    const Size& getContentSize() const { return m_contentSize; }
    // The content box in the parent's space (scale and rotation applied, axis-aligned).
    Rect getBoundingBox() const;
    // Transform from this node's space to its parent's.
    Affine nodeToParentTransform() const;
    // Transform from this node's space to the world (the scene, design points).
    Affine nodeToWorldTransform() const;
    Vec2 convertToNodeSpace(Vec2 worldPoint) const;
    Vec2 convertToWorldSpace(Vec2 nodePoint) const;

    // --- look -------------------------------------------------------------------------
    void setVisible(bool v) { m_visible = v; }
    bool isVisible() const { return m_visible; }
    virtual void setOpacity(uint8_t o) { m_opacity = o; }
    uint8_t getOpacity() const { return m_opacity; }
    virtual void setColor(const Color3B& c) { m_color = c; }
    const Color3B& getColor() const { return m_color; }
    // When set, children draw with this node's opacity multiplied into theirs.
    void setCascadeOpacityEnabled(bool on) { m_cascadeOpacity = on; }
    bool isCascadeOpacityEnabled() const { return m_cascadeOpacity; }

    // --- life cycle -------------------------------------------------------------------
    // Called when the node enters or leaves the running scene; propagate to children.
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    bool isRunning() const { return m_running; }
    // Stops actions, scheduled work and listeners, for this node and its descendants.
    virtual void cleanup();

    // --- scheduled work ---------------------------------------------------------------
    // fn runs when at least interval seconds have passed since its last run, with the
    // seconds elapsed; interval 0 means every frame. One entry per key.
    void schedule(std::function<void(float)> fn, float interval, const std::string& key);
    template <class T> void schedule(void (T::*fn)(float), float interval) {
        T* self = static_cast<T*>(this);
        schedule([self, fn](float dt) { (self->*fn)(dt); }, interval, memberKey(fn));
    }
    void scheduleUpdate(); // calls update(dt) every frame
    void unschedule(const std::string& key);
    template <class T> void unschedule(void (T::*fn)(float)) { unschedule(memberKey(fn)); }
    void unscheduleAllCallbacks();
    bool isScheduled(const std::string& key) const;
    virtual void update(float dt) { (void)dt; }
    // Pauses or resumes this node's scheduled work and actions (not its children's).
    void pause();
    void resume();
    bool isPaused() const { return m_paused; }

    // --- actions ----------------------------------------------------------------------
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag) const;
    size_t getNumberOfRunningActions() const;

    // --- drawing ----------------------------------------------------------------------
    // Appends this node's draw commands (in world space) to the queue; children are visited
    // by visit(). Base nodes draw nothing.
    virtual void draw(RenderQueue& queue, const Affine& world, uint8_t alpha) {
        (void)queue, (void)world, (void)alpha;
    }
    virtual void visit(RenderQueue& queue, const Affine& parentWorld, uint8_t parentAlpha);

    // A type name for dumps and logs ("Node", "Sprite", "Label", ...).
    virtual const char* typeName() const { return "Node"; }

    // Public so createRef<T>() can build it; make nodes with create().
    Node() = default;
    ~Node() override;

  private:
    template <class F> static std::string memberKey(F fn) {
        std::string key(sizeof fn, '\0');
        const char* p = reinterpret_cast<const char*>(&fn);
        for (size_t i = 0; i < sizeof fn; ++i) {
            key[i] = p[i];
        }
        return "member:" + key;
    }
    void sortChildrenIfNeeded() const;
    void applyPauseState();
    void detachChild(size_t index, bool cleanup);

    Node* m_parent = nullptr;
    mutable std::vector<Node*> m_children;
    mutable bool m_childrenDirty = false;
    int m_tag = -1;
    int m_z = 0;
    uint64_t m_arrival = 0;
    std::string m_name;

    Vec2 m_position;
    Vec2 m_anchor{0, 0};
    Size m_contentSize;
    float m_scaleX = 1, m_scaleY = 1;
    float m_rotation = 0;
    bool m_visible = true;
    uint8_t m_opacity = 255;
    Color3B m_color;
    bool m_cascadeOpacity = false;

    bool m_running = false;
    bool m_paused = false;
};

} // namespace engine
