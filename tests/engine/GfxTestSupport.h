/*
 * Builds image and sprite sheet files in memory, writes them below a temporary resource root and
 * runs each test against them. pngBytes assembles a PNG from chunks, which chunk frames with a
 * length and a checksum; frameEntry texts are joined and wrapped by sheetXml into a plist. The
 * GfxTest fixture writes such bytes through its file helpers, so names are relative to the root.
 * Its setup changes global engine state (root, content scale, log output), which its teardown
 * restores, so a derived fixture that overrides either one must call the base version.
 */
#pragma once
// Shared by the picture and text tests: small real files in a temporary asset root.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "support/GameTestEnv.h"

namespace gfxtest {

// The reflected, table-driven CRC-32 that PNG requires: the register starts with all bits set and
// is inverted at the end. The table holds the result of eight shift steps for each byte value, so
// the second loop handles one byte at a time.
inline uint32_t crc32(const std::string& data) {
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    uint32_t c = 0xffffffffu;
    for (unsigned char b : data) {
        c = table[(c ^ b) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

// Most significant byte first, as PNG stores its integers: 0x01020304 is appended as 01 02 03 04.
// The casts keep the low eight bits of each shifted value.
inline void putBE32(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v >> 24));
    s.push_back(static_cast<char>(v >> 16));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

// The length counts the data alone, while the checksum covers type and data. For IEND the length
// is therefore 0, yet a checksum over the four type letters still follows.
inline std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    putBE32(out, static_cast<uint32_t>(data.size()));
    std::string body = type + data;
    out += body;
    putBE32(out, crc32(body));
    return out;
}

// A complete, viewable PNG of transparent RGBA pixels (zlib "stored" blocks, no compression).
inline std::string pngBytes(uint32_t w, uint32_t h) {
    std::string ihdr;
    putBE32(ihdr, w);
    putBE32(ihdr, h);
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    // Each row is one filter byte plus four bytes per pixel, so 128 x 64 gives 64 * 513 = 32832
    // bytes.
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0); // filter: none
        raw.append(static_cast<size_t>(w) * 4, '\0');
    }
    std::string z = "\x78\x01";
    size_t pos = 0;
    // A stored block holds at most 65535 bytes, as its length field has 16 bits. 640 x 960 gives
    // 2458560 raw bytes: 37 full blocks and a last one of 33765.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        // The length goes low byte first, unlike PNG's own integers, followed by its complement.
        // For 33765 (0x83E5) the four bytes are E5 83 1A 7C.
        z.push_back(static_cast<char>(n & 0xff));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xff));
        z.push_back(static_cast<char>((~n >> 8) & 0xff));
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // The Adler-32 sum that ends a zlib stream, taken over the raw bytes and not the block
    // headers. With all bytes zero, a stays 1 and b counts the bytes modulo 65521.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBE32(z, (b << 16) | a);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

// Creates the parent folders first, since opening a stream doesn't do so. Binary mode keeps
// newline bytes in a PNG unchanged.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// One frame entry as the asset generator writes it (format 2).
inline std::string frameEntry(const std::string& name, int x, int y, int w, int h, bool rotated = false) {
    // w and h are the upright picture's size even for a rotated frame, whose texture region is
    // then h wide and w high. Offset and source size describe an untrimmed picture.
    auto r = [](int a, int b, int c, int d) {
        return "{{" + std::to_string(a) + "," + std::to_string(b) + "},{" + std::to_string(c) + "," +
               std::to_string(d) + "}}";
    };
    return "<key>" + name + "</key>\n<dict>\n<key>frame</key><string>" + r(x, y, w, h) +
           "</string>\n<key>offset</key><string>{0,0}</string>\n<key>rotated</key>" +
           (rotated ? "<true/>" : "<false/>") + "\n<key>sourceColorRect</key><string>" + r(0, 0, w, h) +
           "</string>\n<key>sourceSize</key><string>{" + std::to_string(w) + "," + std::to_string(h) +
           "}</string>\n</dict>\n";
}

inline std::string sheetXml(const std::string& frames, const std::string& textureFileName, int texW = 64,
                            int texH = 64) {
    // Names go into the XML unescaped, so they must not contain characters such as & or <.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n<key>frames</key>\n<dict>\n" +
           frames +
           "</dict>\n<key>metadata</key>\n<dict>\n<key>format</key><integer>2</integer>\n"
           "<key>size</key><string>{" +
           std::to_string(texW) + "," + std::to_string(texH) +
           "}</string>\n<key>textureFileName</key><string>" + textureFileName +
           "</string>\n</dict>\n</dict>\n</plist>\n";
}

// A fresh asset root in a temporary directory, content scale 2 (as the game runs), empty caches,
// and the engine log captured.
class GfxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::setLogToStderr(false);
        // The old root is saved before it is replaced, since TearDown needs it.
        m_oldRoot = engine::FileUtils::instance().resourceRoot();
        engine::FileUtils::instance().setResourceRoot(m_dir.path());
        engine::Director::instance().reset();
        m_oldScale = engine::Director::instance().getContentScaleFactor();
        engine::Director::instance().setContentScaleFactor(2.0f);
    }
    void TearDown() override {
        // Runs after a failed assertion too, so one test's root and scale don't leak into the
        // next. m_dir still exists here, because members are destroyed after TearDown.
        engine::Director::instance().reset();
        engine::Director::instance().setContentScaleFactor(m_oldScale);
        engine::FileUtils::instance().setResourceRoot(m_oldRoot);
        engine::setLogToStderr(true);
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    void write(const std::string& name, const std::string& bytes) const { writeFile(file(name), bytes); }
    void writePng(const std::string& name, uint32_t w, uint32_t h) const { write(name, pngBytes(w, h)); }

    testsupport::TempDir m_dir;
    testsupport::LogCapture m_log;
    std::string m_oldRoot;
    float m_oldScale = 1.0f;
};

} // namespace gfxtest
