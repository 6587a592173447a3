// The recording services of headless runs: the --ads setting and what is recorded.
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/desktop/iMobileModule_Desktop.h"

using platformtest::PlatformTest;

namespace {

// The adverts' script: the old setting of the whole run, or a list with an item per opportunity.
TEST(AdsSetting, Parses) {
    using Ad = AdsSetting::Ad;
    struct Case {
        const char* ads;
        bool ok;
        std::vector<Ad> list;
        bool web;
        int close;
    };
    const Case cases[] = {
        {"", true, {{true, true}}, false, 1},
        {"loaded,reward", true, {{true, true}}, false, 1},
        {"none,noreward", true, {{false, false}}, false, 1},
        {"noreward,loaded", true, {{true, false}}, false, 1},
        {"none", true, {{false, true}}, false, 1},
        {"web,close=0", true, {{true, true}}, true, 0},
        {"loaded,noweb,close=120", true, {{true, true}}, false, 120},
        // Two availabilities (or two rewards) make a list.
        {"loaded,none", true, {{true, true}, {false, true}}, false, 1},
        {"loaded,none,loaded", true, {{true, true}, {false, true}, {true, true}}, false, 1},
        {"reward,noreward,none,web", true, {{true, true}, {true, false}, {false, true}}, true, 1},
        {"loaded,", false, {}, false, 0},
        {",reward", false, {}, false, 0},
        {"Loaded", false, {}, false, 0},
        {"close=", false, {}, false, 0},
        {"close=-1", false, {}, false, 0},
        {"close=99999", false, {}, false, 0},
        {"loaded reward", false, {}, false, 0},
        {"loaded,none,web,noweb", false, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ads);
        AdsSetting ads;
        ads.closeAfterPolls = 77;
        std::string error;
        ASSERT_EQ(ParseAdsSetting(c.ads, ads, &error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(ads.closeAfterPolls, 77); // untouched
            continue;
        }
        ASSERT_EQ(ads.ads.size(), c.list.size());
        for (size_t i = 0; i < c.list.size(); ++i) {
            EXPECT_EQ(ads.ads[i].loaded, c.list[i].loaded) << i;
            EXPECT_EQ(ads.ads[i].reward, c.list[i].reward) << i;
        }
        EXPECT_EQ(ads.pageLoads(0), c.web);
        EXPECT_EQ(ads.closeAfterPolls, c.close);
    }
    std::vector<bool> pages;
    EXPECT_TRUE(ParsePageSetting("fails,loads", pages));
    EXPECT_EQ(pages, (std::vector<bool>{false, true}));
    for (const char* bad : {"", "load", "loads,", "loads fails"}) {
        EXPECT_FALSE(ParsePageSetting(bad, pages)) << bad;
    }
}

// Each advert takes the list's items in turn: at its setting up, and at each load after it was
// shown or was not there (a load while one is there keeps it); the last item stays.
TEST_F(PlatformTest, AdvertsFollowTheirScriptOpportunityByOpportunity) {
    ASSERT_TRUE(InstallRecordingPlatformServices("loaded,none,noreward"));
    InterstitialDispatcher* inter = InterstitialDispatcher::getInstance();
    MovieRewardDispatcher* video = MovieRewardDispatcher::getInstance();
    std::vector<bool> interLoaded, videoRewards;
    inter->Load(); // one is there: it stays the one of the setting up
    for (int opportunity = 0; opportunity < 4; ++opportunity) {
        inter->Load();
        interLoaded.push_back(inter->IsLoaded());
        inter->Display();
        while (!inter->IsClose()) {
        }
        video->Load();
        if (video->IsLoaded()) {
            video->Display();
            while (!video->IsClose()) {
            }
            videoRewards.push_back(video->IsReward());
        } else {
            videoRewards.push_back(false);
        }
    }
    // The set-up took "loaded"; the loads after it go on from "none".
    EXPECT_EQ(interLoaded, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(videoRewards, (std::vector<bool>{true, false, false, false}));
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
