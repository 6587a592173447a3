#include "platform/desktop/DeviceUUID.h"

#include <openssl/rand.h>

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace {
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
std::string& cache() {
    static std::string s;
    return s;
}

// Lower case only, as Generate prints it; a stored uuid with upper-case digits fails IsValid and
// is replaced.
bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Writes through a temporary file and a rename, so a crash never leaves half a uuid behind. Readable
// by its owner only, as the save files: with the uuid the ranking server gives the account a new
// password.
bool store(const std::string& path, const std::string& uuid) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    fchmod(fd, 0600); // a temporary file left behind keeps its old mode through O_TRUNC
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        std::remove(tmp.c_str());
        return false;
    }
    bool ok = std::fwrite(uuid.data(), 1, uuid.size(), f) == uuid.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return engine::FileUtils::instance().persistWrites(path);
}
} // namespace

bool DeviceUUID::IsValid(const std::string& u) {
    if (u.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < u.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? u[i] != '-' : !isHex(u[i])) {
            return false;
        }
    }
    // Version 4, variant 10xx.
    return u[14] == '4' && (u[19] == '8' || u[19] == '9' || u[19] == 'a' || u[19] == 'b');
}

std::string DeviceUUID::Generate() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        return "";
    }
    // Byte 6 prints at positions 14 and 15 and byte 8 at 19 and 20, where IsValid looks for
    // version and variant: 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF in byte 8.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // 32 digits, 4 dashes and the terminating null.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

std::string DeviceUUID::Get() {
    std::lock_guard<std::mutex> lock(cacheMutex());
    if (!cache().empty()) {
        return cache();
    }
    const std::string path = engine::FileUtils::instance().writablePath() + kFileName;
    if (auto text = engine::FileUtils::instance().readText(path, 64)) {
        std::string stored = *text;
        while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r')) {
            stored.pop_back();
        }
        if (IsValid(stored)) {
            ::chmod(path.c_str(), 0600); // one stored before it was kept private is narrowed
            cache() = stored;
            return stored;
        }
    }
    std::string uuid = Generate();
    if (uuid.empty()) {
        BV_LOG_ERROR("platform", "DeviceUUID : no random bytes");
        return "";
    }
    if (!store(path, uuid)) {
        BV_LOG_ERROR("platform", "DeviceUUID : cannot store %s", path.c_str());
    }
    cache() = uuid;
    return uuid;
}

void DeviceUUID::ResetCache() {
    std::lock_guard<std::mutex> lock(cacheMutex());
    // The file stays, so the next Get reads from whatever the writable directory is by then.
    cache().clear();
}
