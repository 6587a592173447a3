#include "platform/TwitterDispatcher.h"

TwitterDispatcher* TwitterDispatcher::getInstance() {
    static TwitterDispatcher s_instance;
    return &s_instance;
}

TwitterDispatcher::~TwitterDispatcher() = default;

void TwitterDispatcher::SetInterface(TwitterInterface* impl) {
    if (impl == m_interface.get()) {
        return; // installing the same object twice must not destroy it
    }
    m_interface.reset(); // the old one goes before the new one takes over
    m_interface.reset(impl);
}

void TwitterDispatcher::Tweet(const char* text) {
    if (m_interface) {
        m_interface->Tweet(text);
    }
}

void TwitterDispatcher::Tweet(const char* text, const char* text2) {
    if (m_interface) {
        m_interface->Tweet(text, text2);
    }
}

int TwitterDispatcher::GetResult() {
    return m_interface ? m_interface->GetResult() : -1;
}
