// The encrypted file store: the cipher against published vectors, the file layout, damaged files and
// failed writes.

#include "SaveTestSupport.h"

#include "save/DataSystem.h"
#include "save/MessagepackUtil.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace savetest;

namespace {

// Takes two digits per step, so "4EF9" gives 0x4e and 0xf9. The i + 1 test drops an unpaired last
// digit, and empty input gives no bytes. std::stoul throws if a pair does not start with a number.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The file stores each 32-bit half of a block least significant byte first, the reverse of the
// published big-endian notation.
Bytes reverseHalves(Bytes block) {
    // Each step turns bytes 0-3 and 4-7 around separately and leaves the halves in their places:
    // 01 23 45 67 89 AB CD EF becomes 67 45 23 01 EF CD AB 89. Doing it twice gives the input
    // back, so one function serves both directions. A tail shorter than 8 bytes stays as it is.
    for (size_t off = 0; off + 8 <= block.size(); off += 8) {
        std::reverse(block.begin() + off, block.begin() + off + 4);
        std::reverse(block.begin() + off + 4, block.begin() + off + 8);
    }
    return block;
}

// Each string is 16 hex digits, one 8-byte key or block, kept in the published big-endian order.
// Only the two blocks go through reverseHalves; the key is used byte by byte as written.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's Blowfish ECB test set.
const Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
};

TEST(BlowfishEcb, PublishedVectorsInFileByteOrder) {
    for (const Vector& v : kEcbVectors) {
        SCOPED_TRACE(v.key);
        Bytes key = fromHex(v.key);
        Bytes block = reverseHalves(fromHex(v.plain));
        BlowfishEcb cipher(key.data(), key.size());
        // The cipher works in place, so block carries the ciphertext on into decipher, and the
        // last check covers the way back with the same key schedule.
        cipher.encipher(block.data(), block.size());
        EXPECT_EQ(block, reverseHalves(fromHex(v.cipher)));
        cipher.decipher(block.data(), block.size());
        EXPECT_EQ(block, reverseHalves(fromHex(v.plain)));
    }
}

// The variable-length key set: the key schedule takes key bytes cyclically, which a long key exercises.
TEST(BlowfishEcb, PublishedVariableKeyLengths) {
    // 24 bytes, one for each entry of expected: entry n - 1 belongs to a key made of the first n
    // bytes. Both must grow together, or the loop below reads past the table.
    const Bytes key = fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* expected[] = {"F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
                              "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
                              "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
                              "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
                              "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
                              "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
    for (size_t n = 1; n <= key.size(); ++n) {
        SCOPED_TRACE(n);
        Bytes block = reverseHalves(fromHex("FEDCBA9876543210"));
        BlowfishEcb(key.data(), n).encipher(block.data(), block.size());
        EXPECT_EQ(block, reverseHalves(fromHex(expected[n - 1])));
    }
}

// GoogleTest builds a new fixture object for each test, so m_store carries nothing over from one
// test to the next.
class FileStore : public SaveDirFixture {
  protected:
    FileInterfaceEngine m_store;
};

// The settings record at its defaults, worked by hand: [0, 1.0f, 1.0f, 0, 1] is 14 msgpack bytes, so the
// file is the length 14 and two blocks. The blocks are enciphered here with OpenSSL's own big-endian
// block function, turning each half around by hand, so our block layout is checked from outside.
TEST_F(FileStore, SettingsDefaultsFileWorkedByHand) {
    // The expected ciphertext depends on the key's length as well as its bytes. Checking it first
    // gives a plain message when the key changes, instead of an unexplained mismatch at the end.
    ASSERT_EQ(kSaveKeyLength, 66u);
    ASSERT_TRUE(MessagepackUtil<DataSystem>().Save(DataSystem(), path("System").c_str()));

    // 0x95 opens an array of five, 0xca introduces each four-byte float (3f 80 00 00 is 1.0f) and
    // the other bytes are one-byte integers: 1 + 1 + 5 + 5 + 1 + 1 = 14. The last two zeros are
    // padding up to 16.
    const Bytes plain = {0x95, 0x00, 0xca, 0x3f, 0x80, 0x00, 0x00, 0xca,
                         0x3f, 0x80, 0x00, 0x00, 0x00, 0x01, 0,    0};
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(kSaveKeyLength), saveKey());
    // The length 14 is 0x0e, least significant byte first. It is not enciphered, and it does not
    // count the padding.
    Bytes expected = {0x0e, 0x00, 0x00, 0x00};
    for (size_t off = 0; off < plain.size(); off += 8) {
        unsigned char in[8], out[8];
        // For the first block the halves 95 00 ca 3f and 80 00 00 ca go in as 3f ca 00 95 and ca
        // 00 00 80.
        for (int i = 0; i < 4; ++i) {
            in[i] = plain[off + 3 - i];
            in[4 + i] = plain[off + 7 - i];
        }
        BF_ecb_encrypt(in, out, &key, BF_ENCRYPT);
        for (int i = 0; i < 4; ++i) {
            expected.push_back(out[3 - i]);
        }
        for (int i = 0; i < 4; ++i) {
            expected.push_back(out[7 - i]);
        }
    }
    EXPECT_EQ(readFile(path("System")), expected);
}

TEST_F(FileStore, LayoutForEachLength) {
    struct Case {
        unsigned int length;
        size_t fileSize;
    };
    // The size is 4 plus the length rounded up to a multiple of 8: 9 gives 4 + 16 = 20 and 300
    // gives 4 + 304 = 308. The rows for 8 and 16 show that whole blocks get no extra padding
    // block.
    const Case cases[] = {{0, 4}, {1, 12}, {7, 12}, {8, 12}, {9, 20}, {13, 20}, {16, 20}, {300, 308}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes data(c.length);
        for (size_t i = 0; i < data.size(); ++i) {
            // The values run 1, 38, 75 and wrap at 256. As 37 is odd, none repeats within 256
            // bytes, so swapped or shifted bytes show up.
            data[i] = static_cast<unsigned char>(i * 37 + 1);
        }
        // Each round uses the same name, so from the second one on Save also replaces an existing
        // file.
        const std::string file = path("f");
        // A zero-length save still passes real bytes: null data is refused.
        const unsigned char none = 0;
        ASSERT_TRUE(m_store.Save(c.length ? data.data() : &none, c.length, file.c_str()));
        Bytes onDisk = readFile(file);
        ASSERT_EQ(onDisk.size(), c.fileSize);
        // Rebuilds the length from its four bytes: 300 is stored as 2c 01 00 00, and 44 + 1 * 256
        // is 300 again.
        EXPECT_EQ(onDisk[0] | onDisk[1] << 8 | onDisk[2] << 16 | onDisk[3] << 24, static_cast<int>(c.length));
        EXPECT_EQ(onDisk, fileFor(data));

        // No row has this length, so a Load that left size alone would be noticed.
        unsigned int size = 12345;
        std::unique_ptr<unsigned char[]> loaded(m_store.Load(file.c_str(), size));
        // This holds for length 0 too: null means failure, so an empty record must still come back
        // as an array.
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(size, c.length);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), loaded.get()));
        // The padding deciphers back to zero bytes.
        EXPECT_TRUE(std::all_of(loaded.get() + c.length, loaded.get() + (c.fileSize - 4),
                                [](unsigned char b) { return b == 0; }));
    }
}

TEST_F(FileStore, SameBytesGiveSameFileAndEqualBlocksEqualCiphertext) {
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(m_store.Save(data.data(), 16, path("a").c_str()));
    ASSERT_TRUE(m_store.Save(data.data(), 16, path("b").c_str()));
    Bytes a = readFile(path("a"));
    EXPECT_EQ(a, readFile(path("b")));
    // Bytes 4-11 are the first block and 12-19 the second. Each block is enciphered on its own, so
    // equal input blocks come out equal.
    EXPECT_TRUE(std::equal(a.begin() + 4, a.begin() + 12, a.begin() + 12));
}

TEST_F(FileStore, NullArgumentsTouchNothing) {
    const unsigned char data[4] = {1, 2, 3, 4};
    unsigned int size = 7;
    EXPECT_FALSE(m_store.Save(data, 4, nullptr));
    EXPECT_FALSE(m_store.Save(nullptr, 4, path("x").c_str()));
    EXPECT_EQ(m_store.Load(nullptr, size), nullptr);
    // The 7 set above shows that a refused call leaves the caller's size alone and does not reset
    // it to 0.
    EXPECT_EQ(size, 7u);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir));
}

// A file that cannot be one of ours loads as nothing, whatever its length field claims.
TEST_F(FileStore, MalformedFilesLoadAsNothing) {
    struct Case {
        const char* what;
        Bytes file;
    };
    // Each row breaks one rule of the layout. A length of 9 needs 16 body bytes where 8 are
    // present. With 0xffffffff, rounding up to a multiple of 8 in 32 bits would wrap to 0, so a
    // check done that way would let the file through.
    const Case cases[] = {
        {"empty", {}},
        {"shorter than the header", {0x01, 0x00, 0x00}},
        {"length without a body", {0x01, 0x00, 0x00, 0x00}},
        {"body not whole blocks", {0x02, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7}},
        {"length beyond the body", {0x09, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"huge length", {0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("bad"), c.file);
        unsigned int size = 0;
        EXPECT_EQ(m_store.Load(path("bad").c_str(), size), nullptr);
    }
    unsigned int size = 0;
    EXPECT_EQ(m_store.Load(path("missing").c_str(), size), nullptr);
}

TEST_F(FileStore, OversizedFileOrRecordIsRefused) {
    Bytes big(FileInterfaceEngine::kMaxPlainSize + 1, 0x5a);
    EXPECT_FALSE(m_store.Save(big.data(), static_cast<unsigned int>(big.size()), path("big").c_str()));
    EXPECT_FALSE(std::filesystem::exists(path("big")));
    // Save refuses to write such a file, so it is built directly. Its length and blocks agree,
    // which leaves the size as the reason for Load to refuse it.
    writeFile(path("big"), fileFor(big));
    unsigned int size = 0;
    EXPECT_EQ(m_store.Load(path("big").c_str(), size), nullptr);
}

// A write that cannot complete reports false and leaves what was there, and no temporary file behind.
TEST_F(FileStore, FailedSaveKeepsOldFile) {
    const unsigned char data[3] = {9, 8, 7};
    EXPECT_FALSE(m_store.Save(data, 3, (m_dir + "no/such/dir/f").c_str()));

    // A directory with a file in it cannot be replaced by renaming a file over it, so this save
    // fails even though a temporary file can be created beside it.
    std::filesystem::create_directory(path("occupied"));
    writeFile(path("occupied/inside"), {1});
    EXPECT_FALSE(m_store.Save(data, 3, path("occupied").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(path("occupied")));
    EXPECT_FALSE(std::filesystem::exists(path("occupied.tmp")));

    if (geteuid() != 0) {
        // Permissions do not stop root, so this case only runs for an ordinary user.
        const Bytes old = fileFor({1, 2, 3});
        writeFile(path("ro"), old);
        // 0500 still lets the directory be read and searched, but no entry can be created, renamed
        // or removed in it.
        chmod(m_dir.c_str(), 0500);
        EXPECT_FALSE(m_store.Save(data, 3, path("ro").c_str()));
        // Write permission must come back before the directory can be cleared. The check above is
        // an EXPECT, so a failure there still reaches this line.
        chmod(m_dir.c_str(), 0700);
        EXPECT_EQ(readFile(path("ro")), old);
    }
}

TEST_F(FileStore, SaveReplacesAStaleTemporaryFile) {
    // 100 bytes are more than the 12 (4 + 8) of the new file, so an old temporary file written
    // over without being cut short would leave a tail that the comparison finds.
    writeFile(path("f.tmp"), Bytes(100, 0xee));
    const unsigned char data[2] = {4, 2};
    ASSERT_TRUE(m_store.Save(data, 2, path("f").c_str()));
    EXPECT_EQ(readFile(path("f")), fileFor({4, 2}));
    EXPECT_FALSE(std::filesystem::exists(path("f.tmp")));
}

TEST_F(FileStore, DispatcherWithoutStoreAnswersDefaults) {
    FileDispatcher* dispatcher = FileDispatcher::getInstance();
    EXPECT_EQ(dispatcher, FileDispatcher::getInstance());
    const unsigned char data[2] = {4, 2};
    ASSERT_TRUE(dispatcher->Save(data, 2, path("f").c_str()));
    unsigned int size = 0;
    std::unique_ptr<unsigned char[]> loaded(dispatcher->Load(path("f").c_str(), size));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(size, 2u);

    // The file f is still on disk, so the null from Load below comes from the absent store and not
    // from a missing file.
    dispatcher->SetInterface(nullptr);
    EXPECT_FALSE(dispatcher->Save(data, 2, path("g").c_str()));
    EXPECT_EQ(dispatcher->Load(path("f").c_str(), size), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path("g")));
}

} // namespace
