// The device's back key shows the exit advert in every scene of the shell, with a panel open too, and
// nothing else happens; other keys do nothing. (The information scene, which leaves at once when there
// is no news, has its own test with a page on screen.)
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "scene/Game/GameScene.h"
#include "scene/Howto/HowtoScene.h"
#include "scene/Logo/LogoScene.h"
#include "scene/Ranking/RankingScene.h"
#include "scene/Register/RegisterScene.h"
#include "scene/ShellTestSupport.h"

namespace {

using shelltest::ShellTest;

struct BackCase {
    const char* name;
    std::function<void(ShellTest&)> open;
};
// Test listings and failures name the case.
void PrintTo(const BackCase& c, std::ostream* os) {
    *os << c.name;
}

class BackKey : public ShellTest, public ::testing::WithParamInterface<BackCase> {
  public:
    using ShellTest::runFrames;
    using ShellTest::show;
    using ShellTest::touch;
    using ShellTest::visitTitleMenu;
};

TEST_P(BackKey, ShowsTheExitAdvertOnly) {
    GetParam().open(*this);
    const std::string before = shownName();
    ClearRecordedPlatformCalls();
    pressKey(engine::KeyCode::Menu);
    EXPECT_TRUE(RecordedPlatformCalls().empty());
    pressKey(engine::KeyCode::Back);
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"ExitAdDisplay"});
    EXPECT_EQ(shownName(), before);
}

int g_level = 0;

INSTANTIATE_TEST_SUITE_P(
    Scenes, BackKey,
    ::testing::Values(
        BackCase{"Logo", [](ShellTest& shell) { static_cast<BackKey&>(shell).show(LogoScene::scene()); }},
        BackCase{"Title", [](ShellTest& shell) { static_cast<BackKey&>(shell).visitTitleMenu(); }},
        BackCase{"TitleWithLevelSelect",
                 [](ShellTest& shell) {
                     auto& b = static_cast<BackKey&>(shell);
                     b.visitTitleMenu();
                     b.touch({160, 244});
                 }},
        BackCase{"TitleWithVolume",
                 [](ShellTest& shell) {
                     auto& b = static_cast<BackKey&>(shell);
                     b.visitTitleMenu();
                     b.touch({98, 115});
                 }},
        BackCase{"Howto",
                 [](ShellTest& shell) {
                     static_cast<BackKey&>(shell).show(HowtoScene::scene(HowtoScene::KIND_TITLE));
                 }},
        BackCase{"Register",
                 [](ShellTest& shell) { static_cast<BackKey&>(shell).show(RegisterScene::scene()); }},
        BackCase{"Ranking",
                 [](ShellTest& shell) { static_cast<BackKey&>(shell).show(RankingScene::scene()); }},
        BackCase{"Game",
                 [](ShellTest& shell) {
                     static_cast<BackKey&>(shell).show(
                         GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &g_level));
                 }}),
    [](const ::testing::TestParamInfo<BackCase>& tc) { return std::string(tc.param.name); });

} // namespace
