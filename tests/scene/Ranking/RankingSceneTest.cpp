// The ranking scene: its three tabs against what a seeded boxvault-rankd holds, the lists' layout in their
// scroll views, the 30-minute refresh of the top list on the engine's clock, and failed fetches.
#include "scene/Ranking/RankingScene.h"
#include "OnlineSceneSupport.h"
#include "engine/ui/ScrollView.h"
#include "save/MessagepackUtil.h"
#include "scene/Ranking/WorldMyRankLayer.h"
#include "scene/Ranking/WorldRankLayer.h"

using namespace engine;
using namespace onlinetest;

namespace {

// The log line that marks a good fetch of the top list. The refresh test counts its occurrences,
// so a change of wording in the client shows up there as a count of 0.
constexpr const char* kTopSuccess = "WEB API : RANKING : SUCCESS";

// Works on two tables: DB_MyRanking (the list around the player), which a test loads before it
// opens the scene, and DB_Ranking (the top list), which opening the scene fetches by itself when
// it is missing or stale.
class RankingSceneTest : public OnlineSceneTest {
  protected:
    // Runs one frame after showing the scene. Null comes back if the scene's first child is not a
    // RankingScene. Opening also sends the top list request when that list is not held yet, so the
    // server has to be chosen before this call.
    RankingScene* open() {
        show(RankingScene::scene());
        return layer<RankingScene>();
    }
    // A registered player with a best on the server and the list around them loaded, as the title leaves
    // things before it opens this scene.
    void playerWithBest(const std::string& name, int score) {
        // The order matters: the score is submitted for the account just registered, and the list
        // is loaded last so that it holds the new score. A failed ASSERT here ends this helper
        // only; the calling test goes on.
        registerDevice(name);
        ASSERT_TRUE(submitBest(score));
        ASSERT_TRUE(loadAround());
    }
    // The list around the player from a scripted answer.
    void aroundFrom(const std::string& xml) {
        // The client stays pointed at the scripted server afterwards, so the top list request made
        // by open() goes there too.
        m_fault.script({nettest::FaultServer::http(200, xml)});
        useServer(m_fault.base());
        // This player never registers, and resetRecords() left the password empty, so one is set
        // by hand.
        DB_Login::getInstance()->SetPassword("scripted");
        ASSERT_TRUE(loadAround());
    }
    // Null when the tag is missing or belongs to a node that is not a ScrollView.
    static ScrollView* view(RankingScene* r, int tag) {
        return dynamic_cast<ScrollView*>(r->getChildByTag(tag));
    }
    // The list layer inside a view.
    static Node* list(RankingScene* r, int tag) {
        // The rows hang under the first child of the view's container, not under the view itself;
        // null when there is no view or its container is empty.
        ScrollView* v = view(r, tag);
        return v && !v->getContainer()->getChildren().empty() ? v->getContainer()->getChildren().front()
                                                              : nullptr;
    }
    // A label that was not drawn leaves its text empty, which is how a test can tell that a row is
    // missing. The height comes from the rank and name labels.
    struct Row {
        std::string rank, name, score;
        float y;
    };
    // The rows drawn in a list layer, top first.
    static std::vector<Row> rowsOf(Node* layerNode, int n) {
        // Rank and name of row j share the tag 304 + j and are told apart by the font kind; the
        // score has 203 + j. With at most 100 rows the score tags end at 302, so the two ranges do
        // not meet. From 102 rows on, score tag 203 + 101 = 304 would be taken for row 0.
        std::vector<Row> rows;
        for (int j = 0; j < n; ++j) {
            Row row{"", "", "", 0};
            for (Node* c : layerNode->getChildren()) {
                auto* l = dynamic_cast<Label*>(c);
                if (!l) {
                    continue;
                }
                if (c->getTag() == 304 + j) {
                    (l->kind() == Label::Kind::BMFont ? row.rank : row.name) = l->getString();
                    row.y = c->getPositionY();
                } else if (c->getTag() == 203 + j) {
                    row.score = l->getString();
                }
            }
            rows.push_back(row);
        }
        return rows;
    }
    // Counts successes only: a fetch that was tried and failed does not raise the number.
    int fetchesLogged(const testsupport::LogCapture& log) const {
        return static_cast<int>(log.count(kTopSuccess));
    }
};

TEST_F(RankingSceneTest, TheWorldTabShowsTheListAroundThePlayerAsTheServerHoldsIt) {
    playerWithBest("Middle", 50);
    RankingScene* r = open();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_sceneKind, RankingScene::RANKING_WORLD);
    EXPECT_EQ(r->m_kind, kKind);

    DB_MyRanking* around = DB_MyRanking::getInstance();
    const int n = around->GetRankingNr(kKind);
    int me = -1;
    ASSERT_TRUE(around->GetMyIndex(me, kKind));
    ASSERT_GT(n, 0);
    // The drawn rows are compared with the table first, then the own row with a rank worked out
    // from the demo scores, so an error shared by table and screen is still noticed.
    const auto rows = rowsOf(list(r, RankingScene::TAG_MY_RANK_VIEW), n);
    for (int j = 0; j < n; ++j) {
        DB_MyRanking::_tDB_Ranking held;
        ASSERT_TRUE(around->GetRanking(j, held, kKind));
        EXPECT_EQ(rows[j].name, held.name) << j;
        EXPECT_EQ(rows[j].rank, std::to_string(held.rank)) << j;
        EXPECT_EQ(rows[j].score, std::to_string(held.score)) << j;
        // Rows are 33 high and the layer's origin is at its bottom, so row 0 is the highest: with
        // n = 3 the heights are 82, 49 and 16.
        EXPECT_FLOAT_EQ(rows[j].y, 33.0f * static_cast<float>(n - j) - 17) << j;
    }
    EXPECT_EQ(rows[me].name, "Middle");
    // Demo players 0 to 149 score 51 or more and player 150 scores 50, so 150 are better and the
    // rank is 151. Equal scores do not push it down.
    EXPECT_EQ(rows[me].rank, std::to_string(demoRankOf(50)));
    // The own row carries the marker; the header line shows rank, name and score.
    Node* mark = list(r, RankingScene::TAG_MY_RANK_VIEW)->getChildByTag(101);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(frameOf(mark), "bg_world_me.png");
    EXPECT_FLOAT_EQ(mark->getPositionY(), rows[me].y);
    EXPECT_EQ(textOf(r->getChildByTag(RankingScene::TAG_MY_RANK)), std::to_string(demoRankOf(50)));
    EXPECT_EQ(textOf(r->getChildByTag(RankingScene::TAG_MY_SCORE)), "50");
    EXPECT_EQ(textOf(r->getChildByTag(RankingScene::TAG_NAME)), "Middle");
    EXPECT_EQ(r->getChildByTag(RankingScene::TAG_NAME)->getPosition(), Vec2(165, 396));

    // Shown: the world list in its frame, the world tab on; hidden: the rest.
    struct Seen {
        int tag;
        bool visible;
    };
    for (const Seen& s : {Seen{14, true}, Seen{16, false}, Seen{5, true}, Seen{0, false}, Seen{29, false},
                          Seen{18, false}, Seen{22, true}, Seen{19, true}, Seen{23, false}, Seen{20, false},
                          Seen{24, true}, Seen{10, true}, Seen{12, true}, Seen{26, true}}) {
        // Hidden nodes must exist as well: the tabs switch visibility on nodes that are already
        // built.
        ASSERT_NE(r->getChildByTag(s.tag), nullptr) << s.tag;
        EXPECT_EQ(r->getChildByTag(s.tag)->isVisible(), s.visible) << s.tag;
    }
}

TEST_F(RankingSceneTest, TheTopTabShowsTheBestHundredAndTheMerankTabTheOwnTenBest) {
    playerWithBest("Leader", 100);
    DataPlayer* player = DataPlayerManager::getInstance()->getData(kKind);
    for (int k = 1; k < 10; ++k) {
        // Slot 0 holds the 100 that submitBest() filed; the others get 93, 86 and so on down to
        // 37. All ten differ, so a result drawn in the wrong place fails the check.
        player->m_scores[static_cast<size_t>(k)] = 100 - 7 * k;
    }
    RankingScene* r = open();
    runFrames(30);
    // A tab's tag is TAG_TAB_ON plus its scene kind. tapNode() needs only the node's box to aim,
    // so the node may be hidden at the time.
    tapNode(r->getChildByTag(RankingScene::TAG_TAB_ON + RankingScene::RANKING_TOP));
    EXPECT_EQ(r->m_sceneKind, RankingScene::RANKING_TOP);
    EXPECT_TRUE(r->getChildByTag(RankingScene::TAG_WORLD_VIEW)->isVisible());
    EXPECT_FALSE(r->getChildByTag(RankingScene::TAG_MY_RANK_VIEW)->isVisible());
    EXPECT_TRUE(r->getChildByTag(20)->isVisible());
    EXPECT_FALSE(r->getChildByTag(24)->isVisible());
    EXPECT_TRUE(m_audio.wasPlayed("Sound/hit.wav"));

    ASSERT_EQ(DB_Ranking::getInstance()->GetRankingNr(kKind), 100);
    // 100 rows of 33 each.
    EXPECT_EQ(view(r, RankingScene::TAG_WORLD_VIEW)->getContentSize(), Size(314, 3300));
    const auto rows = rowsOf(list(r, RankingScene::TAG_WORLD_VIEW), 100);
    // Three demo players hold 100 and got there first; the leader shares their rank after them.
    EXPECT_EQ(rows[0].name, "Demo1");
    EXPECT_EQ(rows[0].rank, "1");
    EXPECT_EQ(rows[0].score, "100");
    EXPECT_EQ(rows[3].name, "Leader");
    EXPECT_EQ(rows[3].rank, "1");
    EXPECT_EQ(rows[4].name, "Demo4");
    // Four players share rank 1, so the next score, 99, takes rank 5 and not 2.
    EXPECT_EQ(rows[4].rank, "5");
    EXPECT_EQ(rows[99].name, "Demo99");
    // The leader sits at index 3 and moves later demo players down by one: index 99 is demo player
    // 98, named Demo99, whose score is 100 - 9800 / 299 = 68 in whole numbers.
    EXPECT_EQ(rows[99].score, std::to_string(demoScore(98)));
    Node* mark = list(r, RankingScene::TAG_WORLD_VIEW)->getChildByTag(101);
    ASSERT_NE(mark, nullptr) << "the top list marks the player's row too";
    EXPECT_FLOAT_EQ(mark->getPositionY(), rows[3].y);

    tapNode(r->getChildByTag(RankingScene::TAG_TAB_ON + RankingScene::RANKING_MERANK));
    Node* panel = r->getChildByTag(RankingScene::TAG_MERANK_PANEL);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_FALSE(r->getChildByTag(RankingScene::TAG_WORLD_VIEW)->isVisible());
    EXPECT_FALSE(r->getChildByTag(RankingScene::TAG_LIST_FRAME)->isVisible());
    std::vector<std::string> texts;
    std::vector<Vec2> at;
    // The labels are taken in child order, so the checks below also need the panel to add its
    // results from best to worst.
    for (Node* c : panel->getChildren()) {
        if (auto* l = dynamic_cast<Label*>(c)) {
            texts.push_back(l->getString());
            at.push_back(c->getPosition());
        }
    }
    ASSERT_EQ(texts.size(), 10u) << "all ten results, zeros included";
    for (size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(texts[k], std::to_string(player->m_scores[k])) << k;
        // Two columns of five, 52 apart, measured down from the screen height of 480: k = 0 is at
        // (120, 298), and k = 7 is in the right column, third row, at (270, 194).
        EXPECT_EQ(at[k], Vec2(k < 5 ? 120.0f : 270.0f, 480.0f - (182.0f + static_cast<float>(k % 5) * 52)));
    }
}

// A slot no play has filled (a zero without a submit key, as a new record holds) reads as empty: a
// dash and no "Lv"; a played level 0 (its key stored) is a result like any other. All ten rows stay.
TEST_F(RankingSceneTest, EmptySlotsOfTheOwnResultsReadAsEmpty) {
    DataPlayer* player = DataPlayerManager::getInstance()->getData(kKind);
    struct Slot {
        int score;
        const char* key;
        const char* shown;
        bool lv;
    };
    // Score and key together decide: 3 without a key is shown because it is not zero, 0 with a key
    // is a played level 0, and only 0 without a key is empty.
    const Slot slots[] = {
        {12, "k12", "12", true}, {3, "", "3", true}, {0, "k0", "0", true}, {0, "", "-", false}};
    for (size_t k = 0; k < 10; ++k) {
        // The last entry serves all remaining slots: k = 7 gives min(7, 3) = 3, the empty one.
        const Slot& s = slots[std::min(k, std::size(slots) - 1)];
        player->m_scores[k] = s.score;
        player->m_keys[k] = s.key;
    }
    RankingScene* r = open();
    ASSERT_NE(r, nullptr);
    Node* panel = r->getChildByTag(RankingScene::TAG_MERANK_PANEL);
    ASSERT_NE(panel, nullptr);
    // Rows share tags (k + 2, k + 3, k + 4), so each row's nodes are found by their places.
    auto at = [panel](Vec2 p, bool label) -> Node* {
        // Label or not is part of the search, and the place must match exactly. In row 0 the
        // number is at x = 120, the medal at 37 and the "Lv" picture at 77, all at y = 298.
        for (Node* c : panel->getChildren()) {
            if ((dynamic_cast<Label*>(c) != nullptr) == label && c->getPosition() == p) {
                return c;
            }
        }
        return nullptr;
    };
    for (int k = 0; k < 10; ++k) {
        const Slot& s = slots[std::min(static_cast<size_t>(k), std::size(slots) - 1)];
        const float x = k < 5 ? 120.0f : 270.0f, y = 480.0f - (182.0f + static_cast<float>(k % 5) * 52);
        auto* label = dynamic_cast<Label*>(at({x, y}, true));
        ASSERT_NE(label, nullptr) << k;
        EXPECT_EQ(label->getString(), s.shown) << k;
        ASSERT_NE(at({x - 83, y}, false), nullptr) << "the medal of row " << k;
        Node* lv = at({x - 43, y}, false);
        ASSERT_NE(lv, nullptr) << k;
        // The "Lv" picture of an empty slot is still there, only hidden.
        EXPECT_EQ(lv->isVisible(), s.lv) << k;
    }
}

TEST_F(RankingSceneTest, TouchingTheSelectedTabPlaysTheSoundAndChangesNothing) {
    playerWithBest("Same", 10);
    RankingScene* r = open();
    // Drops the sounds played so far, so that the count of 1 below belongs to the tap alone.
    m_audio.clear();
    tapNode(r->getChildByTag(RankingScene::TAG_TAB_ON + RankingScene::RANKING_WORLD));
    EXPECT_EQ(m_audio.playCount("Sound/hit.wav"), 1u);
    EXPECT_EQ(r->m_sceneKind, RankingScene::RANKING_WORLD);
    EXPECT_TRUE(r->getChildByTag(RankingScene::TAG_MY_RANK_VIEW)->isVisible());
}

TEST_F(RankingSceneTest, TheBackButtonAndTheBackKey) {
    RankingScene* r = open();
    // The key and the button differ: the key only asks for the exit advert and the scene stays,
    // while the button leaves for the title.
    m_backend.injectKey(frame(), KeyCode::Back);
    runFrames(1);
    // The complete list of calls is compared, so opening the scene must not have made a platform
    // call of its own.
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"ExitAdDisplay"});
    EXPECT_EQ(runningLayerType(), "RankingScene");
    tapNode(r->getChildByTag(RankingScene::TAG_BACK));
    // Read before settle(), which runs the fade to its end and puts another scene in this one's
    // place.
    EXPECT_TRUE(r->m_isReplace);
    EXPECT_TRUE(m_audio.wasPlayed("Sound/hit.wav"));
    settle();
    EXPECT_EQ(runningLayerType(), "TitleScene");
}

// ---- list layout ----

struct ListCase {
    const char* label;
    int rows;  // in the answer
    int me;    // the player's position, -1 for none
    int drawn; // rows the table keeps
    // Short lists are lifted to touch the top of the 265 high view: three rows take 99, so the
    // layer stands at 265 - 99 = 166. From 20 rows (660) on the content is taller than the view
    // and the layer stays at 0.
    float layerY;
    float percent; // where the view starts: 0 the top
};
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.label;
}

class RankingListTest : public RankingSceneTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(RankingListTest, ShortListsStartAtTheTopAndLongOnesNearThePlayer) {
    // The answer is loaded before the scene opens, because the size of the view and its starting
    // place depend on the rows held.
    const ListCase& c = GetParam();
    aroundFrom(listXml(c.rows, c.me));
    RankingScene* r = open();
    ASSERT_NE(r, nullptr);
    ScrollView* v = view(r, RankingScene::TAG_MY_RANK_VIEW);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getPosition(), Vec2(0, 62));
    EXPECT_EQ(v->getViewSize(), Size(314, 265));
    EXPECT_EQ(v->getDirection(), ScrollView::Direction::Vertical);
    EXPECT_TRUE(v->isBounceEnabled());
    EXPECT_EQ(v->getScrollBarPositionFromCorner(), Vec2(11, 6));
    EXPECT_EQ(v->getContentSize(), Size(314, 33.0f * static_cast<float>(c.drawn)));
    EXPECT_FLOAT_EQ(list(r, RankingScene::TAG_MY_RANK_VIEW)->getPositionY(), c.layerY);
    const float minY = v->minContainerOffset().y;
    // The lowest offset shows the top of the list and 0 shows its end, so 25 percent down is 0.75
    // * minY.
    EXPECT_FLOAT_EQ(v->getContentOffset().y, minY * (1 - c.percent / 100)) << "percent " << c.percent;
    // The last row drawn proves where the table was cut: of 150 rows sent, the last one kept is
    // P99.
    EXPECT_EQ(rowsOf(list(r, RankingScene::TAG_MY_RANK_VIEW), c.drawn).back().name,
              "P" + std::to_string(c.drawn - 1));
    EXPECT_EQ(r->getChildByTag(RankingScene::TAG_NO_CONNECTION)->isVisible(), c.drawn == 0);
    // The list drags.
    if (c.drawn > 20) {
        const Vec2 from{160, 150};
        m_backend.injectTouch(frame(), InputEvent::Kind::TouchBegan, 1, from);
        // One move of 8 per frame, 40 in all. The touch starts at y = 150, inside the view, which
        // spans 62 to 327.
        for (int i = 1; i <= 5; ++i) {
            m_backend.injectTouch(frame() + static_cast<uint64_t>(i), InputEvent::Kind::TouchMoved, 1,
                                  from + Vec2(0, 8.0f * static_cast<float>(i)));
        }
        m_backend.injectTouch(frame() + 6, InputEvent::Kind::TouchEnded, 1, from + Vec2(0, 40));
        // The touches are only queued at this point and no frame has run, so this is still the
        // offset before the drag.
        const float before = v->getContentOffset().y;
        runFrames(60);
        EXPECT_GT(v->getContentOffset().y, before) << "dragged up, the content follows";
        EXPECT_EQ(runningLayerType(), "RankingScene");
    }
}

// The start is (me + 1) / drawn in percent: index 4 of 20 gives 25, index 49 of 100 gives 50, and
// index 60 gives 61 because the 100 rows kept count, not the 150 sent. An own row near the top is
// left at 0: index 2 of 20 would otherwise give 15.
INSTANTIATE_TEST_SUITE_P(Lists, RankingListTest,
                         ::testing::Values(ListCase{"ThreeRowsAtTheTop", 3, 1, 3, 166, 0},
                                           ListCase{"OwnRowThirdStaysAtTheStart", 20, 2, 20, 0, 0},
                                           ListCase{"OwnRowFifthOfTwentyJumpsTo25", 20, 4, 20, 0, 25},
                                           ListCase{"HundredFillsTheContainer", 100, 49, 100, 0, 50},
                                           ListCase{"HundredFiftyKeepsTheFirstHundred", 150, 60, 100, 0, 61}),
                         [](const ::testing::TestParamInfo<ListCase>& tc) {
                             // The label becomes part of the test's name, so it must be unique and
                             // made of letters, digits or underscores.
                             return std::string(tc.param.label);
                         });

TEST_F(RankingSceneTest, AnEmptyAnswerShowsTheNoticeOnTheOnlineTabsOnly) {
    m_fault.script({nettest::FaultServer::http(200, listXml(0, -1))});
    useServer(m_fault.base());
    DB_Login::getInstance()->SetPassword("scripted");
    // A well-formed answer without rows counts as a successful load, unlike the bad row in the
    // next test.
    ASSERT_TRUE(loadAround());
    RankingScene* r = open();
    Node* notice = r->getChildByTag(RankingScene::TAG_NO_CONNECTION);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FLOAT_EQ(notice->getScale(), 1.25f);
    EXPECT_EQ(notice->getPosition(), Vec2(160, 200));
    EXPECT_EQ(r->getChildByTag(RankingScene::TAG_MY_RANK), nullptr) << "no own rank without a row";
    EXPECT_EQ(r->getChildByTag(RankingScene::TAG_MY_SCORE), nullptr);
    runFrames(30);
    tapNode(r->getChildByTag(RankingScene::TAG_TAB_ON + RankingScene::RANKING_MERANK));
    EXPECT_FALSE(notice->isVisible());
    tapNode(r->getChildByTag(RankingScene::TAG_TAB_ON + RankingScene::RANKING_TOP));
    // The top list was asked of the same scripted server, so this tab has no rows to show either.
    EXPECT_TRUE(notice->isVisible());
}

// A list that failed on a bad row keeps the rows read before it, but is not loaded: nothing of it is
// drawn but the bands, so the tab shows the notice as over an empty list.
TEST_F(RankingSceneTest, AListThatFailedOnABadRowShowsTheNoticeAndNoRows) {
    // The score of -1 in the third row makes the load fail after two good rows. The own row is the
    // first, which is kept, so a missing marker cannot be put down to a missing row.
    m_fault.script({nettest::FaultServer::http(200, listXml({{1, 9}, {2, 8}, {3, -1}}, 0))});
    useServer(m_fault.base());
    DB_Login::getInstance()->SetPassword("scripted");
    ASSERT_FALSE(loadAround());
    ASSERT_EQ(DB_MyRanking::getInstance()->GetRankingNr(kKind), 2);
    RankingScene* r = open();
    EXPECT_TRUE(r->getChildByTag(RankingScene::TAG_NO_CONNECTION)->isVisible());
    for (const Row& row : rowsOf(list(r, RankingScene::TAG_MY_RANK_VIEW), 2)) {
        // rowsOf() leaves the text empty where it finds no label, so three empty strings joined
        // mean that nothing was drawn for the row.
        EXPECT_EQ(row.name + row.rank + row.score, "");
    }
    EXPECT_EQ(list(r, RankingScene::TAG_MY_RANK_VIEW)->getChildByTag(101), nullptr) << "no own row marked";
    EXPECT_EQ(r->getChildByTag(RankingScene::TAG_MY_RANK), nullptr);
    EXPECT_EQ(r->getChildByTag(RankingScene::TAG_MY_SCORE), nullptr);
}

TEST_F(RankingSceneTest, RankLabelsShrinkWithTheirDigits) {
    // The ranks have 2, 3, 4, 5 and 8 digits, one for each expected scale below. The own row is
    // index 1, rank 100 with score 499, and the header is checked against it.
    aroundFrom(listXml({{99, 500}, {100, 499}, {9999, 10}, {10000, 9}, {12345678, 1}}, 1));
    RankingScene* r = open();
    Node* l = list(r, RankingScene::TAG_MY_RANK_VIEW);
    const float expected[] = {0.4334f, 0.4f, 0.38334f, 0.3334f, 0.21667f};
    for (int j = 0; j < 5; ++j) {
        Node* rank = nullptr;
        for (Node* c : l->getChildren()) {
            auto* label = dynamic_cast<Label*>(c);
            // The name label has the same tag, so the font kind picks out the rank.
            if (c->getTag() == 304 + j && label && label->kind() == Label::Kind::BMFont) {
                rank = c;
            }
        }
        ASSERT_NE(rank, nullptr) << j;
        EXPECT_FLOAT_EQ(rank->getScale(), expected[j]) << j;
    }
    Node* header = r->getChildByTag(RankingScene::TAG_MY_RANK);
    EXPECT_EQ(textOf(header), "100");
    // The header scales by a table of its own: the same rank 100 is drawn at 0.4 in the list and
    // at 0.5 here.
    EXPECT_FLOAT_EQ(header->getScale(), 0.5f);
    EXPECT_EQ(header->getPosition(), Vec2(54, 396));
    EXPECT_FLOAT_EQ(r->getChildByTag(RankingScene::TAG_MY_SCORE)->getScale(), 0.4666f);
}

// ---- the refresh rule ----

TEST_F(RankingSceneTest, TheTopListIsFetchedOnlyWhenStale) {
    // This loads only the list around the player, so the top list is still missing and the first
    // opening has to fetch it.
    playerWithBest("Clock", 30);
    testsupport::LogCapture log;
    DataRanking* record = DataRankingManager::getInstance()->getData(kKind);
    open();
    EXPECT_EQ(fetchesLogged(log), 1) << "not loaded yet";
    const long firstTime = record->m_rankingTime;
    EXPECT_NEAR(static_cast<double>(firstTime), static_cast<double>(wallClockSeconds()), 2.0);

    struct Step {
        int64_t advance; // engine clock moved forward by
        bool needLoad;   // a new best flagged the list
        int fetches;     // total so far
    };
    // The offsets add up to 0, 1799, 1800, 1801, 1811, 1811 and 1811. At exactly 1800 s the list
    // is still fresh; one second more makes it stale. The flag forces a fetch at whatever age, and
    // the last step shows that it does so once.
    const Step steps[] = {{0, false, 1},  {1799, false, 1}, {1, false, 1}, {1, false, 2},
                          {10, false, 2}, {0, true, 3},     {0, false, 3}};
    int64_t offset = 0;
    for (const Step& s : steps) {
        offset += s.advance;
        setWallClockOffset(offset);
        // Set in every step, so the fetch at 1801 s happens with the flag down, through age alone.
        DB_Ranking::getInstance()->SetNeedLoadRanking(s.needLoad, kKind);
        Director::instance().replaceScene(RankingScene::scene());
        runFrames(1);
        EXPECT_EQ(fetchesLogged(log), s.fetches) << "after " << offset << " s";
        // A good fetch takes the flag down again; the failure test below shows it staying up.
        EXPECT_FALSE(DB_Ranking::getInstance()->GetNeedLoadRanking(kKind));
    }
    // The time of the last fetch was stored and saved.
    DataRanking reread;
    // Read back from the file, since the record in memory would not show whether it was saved.
    ASSERT_TRUE(MessagepackUtil<DataRanking>().Load(m_dir.file("RankingData_0").c_str(), reread));
    EXPECT_EQ(reread.m_rankingTime, record->m_rankingTime);
    EXPECT_NEAR(static_cast<double>(record->m_rankingTime), static_cast<double>(wallClockSeconds()), 2.0);
    // The last fetch was the flagged one at offset 1811, so the stored time has moved on by more
    // than the 1801 s of the stale one.
    EXPECT_GE(record->m_rankingTime - firstTime, 1801);
}

// ---- failures ----

class RankingFaultTest : public RankingSceneTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(RankingFaultTest, AFailedFetchShowsTheListHeldBefore) {
    playerWithBest("Keeper", 60);
    // This first opening runs against the real server and fills the top list that the failed fetch
    // must leave alone.
    open();
    ASSERT_EQ(DB_Ranking::getInstance()->GetRankingNr(kKind), 100);
    DataRanking* record = DataRankingManager::getInstance()->getData(kKind);
    // A copy, because record points at the live data that the second opening may change.
    const DataRanking held = *record;
    const auto files = recordFiles();
    // The list was fetched a moment ago and is not stale; without the flag no request would be
    // sent and the fault would never be met.
    DB_Ranking::getInstance()->SetNeedLoadRanking(true, kKind);
    useFault(GetParam());
    testsupport::LogCapture log;
    Director::instance().replaceScene(RankingScene::scene());
    runFrames(1);
    settle();

    // Looked up again, since the scene opened first has been replaced.
    RankingScene* r = layer<RankingScene>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(record->m_needSubmit, held.m_needSubmit);
    EXPECT_EQ(record->m_myRank, held.m_myRank);
    const auto after = recordFiles();
    EXPECT_EQ(after.at("PlayLayer_0"), files.at("PlayLayer_0"));
    EXPECT_EQ(after.at("Zembrio"), files.at("Zembrio"));
    tapNode(r->getChildByTag(RankingScene::TAG_TAB_ON + RankingScene::RANKING_TOP));
    Node* notice = r->getChildByTag(RankingScene::TAG_NO_CONNECTION);
    // The older list stays and is shown; the time of the last good fetch stays too. A garbled answer is
    // no list: it wipes nothing.
    EXPECT_TRUE(log.contains("WEB API : RANKING : FAIL"));
    EXPECT_EQ(record->m_rankingTime, held.m_rankingTime);
    // Covers all four record files, so a failed fetch must not even rewrite the ranking record
    // with other contents.
    EXPECT_EQ(after, files);
    EXPECT_TRUE(DB_Ranking::getInstance()->IsLoadRanking(kKind));
    ASSERT_EQ(DB_Ranking::getInstance()->GetRankingNr(kKind), 100);
    EXPECT_EQ(rowsOf(list(r, RankingScene::TAG_WORLD_VIEW), 100)[0].name, "Demo1");
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(DB_Ranking::getInstance()->GetNeedLoadRanking(kKind)) << "still to be fetched next time";
    // The list around the player is never fetched here.
    for (const auto& req : m_fault.requests()) {
        EXPECT_NE(req.path, "/zembrio/kvs_my_top100_2_0.php");
    }
    EXPECT_TRUE(DB_MyRanking::getInstance()->IsLoadRanking(kKind));
}

// The cases come from allFaults(), so a new fault has to be added to that list as well as to the
// enum to be run here.
INSTANTIATE_TEST_SUITE_P(Faults, RankingFaultTest, ::testing::ValuesIn(allFaults()),
                         [](const ::testing::TestParamInfo<Fault>& tc) { return faultName(tc.param); });

TEST_F(RankingSceneTest, OfflineAtFirstOpeningBothOnlineTabsShowTheNotice) {
    // Neither list has been loaded in this case, so unlike after a failed refresh there is nothing
    // older to fall back on.
    useFault(Fault::ServerDown);
    RankingScene* r = open();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->getChildByTag(RankingScene::TAG_NO_CONNECTION)->isVisible());
    // No rows give a height of 33 * 0, and the view is still built.
    EXPECT_EQ(view(r, RankingScene::TAG_MY_RANK_VIEW)->getContentSize(), Size(314, 0));
    EXPECT_EQ(textOf(r->getChildByTag(RankingScene::TAG_NAME)), "");
    runFrames(30);
    tapNode(r->getChildByTag(RankingScene::TAG_TAB_ON + RankingScene::RANKING_TOP));
    EXPECT_TRUE(r->getChildByTag(RankingScene::TAG_NO_CONNECTION)->isVisible());
    // Leaving works without a connection too.
    tapNode(r->getChildByTag(RankingScene::TAG_BACK));
    settle();
    EXPECT_EQ(runningLayerType(), "TitleScene");
}

} // namespace
