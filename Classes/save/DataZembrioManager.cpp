/*
 * Reads the account record at construction; each Save passes a copy of the live record to the
 * writer.
 */
#include "save/DataZembrioManager.h"

#include "save/RecordFiles.h"

DataZembrioManager::DataZembrioManager() {
    load();
}

DataZembrioManager::~DataZembrioManager() = default;

void DataZembrioManager::Save() {
    save();
}

void DataZembrioManager::load() {
    saverecord::loadRecord(kFileName, m_data);
}

void DataZembrioManager::save() {
    DataZembrio copy(m_data);
    saverecord::saveRecord(kFileName, copy);
}
