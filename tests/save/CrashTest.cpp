// A save interrupted by a crash at any moment leaves a file that loads and holds either the record
// that was there or the one being written.

#include "SaveTestSupport.h"

#include "save/DataPlayer.h"
#include "save/MessagepackUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace savetest;

namespace {

// Every field follows from n, so a record mixed from two saves cannot pass for either.
DataPlayer recordNumber(int n) {
    DataPlayer p;
    for (int i = 0; i < DataPlayer::kScoreCount; ++i) {
        p.m_scores[i] = n * 100 + i;
        p.m_keys[i] = "key-" + std::to_string(n) + "-" + std::to_string(i);
    }
    p.m_spareText1 = std::string(static_cast<size_t>(n % 50), 't');
    p.m_spareValue = n;
    p.m_spareTime = n;
    p.m_runExp = n;
    return p;
}

Bytes packedRecord(const DataPlayer& p) {
    msgpack::sbuffer buffer;
    EXPECT_TRUE(MessagepackUtil<DataPlayer>().Pack(p, buffer));
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

class CrashSafety : public SaveDirFixture {};

TEST_F(CrashSafety, KilledSavesLeaveOldOrNewRecord) {
    const std::string file = path("PlayLayer_0");
    ASSERT_TRUE(MessagepackUtil<DataPlayer>().Save(recordNumber(0), file.c_str()));
    std::mt19937 rng(20240611);
    int last = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int n = last + 1;; ++n) {
                MessagepackUtil<DataPlayer>().Save(recordNumber(n), file.c_str());
            }
        }
        usleep(200 + rng() % 3000);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        DataPlayer loaded;
        ASSERT_TRUE(MessagepackUtil<DataPlayer>().Load(file.c_str(), loaded));
        const int n = loaded.m_spareValue;
        ASSERT_GE(n, last);
        ASSERT_EQ(packedRecord(loaded), packedRecord(recordNumber(n)));
        last = n;
    }
}

} // namespace
