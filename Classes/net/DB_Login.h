#pragma once
#include <string>

// The ranking account's credentials in memory, backed by the account record (DataZembrio). The uuid comes
// from the platform while none is stored; it is written to the record only by a successful registration.
class DB_Login {
  public:
    static DB_Login* getInstance();
    virtual ~DB_Login() = default;

    // Copy and true, or false with out untouched when the value is empty.
    bool GetPassword(std::string& out) const;
    bool GetUUID(std::string& out) const;
    void SetPassword(const std::string& password) { m_password = password; }
    void SetUUID(const std::string& uuid) { m_uuid = uuid; }
    // Copy the value into the account record and save the record.
    bool SavePassword();
    bool SaveUUID();
    void LoadPassword();
    void LoadUUID();

  private:
    DB_Login();
    DB_Login(const DB_Login&) = delete;
    DB_Login& operator=(const DB_Login&) = delete;

    std::string m_password;
    std::string m_uuid;
};
