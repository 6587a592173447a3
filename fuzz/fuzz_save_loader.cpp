// The save-file loader over arbitrary bytes: each input is read both as a whole save file (decipher,
// unpack, convert into each record) and as a record's plaintext, so the fuzzer reaches the msgpack
// reader directly as well as through the cipher.

#include "save/DataPlayer.h"
#include "save/DataRanking.h"
#include "save/DataSystem.h"
#include "save/DataZembrio.h"
#include "save/FileInterfaceEngine.h"
#include "save/MessagepackUtil.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A record that converted completely must survive its own write and read.
template <class T> void checkRecord(const unsigned char* bytes, unsigned int size) {
    MessagepackUtil<T> util;
    T record;
    if (!util.Unpack(bytes, size, record)) {
        return;
    }
    msgpack::sbuffer buffer;
    if (!util.Pack(record, buffer)) {
        abort();
    }
    T again;
    if (!util.Unpack(reinterpret_cast<const unsigned char*>(buffer.data()),
                     static_cast<unsigned int>(buffer.size()), again)) {
        abort();
    }
    msgpack::sbuffer second;
    if (!util.Pack(again, second) || second.size() != buffer.size() ||
        std::memcmp(second.data(), buffer.data(), buffer.size()) != 0) {
        abort();
    }
}

void checkAllRecords(const unsigned char* bytes, unsigned int size) {
    checkRecord<DataRanking>(bytes, size);
    checkRecord<DataZembrio>(bytes, size);
    checkRecord<DataPlayer>(bytes, size);
    checkRecord<DataSystem>(bytes, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned int length = 0;
    std::unique_ptr<unsigned char[]> plain(FileInterfaceEngine::Decode(data, size, length));
    if (plain) {
        checkAllRecords(plain.get(), length);
    }
    if (size <= FileInterfaceEngine::kMaxPlainSize) {
        checkAllRecords(data, static_cast<unsigned int>(size));
    }
    return 0;
}
