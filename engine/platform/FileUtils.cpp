/*
 * Resolves asset names against a resource root, chooses and creates the writable directory, reads
 * whole files under a size cap and makes finished writes durable. Writable directories are stored
 * with a trailing slash or empty, so joining a name is plain concatenation. Read and sync failures
 * come back as nullopt or false.
 */
#include "engine/platform/FileUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef __EMSCRIPTEN__
#include "engine/platform/WebStorage.h"
#endif

namespace fs = std::filesystem;

namespace engine {
namespace {
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') {
        dir.push_back('/');
    }
    return dir;
}
} // namespace

FileUtils& FileUtils::instance() {
    static FileUtils s;
    return s;
}

FileUtils::FileUtils() : m_resourceRoot(BOXVAULT_DEFAULT_RESOURCE_DIR) {}

void FileUtils::setResourceRoot(const std::string& dir) {
    m_resourceRoot = dir;
}

std::string FileUtils::fullPath(const std::string& name) const {
    if (name.empty()) {
        return {};
    }
    if (name.front() == '/') {
        return name;
    }
    // An empty root adds no slash, so the name stays relative to the working directory.
    return withSlash(m_resourceRoot) + name;
}

void FileUtils::setWritablePath(const std::string& dir) {
    // An empty dir leaves the path empty, and the next writablePath() then picks the per-user
    // default.
    m_writablePath = withSlash(dir);
}

std::string FileUtils::writablePath() {
    if (m_writablePath.empty()) {
        m_writablePath = withSlash(defaultUserDataDir("boxvault"));
    }
    std::error_code ec;
    // Runs on each call, so a directory deleted meanwhile is made again; the path is returned
    // whatever ec holds.
    fs::create_directories(m_writablePath, ec);
    return m_writablePath;
}

void FileUtils::setLegacyWritablePath(const std::string& dir) {
    m_legacyWritablePath = dir.empty() ? std::string() : withSlash(dir);
}

std::string FileUtils::legacyWritablePath() const {
    return m_legacyWritablePath;
}

bool FileUtils::exists(const std::string& path) const {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<std::vector<unsigned char>> FileUtils::readAll(const std::string& path, size_t maxBytes) const {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        return std::nullopt;
    }
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before appending, so data never exceeds maxBytes; a file of exactly maxBytes
        // still passes.
        if (data.size() + n > maxBytes) {
            fclose(f);
            return std::nullopt;
        }
        data.insert(data.end(), buf, buf + n);
    }
    // fread gives 0 both at the end and on an error, and the stream must be asked before fclose
    // ends it.
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        return std::nullopt;
    }
    return data;
}

std::optional<std::string> FileUtils::readText(const std::string& path, size_t maxBytes) const {
    auto bytes = readAll(path, maxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

std::string defaultUserDataDir(const std::string& app) {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') {
        return withSlash(xdg) + app + "/";
    }
    const char* home = getenv("HOME");
    std::string base = (home && *home) ? std::string(home) : std::string("/tmp");
    return withSlash(base) + ".local/share/" + app + "/";
}

bool FileUtils::persistWrites(const std::string& path) const {
#ifdef __EMSCRIPTEN__
    (void)path;
    return webstorage::persist();
#else
    // The folder to sync: "/a.sav" gives "/", "save/a.sav" gives "save" and "a.sav" gives ".".
    const size_t slash = path.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

} // namespace engine
