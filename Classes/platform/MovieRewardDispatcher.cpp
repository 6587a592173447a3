/*
 * Relays video calls to the one installed implementation. Without one, loading and loaded read
 * false but closed reads true, so a caller waiting for the close is released.
 */
#include "platform/MovieRewardDispatcher.h"

MovieRewardDispatcher* MovieRewardDispatcher::getInstance() {
    static MovieRewardDispatcher s_instance;
    return &s_instance;
}

MovieRewardDispatcher::~MovieRewardDispatcher() = default;

void MovieRewardDispatcher::SetInterface(MovieRewardInterface* impl) {
    if (impl == m_interface.get()) {
        return; // installing the same object twice must not destroy it
    }
    // reset(impl) alone would store the new pointer first and delete the old object afterwards.
    m_interface.reset(); // the old one goes before the new one takes over
    m_interface.reset(impl);
}

void MovieRewardDispatcher::Load() {
    if (m_interface) {
        m_interface->Load();
    }
}

bool MovieRewardDispatcher::IsLoading() {
    return m_interface ? m_interface->IsLoading() : false;
}

bool MovieRewardDispatcher::IsLoaded() {
    return m_interface ? m_interface->IsLoaded() : false;
}

void MovieRewardDispatcher::Display() {
    if (m_interface) {
        m_interface->Display();
    }
}

bool MovieRewardDispatcher::IsClose() {
    return m_interface ? m_interface->IsClose() : true;
}

// True without an implementation, so check IsLoaded first, as MovieRewardFlow::Start does.
bool MovieRewardDispatcher::IsReward() {
    return m_interface ? m_interface->IsReward() : true;
}
