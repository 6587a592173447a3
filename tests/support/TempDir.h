#pragma once
// A directory under /tmp removed when the object goes.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/boxvault-test-XXXXXX";
        const char* p = mkdtemp(tmpl);
        m_path = p ? p : "/tmp";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

} // namespace testsupport
