#pragma once
#include "save/SaveRecordFields.h"

#include <string>

// The online account.
class DataZembrio {
  public:
    DataZembrio() : m_reserved(0) {}
    DataZembrio(const DataZembrio&) = default;
    DataZembrio& operator=(const DataZembrio&) = default;
    virtual ~DataZembrio() = default;

    int m_reserved;
    // The player's name (UTF-8).
    std::string m_name;
    // Issued by the ranking server at registration.
    std::string m_password;
    // The account uuid from the host platform.
    std::string m_uuid;

    BOXVAULT_SAVE_FIELDS(m_reserved, m_name, m_password, m_uuid)
};
