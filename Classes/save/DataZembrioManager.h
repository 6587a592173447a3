#pragma once
#include "common/Singleton.h"
#include "save/DataZembrio.h"

// Owner of the online account, kept in "Zembrio".
class DataZembrioManager : public Singleton<DataZembrioManager> {
  public:
    DataZembrioManager();
    virtual ~DataZembrioManager();

    // The live record, valid for the life of the process.
    DataZembrio* getData() { return &m_data; }
    // Writes the record. Failures are not reported.
    void Save();

    static constexpr const char* kFileName = "Zembrio";

  private:
    void load();
    void save();

    DataZembrio m_data;
};
