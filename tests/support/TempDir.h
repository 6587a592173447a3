#pragma once
// The one temporary directory of the tests: private to its owner, removed with all it holds when
// the owner goes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

class TempDir {
  public:
    // Made under the system's temporary directory as "boxvault-<tag>-XXXXXX". When it cannot be
    // made the test fails there and then: there is no shared directory to fall back on.
    explicit TempDir(const std::string& tag = "test") {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        std::string pattern =
            ((ec ? std::filesystem::path("/tmp") : base) / ("boxvault-" + tag + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            const std::string why =
                "cannot make a temporary directory " + pattern + ": " + std::strerror(errno);
            ADD_FAILURE() << why;
            throw std::runtime_error(why);
        }
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // The path with a trailing slash, for places that append file names to it.
    std::string pathWithSlash() const { return m_path + "/"; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

} // namespace testsupport
