#pragma once
#include "save/FileInterface.h"

// Process-wide holder of the installed file store; forwards every call to it.
class FileDispatcher {
  public:
    static FileDispatcher* getInstance();

    virtual ~FileDispatcher();
    // Takes ownership; a previously installed store is destroyed.
    void SetInterface(FileInterface* fileInterface);

    // Null when no store is installed.
    virtual unsigned char* Load(const char* path, unsigned int& size);
    // False when no store is installed.
    virtual bool Save(const unsigned char* data, unsigned int length, const char* path);

  private:
    FileDispatcher() = default;
    FileDispatcher(const FileDispatcher&) = delete;
    FileDispatcher& operator=(const FileDispatcher&) = delete;

    FileInterface* m_interface = nullptr;
};
