/*
 * Mirrors the player name between memory and the account record. The name is read once at
 * construction; later changes stay in memory until SavePlayerName, and LoadPlayerName discards any
 * unsaved one.
 */
#include "net/DB_Player.h"

#include "save/DataZembrioManager.h"

DB_Player* DB_Player::getInstance() {
    static DB_Player s_instance;
    return &s_instance;
}

DB_Player::DB_Player() {
    LoadPlayerName();
}

bool DB_Player::GetPlayerName(std::string& out) const {
    if (m_playerName.empty()) {
        return false;
    }
    out = m_playerName;
    return true;
}

void DB_Player::LoadPlayerName() {
    m_playerName = DataZembrioManager::getInstance()->getData()->m_name;
}

void DB_Player::SavePlayerName() {
    DataZembrioManager* manager = DataZembrioManager::getInstance();
    manager->getData()->m_name = m_playerName;
    manager->Save();
}
