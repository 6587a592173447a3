// The result: filing the score in the best-20 table with its submit key, the ranking marks, the
// saved records, and the result layer with its slide, touches, interstitial and all-clear layout.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "GameOverTestSupport.h"
#include "engine/audio/Audio.h"
#include "scene/Title/TitleScene.h"
#include "support/AllocationCounter.h"
#include "support/CaseNames.h"

using namespace engine;
using gameovertest::GameOverTest;
using gameovertest::keyFor;

namespace {

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The key a stored result was given in these tests.
std::string storedKey(int score) {
    return score > 0 ? "key-" + std::to_string(score) : std::string();
}

struct FilingCase {
    const char* name;
    std::vector<int> stored; // best first; the rest of the 20 are 0
    int level;               // the result
    int place;
    bool newRecord;         // badge and stale world list
    bool submitMark;        // the ranking record is marked for submission
    std::vector<int> table; // the 20 after filing (given part; the rest 0)
};
// A failure names the case, not its bytes.
void PrintTo(const FilingCase& c, std::ostream* os) {
    *os << c.name;
}

class Filing : public GameOverTest, public ::testing::WithParamInterface<FilingCase> {};

TEST_P(Filing, SortsTheResultInSavesBothRecordsAndShowsIt) {
    const FilingCase c = GetParam();
    DataPlayer* stored = playerRecord();
    for (size_t i = 0; i < c.stored.size(); ++i) {
        stored->m_scores[i] = c.stored[i];
        stored->m_keys[i] = storedKey(c.stored[i]);
    }
    stored->m_spareValue = 77;
    PlayLayer* p = buildPlay(0);
    ASSERT_NE(p, nullptr);
    p->m_level = c.level;
    p->m_runLevel = 3.9f;
    p->m_runExp = 1234.7f;
    p->m_bodyLevel = 2.2f;
    p->m_bodyExp = 99.99f;
    testsupport::LogCapture log;
    p->m_state = PlayLayer::PLAY_RESULT_OPEN;
    runFrames(1);
    ASSERT_EQ(p->m_state, PlayLayer::PLAY_RESULT);
    // The table is logged before and after the sort, and once more as it is saved.
    std::vector<std::string> tableLines;
    for (const std::string& line : log.lines()) {
        if (line.rfind("id:", 0) == 0) {
            tableLines.push_back(line);
        }
    }
    ASSERT_EQ(tableLines.size(), 60u);
    EXPECT_EQ(tableLines[19], "id:19 [" + std::to_string(c.level) + "]");
    EXPECT_EQ(tableLines[20], "id:0 [" + std::to_string(c.table.empty() ? 0 : c.table[0]) + "]");
    EXPECT_EQ(std::vector<std::string>(tableLines.begin() + 20, tableLines.begin() + 40),
              std::vector<std::string>(tableLines.begin() + 40, tableLines.end()));

    EXPECT_EQ(p->m_resultPlace, c.place);
    EXPECT_EQ(p->m_isNewRecord, c.newRecord);
    EXPECT_EQ(DB_Ranking::getInstance()->GetNeedLoadRanking(DataRankingManager::KIND_LEVEL), c.newRecord);

    std::vector<int> expected = c.table;
    expected.resize(20, 0);
    // What a new start of the game loads: the table in order, each result with its own key.
    DataPlayerManager fresh;
    const DataPlayer* saved = fresh.getData(DataPlayerManager::KIND_LEVEL);
    ASSERT_EQ(saved->m_scores.size(), 20u);
    EXPECT_EQ(saved->m_scores, expected);
    int newKeys = 0;
    for (int i = 0; i < 20; ++i) {
        if (saved->m_keys[i] == keyFor(c.level)) {
            ++newKeys;
            EXPECT_EQ(saved->m_scores[i], c.level);
        } else {
            EXPECT_EQ(saved->m_keys[i], storedKey(saved->m_scores[i])) << i;
        }
    }
    const bool keptResult = std::find(expected.begin(), expected.end(), c.level) != expected.end();
    EXPECT_EQ(newKeys, keptResult ? 1 : 0);
    // The powers as whole numbers; the spare value written back unchanged.
    EXPECT_EQ(saved->m_runLevel, 3);
    EXPECT_EQ(saved->m_runExp, 1234);
    EXPECT_EQ(saved->m_bodyLevel, 2);
    EXPECT_EQ(saved->m_bodyExp, 99);
    EXPECT_EQ(saved->m_spareValue, 77);
    DataRankingManager rankingFresh;
    EXPECT_EQ(rankingFresh.getData(DataRankingManager::KIND_LEVEL)->m_needSubmit, c.submitMark ? 1 : 0);

    // The saved bytes read back and written again are the same bytes.
    const std::string path = m_dir.file("PlayLayer_0");
    const std::vector<unsigned char> bytes = fileBytes(path);
    ASSERT_FALSE(bytes.empty());
    fresh.Save(DataPlayerManager::KIND_LEVEL);
    EXPECT_EQ(fileBytes(path), bytes);

    // The result layer shows the level reached, the best and the badge.
    ResultLayer* r = result();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isVisible());
    Node* level = r->getChildByTag(ResultLayer::TAG_LEVEL_LABEL);
    EXPECT_EQ(textOf(level), std::to_string(c.level));
    EXPECT_EQ(level->getPosition(), Vec2(159, 324));
    EXPECT_EQ(level->getAnchorPoint(), Vec2(0, 0.5f));
    Node* best = r->getChildByTag(ResultLayer::TAG_BEST_LABEL);
    EXPECT_EQ(textOf(best), std::to_string(expected[0]));
    EXPECT_EQ(best->getPosition(), Vec2(206, 264));
    Node* badge = r->getChildByTag(ResultLayer::TAG_NEW_RECORD);
    EXPECT_EQ(badge != nullptr, c.newRecord);
    if (badge) {
        EXPECT_EQ(frameOf(badge), "result_newrecord.png");
        EXPECT_EQ(badge->getPosition(), Vec2(77, 324));
    }
}

std::vector<int> descending(int from, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(from - i);
    }
    return v;
}

std::vector<int> with(std::vector<int> v, int index, int value) {
    v.insert(v.begin() + index, value);
    v.resize(20);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Results, Filing,
    ::testing::Values(FilingCase{"NewBest", {5, 3}, 8, 0, true, true, {8, 5, 3}},
                      // A tie with the best: marked for submission, but no badge and no stale list.
                      FilingCase{"TieWithTheBest", {8, 3}, 8, 0, false, true, {8, 8, 3}},
                      FilingCase{"ThirdPlace", {9, 8, 4}, 5, 2, false, false, {9, 8, 5, 4}},
                      // Below the ten best but kept among the twenty.
                      FilingCase{"EleventhIsPlaceTen", descending(60, 20), 50, 10, false, false,
                                 with(descending(60, 20), 10, 50)},
                      // Below all twenty: the twentieth goes, the new result stays last.
                      FilingCase{"BelowAllTwenty", descending(60, 20), 3, 10, false, false,
                                 with(descending(60, 19), 19, 3)},
                      // The first play of a device failing at once ties with the empty table.
                      FilingCase{"ZeroOnAnEmptyTable", {}, 0, 0, false, true, {}}),
    testsupport::ByName());

// A tie with the best marks it for submission, and the first entry is what is sent: it must be a result
// with a key, not one filed without (the empty table's zeros, a best played before registering).
TEST_F(GameOverTest, ATieWithAKeylessBestPutsTheKeyedResultFirst) {
    for (const int best : {0, 8}) {
        SCOPED_TRACE(best);
        DataPlayer* stored = playerRecord();
        for (int i = 0; i < 20; ++i) {
            stored->m_scores[i] = i == 0 ? best : 0;
            stored->m_keys[i].clear();
        }
        PlayLayer* p = buildPlay(0);
        ASSERT_NE(p, nullptr);
        p->m_level = best;
        p->m_state = PlayLayer::PLAY_RESULT_OPEN;
        runFrames(1);
        ASSERT_EQ(p->m_resultPlace, 0);
        DataPlayerManager fresh;
        const DataPlayer* saved = fresh.getData(DataPlayerManager::KIND_LEVEL);
        EXPECT_EQ(saved->m_scores[0], best);
        EXPECT_EQ(saved->m_keys[0], keyFor(best));
        long score = 0;
        std::string key;
        ASSERT_TRUE(DataRankingManager::GetSubmitScore(DataRankingManager::KIND_LEVEL, score, key));
        EXPECT_EQ(key, keyFor(best));
        EXPECT_EQ(DataRankingManager().getData(DataRankingManager::KIND_LEVEL)->m_needSubmit, 1);
        Director::instance().reset();
    }
}

TEST_F(GameOverTest, WithoutAnAccountUuidTheResultIsFiledWithoutAKey) {
    playerRecord()->m_scores[19] = 4; // the slot the result is written into
    playerRecord()->m_keys[19] = "key-4";
    DB_Login::getInstance()->SetUUID("");
    PlayLayer* p = buildPlay(0);
    p->m_level = 6;
    p->m_state = PlayLayer::PLAY_RESULT_OPEN;
    runFrames(1);
    EXPECT_EQ(playerRecord()->m_scores[0], 6);
    EXPECT_EQ(playerRecord()->m_keys[0], ""); // not the key of the result it replaced
}

TEST_F(GameOverTest, AFailedSaveIsLoggedKeepsTheOldFileAndTheResultStillShows) {
    playerRecord()->m_scores[0] = 4;
    DataPlayerManager::getInstance()->Save(DataPlayerManager::KIND_LEVEL);
    const std::string path = m_dir.file("PlayLayer_0");
    const std::vector<unsigned char> before = fileBytes(path);
    ASSERT_FALSE(before.empty());
    // The store writes a temporary file first; a directory in its place makes every write fail.
    std::filesystem::create_directory(path + ".tmp");
    PlayLayer* p = buildPlay(0);
    p->m_level = 9;
    testsupport::LogCapture log;
    p->m_state = PlayLayer::PLAY_RESULT_OPEN;
    runFrames(1);
    EXPECT_TRUE(log.contains("cannot save " + path)) << "no log line";
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_RESULT);
    EXPECT_EQ(textOf(result()->getChildByTag(ResultLayer::TAG_LEVEL_LABEL)), "9");
    EXPECT_EQ(textOf(result()->getChildByTag(ResultLayer::TAG_BEST_LABEL)), "9");
    ASSERT_TRUE(resultReady());
}

TEST_F(GameOverTest, TheResultLayerSlidesInAndIgnoresTouchesForHalfASecond) {
    PlayLayer* p = buildPlay(0);
    ResultLayer* r = result();
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->isVisible());
    EXPECT_EQ(r->getPosition(), Vec2(0, 480));
    EXPECT_EQ(frameOf(r->getChildByTag(ResultLayer::TAG_BG_RESULT)), "bg_result.png");
    EXPECT_EQ(r->getChildByTag(ResultLayer::TAG_BG_RESULT)->getPosition(), Vec2(160, 320));
    Node* gray = r->getChildByTag(ResultLayer::TAG_BG_GRAY);
    EXPECT_EQ(gray->getOpacity(), 100);
    EXPECT_FLOAT_EQ(gray->getScaleX(), 7);
    EXPECT_FLOAT_EQ(gray->getScaleY(), 10);
    EXPECT_EQ(r->getChildByTag(ResultLayer::TAG_BTN_TITLE)->getPosition(), Vec2(86, 53));
    EXPECT_EQ(r->getChildByTag(ResultLayer::TAG_BTN_RETRY)->getPosition(), Vec2(234, 53));

    p->m_level = 3;
    p->m_state = PlayLayer::PLAY_RESULT_OPEN;
    runFrames(1);
    EXPECT_TRUE(r->isVisible());
    int frames = 1;
    ASSERT_TRUE(runUntil(
        [r, &frames] {
            ++frames;
            return r->m_state == ResultLayer::RESULT_READY;
        },
        60));
    EXPECT_EQ(r->getPosition(), Vec2(0, 0));
    EXPECT_GE(frames, 18); // 0.3 s
    EXPECT_LE(frames, 22);
    EXPECT_EQ(child(PlayLayer::TAG_BTN_RUN)->getOpacity(), 0);
    EXPECT_EQ(child(PlayLayer::TAG_BTN_JUMP)->getOpacity(), 0);

    // Both buttons are dead for the first 0.5 s.
    for (int i = 0; i < 3; ++i) {
        touchNode(r->getChildByTag(i % 2 ? ResultLayer::TAG_BTN_TITLE : ResultLayer::TAG_BTN_RETRY), 20 + i);
        runFrames(8);
    }
    EXPECT_LT(r->m_time, 0.5f);
    EXPECT_EQ(r->m_state, ResultLayer::RESULT_READY);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_RESULT);
    EXPECT_EQ(played("Sound/hit.wav"), 0u);
    ASSERT_TRUE(resultReady());
    // Away from the buttons nothing happens either.
    tap({160, 240}, 30);
    runFrames(2);
    EXPECT_EQ(r->m_state, ResultLayer::RESULT_READY);
}

TEST_F(GameOverTest, RetryRestartsAtTheLastMultipleOfFiveReached) {
    PlayLayer* p = buildPlay(0);
    p->m_level = 7;
    p->m_state = PlayLayer::PLAY_RESULT_OPEN;
    ASSERT_TRUE(resultReady());
    ResultLayer* old = result();
    touchNode(old->getChildByTag(ResultLayer::TAG_BTN_RETRY));
    runFrames(1);
    EXPECT_EQ(played("Sound/hit.wav"), 1u);
    EXPECT_EQ(m_audio.count(AudioCall::Kind::StopAllEffects), 1u);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_START_WAIT; }, 5));
    EXPECT_EQ(p->m_startLevel, 5);
    EXPECT_EQ(p->m_level, 5);
    EXPECT_EQ(textOf(child(PlayLayer::TAG_LEVEL_LABEL)), "6");
    // A new, hidden result layer waits above the screen again.
    ASSERT_NE(result(), nullptr);
    EXPECT_FALSE(result()->isVisible());
    EXPECT_EQ(result()->getPosition(), Vec2(0, 480));
    EXPECT_EQ(result()->m_state, ResultLayer::RESULT_IDLE);
    // The first retry of the process raised the shared count to 2 and showed nothing.
    EXPECT_EQ(CommonGlobal::getInstance()->m_interstitialCount, 2);
    EXPECT_FALSE(recorded("InterstitialDisplay"));
}

TEST_F(GameOverTest, TheTitleButtonLeavesForTheTitleAndTheLayerUnloadsItsSound) {
    PlayLayer* p = buildPlay(0);
    p->m_level = 2;
    p->m_state = PlayLayer::PLAY_RESULT_OPEN;
    ASSERT_TRUE(resultReady());
    AudioEngine::instance().preloadEffect("Sound/max.mp3"); // as the title does
    // Two fingers, title and retry, in the same frame: the first button touched decides.
    ResultLayer* r = result();
    const Rect t = r->getChildByTag(ResultLayer::TAG_BTN_TITLE)->getBoundingBox();
    const Rect q = r->getChildByTag(ResultLayer::TAG_BTN_RETRY)->getBoundingBox();
    tap({t.getMidX(), t.getMidY()}, 1);
    tap({q.getMidX(), q.getMidY()}, 2);
    runFrames(1);
    EXPECT_EQ(played("Sound/hit.wav"), 1u);
    EXPECT_EQ(r->m_state, ResultLayer::RESULT_DONE);
    ASSERT_TRUE(runUntil([p] { return p->IsFinishGame(); }, 3));
    EXPECT_EQ(m_audio.count(AudioCall::Kind::UnloadEffect, "Sound/max.mp3"), 0u);
    ASSERT_TRUE(runUntil([] { return GameScene::m_g_GameSceneInstance == nullptr; }, 120));
    Node* title = Director::instance().getRunningScene()->getChildren().front();
    EXPECT_NE(dynamic_cast<TitleScene*>(title), nullptr);
    EXPECT_EQ(m_audio.count(AudioCall::Kind::UnloadEffect, "Sound/max.mp3"), 1u);
    // Leaving is not a retry: the one count is the title's own visit.
    EXPECT_EQ(CommonGlobal::getInstance()->m_interstitialCount, 2);
}

// The other order: a title touch right after retry must not leave a play that is restarting.
TEST_F(GameOverTest, RetryTouchedFirstInAFrameWinsOverTheTitle) {
    PlayLayer* p = buildPlay(0);
    p->m_level = 2;
    p->m_state = PlayLayer::PLAY_RESULT_OPEN;
    ASSERT_TRUE(resultReady());
    ResultLayer* r = result();
    const Rect q = r->getChildByTag(ResultLayer::TAG_BTN_RETRY)->getBoundingBox();
    const Rect t = r->getChildByTag(ResultLayer::TAG_BTN_TITLE)->getBoundingBox();
    tap({q.getMidX(), q.getMidY()}, 1);
    tap({t.getMidX(), t.getMidY()}, 2);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_START_WAIT; }, 5));
    EXPECT_EQ(played("Sound/hit.wav"), 1u);
    runFrames(60);
    EXPECT_FALSE(p->IsFinishGame());
    EXPECT_EQ(GameScene::m_g_GameSceneInstance->getPlayLayer(), p);
}

TEST_F(GameOverTest, AfterTheAllClearTheResultShows100WithTheTitleButtonAlone) {
    PlayLayer* p = buildPlay(95);
    p->m_level = 100;
    p->m_state = PlayLayer::PLAY_RESULT_OPEN;
    ASSERT_TRUE(resultReady());
    ResultLayer* r = result();
    EXPECT_EQ(textOf(r->getChildByTag(ResultLayer::TAG_LEVEL_LABEL)), "100");
    EXPECT_EQ(playerRecord()->m_scores[0], 100);
    Node* retry = r->getChildByTag(ResultLayer::TAG_BTN_RETRY);
    EXPECT_FALSE(retry->isVisible());
    EXPECT_EQ(r->getChildByTag(ResultLayer::TAG_BTN_TITLE)->getPosition(), Vec2(160, 53));
    // Where the retry button would be, nothing answers.
    tap({234, 53}, 3);
    runFrames(2);
    EXPECT_EQ(r->m_state, ResultLayer::RESULT_READY);
    EXPECT_EQ(played("Sound/hit.wav"), 0u);
    touchNode(r->getChildByTag(ResultLayer::TAG_BTN_TITLE));
    runFrames(2);
    EXPECT_TRUE(p->IsFinishGame());
}

struct InterstitialCase {
    const char* name;
    const char* ads;
    int countBefore;
    bool shown;
    int countAfter;
};
// A failure names the case, not its bytes.
void PrintTo(const InterstitialCase& c, std::ostream* os) {
    *os << c.name;
}

using RetryInterstitial = gameovertest::GameOverWithAds<InterstitialCase>;

TEST_P(RetryInterstitial, EveryThirdOpportunityShowsALoadedOne) {
    const InterstitialCase c = GetParam();
    PlayLayer* p = buildPlay(0);
    const bool loaded = InterstitialDispatcher::getInstance()->IsLoaded();
    // The result layer asked for one when none was there.
    EXPECT_EQ(recorded("InterstitialLoad"), !loaded);
    p->m_state = PlayLayer::PLAY_RESULT_OPEN;
    ASSERT_TRUE(resultReady());
    CommonGlobal::getInstance()->m_interstitialCount = c.countBefore;
    ClearRecordedPlatformCalls();
    touchNode(result()->getChildByTag(ResultLayer::TAG_BTN_RETRY));
    runFrames(1);
    EXPECT_EQ(CommonGlobal::getInstance()->m_interstitialCount, c.countAfter);
    if (c.shown) {
        // The play waits for the advert to close, then retries with a click.
        ASSERT_TRUE(runUntil([this] { return recorded("InterstitialDisplay"); }, 2));
        EXPECT_EQ(p->m_state, PlayLayer::PLAY_RESULT);
        EXPECT_EQ(result()->m_state, ResultLayer::RESULT_AD);
        EXPECT_EQ(played("Sound/hit.wav"), 1u);
        ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_RETRY; }, 10));
        EXPECT_EQ(played("Sound/hit.wav"), 2u);
    } else {
        EXPECT_EQ(p->m_state, PlayLayer::PLAY_RETRY);
        EXPECT_EQ(played("Sound/hit.wav"), 1u);
    }
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_START_WAIT; }, 3));
    EXPECT_EQ(recorded("InterstitialDisplay"), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Results, RetryInterstitial,
    ::testing::Values(InterstitialCase{"FirstRetryCountsUp", "loaded", 1, false, 2},
                      InterstitialCase{"ThirdOpportunityShowsIt", "loaded", 2, true, 0},
                      InterstitialCase{"AtThreeWithNoneLoadedTheCountStays", "none", 3, false, 3},
                      InterstitialCase{"AtThreeWithOneLoadedItShows", "loaded", 3, true, 0}),
    testsupport::ByName());

// Two plays in a row with a retry, back to the title, and a new play: every result in order, and
// the powers carried from play to play.
TEST_F(GameOverTest, ResultsAndPowersCarryOverRetriesAndNewPlays) {
    PlayLayer* p = startPlay(0);
    p->m_level = 3;
    p->m_runExp = 500.5f;
    p->m_bodyLevel = 1;
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(resultReady());
    touchNode(result()->getChildByTag(ResultLayer::TAG_BTN_RETRY));
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_RUN_IN; }, 600));
    EXPECT_EQ(p->m_level, 0);
    EXPECT_FLOAT_EQ(p->m_runExp, 500);
    EXPECT_FLOAT_EQ(p->m_bodyLevel, 1);
    EXPECT_EQ(p->m_scoreTable.entry[0].score, 3);
    p->m_level = 7;
    p->m_runLevel = 2;
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(resultReady());
    EXPECT_TRUE(p->m_isNewRecord);
    touchNode(result()->getChildByTag(ResultLayer::TAG_BTN_TITLE));
    ASSERT_TRUE(runUntil([] { return GameScene::m_g_GameSceneInstance == nullptr; }, 200));

    p = startPlay(5);
    EXPECT_FLOAT_EQ(p->m_runLevel, 2);
    EXPECT_FLOAT_EQ(p->m_runExp, 500);
    EXPECT_EQ(p->m_scoreTable.entry[0].score, 7);
    EXPECT_EQ(p->m_scoreTable.entry[1].score, 3);
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(resultReady());
    EXPECT_FALSE(p->m_isNewRecord);
    EXPECT_EQ(p->m_resultPlace, 1);

    DataPlayerManager fresh;
    const DataPlayer* saved = fresh.getData(DataPlayerManager::KIND_LEVEL);
    EXPECT_EQ(std::vector<int>(saved->m_scores.begin(), saved->m_scores.begin() + 4),
              (std::vector<int>{7, 5, 3, 0}));
    EXPECT_EQ(saved->m_keys[0], keyFor(7));
    EXPECT_EQ(saved->m_keys[1], keyFor(5));
    EXPECT_EQ(saved->m_keys[2], keyFor(3));
    EXPECT_EQ(saved->m_runLevel, 2);
    EXPECT_EQ(saved->m_runExp, 500);
    EXPECT_EQ(saved->m_bodyLevel, 1);
}

TEST_F(GameOverTest, SteadyFramesOfTheResultLayerAllocateNothing) {
    if (!testsupport::AllocationCounter::available()) {
        GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    }
    PlayLayer* p = startPlay(0);
    ASSERT_TRUE(failLevel(p)); // the game-over picture keeps rocking behind the layer
    ASSERT_TRUE(resultReady());
    runFrames(10);
    testsupport::AllocationCounter::start();
    runFrames(120);
    EXPECT_EQ(testsupport::AllocationCounter::stop(), 0);
    EXPECT_EQ(result()->m_state, ResultLayer::RESULT_READY);
}

} // namespace
