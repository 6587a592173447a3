/*
 * Forwards file loads and saves to the one installed store, which it owns and deletes on
 * replacement or at its own destruction.
 */
#include "save/FileDispatcher.h"

FileDispatcher* FileDispatcher::getInstance() {
    static FileDispatcher s_instance;
    return &s_instance;
}

FileDispatcher::~FileDispatcher() {
    delete m_interface;
}

void FileDispatcher::SetInterface(FileInterface* fileInterface) {
    // Without this check, installing the current store again would delete it and keep the dangling
    // pointer.
    if (fileInterface == m_interface) {
        return;
    }
    delete m_interface;
    m_interface = fileInterface;
}

unsigned char* FileDispatcher::Load(const char* path, unsigned int& size) {
    if (!m_interface) {
        return nullptr;
    }
    return m_interface->Load(path, size);
}

bool FileDispatcher::Save(const unsigned char* data, unsigned int length, const char* path) {
    if (!m_interface) {
        return false;
    }
    return m_interface->Save(data, length, path);
}
