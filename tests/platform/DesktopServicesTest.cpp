// The desktop's own services: opening links without a shell, the web share pages, the device uuid.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/desktop/DesktopPlatform.h"
#include "platform/desktop/DeviceUUID.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/desktop/WebShare.h"

using platformtest::PlatformTest;

namespace {

// The opener replaced by a program that writes its argv to a file.
class UrlOpenTest : public PlatformTest {
  protected:
    // The opener's program belongs to the whole process, so the one in use is saved before the
    // swap and TearDown puts it back.
    void SetUp() override {
        PlatformTest::SetUp();
        m_oldProgram = UrlOpener::GetProgram();
        UrlOpener::SetProgram(BOXVAULT_RECORD_ARGV);
        m_argvFile = m_dir.file("argv");
        // The recording program runs as a separate process whose only argument is the address, so
        // the path of its output file reaches it through the environment.
        setenv("BOXVAULT_ARGV_FILE", m_argvFile.c_str(), 1);
    }
    void TearDown() override {
        // Waits for running children first, so none is still at work when the variable and the
        // program are put back.
        UrlOpener::ReapChildren(true);
        UrlOpener::SetProgram(m_oldProgram);
        unsetenv("BOXVAULT_ARGV_FILE");
        PlatformTest::TearDown();
    }
    // The argv the last opener got (after it has finished); empty if none ran.
    std::vector<std::string> childArgv() {
        // Waiting comes before reading, or the file could be missing or half written; 0 means no
        // child is left.
        EXPECT_EQ(UrlOpener::ReapChildren(true), 0);
        std::ifstream in(m_argvFile, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        size_t start = 0;
        // Each argument ends with a NUL, which no argument can contain: "ab\0c\0" is cut at i = 2
        // and i = 4 into "ab" and "c". A missing file leaves the text empty and gives no
        // arguments.
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\0') {
                args.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        }
        // Removed so that the next call sees only its own opener; a refused address would
        // otherwise appear to have started the previous one.
        std::remove(m_argvFile.c_str());
        return args;
    }
    std::string m_oldProgram;
    std::string m_argvFile;
};

TEST_F(UrlOpenTest, UrlReachesTheProgramAsOneArgumentWithoutAShell) {
    // Spaces, quotes, substitutions and words that look like options must all stay inside the
    // single argument, byte for byte.
    const std::string urls[] = {
        "https://example.com/a b;touch /tmp/boxvault-pwned;$(id)`id`'\"|&>x<y*?",
        "http://example.com/?q=ベスト&x=%20",
        "HTTPS://EXAMPLE.COM/",
        "https://example.com/ --new-window -e",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        ASSERT_TRUE(UrlOpener::Open(url));
        const auto argv = childArgv();
        ASSERT_EQ(argv.size(), 2u);
        EXPECT_EQ(argv[0], BOXVAULT_RECORD_ARGV);
        EXPECT_EQ(argv[1], url);
    }
    // This file would appear only if a shell had split the first address at its semicolon and run
    // the touch command.
    EXPECT_FALSE(std::ifstream("/tmp/boxvault-pwned").good());
}

TEST_F(UrlOpenTest, OnlyWebAddressesAreOpened) {
    // Besides other schemes, these cover a missing host, a single slash, anything before the
    // scheme (a leading dash could be read as an option) and control characters.
    const std::string refused[] = {
        "",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://example.com/",
        "-https://example.com/",
        " https://example.com/",
        "https://",
        "https:///path",
        "http:/example.com",
        "https://example.com/\nsecond line",
        "https://example.com/\x7f",
        "mailto:someone@example.com",
    };
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(UrlOpener::IsOpenable(url));
        EXPECT_FALSE(UrlOpener::Open(url));
        EXPECT_TRUE(childArgv().empty()); // nothing was started
    }
}

TEST_F(UrlOpenTest, MissingProgramFailsCleanly) {
    // The failed start must show in Open's own result, and the reap that does not wait must find
    // no child left behind.
    UrlOpener::SetProgram("/nonexistent/boxvault-no-such-opener");
    EXPECT_FALSE(UrlOpener::Open("https://example.com/"));
    EXPECT_EQ(UrlOpener::ReapChildren(false), 0);
}

// The installed desktop services open the share pages and links through the same opener.
TEST_F(UrlOpenTest, DesktopServicesOpenPagesInTheBrowser) {
    InstallDesktopPlatformServices();
    struct Case {
        std::function<void()> call;
        std::string url;
    };
    // Shared text is encoded, so the ampersand in "a&b" becomes %26 and cannot begin another query
    // parameter. The two-part tweet is joined by a space, %20, while UrlOpen passes its address on
    // unchanged.
    const Case cases[] = {
        {[] { CommonDispatcher::getInstance()->UrlOpen("https://example.com/review"); },
         "https://example.com/review"},
        {[] { LineDispatcher::getInstance()->Do("跳び箱 12段！ #boxvault"); },
         "https://line.me/R/share?text=%E8%B7%B3%E3%81%B3%E7%AE%B1%2012%E6%AE%B5%EF%BC%81%20%23boxvault"},
        {[] { LineDispatcher::getInstance()->DoImage("a&b"); }, "https://line.me/R/share?text=a%26b"},
        {[] { TwitterDispatcher::getInstance()->Tweet("😀 100%"); },
         "https://twitter.com/intent/tweet?text=%F0%9F%98%80%20100%25"},
        {[] { TwitterDispatcher::getInstance()->Tweet("a", "https://x.example/"); },
         "https://twitter.com/intent/tweet?text=a%20https%3A%2F%2Fx.example%2F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        c.call();
        const auto argv = childArgv();
        ASSERT_EQ(argv.size(), 2u);
        EXPECT_EQ(argv[1], c.url);
    }
    EXPECT_EQ(TwitterDispatcher::getInstance()->GetResult(), -1);
    // The dispatcher is held to the same rule as a direct Open: a file address starts nothing.
    CommonDispatcher::getInstance()->UrlOpen("file:///etc/passwd");
    EXPECT_TRUE(childArgv().empty());
}

TEST(WebShare, PercentEncodesEveryByteOutsideTheUnreservedSet) {
    // Encoding goes byte by byte: the two characters of "日本" take three UTF-8 bytes each and give
    // six escapes. The last case passes its length, 3, because a plain literal would end at the
    // NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {" !\"#$%&'()*+,/:;=?@[]", "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5D"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"𠮷", "%F0%A0%AE%B7"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(WebShare::PercentEncode(in), out);
    }
}

// The uuid is cached for the whole process, so the cache is dropped before and after each test;
// otherwise one test's uuid would be answered in the next, whatever its directory holds.
class DeviceUUIDTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        DeviceUUID::ResetCache();
    }
    void TearDown() override {
        DeviceUUID::ResetCache();
        PlatformTest::TearDown();
    }
    std::string path() const { return engine::FileUtils::instance().writablePath() + DeviceUUID::kFileName; }
};

TEST_F(DeviceUUIDTest, MadeOnceAndKeptAcrossRuns) {
    const std::string uuid = DeviceUUID::Get();
    ASSERT_TRUE(DeviceUUID::IsValid(uuid)) << uuid;
    EXPECT_EQ(DeviceUUID::Get(), uuid);
    EXPECT_EQ(engine::FileUtils::instance().readText(path()).value_or(""), uuid);
    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by its owner only, as the save files";
    DeviceUUID::ResetCache(); // a new run reads the stored one
    EXPECT_EQ(DeviceUUID::Get(), uuid);
}

TEST_F(DeviceUUIDTest, DamagedFileIsReplaced) {
    // The third has version digit 1 where a version 4 uuid has 4; the last has one character too
    // many, 37 instead of 36.
    for (const char* damaged : {"", "not-a-uuid", "3f2a6c1e-8b4d-1f7a-9c2e-1d5b7a9e0f34",
                                "3F2A6C1E-8B4D-4F7A-9C2E-1D5B7A9E0F34x"}) {
        SCOPED_TRACE(damaged);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // Get reads it.
        std::ofstream(path(), std::ios::binary) << damaged;
        DeviceUUID::ResetCache();
        const std::string uuid = DeviceUUID::Get();
        EXPECT_TRUE(DeviceUUID::IsValid(uuid)) << uuid;
        EXPECT_EQ(engine::FileUtils::instance().readText(path()).value_or(""), uuid);
    }
    // A stored uuid with a trailing line break (edited by hand) is kept, and made private.
    std::ofstream(path(), std::ios::binary) << "3f2a6c1e-8b4d-4f7a-9c2e-1d5b7a9e0f34\n";
    // Rewriting a file keeps its mode, so the 0600 of the loop's last uuid would still be there;
    // widening it first makes the check below prove that Get narrows it.
    chmod(path().c_str(), 0644);
    DeviceUUID::ResetCache();
    EXPECT_EQ(DeviceUUID::Get(), "3f2a6c1e-8b4d-4f7a-9c2e-1d5b7a9e0f34");
    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DeviceUUIDTest, UnwritableDirectoryStillGivesOneUuidPerRun) {
    engine::FileUtils::instance().setWritablePath(m_dir.file("missing/deeper"));
    std::filesystem::remove_all(m_dir.file("missing"));
    // A plain file in the place of a parent directory makes the path impossible to create, even
    // for a user whom permissions would not stop.
    std::ofstream(m_dir.file("missing")) << "a file where the directory should be";
    const std::string uuid = DeviceUUID::Get();
    EXPECT_TRUE(DeviceUUID::IsValid(uuid));
    // Nothing could be stored, so the same answer has to come from memory; a ResetCache before
    // this line would defeat the check.
    EXPECT_EQ(DeviceUUID::Get(), uuid);
}

TEST(DeviceUUIDGenerate, VersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string u = DeviceUUID::Generate();
        ASSERT_TRUE(DeviceUUID::IsValid(u)) << u;
        seen.insert(u);
    }
    // The set drops duplicates, so a size of 200 means that no two draws were equal.
    EXPECT_EQ(seen.size(), 200u);
}

// The account view asks the bridge; on the desktop (no Java VM) the bridge answers the device uuid.
TEST_F(DeviceUUIDTest, BridgeAnswersTheDesktopUuid) {
    // Asked before the services are installed, the bridge has only an empty answer, so this check
    // must stay ahead of the installation.
    EXPECT_EQ(NativeControllerJni::zembrioUUID(), "");
    InstallDesktopPlatformServices();
    const std::string uuid = NativeControllerJni::zembrioUUID();
    EXPECT_TRUE(DeviceUUID::IsValid(uuid));
    EXPECT_EQ(uuid, DeviceUUID::Get());
}

} // namespace
