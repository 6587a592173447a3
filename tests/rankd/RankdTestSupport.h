#pragma once
// A fresh database file per test, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "RankStore.h"
#include "support/TempDir.h"

namespace rankdtest {

class DbFixture : public ::testing::Test {
  protected:
    void SetUp() override { open(); }
    void TearDown() override { store.reset(); }
    void open() {
        store.reset();
        std::string error;
        store = rankd::RankStore::Open(dbPath(), error);
        ASSERT_TRUE(store) << error;
    }
    std::string dbPath() const { return m_dir.file("rank.sqlite"); }

    std::unique_ptr<rankd::RankStore> store;

  private:
    testsupport::TempDir m_dir{"rankd"};
};

} // namespace rankdtest
