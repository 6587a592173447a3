#pragma once
#include "save/FileDispatcher.h"
#include "save/SaveRecordFields.h"

#include <msgpack.hpp>

#include <cstddef>
#include <limits>
#include <memory>

namespace saverecord {
// Bounds for reading `size` bytes: no element count or string can exceed the bytes that hold it, and
// records nest two deep, so a damaged file cannot make the reader allocate far beyond its own size.
inline msgpack::unpack_limit limitFor(size_t size) {
    constexpr size_t kMaxDepth = 8;
    return msgpack::unpack_limit(size, size, size, size, size, kMaxDepth);
}
} // namespace saverecord

// Turns a record of type T into msgpack bytes and back, and moves the bytes through the file store.
template <class T> class MessagepackUtil {
  public:
    virtual ~MessagepackUtil() = default;

    // False when the file is missing or unreadable, or its bytes do not unpack or convert (fields before
    // the element that failed have then been assigned).
    bool Load(const char* path, T& record) {
        unsigned int size = 0;
        std::unique_ptr<unsigned char[]> bytes(FileDispatcher::getInstance()->Load(path, size));
        if (!bytes) {
            return false;
        }
        return Unpack(bytes.get(), size, record);
    }

    bool Save(T record, const char* path) {
        msgpack::sbuffer buffer(kInitialBufferSize);
        if (!Pack(record, buffer) || buffer.size() > std::numeric_limits<unsigned int>::max()) {
            return false;
        }
        return FileDispatcher::getInstance()->Save(reinterpret_cast<const unsigned char*>(buffer.data()),
                                                   static_cast<unsigned int>(buffer.size()), path);
    }

    // Reads one msgpack value from the `size` bytes (anything after it is ignored) into the record.
    bool Unpack(const unsigned char* bytes, unsigned int size, T& record) {
        if (!bytes) {
            return false;
        }
        try {
            std::size_t offset = 0;
            msgpack::object_handle handle =
                msgpack::unpack(reinterpret_cast<const char*>(bytes), size, offset, nullptr, nullptr,
                                saverecord::limitFor(size));
            handle.get().convert(record);
            return true;
        } catch (...) {
            // Damaged bytes of any kind (parse error, short data, limit, wrong type) are a failed load.
            return false;
        }
    }

    bool Pack(T record, msgpack::sbuffer& buffer) {
        try {
            msgpack::pack(buffer, record);
            return true;
        } catch (...) {
            return false;
        }
    }

    static constexpr size_t kInitialBufferSize = 8192;
};
