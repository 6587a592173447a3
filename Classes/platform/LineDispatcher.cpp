#include "platform/LineDispatcher.h"

LineDispatcher* LineDispatcher::getInstance() {
    static LineDispatcher s_instance;
    return &s_instance;
}

LineDispatcher::~LineDispatcher() = default;

void LineDispatcher::SetInterface(LineInterface* impl) {
    if (impl == m_interface.get()) {
        return; // installing the same object twice must not destroy it
    }
    m_interface.reset(); // the old one goes before the new one takes over
    m_interface.reset(impl);
}

void LineDispatcher::Do(const char* text) {
    if (m_interface) {
        m_interface->Do(text);
    }
}

void LineDispatcher::DoImage(const char* text) {
    if (m_interface) {
        m_interface->DoImage(text);
    }
}
