#pragma once
#include "save/FileInterface.h"

#include <cstddef>
#include <vector>

// The file store of the game: a 4-byte little-endian plaintext length, then the zero-padded plaintext
// enciphered with Blowfish-ECB under the build's save key.
class FileInterfaceEngine : public FileInterface {
  public:
    ~FileInterfaceEngine() override = default;

    unsigned char* Load(const char* path, unsigned int& size) override;
    // Writes a temporary file next to `path`, syncs it and renames it over `path`, so a crash leaves
    // either the old or the new file. False when any step fails: the old file is intact, except when
    // only the final directory sync fails, where the new file is in place but the rename may not yet
    // be durable.
    bool Save(const unsigned char* data, unsigned int length, const char* path) override;

    // The whole file for a plaintext. Empty when `length` exceeds kMaxPlainSize.
    static std::vector<unsigned char> Encode(const unsigned char* data, unsigned int length);
    // The deciphered body of a whole file (new[]; size = the stored length), or null when the file is
    // shorter than its header, its body is not whole blocks, or the stored length exceeds the body.
    static unsigned char* Decode(const unsigned char* file, size_t fileSize, unsigned int& size);

    // Records are a few hundred bytes; anything far beyond that is not one of our files.
    static constexpr size_t kMaxPlainSize = 1u << 20;
    static constexpr size_t kHeaderSize = 4;
};
