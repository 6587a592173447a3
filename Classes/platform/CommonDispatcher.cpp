#include "platform/CommonDispatcher.h"

CommonDispatcher* CommonDispatcher::getInstance() {
    static CommonDispatcher s_instance;
    return &s_instance;
}

CommonDispatcher::~CommonDispatcher() = default;

void CommonDispatcher::SetInterface(CommonInterface* impl) {
    if (impl == m_interface.get()) {
        return; // installing the same object twice must not destroy it
    }
    m_interface.reset(); // the old one goes before the new one takes over
    m_interface.reset(impl);
}

void CommonDispatcher::UrlOpen(const char* url) {
    if (m_interface) {
        m_interface->UrlOpen(url);
    }
}
