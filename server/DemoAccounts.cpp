#include "DemoAccounts.h"

#include <cstdio>
#include <vector>

namespace rankd {

namespace {
// The board the game submits to: its store name, the level kind, higher is better.
const Board kLevelBoard{"Quindlemark", 0, true};
// Not of the form a stored hash takes, so no password ever verifies against it.
constexpr const char* kLockedHash = "locked";
} // namespace

bool SeedDemoAccounts(RankStore& store, long count, long maxScore, std::string& error) {
    std::vector<RankStore::SeedAccount> accounts;
    accounts.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        char uuid[32];
        char name[32];
        snprintf(uuid, sizeof uuid, "demo-%06ld", i + 1);
        snprintf(name, sizeof name, "Demo%ld", i + 1);
        // Evenly from the top score down to 0, ties where count exceeds the scores.
        const long score = count > 1 ? maxScore - (i * maxScore) / (count - 1) : maxScore;
        accounts.push_back({uuid, name, kLockedHash, score});
    }
    if (!store.Seed(kLevelBoard, accounts)) {
        error = "cannot store the demo accounts";
        return false;
    }
    return true;
}

} // namespace rankd
