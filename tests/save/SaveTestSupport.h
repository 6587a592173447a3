#pragma once
// Shared helpers of the save tests: a private writable directory per test, the real file store
// installed, and ways to write files byte by byte.

#include "engine/platform/FileUtils.h"
#include "save/Blowfish.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <msgpack.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace savetest {

using Bytes = std::vector<unsigned char>;

inline const unsigned char* saveKey() {
    return reinterpret_cast<const unsigned char*>(BOXVAULT_SAVE_KEY);
}
// The 65 characters and their terminating zero.
inline constexpr size_t kSaveKeyLength = sizeof(BOXVAULT_SAVE_KEY);

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A whole save file around a plaintext, enciphered under any key (the save key by default).
inline Bytes fileFor(const Bytes& plain, const unsigned char* key = saveKey(),
                     size_t keyLength = kSaveKeyLength) {
    Bytes file(4 + (plain.size() + 7) / 8 * 8, 0);
    uint32_t n = static_cast<uint32_t>(plain.size());
    for (int i = 0; i < 4; ++i) {
        file[i] = static_cast<unsigned char>(n >> (8 * i));
    }
    std::copy(plain.begin(), plain.end(), file.begin() + 4);
    BlowfishEcb(key, keyLength).encipher(file.data() + 4, file.size() - 4);
    return file;
}

// msgpack bytes of whatever a test packs by hand.
template <class Fn> Bytes packed(Fn fn) {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> pk(buffer);
    fn(pk);
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// Every test gets empty writable and legacy directories and the real file store.
class SaveDirFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::FileUtils::instance().setWritablePath(m_dir);
        engine::FileUtils::instance().setLegacyWritablePath(m_legacyDir);
        FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    }
    void TearDown() override { engine::FileUtils::instance().setLegacyWritablePath(""); }
    std::string path(const std::string& name) const { return m_dir + name; }
    std::string legacyPath(const std::string& name) const { return m_legacyDir + name; }

  private:
    testsupport::TempDir m_tmp{"save"};
    testsupport::TempDir m_legacyTmp{"save-legacy"};

  protected:
    // With their trailing slash: file names are appended to them.
    const std::string m_dir = m_tmp.pathWithSlash();
    const std::string m_legacyDir = m_legacyTmp.pathWithSlash();
};

} // namespace savetest
