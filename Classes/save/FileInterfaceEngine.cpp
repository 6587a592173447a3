/*
 * Turns a save record's bytes into an enciphered file image and back, and replaces files on disk
 * in one step. Saving runs from Encode through a temporary file to a rename over the target;
 * loading reads the whole file under a size cap and hands it to Decode. Both directions build the
 * same cipher and share the header and padding layout, so a change to one must be matched in the
 * other.
 */
#include "save/FileInterfaceEngine.h"

#include "engine/platform/FileUtils.h"
#include "save/Blowfish.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef BOXVAULT_SAVE_KEY
#error "BOXVAULT_SAVE_KEY (the save-file key) must be defined by the build"
#endif

namespace {
// The cipher is keyed with the key's characters and its terminating zero byte.
constexpr char kSaveKey[] = BOXVAULT_SAVE_KEY;
// sizeof counts the terminating zero, so 65 characters give 66 bytes, within the cipher's 72-byte
// limit.
static_assert(sizeof kSaveKey == 66, "the save-file key is 65 characters");

BlowfishEcb makeCipher() {
    return BlowfishEcb(reinterpret_cast<const unsigned char*>(kSaveKey), sizeof kSaveKey);
}

// Integer division drops the remainder: 13 gives 20 / 8 * 8 = 16, while 16 stays 16 and 0 stays 0.
size_t roundUpToBlock(size_t n) {
    return (n + BlowfishEcb::kBlockSize - 1) / BlowfishEcb::kBlockSize * BlowfishEcb::kBlockSize;
}

// write may accept only part of the buffer, so the loop goes on from where the last call stopped.
bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Treating zero progress as failure keeps the loop from spinning for ever.
        if (w == 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

std::vector<unsigned char> FileInterfaceEngine::Encode(const unsigned char* data, unsigned int length) {
    if (length > kMaxPlainSize || (length > 0 && !data)) {
        return {};
    }
    size_t body = roundUpToBlock(length);
    // Zero-filling the whole buffer supplies the padding after the plaintext.
    std::vector<unsigned char> file(kHeaderSize + body, 0);
    file[0] = static_cast<unsigned char>(length);
    file[1] = static_cast<unsigned char>(length >> 8);
    file[2] = static_cast<unsigned char>(length >> 16);
    file[3] = static_cast<unsigned char>(length >> 24);
    if (length > 0) {
        std::memcpy(file.data() + kHeaderSize, data, length);
    }
    // The header stays unenciphered because Decode needs the length before it deciphers.
    makeCipher().encipher(file.data() + kHeaderSize, body);
    return file;
}

unsigned char* FileInterfaceEngine::Decode(const unsigned char* file, size_t fileSize, unsigned int& size) {
    if (!file || fileSize < kHeaderSize) {
        return nullptr;
    }
    size_t body = fileSize - kHeaderSize;
    uint32_t length =
        uint32_t(file[0]) | uint32_t(file[1]) << 8 | uint32_t(file[2]) << 16 | uint32_t(file[3]) << 24;
    if (body % BlowfishEcb::kBlockSize != 0 || length > body || body > roundUpToBlock(kMaxPlainSize)) {
        return nullptr;
    }
    // new[0] still gives a distinct non-null pointer, so an empty record loads as an empty buffer.
    unsigned char* out = new unsigned char[body];
    if (body > 0) {
        std::memcpy(out, file + kHeaderSize, body);
    }
    makeCipher().decipher(out, body);
    // `size` is assigned only on success; a null result leaves the caller's value untouched.
    size = length;
    return out;
}

unsigned char* FileInterfaceEngine::Load(const char* path, unsigned int& size) {
    if (!path) {
        return nullptr;
    }
    auto file = engine::FileUtils::instance().readAll(path, kHeaderSize + roundUpToBlock(kMaxPlainSize));
    if (!file || file->empty()) {
        return nullptr;
    }
    return Decode(file->data(), file->size(), size);
}

bool FileInterfaceEngine::Save(const unsigned char* data, unsigned int length, const char* path) {
    if (!data || !path || !*path) {
        return false;
    }
    std::vector<unsigned char> file = Encode(data, length);
    // A zero-length record still encodes to a 4-byte header, so an empty vector can only mean
    // refusal.
    if (file.empty()) {
        return false;
    }
    const std::string target(path);
    const std::string temp = target + ".tmp";
    // The temporary file sits in the target's directory, as rename cannot cross file systems;
    // O_TRUNC discards leftovers of an interrupted save.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The data must be synced before the rename, or a crash could leave the new name on incomplete
    // contents.
    bool ok = writeAll(fd, file.data(), file.size()) && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even after a failed
    // write.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself made durable (in the browser: the page's storage written).
    return engine::FileUtils::instance().persistWrites(target);
}
