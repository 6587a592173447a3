#pragma once
#include <string>

#include "RankStore.h"

namespace rankd {

// Demo players for tests, screenshots and load: count accounts on the game's level board, with scores
// spread from maxScore down to 0 (deterministic, so a given count always gives the same board). The
// accounts are listed but cannot log in: their stored hash matches no password.
bool SeedDemoAccounts(RankStore& store, long count, long maxScore, std::string& error);

} // namespace rankd
