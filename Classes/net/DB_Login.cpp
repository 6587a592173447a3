/*
 * Keeps the ranking credentials in memory, filling them from the account record when the instance
 * is first requested. Setters change memory alone; a value reaches the record when its own save
 * method is called, so password and uuid are stored separately.
 */
#include "net/DB_Login.h"

#include "engine/base/Log.h"
#include "platform/NativeControllerJni.h"
#include "save/DataZembrioManager.h"

DB_Login* DB_Login::getInstance() {
    static DB_Login s_instance;
    return &s_instance;
}

DB_Login::DB_Login() {
    LoadPassword();
    LoadUUID();
}

bool DB_Login::GetPassword(std::string& out) const {
    if (m_password.empty()) {
        return false;
    }
    out = m_password;
    return true;
}

bool DB_Login::GetUUID(std::string& out) const {
    if (m_uuid.empty()) {
        return false;
    }
    out = m_uuid;
    return true;
}

bool DB_Login::SavePassword() {
    DataZembrioManager* manager = DataZembrioManager::getInstance();
    // Only the password field is replaced before the record is saved; a changed uuid needs
    // SaveUUID.
    manager->getData()->m_password = m_password;
    manager->Save();
    return true;
}

bool DB_Login::SaveUUID() {
    DataZembrioManager* manager = DataZembrioManager::getInstance();
    manager->getData()->m_uuid = m_uuid;
    manager->Save();
    return true;
}

void DB_Login::LoadPassword() {
    m_password = DataZembrioManager::getInstance()->getData()->m_password;
}

void DB_Login::LoadUUID() {
    m_uuid = DataZembrioManager::getInstance()->getData()->m_uuid;
    // A stored uuid takes precedence; the platform is asked only when the record has none.
    if (m_uuid.empty()) {
        // Kept in memory only: until a registration succeeds, each start asks the platform again.
        m_uuid = NativeControllerJni::zembrioUUID();
        BV_LOG_INFO("net", "uuid = %s", m_uuid.c_str());
    }
}
