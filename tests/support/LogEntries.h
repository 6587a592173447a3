#pragma once
// Captures the log lines written while it lives, with their level and subsystem.
#include <string>
#include <vector>

#include "engine/base/Log.h"

namespace testsupport {

class LogEntries {
  public:
    struct Entry {
        engine::LogLevel level;
        std::string subsystem;
        std::string text;
    };

    LogEntries() {
        m_old = engine::setLogEntrySink([this](const engine::LogEntry& e) {
            m_entries.push_back({e.level, e.subsystem, e.text});
        });
    }
    ~LogEntries() { engine::setLogEntrySink(std::move(m_old)); }
    LogEntries(const LogEntries&) = delete;
    LogEntries& operator=(const LogEntries&) = delete;

    const std::vector<Entry>& entries() const { return m_entries; }
    // The entries of one subsystem at one level.
    std::vector<Entry> of(const std::string& subsystem, engine::LogLevel level) const {
        std::vector<Entry> out;
        for (const Entry& e : m_entries) {
            if (e.subsystem == subsystem && e.level == level) {
                out.push_back(e);
            }
        }
        return out;
    }

  private:
    std::vector<Entry> m_entries;
    engine::LogEntrySink m_old;
};

} // namespace testsupport
