// The shell's screens with the keyboard and a controller: each screen offers its buttons to the
// keys in its order; a key presses only a button (Space on the title no longer sends a runner); the
// desktop's back closes the open panel before it asks to quit; typing goes into the registration's
// name box and Enter (or a controller's A) sends it. Keys come in through the headless backend.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ui/EditBox.h"
#include "engine/ui/Focus.h"
#include "scene/Howto/HowtoScene.h"
#include "scene/Ranking/RankingScene.h"
#include "scene/Register/RegisterScene.h"
#include "scene/ShellTestSupport.h"
#include "scene/Title/Layer/ModeLayer.h"
#include "scene/Title/Layer/SoundLayer.h"

using namespace engine;

namespace {

using shelltest::ShellTest;

class KeyFocus : public ShellTest {
  public:
    using ShellTest::player;
    using ShellTest::pressKey;
    using ShellTest::runFrames;
    using ShellTest::runSeconds;
    using ShellTest::show;
    using ShellTest::system;
    using ShellTest::touch;
    using ShellTest::useAds;
    using ShellTest::visitTitleMenu;

    // The tags the keys go round, from where the focus starts, by Tab.
    std::vector<int> tabOrder() {
        Focus& focus = Focus::instance();
        focus.setRingShown(true);
        Node* root = Director::instance().getRunningScene();
        std::vector<int> tags;
        Node* first = focus.focusedButton(root);
        for (Node* b = first; b && tags.size() < 20;) {
            tags.push_back(b->getTag());
            pressKey(KeyCode::Tab);
            b = focus.focusedButton(root);
            if (b == first) {
                break;
            }
        }
        return tags;
    }
    void type(const std::string& text, TextEdit how = TextEdit::Insert) {
        InputEvent ev;
        ev.kind = InputEvent::Kind::TextInput;
        ev.edit = how;
        ev.text = text;
        m_backend.inject(frame(), ev);
        runFrames(1);
    }
    TitleScene* title() const { return dynamic_cast<TitleScene*>(shownLayer()); }
};

struct ScreenCase {
    const char* name;
    std::function<void(KeyFocus&)> open;
    std::vector<int> order;
};
void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenButtons : public KeyFocus, public ::testing::WithParamInterface<ScreenCase> {};

// Every screen offers the buttons it shows (and only those), in its order.
TEST_P(ScreenButtons, AreOfferedInTheirOrder) {
    GetParam().open(*this);
    EXPECT_EQ(tabOrder(), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenButtons,
    ::testing::Values(
        // Game start, ranking, tutorial, sound, other apps, Twitter, LINE, the recommended app.
        ScreenCase{"Title", [](KeyFocus& k) { k.visitTitleMenu(); }, {1, 2, 6, 5, 3, 4, 8, 7}},
        ScreenCase{"TitleBeforeTheFirstGame",
                   [](KeyFocus& k) {
                       k.system()->m_needTutorial = 1;
                       k.useAds("none");
                       k.visitTitleMenu();
                   },
                   {1, 2, 5, 3, 4, 8}},
        ScreenCase{"LevelSelectOfANewPlayer",
                   [](KeyFocus& k) {
                       k.visitTitleMenu();
                       k.touch({160, 244});
                   },
                   {ModeLayer::TAG_BTN_FIRST, ModeLayer::TAG_BTN_BACK}},
        ScreenCase{"LevelSelectOnItsSecondPage",
                   [](KeyFocus& k) {
                       k.player()->m_scores[0] = 35;
                       k.visitTitleMenu();
                       k.touch({160, 244});
                   },
                   {ModeLayer::TAG_BTN_FIRST, ModeLayer::TAG_BTN_FIRST + 1, ModeLayer::TAG_BTN_PREV,
                    ModeLayer::TAG_BTN_BACK, ModeLayer::TAG_BTN_NEXT}},
        ScreenCase{"Volume",
                   [](KeyFocus& k) {
                       k.visitTitleMenu();
                       k.touch({98, 115});
                   },
                   {SoundLayer::TAG_BTN_DOWN, SoundLayer::TAG_BTN_UP, SoundLayer::TAG_BTN_BACK}},
        ScreenCase{"ReviewPrompt",
                   [](KeyFocus& k) {
                       k.system()->m_reviewDone = 0;
                       k.visitTitleMenu();
                       k.show(TitleScene::scene());
                       k.runFrames(2);
                   },
                   {TitleScene::TAG_REVIEW_YES, TitleScene::TAG_REVIEW_NO}},
        ScreenCase{"Ranking", [](KeyFocus& k) { k.show(RankingScene::scene()); }, {19, 20, 18, 26}},
        ScreenCase{
            "Register",
            [](KeyFocus& k) { k.show(RegisterScene::scene()); },
            {RegisterScene::TAG_EDIT_BOX, RegisterScene::TAG_BTN_ENTRY, RegisterScene::TAG_BTN_PRIVACY}},
        ScreenCase{"TutorialFromTheTitle",
                   [](KeyFocus& k) {
                       k.show(HowtoScene::scene(HowtoScene::KIND_TITLE));
                       k.runFrames(2); // the tutorial builds its screen in its second frame
                   },
                   {HowtoScene::TAG_SKIP}},
        ScreenCase{"TutorialBeforeTheFirstGame",
                   [](KeyFocus& k) {
                       k.show(HowtoScene::scene(HowtoScene::KIND_FIRST_GAME));
                       k.runFrames(2);
                   },
                   {}}),
    [](const ::testing::TestParamInfo<ScreenCase>& tc) { return std::string(tc.param.name); });

// On the title a key presses a button or nothing: Space sends no runner where RUN would stand
// (the first key only shows the focus), and the next one opens the level select.
TEST_F(KeyFocus, SpaceOnTheTitlePressesGameStartAndSendsNoRunner) {
    TitleScene* t = visitTitleMenu();
    t->m_playerWait = 100; // no runner of the show meanwhile
    auto redRunners = [t] {
        int n = 0;
        for (Node* c : t->getChildren()) {
            n += c->getTag() == TitleScene::TAG_PLAYER && c->getColor() == Color3B{255, 0, 0};
        }
        return n;
    };
    pressKey(KeyCode::Space);
    EXPECT_EQ(redRunners(), 0);
    EXPECT_TRUE(t->m_isTitleActive);
    pressKey(KeyCode::Space);
    EXPECT_EQ(redRunners(), 0);
    EXPECT_FALSE(t->m_isTitleActive) << "game start opened the level select";
    EXPECT_TRUE(t->getChildByTag(TitleScene::TAG_MODE_LAYER)->isVisible());
}

struct PanelCase {
    const char* name;
    std::function<void(KeyFocus&)> open;
    std::function<bool(KeyFocus&)> isOpen;
};
void PrintTo(const PanelCase& c, std::ostream* os) {
    *os << c.name;
}

class BackClosesPanels : public KeyFocus, public ::testing::WithParamInterface<PanelCase> {};

// Escape and a controller's B close the open panel (its own close button, with its sound and its
// rules) and ask nothing; with no panel open they are the back key, which asks to quit.
TEST_P(BackClosesPanels, BeforeItAsksToQuit) {
    for (KeyCode back : {KeyCode::Escape, KeyCode::ButtonB}) {
        GetParam().open(*this);
        runSeconds(0.6f); // a panel takes no touch in its first half second
        ASSERT_TRUE(GetParam().isOpen(*this));
        ClearRecordedPlatformCalls();
        pressKey(back);
        runSeconds(0.6f);
        EXPECT_FALSE(GetParam().isOpen(*this)) << int(back);
        EXPECT_EQ(callCount("ExitAdDisplay"), 0u) << int(back);
        pressKey(back);
        EXPECT_EQ(callCount("ExitAdDisplay"), 1u) << int(back);
        runFrames(1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Panels, BackClosesPanels,
    ::testing::Values(PanelCase{"LevelSelect",
                                [](KeyFocus& k) {
                                    k.visitTitleMenu();
                                    k.touch({160, 244});
                                },
                                [](KeyFocus& k) { return !k.title()->m_isTitleActive; }},
                      PanelCase{"Volume",
                                [](KeyFocus& k) {
                                    k.visitTitleMenu();
                                    k.touch({98, 115});
                                },
                                [](KeyFocus& k) { return !k.title()->m_isTitleActive; }},
                      PanelCase{"ReviewPrompt",
                                [](KeyFocus& k) {
                                    TitleScene::ResetProcessCounts(); // the prompt comes on the second visit
                                    k.system()->m_reviewDone = 0;
                                    k.visitTitleMenu();
                                    k.show(TitleScene::scene());
                                },
                                [](KeyFocus& k) { return k.title()->m_state == TitleScene::STATE_REVIEW; }}),
    [](const ::testing::TestParamInfo<PanelCase>& tc) { return std::string(tc.param.name); });

// Typing goes straight into the name box; the return key sends the name as the entry button does,
// and the scene registers (here offline: it goes on to the title all the same).
TEST_F(KeyFocus, TypingGoesIntoTheNameBoxAndEnterSendsIt) {
    show(RegisterScene::scene());
    auto* r = dynamic_cast<RegisterScene*>(shownLayer());
    ASSERT_NE(r, nullptr);
    runSeconds(0.6f);
    auto* box = dynamic_cast<EditBox*>(r->getChildByTag(RegisterScene::TAG_EDIT_BOX));
    ASSERT_NE(box, nullptr);
    type("Ann");
    EXPECT_TRUE(box->isEditing());
    type("", TextEdit::DeleteBackward);
    type("a");
    EXPECT_EQ(box->getText(), "Ana");
    type("", TextEdit::Return);
    EXPECT_EQ(r->m_name, "Ana");
    EXPECT_GE(r->m_state, RegisterScene::STATE_NAME_ACCEPTED);
    runSeconds(1.0f);
    EXPECT_EQ(shownName(), "TitleScene");
}

// A controller alone registers too: A on the name box begins editing, the D-pad spells, A sends.
TEST_F(KeyFocus, AControllerSpellsTheNameAndSendsIt) {
    show(RegisterScene::scene());
    auto* r = dynamic_cast<RegisterScene*>(shownLayer());
    ASSERT_NE(r, nullptr);
    runSeconds(0.6f);
    for (KeyCode k : {KeyCode::ButtonA, KeyCode::ButtonA, KeyCode::DpadUp, KeyCode::DpadUp,
                      KeyCode::DpadRight, KeyCode::DpadDown, KeyCode::ButtonA}) {
        pressKey(k);
    }
    EXPECT_EQ(r->m_name, "B9");
}

} // namespace
