/*
 * Fills the settings record at construction and hands a copy of it to the record writer on each
 * Save.
 */
#include "save/DataSystemManager.h"

#include "save/RecordFiles.h"

DataSystemManager::DataSystemManager() {
    load();
}

DataSystemManager::~DataSystemManager() = default;

void DataSystemManager::Save() {
    save();
}

void DataSystemManager::load() {
    saverecord::loadRecord(kFileName, m_data);
}

void DataSystemManager::save() {
    DataSystem copy(m_data);
    saverecord::saveRecord(kFileName, copy);
}
