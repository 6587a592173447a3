// The tests' temporary directory: private, removed with its contents, and never a shared one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(TempDir, IsPrivateAndGoesWithEverythingInIt) {
    std::string path;
    {
        testsupport::TempDir a("support");
        testsupport::TempDir b("support");
        path = a.path();
        EXPECT_NE(a.path(), b.path());
        EXPECT_EQ(fs::path(path).filename().string().rfind("boxvault-support-", 0), 0u) << path;
        EXPECT_EQ((fs::status(path).permissions() & fs::perms::all), fs::perms::owner_all);
        EXPECT_EQ(a.pathWithSlash(), path + "/");
        fs::create_directories(a.file("inner/deeper"));
        std::ofstream(a.file("inner/deeper/f")) << "x";
    }
    EXPECT_FALSE(fs::exists(path));
}

// A helper that fell back to a shared directory would remove all of it when it went: a directory
// that cannot be made throws, and nothing is made or removed.
TEST(TempDir, ThatCannotBeMadeThrowsAndRemovesNothing) {
    testsupport::TempDir outer("support");
    const std::string missing = outer.file("missing");
    const std::string witness = outer.file("witness");
    std::ofstream(witness) << "kept";
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", missing.c_str(), 1);
    EXPECT_THROW(testsupport::TempDir inner("support"), std::runtime_error) << "no such TMPDIR";
    setenv("TMPDIR", outer.path().c_str(), 1);
    EXPECT_THROW(testsupport::TempDir inner("no/such"), std::runtime_error) << "mkdtemp fails";
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_TRUE(fs::exists(witness));
    EXPECT_EQ(std::distance(fs::directory_iterator(outer.path()), fs::directory_iterator()), 1)
        << "nothing made, nothing removed";
}

} // namespace
