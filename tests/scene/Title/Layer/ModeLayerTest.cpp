// The level select: which groups the best result opens, its pages and arrows, and what a pick starts.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/Label.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/ShellTestSupport.h"
#include "scene/Title/Layer/ModeLayer.h"

namespace {

using shelltest::ShellTest;

constexpr engine::Vec2 kGameStart{160, 244};
constexpr engine::Vec2 kBack{160, 104};
constexpr engine::Vec2 kNext{259, 105};
constexpr engine::Vec2 kPrev{61, 105};

class ModeTest : public ShellTest {
  protected:
    // The title with the level select opened and slid in, for a best result.
    ModeLayer* openFor(int best) {
        player()->m_scores[0] = best;
        m_title = visitTitleMenu();
        touch(kGameStart);
        runSeconds(0.6f);
        return dynamic_cast<ModeLayer*>(m_title->getChildByTag(TitleScene::TAG_MODE_LAYER));
    }
    // The level numbers on the current page, slot by slot ("" for an empty slot).
    static std::vector<std::string> levels(ModeLayer* mode) {
        std::vector<std::string> out;
        for (int j = 0; j < ModeLayer::kSlots; ++j) {
            auto* label = dynamic_cast<engine::Label*>(mode->getChildByTag(ModeLayer::TAG_LABEL_FIRST + j));
            const bool button = mode->getChildByTag(ModeLayer::TAG_BTN_FIRST + j) != nullptr;
            EXPECT_EQ(button, label != nullptr) << "slot " << j;
            if (label) {
                EXPECT_EQ(label->getPosition(), ModeLayer::SlotPosition(j));
            }
            out.push_back(label ? label->getString() : "");
        }
        return out;
    }
    TitleScene* m_title = nullptr;
};

struct GroupCase {
    const char* name;
    int best;
    int pages;
    std::vector<std::string> opening; // the page the panel opens on
};
// Test listings and failures name the case.
void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.name;
}

class ModeGroups : public ModeTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(ModeGroups, TheBestResultOpensGroupsAndPages) {
    const GroupCase& c = GetParam();
    ModeLayer* mode = openFor(c.best);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->isVisible());
    EXPECT_EQ(mode->getPosition(), (engine::Vec2{0, 0}));
    EXPECT_EQ(mode->m_pageNr, c.pages);
    EXPECT_EQ(mode->m_page, c.pages - 1) << "opens on the page of the highest group";
    EXPECT_EQ(levels(mode), c.opening);
    const bool arrows = c.pages > 1;
    EXPECT_EQ(mode->getChildByTag(ModeLayer::TAG_BTN_NEXT) != nullptr, arrows);
    EXPECT_EQ(mode->getChildByTag(ModeLayer::TAG_BTN_PREV) != nullptr, arrows);
}

INSTANTIATE_TEST_SUITE_P(Best, ModeGroups,
                         ::testing::Values(GroupCase{"Nothing", 0, 1, {"1", "", "", "", "", ""}},
                                           GroupCase{"Four", 4, 1, {"1", "", "", "", "", ""}},
                                           GroupCase{"Five", 5, 1, {"1", "6", "", "", "", ""}},
                                           GroupCase{"TwentyNine", 29, 1, {"1", "6", "11", "16", "21", "26"}},
                                           GroupCase{"Thirty", 30, 2, {"31", "", "", "", "", ""}},
                                           GroupCase{"NinetyNine", 99, 4, {"91", "96", "", "", "", ""}},
                                           GroupCase{"Hundred", 100, 4, {"91", "96", "", "", "", ""}}),
                         [](const ::testing::TestParamInfo<GroupCase>& tc) {
                             return std::string(tc.param.name);
                         });

TEST_F(ModeTest, ArrowsTurnThePagesAndWrapBothWays) {
    ModeLayer* mode = openFor(99);
    ASSERT_NE(mode, nullptr);
    touch(kNext);
    EXPECT_EQ(mode->m_page, 0);
    EXPECT_EQ(levels(mode), (std::vector<std::string>{"1", "6", "11", "16", "21", "26"}));
    touch(kPrev);
    EXPECT_EQ(mode->m_page, 3);
    touch(kPrev);
    EXPECT_EQ(mode->m_page, 2);
    EXPECT_EQ(levels(mode), (std::vector<std::string>{"61", "66", "71", "76", "81", "86"}));
    EXPECT_EQ(m_audio.playCount("Sound/hit.wav"), 4u) << "start button's knock-out, then three arrows";

    // Closed and opened again, the page stays where it was.
    touch(kBack);
    runSeconds(0.6f);
    EXPECT_FALSE(mode->isVisible());
    touch(kGameStart);
    runSeconds(0.6f);
    EXPECT_EQ(mode->m_page, 2);
}

TEST_F(ModeTest, AfterItsBackButtonThePanelIsDeafUntilOpenedAgain) {
    ModeLayer* mode = openFor(10);
    ASSERT_NE(mode, nullptr);
    touch(kBack);
    EXPECT_TRUE(m_title->m_isTitleActive);
    const engine::Vec2 slot0 = ModeLayer::SlotPosition(0);
    touch(slot0); // still on screen while it slides away
    runSeconds(0.6f);
    EXPECT_FALSE(m_title->m_isReplace);
    EXPECT_EQ(shownName(), "TitleScene");
    EXPECT_EQ(mode->getPosition(), (engine::Vec2{0, 480}));
}

TEST_F(ModeTest, APickStartsThePlayAtItsGroup) {
    ModeLayer* mode = openFor(99);
    ASSERT_NE(mode, nullptr);
    touch(ModeLayer::SlotPosition(1)); // level 96
    runFrames(1);
    ASSERT_EQ(shownName(), "GameScene");
    auto* game = dynamic_cast<GameScene*>(shownLayer());
    auto* play = dynamic_cast<PlayLayer*>(game->getPlayLayer());
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->m_startLevel, 95);
}

TEST_F(ModeTest, BeforeTheFirstGameAPickStartsTheTutorialInstead) {
    system()->m_needTutorial = 1;
    ModeLayer* mode = openFor(0);
    ASSERT_NE(mode, nullptr);
    touch(ModeLayer::SlotPosition(0));
    runFrames(1);
    EXPECT_EQ(shownName(), "HowtoScene");
}

// Two fingers on two groups in one frame: the first pick makes the panel deaf, so its play is the one
// that starts (a second request would be refused by the play scene and leave an empty scene).
TEST_F(ModeTest, TwoFingersOnTwoGroupsStartOnePlay) {
    ModeLayer* mode = openFor(29);
    ASSERT_NE(mode, nullptr);
    m_backend.injectTouch(frame(), engine::InputEvent::Kind::TouchBegan, 1, ModeLayer::SlotPosition(2));
    m_backend.injectTouch(frame(), engine::InputEvent::Kind::TouchBegan, 2, ModeLayer::SlotPosition(4));
    runSeconds(1.2f);
    ASSERT_EQ(shownName(), "GameScene");
    auto* play = dynamic_cast<PlayLayer*>(dynamic_cast<GameScene*>(shownLayer())->getPlayLayer());
    ASSERT_NE(play, nullptr) << "a play, not a refused empty scene";
    EXPECT_EQ(play->m_startLevel, 10);
}

} // namespace
