#pragma once
// The one temporary directory of the tests (and benchmarks): private to its owner, removed with
// all it holds when the owner goes.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

class TempDir {
  public:
    // Made under the system's temporary directory as "boxvault-<tag>-XXXXXX". When it cannot be
    // made, the constructor throws, which fails the test there and then: there is no shared
    // directory to fall back on.
    explicit TempDir(const std::string& tag = "test") {
        // Throws (std::filesystem::filesystem_error) when TMPDIR names no directory.
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("boxvault-" + tag + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot make a temporary directory " + pattern + ": " +
                                     std::strerror(errno));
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
