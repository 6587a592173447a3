// The records' msgpack form: the exact bytes written, round trips, and how each kind of foreign or
// damaged value converts.

#include "SaveTestSupport.h"

#include "save/DataPlayer.h"
#include "save/DataRanking.h"
#include "save/DataSystem.h"
#include "save/DataZembrio.h"
#include "save/MessagepackUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace savetest;
using Packer = msgpack::packer<msgpack::sbuffer>;

namespace {

// The buffer frees its memory on return, so the bytes are copied out. A failed Pack is recorded by
// EXPECT_TRUE but does not stop the test; the caller then compares whatever was written.
template <class T> Bytes pack(const T& record) {
    msgpack::sbuffer buffer;
    EXPECT_TRUE(MessagepackUtil<T>().Pack(record, buffer));
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// Returns the result instead of asserting it, because many cases expect a failure and then look at
// what the record holds. Fields read before the failing element keep their new values.
template <class T> bool unpack(const Bytes& bytes, T& record) {
    return MessagepackUtil<T>().Unpack(bytes.data(), static_cast<unsigned int>(bytes.size()), record);
}

// Integers take their shortest form; positive values use the unsigned forms.
TEST(RecordPack, IntegersInShortestForm) {
    // The value is a long so that one table can hold numbers outside 32 bits; 1L << 40 needs a
    // 64-bit long.
    struct Case {
        long value;
        Bytes bytes;
    };
    // The values sit at the edges where the form changes: 127 is the last that fits one byte and
    // 128 the first to need 0xcc. On the negative side -32 is still one byte (0xe0), while -33
    // takes 0xd0 followed by 0xdf, which is 223 - 256.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7f}},
        {128, {0xcc, 0x80}},
        {256, {0xcd, 0x01, 0x00}},
        {65536, {0xce, 0x00, 0x01, 0x00, 0x00}},
        {-1, {0xff}},
        {-32, {0xe0}},
        {-33, {0xd0, 0xdf}},
        {-129, {0xd1, 0xff, 0x7f}},
        {-32769, {0xd2, 0xff, 0xff, 0x7f, 0xff}},
        {2147483647, {0xce, 0x7f, 0xff, 0xff, 0xff}},
        {-2147483648L, {0xd2, 0x80, 0x00, 0x00, 0x00}},
        // Wider than the 32 bits of the format: held at the nearest 32-bit value.
        {1L << 40, {0xce, 0x7f, 0xff, 0xff, 0xff}},
        {-(1L << 40), {0xd2, 0x80, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        DataRanking r;
        r.m_needSubmit = 0;
        r.m_myRank = c.value;
        // The default follows the clock, so without a fixed value the last element would change
        // from run to run.
        r.m_rankingTime = 5;
        // 0x93 opens an array of three and 0x00 is m_needSubmit. The tested number goes in the
        // middle, so a form of the wrong width would also shift the closing 0x05.
        Bytes expected = {0x93, 0x00};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        expected.push_back(0x05);
        EXPECT_EQ(pack(r), expected);
    }
}

// Strings use fixraw, raw 16 and raw 32 only: never the newer str 8 (0xd9) or bin forms.
TEST(RecordPack, StringsInOldRawForms) {
    struct Case {
        size_t length;
        Bytes header;
    };
    // A fixraw header is 0xa0 plus the length, up to 31 (0xbf). Lengths 32 and 255 are the ends of
    // the range that str 8 would cover, and here they must take raw 16. 65536 is the first length
    // that two bytes cannot hold.
    const Case cases[] = {
        {0, {0xa0}},
        {31, {0xbf}},
        {32, {0xda, 0x00, 0x20}},
        {255, {0xda, 0x00, 0xff}},
        {65535, {0xda, 0xff, 0xff}},
        {65536, {0xdb, 0x00, 0x01, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        DataZembrio z;
        z.m_name.assign(c.length, 'n');
        // Four elements: the reserved integer, the name, then the two strings left empty, which
        // are the closing 0xa0 bytes. For length 32 the whole is 2 + 3 + 32 + 2 = 39 bytes.
        Bytes expected = {0x94, 0x00};
        expected.reserve(2 + c.header.size() + c.length + 2);
        expected.insert(expected.end(), c.header.begin(), c.header.end());
        expected.insert(expected.end(), c.length, 'n');
        expected.insert(expected.end(), {0xa0, 0xa0});
        EXPECT_EQ(pack(z), expected);
    }
}

TEST(RecordPack, DefaultsOfEachRecord) {
    // 0xca 0x3f 0x80 0x00 0x00 is 1.0 as a 32-bit float, written once for each volume. The last
    // byte is the tutorial flag, which defaults to 1.
    EXPECT_EQ(pack(DataSystem()),
              (Bytes{0x95, 0x00, 0xca, 0x3f, 0x80, 0x00, 0x00, 0xca, 0x3f, 0x80, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(pack(DataZembrio()), (Bytes{0x94, 0x00, 0xa0, 0xa0, 0xa0}));

    DataPlayer p;
    // 1700000000 is 0x6553f100. It is positive and needs all 32 bits, so it appears below behind
    // 0xce.
    p.m_spareTime = 1700000000;
    // 0x9e is an array of fourteen fields. The one-byte array header stops at fifteen elements, so
    // the twenty scores need 0xdc with a 16-bit count, 0x0014. Each default score, and each empty
    // key after them, is then a single byte.
    Bytes expected = {0x9e, 0x00, 0xdc, 0x00, 0x14};
    expected.insert(expected.end(), 20, 0x00);
    expected.insert(expected.end(), {0xdc, 0x00, 0x14});
    expected.insert(expected.end(), 20, 0xa0);
    // reserved2, three spare texts, spare value, time (before index), index, then the powers.
    expected.insert(expected.end(), {0x00, 0xa0, 0xa0, 0xa0, 0x00, 0xce, 0x65, 0x53, 0xf1, 0x00, 0xff});
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(pack(p), expected);

    DataRanking r;
    // The default time is the current one, so there are no fixed bytes to compare. The fields are
    // checked directly, with five seconds allowed between construction and this check.
    EXPECT_EQ(r.m_needSubmit, 1);
    EXPECT_EQ(r.m_myRank, -1);
    EXPECT_LE(std::abs(r.m_rankingTime - static_cast<long>(std::time(nullptr))), 5);
}

TEST(RecordPack, RoundTripOfEachRecord) {
    DataRanking r;
    r.m_needSubmit = 0;
    r.m_myRank = 1234;
    r.m_rankingTime = 1699999999;
    DataRanking r2;
    ASSERT_TRUE(unpack(pack(r), r2));
    // Comparing packed bytes covers every written field at once. The direct check of the rank is
    // still needed: a value lost in packing would be missing from both sides and compare equal.
    EXPECT_EQ(pack(r2), pack(r));
    EXPECT_EQ(r2.m_myRank, 1234);

    DataZembrio z;
    z.m_reserved = -7;
    // The text is UTF-8, three characters of three bytes each. The space after \x88 also ends that
    // escape, since a hex digit there would be read as part of it.
    z.m_name = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 name";
    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would end at "pa".
    z.m_password = std::string("pa\0ss", 5);
    z.m_uuid = "0123456789abcdef0123456789abcdef";
    DataZembrio z2;
    ASSERT_TRUE(unpack(pack(z), z2));
    EXPECT_EQ(z2.m_name, z.m_name);
    EXPECT_EQ(z2.m_password, z.m_password);
    EXPECT_EQ(z2.m_uuid, z.m_uuid);
    EXPECT_EQ(z2.m_reserved, -7);

    DataPlayer p;
    // A default record has twenty scores and twenty keys. The first twenty are overwritten and
    // five more appended, so the round trip also shows that the array's own count sets the size.
    for (int i = 0; i < 25; ++i) {
        if (i < 20) {
            p.m_scores[i] = 100 - i;
            p.m_keys[i] = "key" + std::to_string(i);
        } else {
            p.m_scores.push_back(i);
            p.m_keys.push_back("extra");
        }
    }
    p.m_reserved2 = 3;
    p.m_spareText1 = "a";
    p.m_spareText2 = std::string(40, 'b');
    p.m_spareText3 = "c";
    p.m_spareValue = -5;
    p.m_spareTime = 42;
    p.m_spareIndex = 7;
    p.m_runLevel = 10;
    p.m_bodyLevel = 11;
    p.m_runExp = 12345;
    p.m_bodyExp = 54321;
    DataPlayer p2;
    ASSERT_TRUE(unpack(pack(p), p2));
    EXPECT_EQ(p2.m_scores, p.m_scores);
    EXPECT_EQ(p2.m_keys, p.m_keys);
    EXPECT_EQ(pack(p2), pack(p));

    DataSystem s;
    // 0.3 has no exact binary form, but the value is stored as a 32-bit float and comes back bit
    // for bit, so exact comparison holds. The zero volume and zero tutorial flag differ from their
    // defaults of 1, so a field that was not read would show.
    s.m_effectVolume = 0.3f;
    s.m_bgmVolume = 0.0f;
    s.m_reviewDone = 1;
    s.m_needTutorial = 0;
    DataSystem s2;
    ASSERT_TRUE(unpack(pack(s), s2));
    EXPECT_EQ(s2.m_effectVolume, 0.3f);
    EXPECT_EQ(s2.m_bgmVolume, 0.0f);
    EXPECT_EQ(s2.m_reviewDone, 1);
    EXPECT_EQ(s2.m_needTutorial, 0);
}

// One conversion case: bytes to read into a default record, whether the read succeeds, and what the
// record then holds.
template <class T> struct ConvertCase {
    const char* what;
    std::function<void(Packer&)> write;
    bool ok;
    // Runs after failed reads too, where it tells at which element the reading stopped.
    std::function<void(const T&)> check;
};

// Each case gets a fresh record, so nothing carries over. T cannot be deduced from a braced list,
// so callers name it, as in runCases<DataSystem>.
template <class T> void runCases(const std::vector<ConvertCase<T>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        T record;
        EXPECT_EQ(unpack(packed(c.write), record), c.ok);
        c.check(record);
    }
}

// Exact float comparison works because the finite values used in these cases, 1, 0.5 and 0.25, are
// exact in both 32 and 64 bits.
void expectSystem(const DataSystem& s, int reserved, float effect, float bgm, int review, int tutorial) {
    EXPECT_EQ(s.m_reserved, reserved);
    EXPECT_EQ(s.m_effectVolume, effect);
    EXPECT_EQ(s.m_bgmVolume, bgm);
    EXPECT_EQ(s.m_reviewDone, review);
    EXPECT_EQ(s.m_needTutorial, tutorial);
}

// The header announces as many elements as are written, so the array is complete for any count
// from zero up. Every value differs from its default, which tells a field that was read from one
// that was not: with two fields, only the 3 and the 0.5 replace defaults.
void writeSystem(Packer& pk, int fields) {
    pk.pack_array(fields);
    const int n = std::min(fields, 5);
    if (n > 0)
        pk.pack_int(3);
    if (n > 1)
        saverecord::packFloat32(pk, 0.5f);
    if (n > 2)
        saverecord::packFloat32(pk, 0.25f);
    if (n > 3)
        pk.pack_int(1);
    if (n > 4)
        pk.pack_int(0);
    // Elements past the fifth are strings, which no settings field accepts, so converting one of
    // them would fail the read.
    for (int i = 5; i < fields; ++i) {
        pk.pack_str(1);
        pk.pack_str_body("x", 1);
    }
}

TEST(RecordConvert, SettingsTypeChecks) {
    auto defaults = [](const DataSystem& s) { expectSystem(s, 0, 1.0f, 1.0f, 0, 1); };
    runCases<DataSystem>({
        {"every field", [](Packer& pk) { writeSystem(pk, 5); }, true,
         [](const DataSystem& s) { expectSystem(s, 3, 0.5f, 0.25f, 1, 0); }},
        {"short array fills the leading fields", [](Packer& pk) { writeSystem(pk, 2); }, true,
         [](const DataSystem& s) { expectSystem(s, 3, 0.5f, 1.0f, 0, 1); }},
        {"empty array", [](Packer& pk) { writeSystem(pk, 0); }, true, defaults},
        {"extra elements are ignored", [](Packer& pk) { writeSystem(pk, 8); }, true,
         [](const DataSystem& s) { expectSystem(s, 3, 0.5f, 0.25f, 1, 0); }},
        {"a 64-bit float fills a float field",
         [](Packer& pk) {
             pk.pack_array(3);
             pk.pack_int(3);
             saverecord::packFloat64(pk, 0.5);
             saverecord::packFloat64(pk, 0.25);
         },
         true, [](const DataSystem& s) { expectSystem(s, 3, 0.5f, 0.25f, 0, 1); }},
        {"an integer where a float is expected fails at that element",
         [](Packer& pk) {
             // The leading 3 is kept and the second element fails. The 0.5 after it would suit the
             // next volume, so that volume staying at 1.0 shows that nothing past the failure is
             // read.
             pk.pack_array(5);
             pk.pack_int(3);
             pk.pack_int(1);
             saverecord::packFloat32(pk, 0.5f);
             pk.pack_int(1);
             pk.pack_int(0);
         },
         false, [](const DataSystem& s) { expectSystem(s, 3, 1.0f, 1.0f, 0, 1); }},
        {"a float where an integer is expected",
         [](Packer& pk) {
             // The fourth element fails although 1.0 is a whole number. The three before it hold
             // their new values, and the tutorial flag keeps its default 1 instead of taking the
             // 0.
             pk.pack_array(5);
             pk.pack_int(3);
             saverecord::packFloat32(pk, 0.5f);
             saverecord::packFloat32(pk, 0.25f);
             saverecord::packFloat32(pk, 1.0f);
             pk.pack_int(0);
         },
         false, [](const DataSystem& s) { expectSystem(s, 3, 0.5f, 0.25f, 0, 1); }},
        {"nil where a float is expected",
         [](Packer& pk) {
             // Nil does not mean "keep the default and go on": the volume stays at 1.0, but the
             // read as a whole fails.
             pk.pack_array(2);
             pk.pack_int(3);
             pk.pack_nil();
         },
         false, [](const DataSystem& s) { expectSystem(s, 3, 1.0f, 1.0f, 0, 1); }},
        {"a boolean where an integer is expected",
         [](Packer& pk) {
             pk.pack_array(1);
             pk.pack_true();
         },
         false, defaults},
        {"a string where an integer is expected",
         [](Packer& pk) {
             pk.pack_array(1);
             pk.pack_v4raw(1);
             pk.pack_v4raw_body("1", 1);
         },
         false, defaults},
        {"a double beyond the float range",
         [](Packer& pk) {
             // 1e300 is far above the largest float, about 3.4e38. Narrowing it gives positive
             // infinity, and the read still counts as a success.
             pk.pack_array(2);
             pk.pack_int(0);
             saverecord::packFloat64(pk, 1e300);
         },
         true,
         [](const DataSystem& s) {
             EXPECT_TRUE(std::isinf(s.m_effectVolume));
             EXPECT_GT(s.m_effectVolume, 0.0f);
         }},
        {"top level is a map",
         [](Packer& pk) {
             // Key and value are both integers that a field could take, so it is the map itself
             // that is refused.
             pk.pack_map(1);
             pk.pack_int(0);
             pk.pack_int(0);
         },
         false, defaults},
        {"top level is an integer", [](Packer& pk) { pk.pack_int(5); }, false, defaults},
        {"top level is a string",
         [](Packer& pk) {
             pk.pack_v4raw(3);
             pk.pack_v4raw_body("abc", 3);
         },
         false, defaults},
    });
}

TEST(RecordConvert, IntegerRange) {
    // Returns a writer for one case. The rank is captured by value because the writer runs later,
    // when this parameter no longer exists.
    auto ranking = [](long rank) {
        return [rank](Packer& pk) {
            pk.pack_array(3);
            pk.pack_int(0);
            pk.pack_int64(rank);
            pk.pack_int(9);
        };
    };
    // The 9 in the last field shows that reading went on past the rank.
    auto held = [](long rank) {
        return [rank](const DataRanking& r) {
            EXPECT_EQ(r.m_needSubmit, 0);
            EXPECT_EQ(r.m_myRank, rank);
            EXPECT_EQ(r.m_rankingTime, 9);
        };
    };
    // For a read that fails at the rank: the flag before it is already set, the rank keeps its
    // default -1, and the time keeps the clock value from construction instead of 9.
    auto stopped = [](const DataRanking& r) {
        EXPECT_EQ(r.m_needSubmit, 0);
        EXPECT_EQ(r.m_myRank, -1);
        EXPECT_NE(r.m_rankingTime, 9);
    };
    // 2147483648 still fits the unsigned 32-bit form, so only a check of the value against the
    // signed range can refuse it.
    runCases<DataRanking>({
        {"largest 32-bit value", ranking(2147483647L), true, held(2147483647L)},
        {"smallest 32-bit value", ranking(-2147483648L), true, held(-2147483648L)},
        {"one above the 32-bit range", ranking(2147483648L), false, stopped},
        {"one below the 32-bit range", ranking(-2147483649L), false, stopped},
        {"a 64-bit unsigned value",
         [](Packer& pk) {
             // Cast to a signed 64-bit type this value would become -1, the same as the default
             // rank. The false result is therefore what tells a refusal from a wrapped value.
             pk.pack_array(2);
             pk.pack_int(0);
             pk.pack_uint64(std::numeric_limits<uint64_t>::max());
         },
         false, stopped},
        {"a float where a long is expected",
         [](Packer& pk) {
             pk.pack_array(2);
             pk.pack_int(0);
             saverecord::packFloat64(pk, 3.0);
         },
         false, stopped},
    });
}

// Another writer may use a wider integer form than needed (a 64-bit long on a 64-bit phone); the value,
// not its width, decides whether it fits a field.
TEST(RecordConvert, WiderIntegerFormsAreAccepted) {
    struct Case {
        const char* what;
        Bytes element;
        long value;
    };
    // The bytes are spelled out because the packer would choose the shortest form. The uint 64
    // case holds 2147483647, the largest value a 32-bit signed field can take.
    const Case cases[] = {
        {"int 64", {0xd3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, 5},
        {"negative int 64", {0xd3, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}, -2},
        {"uint 64", {0xcf, 0x00, 0x00, 0x00, 0x00, 0x7f, 0xff, 0xff, 0xff}, 2147483647L},
        {"int 32", {0xd2, 0x00, 0x00, 0x00, 0x07}, 7},
        {"uint 16", {0xcd, 0x00, 0x01}, 1},
        {"int 8", {0xd0, 0x03}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // [element, element, 9]: the int field and the long field both take it.
        Bytes bytes = {0x93};
        bytes.insert(bytes.end(), c.element.begin(), c.element.end());
        bytes.insert(bytes.end(), c.element.begin(), c.element.end());
        // A reader that consumed the wrong width for either element would not find this 9 in its
        // place.
        bytes.push_back(0x09);
        DataRanking r;
        ASSERT_TRUE(unpack(bytes, r));
        EXPECT_EQ(r.m_needSubmit, c.value);
        EXPECT_EQ(r.m_myRank, c.value);
        EXPECT_EQ(r.m_rankingTime, 9);
    }
}

// Score i is 100 + i, so none equals the default 0 and each tells its position: with twenty scores
// the last is 119.
void writeScores(Packer& pk, int count) {
    pk.pack_array(count);
    for (int i = 0; i < count; ++i) {
        pk.pack_int(100 + i);
    }
}

TEST(RecordConvert, PlayerVectors) {
    runCases<DataPlayer>({
        {"three elements keep the other eleven fields",
         [](Packer& pk) {
             // The vectors take the size of the arrays read, three scores and one key, and are not
             // filled up to the default twenty.
             pk.pack_array(3);
             pk.pack_int(4);
             writeScores(pk, 3);
             pk.pack_array(1);
             pk.pack_v4raw(2);
             pk.pack_v4raw_body("k0", 2);
         },
         true,
         [](const DataPlayer& p) {
             EXPECT_EQ(p.m_reserved, 4);
             EXPECT_EQ(p.m_scores, (std::vector<int>{100, 101, 102}));
             EXPECT_EQ(p.m_keys, (std::vector<std::string>{"k0"}));
             EXPECT_EQ(p.m_spareIndex, -1);
             EXPECT_EQ(p.m_runLevel, 0);
         }},
        {"25 results are kept",
         [](Packer& pk) {
             pk.pack_array(2);
             pk.pack_int(0);
             writeScores(pk, 25);
         },
         true, [](const DataPlayer& p) { EXPECT_EQ(p.m_scores.size(), 25u); }},
        {"a float among the results leaves the results as they were",
         [](Packer& pk) {
             // The scores are replaced as a whole or not at all: the 1 converts, but because the
             // 2.0 after it does not, the twenty zeros remain. The reserved field, read earlier,
             // keeps its 6.
             pk.pack_array(2);
             pk.pack_int(6);
             pk.pack_array(2);
             pk.pack_int(1);
             saverecord::packFloat32(pk, 2.0f);
         },
         false,
         [](const DataPlayer& p) {
             EXPECT_EQ(p.m_reserved, 6);
             EXPECT_EQ(p.m_scores, std::vector<int>(20, 0));
         }},
        {"results that are not an array",
         [](Packer& pk) {
             pk.pack_array(2);
             pk.pack_int(6);
             pk.pack_int(1);
         },
         false, [](const DataPlayer& p) { EXPECT_EQ(p.m_scores, std::vector<int>(20, 0)); }},
        {"an integer among the keys",
         [](Packer& pk) {
             // Here the scores convert completely and stay, although the keys after them fail and
             // remain twenty empty strings.
             pk.pack_array(3);
             pk.pack_int(6);
             writeScores(pk, 20);
             pk.pack_array(1);
             pk.pack_int(1);
         },
         false,
         [](const DataPlayer& p) {
             EXPECT_EQ(p.m_scores[19], 119);
             EXPECT_EQ(p.m_keys, std::vector<std::string>(20));
         }},
    });
}

TEST(RecordConvert, StringForms) {
    auto named = [](const char* name) { return [name](const DataZembrio& z) { EXPECT_EQ(z.m_name, name); }; };
    runCases<DataZembrio>({
        {"str 8 from a newer writer",
         [](Packer& pk) {
             // Forty is above the 31 that a one-byte header can hold, so pack_str has to write the
             // str 8 header.
             pk.pack_array(2);
             pk.pack_int(0);
             pk.pack_str(40);
             pk.pack_str_body("0123456789012345678901234567890123456789", 40);
         },
         true, named("0123456789012345678901234567890123456789")},
        {"raw 16 holding a short string, as an old writer may",
         [](Packer& pk) {
             pk.pack_array(2);
             pk.pack_int(0);
             // pack_v4raw would pick the one-byte header for three characters, so the header is
             // written by hand and passed through as body bytes. The length is big-endian, 0x00
             // 0x03. The cast is needed because 0xda does not fit a signed char and a braced list
             // refuses the narrowing.
             const char bytes[] = {static_cast<char>(0xda), 0x00, 0x03, 'a', 'b', 'c'};
             pk.pack_v4raw_body(bytes, sizeof bytes);
         },
         true, named("abc")},
        {"raw 32 holding a short string",
         [](Packer& pk) {
             pk.pack_array(2);
             pk.pack_int(0);
             const char bytes[] = {static_cast<char>(0xdb), 0x00, 0x00, 0x00, 0x02, 'x', 'y'};
             pk.pack_v4raw_body(bytes, sizeof bytes);
         },
         true, named("xy")},
        {"bin",
         [](Packer& pk) {
             pk.pack_array(2);
             pk.pack_int(0);
             // Bin is a type of its own in msgpack, and a string field takes its bytes unchanged.
             pk.pack_bin(3);
             pk.pack_bin_body("abc", 3);
         },
         true, named("abc")},
        {"an integer where a string is expected",
         [](Packer& pk) {
             pk.pack_array(2);
             pk.pack_int(0);
             pk.pack_int(7);
         },
         false, named("")},
    });
}

// Hostile headers: counts and lengths far beyond the bytes present must fail without allocating them.
TEST(RecordConvert, HostileHeadersFail) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Several cases start with a valid outer array, so the false count or length sits inside it;
    // in the nested one the leading 0x00 fills the first field and the huge count lands on the
    // scores. The cut-short case promises five fields and ends after one of the four bytes of a
    // float.
    std::vector<Case> cases = {
        {"array of 4 billion elements", {0xdd, 0xff, 0xff, 0xff, 0xff, 0x00}},
        {"nested array of 4 billion elements", {0x92, 0x00, 0xdd, 0xff, 0xff, 0xff, 0xf0, 0x00}},
        {"map of 4 billion pairs", {0xdf, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00}},
        {"raw of 4 billion bytes", {0x91, 0xdb, 0xff, 0xff, 0xff, 0xff, 0x61}},
        {"bin of 4 billion bytes", {0x91, 0xc6, 0xff, 0xff, 0xff, 0xff, 0x61}},
        {"ext of 4 billion bytes", {0x91, 0xc9, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"array cut short", {0x95, 0x00, 0xca, 0x3f}},
        {"reserved byte", {0x91, 0xc1}},
        {"nothing", {}},
    };
    // 2000 one-element arrays, each inside the one before, around a single 0. The value is
    // complete, so the refusal cannot come from missing bytes.
    Bytes deep(2000, 0x91);
    deep.push_back(0x00);
    cases.push_back({"nested 2000 deep", deep});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPlayer p;
        EXPECT_FALSE(unpack(c.bytes, p));
        EXPECT_EQ(p.m_scores, std::vector<int>(20, 0));
    }
}

TEST(RecordConvert, BytesAfterTheValueAreIgnored) {
    // The last packed byte is the tutorial flag, 1 by default. Changing it to 0 shows that the
    // record was really read and not just left at its defaults.
    Bytes bytes = pack(DataSystem());
    bytes[bytes.size() - 1] = 0x00; // tutorial flag 0
    // 0xc1 is refused inside a value, as the reserved byte case above shows, so success here means
    // that reading ends with the first complete value.
    bytes.insert(bytes.end(), {0xc1, 0xff, 0x12});
    DataSystem s;
    EXPECT_TRUE(unpack(bytes, s));
    EXPECT_EQ(s.m_needTutorial, 0);
}

} // namespace
