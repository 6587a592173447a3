#pragma once
#include "common/Singleton.h"
#include "save/DataSystem.h"

// Owner of the settings, kept in "System".
class DataSystemManager : public Singleton<DataSystemManager> {
  public:
    DataSystemManager();
    virtual ~DataSystemManager();

    // The live record, valid for the life of the process.
    DataSystem* getData() { return &m_data; }
    // Writes the record. Failures are not reported.
    void Save();

    static constexpr const char* kFileName = "System";

  private:
    void load();
    void save();

    DataSystem m_data;
};
