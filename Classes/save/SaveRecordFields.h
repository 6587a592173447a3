#pragma once
// How the fields of a save record are written and read. A record is one msgpack array of its fields in
// declaration order. Integers are signed 32-bit on disk (the phone build's int and long), floats are
// 32-bit, strings use the old raw forms (fixraw, raw 16, raw 32) that every msgpack reader accepts.

#include <msgpack.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace saverecord {

template <class Packer> void packField(Packer& pk, int v) {
    pk.pack_int32(static_cast<int32_t>(v));
}

// A long is 32 bits on the phone; a wider desktop value is held at the nearest 32-bit one so that the
// file stays readable.
template <class Packer> void packField(Packer& pk, long v) {
    if (v > std::numeric_limits<int32_t>::max()) {
        v = std::numeric_limits<int32_t>::max();
    } else if (v < std::numeric_limits<int32_t>::min()) {
        v = std::numeric_limits<int32_t>::min();
    }
    pk.pack_int32(static_cast<int32_t>(v));
}

// Always the 32-bit float form. msgpack-cxx's own pack_float writes a whole-numbered float (a volume of
// 1.0) as an integer, which a reader expecting a float rejects.
template <class Packer> void packFloat32(Packer& pk, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const char bytes[5] = {static_cast<char>(0xca), static_cast<char>(bits >> 24),
                           static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                           static_cast<char>(bits)};
    // A raw body is appended verbatim, which makes it the way to put preformed bytes into the stream.
    pk.pack_v4raw_body(bytes, sizeof bytes);
}

// The 64-bit float form, for the same reason; records never write one, but readers must take it.
template <class Packer> void packFloat64(Packer& pk, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char bytes[9];
    bytes[0] = static_cast<char>(0xcb);
    for (int i = 0; i < 8; ++i) {
        bytes[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
    }
    pk.pack_v4raw_body(bytes, sizeof bytes);
}

template <class Packer> void packField(Packer& pk, float v) {
    packFloat32(pk, v);
}

template <class Packer> void packField(Packer& pk, const std::string& v) {
    if (v.size() > std::numeric_limits<uint32_t>::max()) {
        throw msgpack::type_error();
    }
    uint32_t n = static_cast<uint32_t>(v.size());
    pk.pack_v4raw(n);
    pk.pack_v4raw_body(v.data(), n);
}

template <class Packer, class T> void packField(Packer& pk, const std::vector<T>& v) {
    if (v.size() > std::numeric_limits<uint32_t>::max()) {
        throw msgpack::type_error();
    }
    pk.pack_array(static_cast<uint32_t>(v.size()));
    for (const T& e : v) {
        packField(pk, e);
    }
}

// An integer of the signed 32-bit range; anything else is of the wrong type.
inline int32_t toInt32(const msgpack::object& o) {
    if (o.type == msgpack::type::POSITIVE_INTEGER &&
        o.via.u64 <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return static_cast<int32_t>(o.via.u64);
    }
    if (o.type == msgpack::type::NEGATIVE_INTEGER && o.via.i64 >= std::numeric_limits<int32_t>::min()) {
        return static_cast<int32_t>(o.via.i64);
    }
    throw msgpack::type_error();
}

inline void convertField(const msgpack::object& o, int& v) {
    v = toInt32(o);
}
inline void convertField(const msgpack::object& o, long& v) {
    v = toInt32(o);
}

// Only a msgpack float (32 or 64 bit) fills a float field; msgpack-cxx's own conversion would also take
// an integer. A double beyond the float range becomes an infinity, as a plain narrowing would on the phone.
inline void convertField(const msgpack::object& o, float& v) {
    if (o.type != msgpack::type::FLOAT32 && o.type != msgpack::type::FLOAT64) {
        throw msgpack::type_error();
    }
    double d = o.via.f64;
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
        v = d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    } else {
        v = static_cast<float>(d);
    }
}

inline void convertField(const msgpack::object& o, std::string& v) {
    if (o.type == msgpack::type::STR) {
        v.assign(o.via.str.ptr, o.via.str.size);
    } else if (o.type == msgpack::type::BIN) {
        v.assign(o.via.bin.ptr, o.via.bin.size);
    } else {
        throw msgpack::type_error();
    }
}

// A vector field is assigned whole or not at all.
template <class T> void convertField(const msgpack::object& o, std::vector<T>& v) {
    if (o.type != msgpack::type::ARRAY) {
        throw msgpack::type_error();
    }
    std::vector<T> out(o.via.array.size);
    for (uint32_t i = 0; i < o.via.array.size; ++i) {
        convertField(o.via.array.ptr[i], out[i]);
    }
    v = std::move(out);
}

template <class Packer, class... F> void packFields(Packer& pk, const F&... fields) {
    pk.pack_array(static_cast<uint32_t>(sizeof...(F)));
    (packField(pk, fields), ...);
}

// Fills the leading fields from a shorter array, ignores extra elements, and stops at the first element
// of the wrong type (by throwing) with the fields before it already assigned.
template <class... F> void unpackFields(const msgpack::object& o, F&... fields) {
    if (o.type != msgpack::type::ARRAY) {
        throw msgpack::type_error();
    }
    const uint32_t n = o.via.array.size;
    uint32_t i = 0;
    auto one = [&](auto& field) {
        if (i < n) {
            convertField(o.via.array.ptr[i], field);
        }
        ++i;
    };
    (one(fields), ...);
}

} // namespace saverecord

// Lists a record's fields, in file order, as its msgpack definition.
#define BOXVAULT_SAVE_FIELDS(...)                                                                            \
    template <class Packer> void msgpack_pack(Packer& pk) const {                                            \
        ::saverecord::packFields(pk, __VA_ARGS__);                                                           \
    }                                                                                                        \
    void msgpack_unpack(const msgpack::object& o) {                                                          \
        ::saverecord::unpackFields(o, __VA_ARGS__);                                                          \
    }
