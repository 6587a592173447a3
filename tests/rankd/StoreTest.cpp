// Both stores (SQLite and PostgreSQL) through one table of cases: best per board, order and competition
// ranks, the window around an account, a database that survives a restart, tallies that match the table
// under concurrent submits from two stores on one database, and the SQLite file's format and upgrade.

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <sqlite3.h>
#include <thread>

#include "RankdTestSupport.h"

namespace {

using rankd::Board;
using rankd::RankRow;
using rankd::RankStore;
using rankdtest::expectTallyMatchesTable;

// These two differ only in direction, so a test that writes to both also checks that the direction
// is part of what tells boards apart.
const Board kHigh{"Quindlemark", 0, true}; // higher scores first
const Board kLow{"Quindlemark", 0, false}; // lower scores first

// Account i gets the uuid prefix + i and the name "n" + i, so a test can turn a name back into a
// uuid by swapping the first letter. The position in the vector is also the order in which equal
// scores count as reached. Another prefix gives other accounts with the same names.
std::vector<RankStore::SeedAccount> seedsFor(const std::vector<long>& scores, const std::string& prefix) {
    std::vector<RankStore::SeedAccount> seeds;
    for (size_t i = 0; i < scores.size(); ++i) {
        seeds.push_back(
            {prefix + std::to_string(i), "n" + std::to_string(i), "pbkdf2-sha256$1$00$00", scores[i]});
    }
    return seeds;
}

// The whole board as it should be: better score first, equal scores in the order they were reached,
// rank = 1 + number of strictly better scores.
struct Expected {
    std::string name;
    long score;
    long rank;
};
// Ranks start at 0 and are filled in after the sort. For {30, 50, 50, 20, 50, 10} with higher
// first the result is n1, n2, n4 at rank 1, n0 at 4, n3 at 5 and n5 at 6.
std::vector<Expected> expectedBoard(const std::vector<long>& scores, bool higherFirst) {
    std::vector<Expected> all;
    for (size_t i = 0; i < scores.size(); ++i) {
        all.push_back({"n" + std::to_string(i), scores[i], 0});
    }
    // The sort must be stable: entries go in by index, and that order is what decides between
    // equal scores. A plain std::sort could swap them and the name comparisons would fail at
    // random ties.
    std::stable_sort(all.begin(), all.end(), [&](const Expected& a, const Expected& b) {
        return higherFirst ? a.score > b.score : a.score < b.score;
    });
    for (Expected& e : all) {
        // Counting the whole board for each entry is quadratic, which is fine for a few hundred
        // rows, and it does not depend on the sort being right.
        e.rank = 1 + std::count_if(all.begin(), all.end(), [&](const Expected& o) {
                     return higherFirst ? o.score > e.score : o.score < e.score;
                 });
    }
    return all;
}

// 1 + the accounts with a strictly better best.
long rankIn(const std::map<int64_t, long>& best, long score, bool higherFirst) {
    // The account's own entry may be in the map without harm, since a score is not strictly better
    // than itself. An empty map gives rank 1.
    return 1 + static_cast<long>(std::count_if(best.begin(), best.end(), [&](const auto& o) {
               return higherFirst ? o.second > score : o.second < score;
           }));
}

// Each TEST_P of this suite runs once per store kind listed where the suite is instantiated. The
// fixture supplies the store, its database, open() for a restart and openAnother() for a second
// store on the same database.
class Store : public rankdtest::StoreFixture {};

TEST_P(Store, TopListOrderAndTies) {
    const std::vector<long> scores = {30, 50, 50, 20, 50, 10};
    ASSERT_TRUE(store->Seed(kHigh, seedsFor(scores, "u")));
    std::vector<RankRow> rows;
    ASSERT_TRUE(store->Top(kHigh, rows));
    const auto expected = expectedBoard(scores, true);
    // This has to stop the test on a mismatch, because the loop indexes both vectors with the same
    // i.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name) << i;
        EXPECT_EQ(rows[i].score, expected[i].score) << i;
        EXPECT_EQ(rows[i].rank, expected[i].rank) << i;
    }
    EXPECT_EQ(rows[3].rank, 4); // 50, 50, 50, then 30 ranks 4th
}

TEST_P(Store, KeepsTheBestInTheBoardsDirection) {
    ASSERT_TRUE(store->PutAccount("u1", "one", "h"));
    const int64_t id = store->FindAccount("u1")->id;
    EXPECT_EQ(store->SubmitBest(kHigh, id, 10), RankStore::SubmitResult::Improved);
    // A worse score and an equal one both answer Kept: only a strictly better score replaces the
    // best.
    EXPECT_EQ(store->SubmitBest(kHigh, id, 5), RankStore::SubmitResult::Kept);
    EXPECT_EQ(store->SubmitBest(kHigh, id, 10), RankStore::SubmitResult::Kept);
    EXPECT_EQ(store->SubmitBest(kHigh, id, 12), RankStore::SubmitResult::Improved);
    // The account already holds 12 on the higher-first board, yet 10 is Improved here, because the
    // lower-first board has no best for it so far.
    EXPECT_EQ(store->SubmitBest(kLow, id, 10), RankStore::SubmitResult::Improved);
    EXPECT_EQ(store->SubmitBest(kLow, id, 12), RankStore::SubmitResult::Kept);
    EXPECT_EQ(store->SubmitBest(kLow, id, 3), RankStore::SubmitResult::Improved);
    std::vector<RankRow> rows;
    ASSERT_TRUE(store->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 12);
    ASSERT_TRUE(store->Top(kLow, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 3);
    // Other modes and stores are other boards.
    ASSERT_TRUE(store->Top(Board{"Quindlemark", 1, true}, rows));
    EXPECT_TRUE(rows.empty());
    ASSERT_TRUE(store->Top(Board{"Other", 0, true}, rows));
    EXPECT_TRUE(rows.empty());
}

TEST_P(Store, SubmitForAUuidWritesOnlyWhileItsHashIsTheVerifiedOne) {
    ASSERT_TRUE(store->PutAccount("u1", "one", "hash-1"));
    const int64_t id = store->FindAccount("u1")->id;
    // SubmitAs takes the uuid and the password hash the caller checked, and answers in two layers:
    // a SubmitResult when the account still has that hash, and nullopt when the uuid is unknown or
    // the hash has changed. Kept therefore still means that the account was accepted.
    EXPECT_EQ(store->SubmitAs(kHigh, "u1", "hash-1", 10), RankStore::SubmitResult::Improved);
    EXPECT_EQ(store->SubmitAs(kHigh, "u1", "hash-1", 4), RankStore::SubmitResult::Kept);
    // Another process reissued the password: the hash the caller verified against is gone.
    auto other = openAnother();
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->PutAccount("u1", "one", "hash-2"));
    // 20 would beat the stored 10, so only the outdated hash can be the reason for the refusal.
    EXPECT_EQ(store->SubmitAs(kHigh, "u1", "hash-1", 20), std::nullopt);
    EXPECT_EQ(store->SubmitAs(kHigh, "nobody", "hash-1", 20), std::nullopt);
    // In an SQL LIKE pattern the % would stand for any text and fit the current "hash-2".
    EXPECT_EQ(store->SubmitAs(kHigh, "u1", "hash-%", 20), std::nullopt); // compared, never matched
    EXPECT_EQ(store->Rank(kHigh, id), 1);
    std::vector<RankRow> rows;
    // Read through the other store, so the score comes from the shared database. It is still 10:
    // none of the three refused submits of 20 left a trace.
    ASSERT_TRUE(other->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 10);
    EXPECT_EQ(store->SubmitAs(kHigh, "u1", "hash-2", 20), RankStore::SubmitResult::Improved);
    ASSERT_TRUE(other->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 20);
    expectTallyMatchesTable(*db, kHigh);
}

TEST_P(Store, TopListHoldsAtMostOneHundred) {
    std::vector<long> scores(250);
    for (size_t i = 0; i < scores.size(); ++i) {
        // The cut at 100 falls inside a tie. Scores 28 to 36 occur six times each and 0 to 27
        // seven times, so 36 down to 22 fill 54 + 42 = 96 rows. The last four places go to the
        // earliest four of the seven accounts with 21, all at rank 97.
        scores[i] = static_cast<long>(i % 37);
    }
    ASSERT_TRUE(store->Seed(kHigh, seedsFor(scores, "u")));
    std::vector<RankRow> rows;
    ASSERT_TRUE(store->Top(kHigh, rows));
    const auto expected = expectedBoard(scores, true);
    ASSERT_EQ(rows.size(), 100u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name) << i;
        EXPECT_EQ(rows[i].rank, expected[i].rank) << i;
    }
}

TEST_P(Store, WindowAroundEveryKindOfPosition) {
    // A fixed seed gives the same scores on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<long> scores(420);
    for (long& s : scores) {
        s = static_cast<long>(rng() % 25); // many ties
    }
    for (const Board& board : {kHigh, kLow}) {
        SCOPED_TRACE(board.reverse ? "higher first" : "lower first");
        // The prefix gives each board accounts of its own, while the names stay "n" + i on both.
        ASSERT_TRUE(store->Seed(board, seedsFor(scores, board.reverse ? "h" : "l")));
        const auto expected = expectedBoard(scores, board.reverse);
        // The positions sit on both sides of each change in the window's start: 50 is the last one
        // with start 0, and 370 the first with the last possible start, 420 - 100 = 320. The
        // others are the two ends of the board and points well inside each range.
        for (size_t pos : {size_t{0}, size_t{1}, size_t{49}, size_t{50}, size_t{51}, size_t{200}, size_t{370},
                           size_t{371}, size_t{400}, size_t{419}}) {
            SCOPED_TRACE(pos);
            const std::string& name = expected[pos].name;
            // Dropping the "n" leaves the index, which is the same in the uuid.
            const std::string uuid = (board.reverse ? "h" : "l") + name.substr(1);
            const auto account = store->FindAccount(uuid);
            ASSERT_TRUE(account);
            std::vector<RankRow> rows;
            // Around reports -1 for an account without a score, so -2 shows when the call has not
            // set the value at all.
            int me = -2;
            ASSERT_TRUE(store->Around(board, account->id, rows, me));
            ASSERT_EQ(rows.size(), 100u);
            // Half before when there is room on both sides; otherwise the window stops at the board's end.
            const size_t start = pos < 50 ? 0 : std::min(pos - 50, expected.size() - 100);
            // Position 49 gives start 0 and index 49, position 51 gives start 1 and index 50, and
            // position 400 gives min(350, 320) = 320 and index 80. The case below 50 is split off
            // because pos is unsigned: 49 - 50 would wrap to a huge number and min would pick 320.
            EXPECT_EQ(me, static_cast<int>(pos - start));
            EXPECT_EQ(rows[static_cast<size_t>(me)].name, name);
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].name, expected[start + i].name) << i;
                EXPECT_EQ(rows[i].rank, expected[start + i].rank) << i;
                EXPECT_EQ(rows[i].score, expected[start + i].score) << i;
            }
            // Read with the account by its uuid: the same window.
            std::optional<rankd::Account> byUuid;
            std::vector<RankRow> same;
            int sameMe = -2;
            ASSERT_TRUE(store->AroundOf(board, uuid, byUuid, same, sameMe));
            // Must hold before the optional is read below. An unknown uuid also makes AroundOf
            // return true, so the return value alone does not say that there is an account.
            ASSERT_TRUE(byUuid);
            EXPECT_EQ(byUuid->id, account->id);
            EXPECT_EQ(byUuid->pwHash, account->pwHash);
            EXPECT_EQ(sameMe, me);
            ASSERT_EQ(same.size(), rows.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(same[i].account, rows[i].account) << i;
                EXPECT_EQ(same[i].rank, rows[i].rank) << i;
            }
        }
    }
}

TEST_P(Store, RanksFollowImprovementsAndRestarts) {
    // Many submissions, most of them no improvement: the ranks must match the bests as they end up.
    std::mt19937 rng(11);
    std::vector<int64_t> ids;
    std::map<int64_t, long> best;
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(store->PutAccount("acc" + std::to_string(i), "n" + std::to_string(i), "h"));
        ids.push_back(store->FindAccount("acc" + std::to_string(i))->id);
    }
    // About ten submissions per account, with scores from 0 to 29, so there are many ties and a
    // typical account improves only a few times.
    for (int n = 0; n < 1500; ++n) {
        const int64_t id = ids[rng() % ids.size()];
        const long score = static_cast<long>(rng() % 30);
        // The count comes first so that a first score of 0 counts as an improvement. It also keeps
        // best[id] from adding an entry of 0 for an account that has not submitted yet.
        const bool improves = best.count(id) == 0 || score > best[id];
        EXPECT_EQ(store->SubmitBest(kHigh, id, score),
                  improves ? RankStore::SubmitResult::Improved : RankStore::SubmitResult::Kept);
        if (improves) {
            best[id] = score;
        }
    }
    // Works from the final bests, held by reference, so the same function serves both passes.
    auto expectedRank = [&](long score) {
        return 1 + static_cast<long>(
                       std::count_if(best.begin(), best.end(), [&](auto& b) { return b.second > score; }));
    };
    // The same checks run twice: first on the store that took the submissions, then on one opened
    // afresh, which has only what the database kept.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "running" : "after a restart");
        std::vector<RankRow> rows;
        ASSERT_TRUE(store->Top(kHigh, rows));
        ASSERT_EQ(rows.size(), 100u);
        for (const RankRow& r : rows) {
            EXPECT_EQ(r.score, best[r.account]);
            EXPECT_EQ(r.rank, expectedRank(r.score));
        }
        // Every 17th account, nine in all, gets its window checked; the loop after this one checks
        // the rank of each account that has a score.
        for (size_t k = 0; k < ids.size(); k += 17) {
            int me = -1;
            ASSERT_TRUE(store->Around(kHigh, ids[k], rows, me));
            ASSERT_GE(me, 0);
            EXPECT_EQ(rows[static_cast<size_t>(me)].account, ids[k]);
            for (const RankRow& r : rows) {
                EXPECT_EQ(r.rank, expectedRank(r.score));
            }
        }
        for (const auto& [id, score] : best) {
            EXPECT_EQ(store->Rank(kHigh, id), expectedRank(score));
        }
        // At the end of the first pass this replaces the store with a newly opened one on the same
        // database. After the second pass nothing reads the new store any more.
        open();
    }
}

TEST_P(Store, SmallBoardAndAccountWithoutScore) {
    // The order is 9, 7, 5, so u2 with 7 stands at index 1 with rank 2. With fewer than 100 rows
    // the window is the whole board.
    ASSERT_TRUE(store->Seed(kHigh, seedsFor({5, 9, 7}, "u")));
    const auto account = store->FindAccount("u2");
    std::vector<RankRow> rows;
    int me = -2;
    ASSERT_TRUE(store->Around(kHigh, account->id, rows, me));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(me, 1);
    EXPECT_EQ(rows[1].score, 7);
    EXPECT_EQ(rows[1].rank, 2);
    ASSERT_TRUE(store->PutAccount("new", "new", "h"));
    // Having no score is an answer, not an error: the call succeeds with no rows and index -1, and
    // Rank gives 0. The vector still holds the three rows from before, so this also checks that
    // Around empties it.
    ASSERT_TRUE(store->Around(kHigh, store->FindAccount("new")->id, rows, me));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(me, -1);
    EXPECT_EQ(store->Rank(kHigh, store->FindAccount("new")->id), 0);
    std::optional<rankd::Account> found;
    ASSERT_TRUE(store->AroundOf(kHigh, "new", found, rows, me));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "new");
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(me, -1);
    // An unknown uuid also succeeds. The optional still holds "new" from the previous call, so
    // AroundOf has to reset it for the caller to tell this case from an account without a score.
    ASSERT_TRUE(store->AroundOf(kHigh, "nobody", found, rows, me));
    EXPECT_FALSE(found);
    EXPECT_TRUE(rows.empty());
    // Accounts without a score do not count towards the rank of others.
    EXPECT_EQ(store->Rank(kHigh, account->id), 2);
}

TEST_P(Store, SurvivesARestartWithItsTieOrder) {
    ASSERT_TRUE(store->Seed(kHigh, seedsFor({50, 40}, "u")));
    // The order in which scores were reached has to come from the database now. If the count
    // behind it began again from the start, "late" could be placed in front of n0.
    open();
    ASSERT_TRUE(store->PutAccount("late", "late", "h"));
    const int64_t late = store->FindAccount("late")->id;
    ASSERT_EQ(store->SubmitBest(kHigh, late, 50), RankStore::SubmitResult::Improved);
    std::vector<RankRow> rows;
    ASSERT_TRUE(store->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 3u);
    // Reached after the restart, so behind the earlier 50.
    EXPECT_EQ(rows[0].name, "n0");
    EXPECT_EQ(rows[1].name, "late");
    EXPECT_EQ(rows[1].rank, 1);
    EXPECT_EQ(rows[2].rank, 3);
}

TEST_P(Store, ReissueKeepsIdAndScores) {
    ASSERT_TRUE(store->PutAccount("dev", "first", "hash1"));
    const auto before = store->FindAccount("dev");
    ASSERT_EQ(store->SubmitBest(kHigh, before->id, 8), RankStore::SubmitResult::Improved);
    ASSERT_TRUE(store->PutAccount("dev", "second", "hash2"));
    const auto after = store->FindAccount("dev");
    // The id has to stay because the bests are stored by account id; a new id would cut the
    // account off from its scores.
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(after->name, "second");
    EXPECT_EQ(after->pwHash, "hash2");
    std::vector<RankRow> rows;
    ASSERT_TRUE(store->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "second");
    EXPECT_FALSE(store->FindAccount("other"));
    // Renamed through another process: every list on every board shows the new name, and so does a best
    // reached after the renaming.
    ASSERT_EQ(store->SubmitBest(kLow, before->id, 3), RankStore::SubmitResult::Improved);
    // The renaming goes through a second store, so the first is not told of it. It passes only if
    // it reads the name from the database and not from something it remembered.
    auto other = openAnother();
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->PutAccount("dev", "third", "hash3"));
    // This best is written by the store that did not do the renaming, and it too must carry the
    // new name.
    ASSERT_EQ(store->SubmitBest(Board{"Other", 2, true}, before->id, 1), RankStore::SubmitResult::Improved);
    int me = -1;
    for (const Board& board : {kHigh, kLow, Board{"Other", 2, true}}) {
        ASSERT_TRUE(store->Top(board, rows));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, "third") << board.kvs << board.reverse;
        ASSERT_TRUE(store->Around(board, before->id, rows, me));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, "third") << board.kvs << board.reverse;
    }
    // A seed that renames an account renames its other bests too.
    ASSERT_TRUE(store->Seed(Board{"Other", 3, true}, {{"dev", "fourth", "hash3", 5}}));
    // The seed wrote to mode 3 of another board, and the new name is read on a board it did not
    // touch.
    ASSERT_TRUE(store->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "fourth");
}

TEST_P(Store, QuotesAndSqlInValuesAreJustText) {
    // If the text were pasted into a statement, the quote would end the literal and the rest would
    // run as SQL. The name has to come back character for character, and the lookups after the
    // insert show that the account table is still there.
    const std::string uuid = "x'); DROP TABLE account; --";
    ASSERT_TRUE(store->PutAccount(uuid, "Robert'); DROP TABLE best;--", "h"));
    ASSERT_TRUE(store->FindAccount(uuid));
    EXPECT_EQ(store->FindAccount(uuid)->name, "Robert'); DROP TABLE best;--");
    std::vector<RankRow> rows;
    EXPECT_TRUE(store->Top(Board{"x' OR '1'='1", 0, true}, rows));
    EXPECT_TRUE(rows.empty());
}

TEST_P(Store, ListsOfUnplayedBoardsLeaveNothingBehind) {
    // Anyone may ask for the top list of any store name and mode; that must not grow the server.
    ASSERT_TRUE(store->Seed(kHigh, seedsFor({5, 9}, "u")));
    // The number of boards that have a tally, taken as the baseline for the loop below.
    ASSERT_EQ(store->TalliedBoards(), 1u);
    std::vector<RankRow> rows;
    for (int i = 0; i < 500; ++i) {
        // Five hundred different store names, over modes 0 to 99 and both directions. Each call
        // succeeds with an empty list, and none may leave a tally entry.
        ASSERT_TRUE(store->Top(Board{"Store" + std::to_string(i), i % 100, i % 2 == 0}, rows));
        EXPECT_TRUE(rows.empty());
    }
    EXPECT_EQ(store->TalliedBoards(), 1u);
    ASSERT_TRUE(store->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].rank, 2);
}

TEST_P(Store, WideScoresRankExactly) {
    // Scores spread over 0..10^9, with ties and the bucket edges: every rank is counted, none walked.
    std::mt19937 rng(5);
    std::vector<long> scores = {0, 1, 15, 16, 17, 255, 256, 4095, 4096, 65536, 999999999, 1000000000, 1, 16};
    // Random scores in a range this wide hardly ever tie, so whenever the size is a multiple of 9
    // an earlier score is repeated: at size 18 it copies scores[6], which is 256. The modulus is
    // one above 10^9 so that 10^9 itself can occur.
    while (scores.size() < 400) {
        scores.push_back(scores.size() % 9 == 0 ? scores[scores.size() / 3]
                                                : static_cast<long>(rng() % 1000000001));
    }
    for (const Board& board : {kHigh, kLow}) {
        SCOPED_TRACE(board.reverse ? "higher first" : "lower first");
        const std::string prefix = board.reverse ? "h" : "l";
        ASSERT_TRUE(store->Seed(board, seedsFor(scores, prefix)));
        expectTallyMatchesTable(*db, board);
        const auto expected = expectedBoard(scores, board.reverse);
        // The names are unique within a board, so a row can be checked by its name wherever it
        // appears in a window.
        std::map<std::string, long> rankOf;
        for (const Expected& e : expected) {
            rankOf[e.name] = e.rank;
        }
        std::vector<int64_t> ids;
        for (size_t i = 0; i < scores.size(); ++i) {
            ids.push_back(store->FindAccount(prefix + std::to_string(i))->id);
            EXPECT_EQ(store->Rank(board, ids.back()), rankOf["n" + std::to_string(i)]) << i;
        }
        // Both ends of the board and two places inside it, so the window is also checked where it
        // is cut off by the top or the bottom.
        for (size_t pos : {size_t{0}, size_t{73}, size_t{250}, size_t{399}}) {
            const std::string uuid = prefix + expected[pos].name.substr(1);
            std::vector<RankRow> rows;
            int me = -1;
            ASSERT_TRUE(store->Around(board, store->FindAccount(uuid)->id, rows, me));
            ASSERT_GE(me, 0);
            for (const RankRow& r : rows) {
                EXPECT_EQ(r.rank, rankOf[r.name]) << r.name;
            }
        }
        // Long jumps up the board move an account through several levels of the tally.
        std::map<int64_t, long> best;
        // Starts from the seeded scores: the first submission for an account here already has a
        // best to beat.
        for (size_t i = 0; i < scores.size(); ++i) {
            best[ids[i]] = scores[i];
        }
        for (int n = 0; n < 150; ++n) {
            const size_t i = rng() % ids.size();
            const long score = static_cast<long>(rng() % 1000000001);
            // The comparison follows the board's direction, and an equal score is no improvement
            // in either.
            const bool improves = board.reverse ? score > best[ids[i]] : score < best[ids[i]];
            ASSERT_EQ(store->SubmitBest(board, ids[i], score),
                      improves ? RankStore::SubmitResult::Improved : RankStore::SubmitResult::Kept);
            if (improves) {
                best[ids[i]] = score;
            }
        }
        // Checked again after the submissions, because an improvement has to take the old score
        // out of the tally as well as add the new one.
        expectTallyMatchesTable(*db, board);
        for (const auto& [id, score] : best) {
            const long want = rankIn(best, score, board.reverse);
            EXPECT_EQ(store->Rank(board, id), want);
        }
    }
}

TEST_P(Store, ScoresTheTallyCannotCountAreRefused) {
    ASSERT_TRUE(store->PutAccount("u1", "one", "h"));
    const int64_t id = store->FindAccount("u1")->id;
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold. The answer is Failed and
    // not Kept, so the caller can tell a refused score from one that was merely not better.
    EXPECT_EQ(store->SubmitBest(kHigh, id, 2147483648L), RankStore::SubmitResult::Failed);
    // A seed goes in as a whole or not at all. s0 has the valid score 1, but the second score is
    // refused, so below neither the account s0 nor a tally for the board may exist.
    EXPECT_FALSE(store->Seed(kHigh, seedsFor({1, 2147483648L}, "s")));
    std::vector<RankRow> rows;
    ASSERT_TRUE(store->Top(kHigh, rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(store->FindAccount("s0"));
    EXPECT_EQ(store->TalliedBoards(), 0u);
}

TEST_P(Store, ConcurrentSubmitsFromTwoStoresLoseNothing) {
    // Two stores on one database stand for two server processes. Threads on both submit for the same
    // accounts at once, on a narrow board (many accounts per bucket) and a wide one.
    auto other = openAnother();
    ASSERT_TRUE(other);
    constexpr int kAccounts = 30;
    std::vector<int64_t> ids;
    for (int i = 0; i < kAccounts; ++i) {
        ASSERT_TRUE(store->PutAccount("c" + std::to_string(i), "n" + std::to_string(i), "h"));
        ids.push_back(store->FindAccount("c" + std::to_string(i))->id);
    }
    std::mutex mutex;
    std::map<int64_t, long> bestHigh;
    std::map<int64_t, long> bestLow;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it. The rest is captured
        // by reference and outlives the threads, which are joined before the function goes on.
        threads.emplace_back([&, t] {
            // Four threads share each store, so submits collide inside one store as well as
            // between the two.
            RankStore& s = t % 2 == 0 ? *store : *other;
            // One generator per thread, since std::mt19937 must not be used from several threads
            // at once. Different seeds give each thread its own sequence.
            std::mt19937 rng(static_cast<unsigned>(100 + t));
            for (int n = 0; n < 120; ++n) {
                const int64_t id = ids[rng() % ids.size()];
                const bool wide = n % 2 == 1;
                const long score =
                    wide ? static_cast<long>(rng() % 1000000001) : static_cast<long>(rng() % 20);
                const Board& board = wide ? kLow : kHigh;
                // Only Failed is counted. Whether a submit is Improved or Kept depends on how the
                // threads interleave, so it cannot be predicted here.
                if (s.SubmitBest(board, id, score) == RankStore::SubmitResult::Failed) {
                    ++failures;
                }
                // The lock covers the map only, and the submit above runs outside it, so the
                // stores really do work at the same time. The map may see the scores in another
                // order than the database, but the highest or lowest of a set is the same in any
                // order.
                std::lock_guard<std::mutex> lock(mutex);
                auto& best = wide ? bestLow : bestHigh;
                const auto it = best.find(id);
                if (it == best.end() || (wide ? score < it->second : score > it->second)) {
                    best[id] = score;
                }
            }
        });
    }
    // After the joins the maps can be read without the mutex.
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // Scores and ranks are compared but not the order within a tie, because the test does not know
    // which thread reached a score first.
    for (const auto& [board, best] : {std::pair<Board, std::map<int64_t, long>>{kHigh, bestHigh},
                                      std::pair<Board, std::map<int64_t, long>>{kLow, bestLow}}) {
        SCOPED_TRACE(board.reverse ? "narrow, higher first" : "wide, lower first");
        expectTallyMatchesTable(*db, board);
        std::vector<RankRow> rows;
        ASSERT_TRUE(other->Top(board, rows));
        // At most 30 accounts have a score, well under the 100 rows of a top list, so each of them
        // must appear.
        ASSERT_EQ(rows.size(), best.size());
        for (const RankRow& r : rows) {
            EXPECT_EQ(r.score, best.at(r.account));
        }
        for (const auto& [id, score] : best) {
            const long want = rankIn(best, score, board.reverse);
            EXPECT_EQ(store->Rank(board, id), want);
            // Both stores have to give the same rank, so one that counted only the submits made
            // through itself would be found out here.
            EXPECT_EQ(other->Rank(board, id), want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Store,
                         ::testing::Values(rankdtest::StoreKind::Sqlite, rankdtest::StoreKind::Postgres),
                         rankdtest::kindName);

// The PostgreSQL store's connections cut by the database (a restart, a failover, an administrator).
class PgConnections : public rankdtest::StoreFixture {};

TEST_P(PgConnections, ADatabaseWithoutNamesOnItsBestsGetsThemAtStart) {
    // The layout of the first PostgreSQL databases: names in account only.
    ASSERT_TRUE(store->Seed(kHigh, seedsFor({5, 9}, "u")));
    // Closes the store before the table is changed beneath it.
    store.reset();
    // Takes what follows the last "=" in the location as the database name, so the name has to be
    // the last setting there.
    const std::string database = db->location().substr(db->location().rfind('=') + 1);
    std::string error;
    ASSERT_TRUE(db->cluster()->exec(database, "ALTER TABLE best DROP COLUMN name", error)) << error;
    // Opening has to add the column again and fill it from the accounts; without the names the
    // list below could not show n1 and n0.
    open();
    std::vector<RankRow> rows;
    ASSERT_TRUE(store->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "n1");
    EXPECT_EQ(rows[1].name, "n0");
}

TEST_P(PgConnections, CutConnectionsAreMadeAgain) {
    ASSERT_TRUE(store->Seed(kHigh, seedsFor({5, 9}, "u")));
    const int64_t id = store->FindAccount("u0")->id;
    const std::string database = db->location().substr(db->location().rfind('=') + 1);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::vector<std::string>> rows;
        std::string error;
        // Ends each connection to this database except the one running the query, which would
        // otherwise cut itself off before it could answer. The count makes the result a single
        // number: how many were ended.
        ASSERT_TRUE(
            db->query("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
                          database + "' AND pid <> pg_backend_pid()",
                      rows, error))
            << error;
        // If no connection was cut, the calls below would prove nothing.
        ASSERT_NE(rows[0][0], "0");
        // Every call finds its connection gone and runs again on a new one.
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(store->FindAccount("u1"));
        }
        // The scores 10, 11 and 12 each beat the one before, so each round must answer Improved. A
        // submit that was stored and then repeated would meet its own score and answer Kept.
        EXPECT_EQ(store->SubmitBest(kHigh, id, 10 + round), RankStore::SubmitResult::Improved);
        EXPECT_EQ(store->Rank(kHigh, id), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PgConnections, ::testing::Values(rankdtest::StoreKind::Postgres),
                         rankdtest::kindName);

// A file made before the tally existed: accounts and bests only, schema version 0.
class SqliteUpgrade : public rankdtest::StoreFixture {};

TEST_P(SqliteUpgrade, AFileWithoutTallyGetsOneAndKeepsItsOrder) {
    // The store has to let go of the file before it is deleted and written again.
    store.reset();
    // In WAL mode SQLite keeps recent changes in a file next to the database. One left over from
    // the old database must not be paired with the new file.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(db->location() + suffix);
    }
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(db->location().c_str(), &conn), SQLITE_OK);
    // On this board sortkey is the negated score, so ascending order puts higher scores first, and
    // seq decides ties. That gives "two" with 50, then "three" (seq 3) before "one" (seq 7) with
    // 40 each, although "one" is inserted first.
    const char* old = R"SQL(
PRAGMA journal_mode=WAL;
CREATE TABLE account(id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  pw_hash TEXT NOT NULL, created INTEGER NOT NULL, issued INTEGER NOT NULL);
CREATE TABLE best(kvs TEXT NOT NULL, mode INTEGER NOT NULL, reverse INTEGER NOT NULL,
  account INTEGER NOT NULL REFERENCES account(id), score INTEGER NOT NULL, sortkey INTEGER NOT NULL,
  seq INTEGER NOT NULL, PRIMARY KEY(kvs, mode, reverse, account)) WITHOUT ROWID;
CREATE INDEX best_order ON best(kvs, mode, reverse, sortkey, seq);
INSERT INTO account VALUES(1, 'u1', 'one', 'h', 0, 0), (2, 'u2', 'two', 'h', 0, 0), (3, 'u3', 'three', 'h', 0, 0);
INSERT INTO best VALUES('Quindlemark', 0, 1, 1, 40, -40, 7), ('Quindlemark', 0, 1, 2, 50, -50, 9),
  ('Quindlemark', 0, 1, 3, 40, -40, 3);
)SQL";
    ASSERT_EQ(sqlite3_exec(conn, old, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(conn);
    sqlite3_close(conn);
    // The upgrade happens in this call, so the tally has to match the table before anything is
    // submitted.
    open();
    expectTallyMatchesTable(*db, kHigh);
    ASSERT_TRUE(store->PutAccount("u4", "four", "h"));
    // Reached after every stored best, so behind both 40s.
    ASSERT_EQ(store->SubmitBest(kHigh, store->FindAccount("u4")->id, 40), RankStore::SubmitResult::Improved);
    std::vector<RankRow> rows;
    ASSERT_TRUE(store->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 4u);
    const char* names[] = {"two", "three", "one", "four"};
    // Three accounts share 40 behind a single 50, so all three have rank 2.
    const long ranks[] = {1, 2, 2, 2};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, names[i]) << i;
        EXPECT_EQ(rows[i].rank, ranks[i]) << i;
    }
    expectTallyMatchesTable(*db, kHigh);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SqliteUpgrade, ::testing::Values(rankdtest::StoreKind::Sqlite),
                         rankdtest::kindName);

TEST(StoreKinds, TheDatabaseArgumentPicksTheStore) {
    // A connection string is either a URL with one of the two PostgreSQL schemes or a list of
    // keyword=value settings, with blanks allowed. An "=" alone does not decide it:
    // "./dbname=rank" is a path, and "Data=1.sqlite" does not start with a connection keyword.
    const struct {
        const char* db;
        bool postgres;
    } cases[] = {
        {"postgresql://rank@db.example/rank", true},
        {"postgres://localhost/rank", true},
        {"host=/run/postgresql dbname=rank", true},
        {"  dbname = rank", true},
        {"service=rank", true},
        {"rank.sqlite", false},
        {"/var/lib/boxvault/rank.sqlite", false},
        {"./dbname=rank", false},
        {"Data=1.sqlite", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RankStore::IsPostgres(c.db), c.postgres) << c.db;
    }
}

TEST(StoreKinds, AnUnreachableDatabaseIsAnErrorNotACrash) {
    testsupport::TempDir dir;
    std::string error;
    // libpq takes a host that starts with a slash as the directory of a Unix socket. The temporary
    // directory holds no socket, so the connection fails without any network.
    EXPECT_FALSE(RankStore::Open("host=" + dir.path() + " port=1 dbname=rank connect_timeout=2", error));
    EXPECT_FALSE(error.empty());
    // Cleared before each case, so that each failure has to bring its own message.
    error.clear();
    // SQLite creates a missing file but not a missing directory, so this open cannot succeed.
    EXPECT_FALSE(RankStore::Open(dir.path() + "/missing/rank.sqlite", error));
    EXPECT_FALSE(error.empty());
    // Not a database at all.
    const std::string junk = dir.file("junk.sqlite");
    FILE* f = fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("this is not a SQLite file, just text long enough to fill a header of one............", f);
    fclose(f);
    error.clear();
    // SQLite reads the header only when the file is first used, so opening junk succeeds at the
    // library level. Open has to run something on the connection to notice.
    EXPECT_FALSE(RankStore::Open(junk, error));
    EXPECT_FALSE(error.empty());
}

TEST(SqliteMemory, AnInMemoryDatabaseIsOneDatabase) {
    // Private to one connection, so the readers must not open databases of their own.
    std::string error;
    auto memory = RankStore::Open(":memory:", error);
    ASSERT_TRUE(memory) << error;
    // The order is 8, 6, 4, which puts m2 at index 1 with rank 2. The later submit takes m0 from 4
    // to 9 and so to rank 1. A read on a separate, empty database would find none of these
    // accounts.
    ASSERT_TRUE(memory->Seed(kHigh, seedsFor({4, 8, 6}, "m")));
    ASSERT_TRUE(memory->FindAccount("m1"));
    std::vector<RankRow> rows;
    int me = -1;
    ASSERT_TRUE(memory->Around(kHigh, memory->FindAccount("m2")->id, rows, me));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(me, 1);
    EXPECT_EQ(rows[1].rank, 2);
    EXPECT_EQ(memory->SubmitBest(kHigh, memory->FindAccount("m0")->id, 9), RankStore::SubmitResult::Improved);
    EXPECT_EQ(memory->Rank(kHigh, memory->FindAccount("m0")->id), 1);
}

class SqliteFile : public rankdtest::DbFixture {};

TEST_F(SqliteFile, ListsAndLoginsAnswerWhileAnotherWriterHoldsTheLock) {
    ASSERT_TRUE(store->Seed(kHigh, seedsFor({5, 9, 7}, "u")));
    // Another process in the middle of a write transaction, with a change not yet committed.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once and not at the first change. Without a COMMIT
    // the transaction stays open through all the reads below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE account SET name = 'renamed' WHERE uuid = 'u1'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Readers see the last committed state and do not wait for the writer.
    std::vector<RankRow> rows;
    ASSERT_TRUE(store->Top(kHigh, rows));
    ASSERT_EQ(rows.size(), 3u);
    // Still the old name: the renaming of u1 is not committed. A list that had to wait for the
    // lock could not finish, because the COMMIT comes later in this same thread.
    EXPECT_EQ(rows[0].name, "n1");
    const auto account = store->FindAccount("u2");
    ASSERT_TRUE(account);
    int me = -1;
    ASSERT_TRUE(store->Around(kHigh, account->id, rows, me));
    EXPECT_EQ(me, 1);
    EXPECT_EQ(store->Rank(kHigh, account->id), 2);
    // A submit that does not beat the best needs no write lock either.
    EXPECT_EQ(store->SubmitBest(kHigh, account->id, 3), RankStore::SubmitResult::Kept);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // After the commit a new read sees the change, so the store does not hold on to the earlier
    // state.
    EXPECT_EQ(store->FindAccount("u1")->name, "renamed");
}

TEST_F(SqliteFile, NewDatabaseHasItsSchemaInWalMode) {
    // Looked at from a second connection, as another process would see the file.
    sqlite3* db = nullptr;
    // Opened read-only, so the check can neither create the file nor change what it looks at.
    ASSERT_EQ(sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Gives the first column of the first row, or an empty string if the statement fails or has no
    // row, which then shows up as a mismatch. The text is copied before the finalize because
    // SQLite's pointer is not valid after it. Finalizing a null statement does nothing, so a
    // failed prepare needs no path of its own.
    auto text = [db](const char* sql) {
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        return out;
    };
    EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
    // The inner query sorts the names so that the joined text has a fixed order to compare with.
    EXPECT_EQ(text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                   "ORDER BY name)"),
              "account,best,meta,tally");
    // The version tells this layout from the older one without a tally, whose files have version
    // 0.
    EXPECT_EQ(text("PRAGMA user_version"), "1");
    sqlite3_close(db);
}

} // namespace
