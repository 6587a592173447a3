#pragma once
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "save/MessagepackUtil.h"

#include <string>

namespace saverecord {

// Reads the record from the writable directory, or else from the legacy one. On failure the record
// keeps what it holds: its defaults, or the fields a part-way conversion assigned.
template <class T> bool loadRecord(const std::string& name, T& record) {
    MessagepackUtil<T> util;
    engine::FileUtils& files = engine::FileUtils::instance();
    const std::string current = files.writablePath() + name;
    if (util.Load(current.c_str(), record)) {
        return true;
    }
    // No legacy directory means no second place to look (not the working directory).
    const std::string legacyDir = files.legacyWritablePath();
    if (legacyDir.empty()) {
        return false;
    }
    const std::string legacy = legacyDir + name;
    return util.Load(legacy.c_str(), record);
}

// Always writes to the writable directory, never the legacy one. A failure is logged; the file
// store leaves the file as it was.
template <class T> bool saveRecord(const std::string& name, const T& record) {
    MessagepackUtil<T> util;
    const std::string path = engine::FileUtils::instance().writablePath() + name;
    if (!util.Save(record, path.c_str())) {
        BV_LOG_ERROR("save", "cannot save %s", path.c_str());
        return false;
    }
    return true;
}

} // namespace saverecord
