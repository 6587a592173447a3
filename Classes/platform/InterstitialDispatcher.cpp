#include "platform/InterstitialDispatcher.h"

InterstitialDispatcher* InterstitialDispatcher::getInstance() {
    static InterstitialDispatcher s_instance;
    return &s_instance;
}

InterstitialDispatcher::~InterstitialDispatcher() = default;

void InterstitialDispatcher::SetInterface(InterstitialInterface* impl) {
    if (impl == m_interface.get()) {
        return; // installing the same object twice must not destroy it
    }
    m_interface.reset(); // the old one goes before the new one takes over
    m_interface.reset(impl);
}

void InterstitialDispatcher::Load() {
    if (m_interface) {
        m_interface->Load();
    }
}

bool InterstitialDispatcher::IsLoading() {
    return m_interface ? m_interface->IsLoading() : false;
}

bool InterstitialDispatcher::IsLoaded() {
    return m_interface ? m_interface->IsLoaded() : false;
}

void InterstitialDispatcher::Display() {
    if (m_interface) {
        m_interface->Display();
    }
}

bool InterstitialDispatcher::IsClose() {
    return m_interface ? m_interface->IsClose() : true;
}
