#include "platform/ExitAdDispatcher.h"

ExitAdDispatcher* ExitAdDispatcher::getInstance() {
    static ExitAdDispatcher s_instance;
    return &s_instance;
}

ExitAdDispatcher::~ExitAdDispatcher() = default;

void ExitAdDispatcher::SetInterface(ExitAdInterface* impl) {
    if (impl == m_interface.get()) {
        return; // installing the same object twice must not destroy it
    }
    m_interface.reset(); // the old one goes before the new one takes over
    m_interface.reset(impl);
}

void ExitAdDispatcher::Display() {
    if (m_interface) {
        m_interface->Display();
    }
}
