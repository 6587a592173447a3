#pragma once
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Where the game reads its assets and writes its files.
// The writable directory is created on first use.
class FileUtils {
  public:
    static FileUtils& instance();

    // Root of the asset pack; relative asset names ("Image/game/game1@2x.plist") resolve under it.
    void setResourceRoot(const std::string& dir);
    const std::string& resourceRoot() const { return m_resourceRoot; }
    // Absolute path of an asset name ("" when the name is empty). Absolute names are returned as given.
    std::string fullPath(const std::string& name) const;

    // The application's writable directory, always ending in '/'.
    void setWritablePath(const std::string& dir);
    std::string writablePath();
    // The platform's older writable directory, read as a fallback; "" when there is none.
    void setLegacyWritablePath(const std::string& dir);
    std::string legacyWritablePath() const;

    bool exists(const std::string& path) const;
    // Whole file; nullopt when it cannot be read. maxBytes bounds what is read.
    std::optional<std::vector<unsigned char>> readAll(const std::string& path,
                                                      size_t maxBytes = 64u << 20) const;
    std::optional<std::string> readText(const std::string& path, size_t maxBytes = 64u << 20) const;

    // Makes a file just written (and renamed into place) at path durable: on the desktop its folder is
    // synced, so the rename survives a crash; in the browser the writable directory is copied into the
    // page's IndexedDB before this returns (engine/platform/WebStorage.h). False when that failed.
    bool persistWrites(const std::string& path) const;

  private:
    FileUtils();
    std::string m_resourceRoot;
    std::string m_writablePath;
    std::string m_legacyWritablePath;
};

// The desktop's per-user data directory for an application: $XDG_DATA_HOME/<app>/ or
// ~/.local/share/<app>/.
std::string defaultUserDataDir(const std::string& app);

} // namespace engine
