#include "engine/base/Ref.h"

#include <cassert>

namespace engine {

void Ref::release() {
    assert(m_refCount > 0);
    if (--m_refCount == 0) {
        delete this;
    }
}

Ref* Ref::autorelease() {
    AutoreleasePool::instance().add(this);
    return this;
}

AutoreleasePool& AutoreleasePool::instance() {
    static AutoreleasePool pool;
    return pool;
}

void AutoreleasePool::drain() {
    // Releasing may delete nodes whose destructors hand further objects to the pool.
    while (!m_objects.empty()) {
        m_draining.swap(m_objects);
        for (Ref* r : m_draining) {
            r->release();
        }
        m_draining.clear();
    }
}

} // namespace engine
