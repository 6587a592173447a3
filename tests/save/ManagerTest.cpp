// The record managers over real files: defaults, round trips, damaged files, the legacy directory, kinds.

#include "SaveTestSupport.h"
#include "support/LogEntries.h"

#include "engine/base/Log.h"
#include "net/DataRankingManager.h"
#include "save/DataPlayerManager.h"
#include "save/DataSystemManager.h"
#include "save/DataZembrioManager.h"
#include "save/MessagepackUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

using namespace savetest;

namespace {

// Most tests make their managers as local objects and not through getInstance: a new object has no
// record in memory yet, so what it returns comes from a file or from the defaults.
class Managers : public SaveDirFixture {};

// Default times come from the clock and cannot be compared exactly. Five seconds either way cover
// the gap between making a record and checking it, while the 1000 that saveAll stores is far
// outside.
bool nearNow(long t) {
    return std::labs(t - static_cast<long>(std::time(nullptr))) <= 5;
}

// Together the four overloads compare every element the records pack: 3, 4, 14 and 5. A field
// added to a record needs a comparison here too, or a wrong value in it would pass for a default.
bool isDefault(const DataRanking& r) {
    return r.m_needSubmit == 1 && r.m_myRank == -1 && nearNow(r.m_rankingTime);
}
bool isDefault(const DataZembrio& z) {
    return z.m_reserved == 0 && z.m_name.empty() && z.m_password.empty() && z.m_uuid.empty();
}
bool isDefault(const DataPlayer& p) {
    // The vectors are compared whole, so a length other than 20 fails just as a wrong value does.
    return p.m_reserved == 0 && p.m_scores == std::vector<int>(20, 0) &&
           p.m_keys == std::vector<std::string>(20) && p.m_reserved2 == 0 && p.m_spareText1.empty() &&
           p.m_spareText2.empty() && p.m_spareText3.empty() && p.m_spareValue == 0 &&
           nearNow(p.m_spareTime) && p.m_spareIndex == -1 && p.m_runLevel == 0 && p.m_bodyLevel == 0 &&
           p.m_runExp == 0 && p.m_bodyExp == 0;
}
bool isDefault(const DataSystem& s) {
    return s.m_reserved == 0 && s.m_effectVolume == 1.0f && s.m_bgmVolume == 1.0f && s.m_reviewDone == 0 &&
           s.m_needTutorial == 1;
}

// Puts recognisable values in every record and saves them through the managers.
void saveAll() {
    DataRankingManager ranking;
    // getData gives a pointer to the manager's own record. Changes made through it stay in memory
    // until Save is called.
    DataRanking* r = ranking.getData(DataRankingManager::KIND_LEVEL);
    // The values set in this function differ from the defaults, so expectSaved cannot pass on a
    // record that failed to load.
    r->m_needSubmit = 0;
    r->m_myRank = 17;
    r->m_rankingTime = 1000;
    ranking.Save(DataRankingManager::KIND_LEVEL);

    DataZembrioManager zembrio;
    zembrio.getData()->m_name = "runner";
    zembrio.getData()->m_password = "secret-pass";
    zembrio.getData()->m_uuid = "uuid-1234";
    zembrio.Save();

    DataPlayerManager player;
    DataPlayer* p = player.getData(DataPlayerManager::KIND_LEVEL);
    for (int i = 0; i < 20; ++i) {
        p->m_scores[i] = 50 - i;
        p->m_keys[i] = "k" + std::to_string(i);
    }
    p->m_runLevel = 3;
    p->m_bodyExp = 77;
    p->m_spareTime = 1000;
    player.Save(DataPlayerManager::KIND_LEVEL);

    DataSystemManager system;
    system.getData()->m_effectVolume = 0.4f;
    system.getData()->m_bgmVolume = 0.7f;
    system.getData()->m_needTutorial = 0;
    system.Save();
}

// Uses managers of its own, so the values must come from the files and not from the objects
// saveAll changed. The numbers repeat those in saveAll, and the two functions must change
// together.
void expectSaved() {
    DataRankingManager ranking;
    const DataRanking* r = ranking.getData(DataRankingManager::KIND_LEVEL);
    EXPECT_EQ(r->m_needSubmit, 0);
    EXPECT_EQ(r->m_myRank, 17);
    EXPECT_EQ(r->m_rankingTime, 1000);

    DataZembrioManager zembrio;
    EXPECT_EQ(zembrio.getData()->m_name, "runner");
    EXPECT_EQ(zembrio.getData()->m_password, "secret-pass");
    EXPECT_EQ(zembrio.getData()->m_uuid, "uuid-1234");

    DataPlayerManager player;
    const DataPlayer* p = player.getData(DataPlayerManager::KIND_LEVEL);
    EXPECT_EQ(p->m_scores[0], 50);
    // saveAll stores 50 - i, so the last of the 20 scores is 50 - 19 = 31.
    EXPECT_EQ(p->m_scores[19], 31);
    EXPECT_EQ(p->m_keys[19], "k19");
    EXPECT_EQ(p->m_runLevel, 3);
    EXPECT_EQ(p->m_bodyExp, 77);

    DataSystemManager system;
    // Exact comparison works although 0.4 has no exact binary form: the file holds the float's own
    // 32 bits, so nothing is rounded on the way.
    EXPECT_EQ(system.getData()->m_effectVolume, 0.4f);
    EXPECT_EQ(system.getData()->m_bgmVolume, 0.7f);
    EXPECT_EQ(system.getData()->m_needTutorial, 0);
}

void expectAllDefaults() {
    DataRankingManager ranking;
    EXPECT_TRUE(isDefault(*ranking.getData(DataRankingManager::KIND_LEVEL)));
    DataZembrioManager zembrio;
    EXPECT_TRUE(isDefault(*zembrio.getData()));
    DataPlayerManager player;
    EXPECT_TRUE(isDefault(*player.getData(DataPlayerManager::KIND_LEVEL)));
    DataSystemManager system;
    EXPECT_TRUE(isDefault(*system.getData()));
}

// Tests that copy the files into a vector pair the copies with these names by index. A new record
// file has to be added here, or the damage, legacy and failed-write tests pass it by.
const char* const kFileNames[] = {"RankingData_0", "Zembrio", "PlayLayer_0", "System"};

TEST_F(Managers, FirstRunHasDefaultsAndWritesNothing) {
    expectAllDefaults();
    // Making a manager and asking for its data must not create a file; that is left to Save.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir));
}

TEST_F(Managers, SavedRecordsLoadOnFirstUse) {
    saveAll();
    for (const char* name : kFileNames) {
        EXPECT_TRUE(std::filesystem::is_regular_file(path(name))) << name;
        EXPECT_FALSE(std::filesystem::exists(path(std::string(name) + ".tmp"))) << name;
    }
    expectSaved();
}

TEST_F(Managers, SingletonIsOneInstance) {
    EXPECT_EQ(DataSystemManager::getInstance(), DataSystemManager::getInstance());
    EXPECT_EQ(DataPlayerManager::getInstance(), DataPlayerManager::getInstance());
    // The address must stay the same between calls, so that a change made through one pointer is
    // seen through the next.
    EXPECT_EQ(DataSystemManager::getInstance()->getData(), DataSystemManager::getInstance()->getData());
}

// Every way a file can be damaged: the record falls back to its defaults, never a crash.
TEST_F(Managers, DamagedFilesGiveDefaults) {
    struct Damage {
        const char* what;
        // Gets the intact file and returns the bytes to write in its place. Some cases ignore the
        // argument and build a file from nothing.
        std::function<Bytes(const Bytes& file)> apply;
    };
    const unsigned char otherKey[] = "another key of the same kind, 65 characters long, 0123456789abc";
    const Damage damages[] = {
        {"empty", [](const Bytes&) { return Bytes{}; }},
        {"header only", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 4); }},
        {"last byte cut", [](const Bytes& f) { return Bytes(f.begin(), f.end() - 1); }},
        {"last block cut", [](const Bytes& f) { return Bytes(f.begin(), f.end() - 8); }},
        {"length too large",
         [](const Bytes& f) {
             // Claims one block more than the body has: for the settings 14 becomes 22, which
             // needs 24 bytes where 16 are present.
             Bytes g = f;
             g[0] = static_cast<unsigned char>(g[0] + 8);
             return g;
         }},
        {"length cut in half",
         [](const Bytes& f) {
             // The body is now longer than the claim, so the record itself ends early: for the
             // settings 14 becomes 7, which is the array header, the first integer and one float,
             // two of the five elements.
             Bytes g = f;
             g[0] = static_cast<unsigned char>(g[0] / 2);
             return g;
         }},
        {"garbage body",
         [](const Bytes& f) {
             Bytes g = f;
             // Starts at 4 to keep the true length. The file's size and header still agree, and
             // the damage shows only when the deciphered bytes are read as a record.
             for (size_t i = 4; i < g.size(); ++i) {
                 g[i] = static_cast<unsigned char>(i * 131 + 7);
             }
             return g;
         }},
        {"wrong key",
         [&](const Bytes& f) {
             // Enciphers the same record again under another key. Decode gives the length without
             // padding, and fileFor pads the record anew, so only the key differs from a good
             // file.
             unsigned int size = 0;
             std::unique_ptr<unsigned char[]> plain(FileInterfaceEngine::Decode(f.data(), f.size(), size));
             return fileFor(Bytes(plain.get(), plain.get() + size), otherKey, sizeof otherKey);
         }},
        {"a map, not an array",
         [](const Bytes&) {
             // Valid msgpack under the right key: only the type of the top-level value is wrong.
             return fileFor(packed([](auto& pk) {
                 pk.pack_map(1);
                 pk.pack_int(0);
                 pk.pack_int(0);
             }));
         }},
        {"array of strings",
         [](const Bytes&) {
             // Each of the four records starts with an integer, so the conversion fails at the
             // first string, before any field has changed.
             return fileFor(packed([](auto& pk) {
                 pk.pack_array(3);
                 for (int i = 0; i < 3; ++i) {
                     pk.pack_v4raw(1);
                     pk.pack_v4raw_body("x", 1);
                 }
             }));
         }},
    };
    saveAll();
    std::vector<Bytes> good;
    // The intact bytes are copied before the first damage, so each case starts from a good file
    // and not from the one spoilt just before.
    for (const char* name : kFileNames) {
        good.push_back(readFile(path(name)));
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        for (size_t i = 0; i < std::size(kFileNames); ++i) {
            writeFile(path(kFileNames[i]), d.apply(good[i]));
        }
        // The legacy directory holds none of these files in this test, so there is no second copy
        // to fall back on.
        expectAllDefaults();
    }
}

TEST_F(Managers, LegacyDirectoryIsReadAndNeverWritten) {
    saveAll();
    for (const char* name : kFileNames) {
        // The files are moved, not copied. The writable directory is left without them, so
        // expectSaved can only be met from the legacy one.
        std::filesystem::rename(path(name), legacyPath(name));
    }
    std::vector<Bytes> legacy;
    for (const char* name : kFileNames) {
        legacy.push_back(readFile(legacyPath(name)));
    }
    expectSaved();

    DataSystemManager system;
    system.getData()->m_reviewDone = 1;
    system.Save();
    EXPECT_TRUE(std::filesystem::is_regular_file(path("System")));
    DataSystemManager again;
    EXPECT_EQ(again.getData()->m_reviewDone, 1);
    // 0.7 came in through the legacy file and was not touched since, so finding it here shows that
    // Save writes the whole record and not only the changed field.
    EXPECT_EQ(again.getData()->m_bgmVolume, 0.7f);
    for (size_t i = 0; i < std::size(kFileNames); ++i) {
        EXPECT_EQ(readFile(legacyPath(kFileNames[i])), legacy[i]);
    }
}

TEST_F(Managers, WritableDirectoryWinsOverLegacy) {
    DataSystem s;
    s.m_reviewDone = 1;
    ASSERT_TRUE(MessagepackUtil<DataSystem>().Save(s, path("System").c_str()));
    // The two copies differ in two fields. A review flag of 0 is also the default, so it is the 9
    // in m_reserved that would give away a legacy file read over the writable one.
    s.m_reviewDone = 0;
    s.m_reserved = 9;
    ASSERT_TRUE(MessagepackUtil<DataSystem>().Save(s, legacyPath("System").c_str()));
    DataSystemManager system;
    EXPECT_EQ(system.getData()->m_reviewDone, 1);
    EXPECT_EQ(system.getData()->m_reserved, 0);
}

// Without a legacy directory only the writable one is read: a record file in the working directory
// (where a bare file name would point) is never picked up.
TEST_F(Managers, NoLegacyDirectoryReadsNothingElse) {
    DataSystem s;
    s.m_reviewDone = 1;
    ASSERT_TRUE(MessagepackUtil<DataSystem>().Save(s, legacyPath("System").c_str()));
    engine::FileUtils::instance().setLegacyWritablePath("");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The manager is made while the process stands in the directory that holds the System file, so
    // a path made of the bare name would find it. The working directory belongs to the whole
    // process and is put back before the check.
    std::filesystem::current_path(m_legacyDir);
    DataSystemManager system;
    std::filesystem::current_path(previous);
    EXPECT_TRUE(isDefault(*system.getData()));
}

// An integer effect volume stops the conversion at element 2; the legacy file, when there is one,
// is read next over what was assigned.
TEST_F(Managers, SettingsWithIntegerVolumeTriesLegacy) {
    writeFile(path("System"), fileFor(packed([](auto& pk) {
                  pk.pack_array(5);
                  pk.pack_int(8);
                  pk.pack_int(1);
                  saverecord::packFloat32(pk, 0.5f);
                  pk.pack_int(1);
                  pk.pack_int(0);
              })));
    {
        DataSystemManager system;
        const DataSystem* s = system.getData();
        // A failed conversion is not undone. The 8 was assigned before the integer volume stopped
        // it, while the valid 0.5 after it is not reached and m_bgmVolume stays at 1.0.
        EXPECT_EQ(s->m_reserved, 8);
        EXPECT_EQ(s->m_effectVolume, 1.0f);
        EXPECT_EQ(s->m_bgmVolume, 1.0f);
        EXPECT_EQ(s->m_needTutorial, 1);
    }
    DataSystem legacy;
    legacy.m_reserved = 2;
    legacy.m_effectVolume = 0.2f;
    ASSERT_TRUE(MessagepackUtil<DataSystem>().Save(legacy, legacyPath("System").c_str()));
    DataSystemManager system;
    // The 2 replaces the 8 left from the first file, since the legacy record is read into the same
    // object.
    EXPECT_EQ(system.getData()->m_reserved, 2);
    EXPECT_EQ(system.getData()->m_effectVolume, 0.2f);
}

TEST_F(Managers, PlayerVectorsArePaddedAndLongerOnesKept) {
    writeFile(path("PlayLayer_0"), fileFor(packed([](auto& pk) {
                  // Holds 3 of the record's 14 elements: the integer 5, two scores and an empty
                  // list of keys.
                  pk.pack_array(3);
                  pk.pack_int(5);
                  pk.pack_array(2);
                  pk.pack_int(9);
                  pk.pack_int(8);
                  pk.pack_array(0);
              })));
    {
        DataPlayerManager player;
        DataPlayer* p = player.getData(DataPlayerManager::KIND_LEVEL);
        EXPECT_EQ(p->m_reserved, 5);
        // The conversion alone would leave two scores and no keys. The manager fills both vectors
        // up to 20, so code that indexes 0 to 19 stays in range.
        ASSERT_EQ(p->m_scores.size(), 20u);
        EXPECT_EQ(p->m_scores[0], 9);
        EXPECT_EQ(p->m_scores[1], 8);
        EXPECT_EQ(p->m_scores[2], 0);
        EXPECT_EQ(p->m_keys, std::vector<std::string>(20));
        EXPECT_EQ(p->m_spareIndex, -1);
        // Twenty is a lower bound, not a fixed size: elements 20 to 24 are added here with the
        // value 4 and must survive saving and loading.
        p->m_scores.resize(25, 4);
        p->m_keys.resize(25, "x");
        player.Save(DataPlayerManager::KIND_LEVEL);
    }
    DataPlayerManager player;
    EXPECT_EQ(player.getData(DataPlayerManager::KIND_LEVEL)->m_scores.size(), 25u);
    EXPECT_EQ(player.getData(DataPlayerManager::KIND_LEVEL)->m_keys.size(), 25u);
    EXPECT_EQ(player.getData(DataPlayerManager::KIND_LEVEL)->m_scores[24], 4);
}

TEST_F(Managers, KindsWithoutRecords) {
    DataPlayerManager player;
    DataPlayer* level = player.getData(DataPlayerManager::KIND_LEVEL);
    // For a kind without a record of its own the player manager returns the level record, not
    // null. The ranking manager below returns null instead, so its callers have to check.
    EXPECT_EQ(player.getData(DataPlayerManager::KIND_MAX), level);
    EXPECT_EQ(player.getData(DataRankingManager::KIND_LEVEL), level);
    EXPECT_EQ(player.getData(DataRankingManager::KIND_MAX), level);
    // Save is stricter than getData: a kind that getData answers with the level record still
    // writes no file.
    player.Save(DataPlayerManager::KIND_MAX);
    player.Save(DataRankingManager::KIND_MAX);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir));
    // A ranking kind is turned into the player kind first, so this writes the player's file.
    player.Save(DataRankingManager::KIND_LEVEL);
    EXPECT_TRUE(std::filesystem::is_regular_file(path("PlayLayer_0")));

    EXPECT_EQ(DataPlayerManager::getPlayerKindFromRankingKind(DataRankingManager::KIND_LEVEL),
              DataPlayerManager::KIND_LEVEL);
    EXPECT_EQ(DataPlayerManager::getPlayerKindFromRankingKind(DataRankingManager::KIND_MAX),
              DataPlayerManager::KIND_MAX);
    EXPECT_EQ(DataPlayerManager::getRankingKindFromPlayerKind(DataPlayerManager::KIND_LEVEL),
              DataRankingManager::KIND_LEVEL);
    EXPECT_EQ(DataPlayerManager::getRankingKindFromPlayerKind(DataPlayerManager::KIND_MAX),
              DataRankingManager::KIND_MAX);

    DataRankingManager ranking;
    EXPECT_NE(ranking.getData(DataRankingManager::KIND_LEVEL), nullptr);
    EXPECT_EQ(ranking.getData(DataRankingManager::KIND_MAX), nullptr);
    ranking.Save(DataRankingManager::KIND_MAX);
    EXPECT_FALSE(std::filesystem::exists(path("RankingData_1")));
    EXPECT_EQ(DataRankingManager::fileName(DataRankingManager::KIND_LEVEL), "RankingData_0");
}

TEST_F(Managers, KeyAndPasswordNeverLogged) {
    std::vector<std::string> lines;
    engine::LogSink previous = engine::setLogSink([&](const std::string& line) { lines.push_back(line); });
    saveAll();
    expectSaved();
    // 13 bytes are the header and 9 more, which is not a whole number of blocks. The load fails,
    // so what is logged for a damaged file is searched as well.
    writeFile(path("Zembrio"), Bytes(13, 0x42));
    DataZembrioManager damaged;
    // The sink holds a reference to lines, so the earlier one must be back in place before lines
    // is destroyed.
    engine::setLogSink(previous);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(BOXVAULT_SAVE_KEY), std::string::npos) << line;
        EXPECT_EQ(line.find("secret-pass"), std::string::npos) << line;
    }
}

} // namespace

// A save that cannot be written leaves the old state on disk; the managers' callers are not told,
// so each failed write leaves one error line that names the file.
TEST_F(Managers, AFailedSaveIsLoggedAsAnErrorNamingItsFile) {
    {
        testsupport::LogEntries log;
        saveAll();
        EXPECT_TRUE(log.of("save", engine::LogLevel::Error).empty()) << "nothing failed";
    }
    for (const char* name : kFileNames) {
        SCOPED_TRACE(name);
        // saveAll has left a regular file here, which must go before a directory can take its
        // name.
        std::filesystem::remove(path(name));
        // A directory where the file belongs: the write cannot replace it.
        std::filesystem::create_directory(path(name));
        writeFile(path(std::string(name) + "/inside"), {1});
        testsupport::LogEntries log;
        saveAll();
        const auto errors = log.of("save", engine::LogLevel::Error);
        // saveAll still writes all four records. The other three succeed, so exactly one error is
        // expected.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, "cannot save " + path(name));
        EXPECT_TRUE(std::filesystem::is_directory(path(name)));
        // Frees the name again, so the next round has only its own file blocked. The saveAll there
        // writes this one anew.
        std::filesystem::remove_all(path(name));
    }
}
