#pragma once
// A fresh database file per test, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "RankStore.h"

namespace rankdtest {

class DbFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "boxvault-rankd-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        open();
    }
    void TearDown() override {
        store.reset();
        std::filesystem::remove_all(m_dir);
    }
    void open() {
        store.reset();
        std::string error;
        store = rankd::RankStore::Open(dbPath(), error);
        ASSERT_TRUE(store) << error;
    }
    std::string dbPath() const { return m_dir + "/rank.sqlite"; }

    std::unique_ptr<rankd::RankStore> store;

  private:
    std::string m_dir;
};

} // namespace rankdtest
