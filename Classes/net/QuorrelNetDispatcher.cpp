/*
 * Forwards ranking requests to one replaceable network client, which it owns and deletes.
 * AppDelegate installs the client during launch, before the first scene is created. With no client
 * set, requests simply return false.
 */
#include "net/QuorrelNetDispatcher.h"

QuorrelNetDispatcher* QuorrelNetDispatcher::getInstance() {
    static QuorrelNetDispatcher s_instance;
    return &s_instance;
}

QuorrelNetDispatcher::~QuorrelNetDispatcher() {
    delete m_interface;
    m_interface = nullptr;
}

void QuorrelNetDispatcher::SetInterface(QuorrelNetInterface* interface) {
    // The dispatcher owns what it holds; replacing it must not leak the old client.
    if (interface == m_interface) {
        // Setting the same client again must stop here, or the delete below would leave
        // m_interface pointing at a destroyed object.
        return;
    }
    // Deleting null is harmless on the first call. Passing null removes the current client, and
    // requests fail from then on.
    delete m_interface;
    m_interface = interface;
}

bool QuorrelNetDispatcher::Login(const std::string& uuid, const std::string& password, std::string& name,
                                 int& result) {
    // The null test short-circuits, so without a client name and result keep the values the caller
    // gave them.
    return m_interface != nullptr && m_interface->Login(uuid, password, name, result);
}

bool QuorrelNetDispatcher::Register(const std::string& uuid, const std::string& name, std::string& password) {
    return m_interface != nullptr && m_interface->Register(uuid, name, password);
}

bool QuorrelNetDispatcher::Ranking(const std::string& uuid, const std::string& password, long kind,
                                   bool reverse) {
    return m_interface != nullptr && m_interface->Ranking(uuid, password, kind, reverse);
}

bool QuorrelNetDispatcher::MyRanking(const std::string& uuid, const std::string& password, long kind,
                                     bool reverse) {
    return m_interface != nullptr && m_interface->MyRanking(uuid, password, kind, reverse);
}

bool QuorrelNetDispatcher::SubmitScore(const std::string& uuid, const std::string& password,
                                       const std::string& key, long score, long kind, bool reverse) {
    return m_interface != nullptr && m_interface->SubmitScore(uuid, password, key, score, kind, reverse);
}
