// The recording services of headless runs: the --ads setting and what is recorded.
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/desktop/iMobileModule_Desktop.h"

using platformtest::PlatformTest;

namespace {

TEST(AdsSetting, Parses) {
    struct Case {
        const char* ads;
        bool ok, loaded, reward, web;
        int close;
    };
    // An empty spec gives the defaults, and a word changes just its own setting: "none" turns
    // loaded off and leaves reward on. Contradicting words, empty items, other letter case and a
    // close value that is missing, negative or too large are refused; 120 is accepted and 99999 is
    // not.
    const Case cases[] = {
        {"", true, true, true, false, 1},
        {"loaded,reward", true, true, true, false, 1},
        {"none,noreward", true, false, false, false, 1},
        {"noreward,loaded", true, true, false, false, 1},
        {"none", true, false, true, false, 1},
        {"web,close=0", true, true, true, true, 0},
        {"loaded,noweb,close=120", true, true, true, false, 120},
        {"loaded,none", false, false, false, false, 0},
        {"loaded,", false, false, false, false, 0},
        {",reward", false, false, false, false, 0},
        {"Loaded", false, false, false, false, 0},
        {"close=", false, false, false, false, 0},
        {"close=-1", false, false, false, false, 0},
        {"close=99999", false, false, false, false, 0},
        {"loaded reward", false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ads);
        AdsSetting ads;
        // A marker that no accepted row expects. A refused spec must leave it at 77, while an
        // accepted one must overwrite it, even "", which sets the default of 1.
        ads.closeAfterPolls = 77;
        std::string error;
        ASSERT_EQ(ParseAdsSetting(c.ads, ads, &error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(ads.closeAfterPolls, 77); // untouched
            // A refused row has no settings to compare; its remaining columns are fillers.
            continue;
        }
        EXPECT_EQ(ads.loaded, c.loaded);
        EXPECT_EQ(ads.reward, c.reward);
        EXPECT_EQ(ads.web, c.web);
        EXPECT_EQ(ads.closeAfterPolls, c.close);
    }
}

TEST_F(PlatformTest, BadSpecInstallsNothing) {
    testsupport::LogCapture log;
    // The first word is valid by itself, but one unknown word refuses the whole spec, so not even
    // the loaded interstitial is installed. The log has to name the word that was wrong.
    EXPECT_FALSE(InstallRecordingPlatformServices("loaded,sometimes"));
    EXPECT_TRUE(log.contains("sometimes"));
    EXPECT_FALSE(InterstitialDispatcher::getInstance()->IsLoaded());
    EXPECT_EQ(RecordingAdModule(), nullptr);
}

TEST_F(PlatformTest, RecordsEveryCallInOrder) {
    ASSERT_TRUE(InstallRecordingPlatformServices("loaded,reward"));
    CommonDispatcher::getInstance()->UrlOpen("https://example.com/");
    LineDispatcher::getInstance()->Do("LINE 😀");
    LineDispatcher::getInstance()->DoImage("img");
    TwitterDispatcher::getInstance()->Tweet("tw");
    TwitterDispatcher::getInstance()->Tweet("a", "b");
    InterstitialDispatcher* inter = InterstitialDispatcher::getInstance();
    EXPECT_TRUE(inter->IsLoaded());
    inter->Display();
    EXPECT_FALSE(inter->IsLoaded()); // consumed
    // The close value is 1 by default, so the first poll after Display still answers open and the
    // second answers closed. The polls stand in for time passing.
    EXPECT_FALSE(inter->IsClose());
    EXPECT_TRUE(inter->IsClose());
    inter->Load();
    EXPECT_TRUE(inter->IsLoaded());
    ExitAdDispatcher::getInstance()->Display();
    // The IsLoaded and IsClose queries leave no entry, so polling does not clutter the record. A
    // Tweet with two texts is recorded as one entry, joined by a bar.
    EXPECT_EQ(RecordedPlatformCalls(),
              (std::vector<std::string>{"UrlOpen https://example.com/", "LineDo LINE 😀", "LineDoImage img",
                                        "Tweet tw", "Tweet a|b", "InterstitialDisplay", "InterstitialLoad",
                                        "ExitAdDisplay"}));
}

// With adverts available the stand-in network fills the spot a frame after registration and
// reports shown, closed and ready again on the frames after a show; with none it stays silent.
TEST_F(PlatformTest, RecordingSpotFollowsTheSpec) {
    for (const char* ads : {"loaded", "none"}) {
        SCOPED_TRACE(ads);
        // The second pass must not inherit the first one's spot or record, and the fixture's own
        // reset runs just once per test, so it is repeated here.
        platformtest::UninstallPlatformServices();
        ASSERT_TRUE(InstallRecordingPlatformServices(ads));
        const bool loaded = std::string(ads) == "loaded";
        iMobileManager::getInstance()->RegisterFullScreenAd("12345", "123456", "1234567");
        iMobileScene* spot = iMobileManager::getInstance()->m_fullScreenAd;
        ASSERT_NE(spot, nullptr);
        // Even with adverts available the spot is not ready in the frame it was registered in; the
        // answer arrives with the next one, as from a real network.
        EXPECT_FALSE(spot->IsReady());
        runFrames(1);
        EXPECT_EQ(spot->IsReady(), loaded);
        if (!loaded) {
            // With "none" there is no advert to show, so staying unready after the frame is all
            // that this pass checks.
            continue;
        }
        spot->Show();
        // Show marks the spot as open at once, before the first report arrives, so a caller that
        // polls straight away does not take it for closed already.
        EXPECT_FALSE(spot->IsClose());
        runFrames(2); // shown, closed
        EXPECT_TRUE(spot->IsClose());
        EXPECT_FALSE(spot->IsReady());
        // The third frame after Show brings the ready report. The two before it were shown and
        // closed, and the spot was closed but not yet ready between them.
        runFrames(1);
        EXPECT_TRUE(spot->IsReady());
        // The show entry names just the third of the three ids given at registration.
        EXPECT_EQ(RecordedPlatformCalls(), (std::vector<std::string>{"iMobile register 12345 123456 1234567",
                                                                     "iMobile show 1234567"}));
    }
}

// The sim's services record from destructors that run at exit (the promotion page's view is
// CommonGlobal's, made before the record itself): the record must still be there.
TEST_F(PlatformTest, RecordingOutlivesTheWebViewAtExit) {
    // Runs in a child process because destructors at exit run after the tests are over, when no
    // expectation could report them. No callback is passed, so the child's stdin ends at once, and
    // its stderr is printed if the check fails.
    const platformtest::ChildOutcome child =
        platformtest::RunExitOrder({"recording"}, m_dir.file("exit.err"));
    EXPECT_TRUE(child.exitedCleanly) << child.errors;
}

} // namespace
