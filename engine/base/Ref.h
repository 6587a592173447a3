#pragma once
#include <cstddef>
#include <vector>

namespace engine {

// Intrusive reference count. A created object starts with one reference held by the
// autorelease pool, which the director drains at the end of every frame; whoever keeps
// the object (a parent node, an action) retains it.
//
// Nothing the engine owns is deleted in the middle of a frame: a node removed from its
// parent is handed to the pool, so a node may remove itself from its own callback.
class Ref {
  public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    void retain() { ++m_refCount; }
    void release();
    Ref* autorelease();
    int referenceCount() const { return m_refCount; }

  protected:
    Ref() = default;
    virtual ~Ref() = default;

  private:
    int m_refCount = 1;
};

class AutoreleasePool {
  public:
    static AutoreleasePool& instance();
    void add(Ref* ref) { m_objects.push_back(ref); }
    // Releases every object handed over so far (objects released now may hand over more).
    void drain();
    size_t size() const { return m_objects.size(); }

  private:
    AutoreleasePool() { m_objects.reserve(1024); }
    std::vector<Ref*> m_objects;
    std::vector<Ref*> m_draining;
};

// new T, init(args...), autorelease; null when init fails.
template <class T, class... Args> T* createRef(Args&&... args) {
    T* obj = new T();
    if (!obj->init(static_cast<Args&&>(args)...)) {
        delete obj;
        return nullptr;
    }
    obj->autorelease();
    return obj;
}

} // namespace engine
