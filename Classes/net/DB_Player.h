#pragma once
#include <string>

// The player name in memory, backed by the account record (DataZembrio).
class DB_Player {
  public:
    static DB_Player* getInstance();
    virtual ~DB_Player() = default;

    // Copy and true, or false with out untouched when no name is held.
    bool GetPlayerName(std::string& out) const;
    void SetPlayerName(const std::string& name) { m_playerName = name; }
    void LoadPlayerName();
    // Copy the name into the account record and save the record.
    void SavePlayerName();

  private:
    DB_Player();
    DB_Player(const DB_Player&) = delete;
    DB_Player& operator=(const DB_Player&) = delete;

    std::string m_playerName;
};
