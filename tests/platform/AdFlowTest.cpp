// The advertising flows: interstitial frequency, the rewarded continue, the i-mobile spot, the push
// advert and the promotion web view's placement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/MovieRewardFlow.h"
#include "platform/desktop/iMobileModule_Desktop.h"

using platformtest::PlatformTest;

namespace {

// The host's interstitial as a script: whether an ad is loaded at each query, and what was asked.
class ScriptedInterstitial : public InterstitialInterface {
  public:
    explicit ScriptedInterstitial(bool* loaded, std::vector<std::string>* log)
        : m_loaded(loaded), m_log(log) {}
    void Load() override { m_log->push_back("Load"); }
    bool IsLoading() override { return false; }
    bool IsLoaded() override { return *m_loaded; }
    void Display() override { m_log->push_back("Display"); }
    bool IsClose() override { return true; }

  private:
    bool* m_loaded;
    std::vector<std::string>* m_log;
};

// Opportunities 1..6 with an ad always loaded show at 2 and 5; an opportunity without an ad still
// raises the count (to 3 at most), so the next one with an ad shows it.
TEST_F(PlatformTest, InterstitialFrequency) {
    struct Case {
        const char* what;
        std::vector<bool> loaded; // ad loaded at each opportunity
        std::vector<bool> shown;
        std::vector<int> countAfter;
    };
    const Case cases[] = {
        {"always loaded", {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 0, 1, 0, 0, 1}, {2, 0, 1, 2, 0, 1, 2, 0}},
        {"never loaded", {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 3, 3, 3}},
        {"loads late", {0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 1}, {2, 3, 3, 0, 1, 2, 0}},
        {"lost between", {1, 0, 0, 1, 1}, {0, 0, 0, 1, 0}, {2, 3, 3, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool loaded = false;
        std::vector<std::string> log;
        InterstitialDispatcher::getInstance()->SetInterface(new ScriptedInterstitial(&loaded, &log));
        CommonGlobal* g = CommonGlobal::getInstance();
        g->m_interstitialCount = 1;
        for (size_t i = 0; i < c.loaded.size(); ++i) {
            loaded = c.loaded[i];
            EXPECT_EQ(g->countInterstitialOpportunity(), c.shown[i]) << "opportunity " << i + 1;
            EXPECT_EQ(g->m_interstitialCount, c.countAfter[i]) << "opportunity " << i + 1;
        }
        EXPECT_TRUE(log.empty()); // counting neither loads nor shows
    }
}

TEST_F(PlatformTest, InterstitialPreloadOnlyWhenNeitherLoadedNorLoading) {
    bool loaded = true;
    std::vector<std::string> log;
    InterstitialDispatcher::getInstance()->SetInterface(new ScriptedInterstitial(&loaded, &log));
    CommonGlobal::getInstance()->preloadInterstitial();
    EXPECT_TRUE(log.empty());
    loaded = false;
    CommonGlobal::getInstance()->preloadInterstitial();
    EXPECT_EQ(log, std::vector<std::string>{"Load"});
}

// The three outcomes of asking for a continue, through the recording services' adverts.
TEST_F(PlatformTest, RewardedContinueOutcomes) {
    struct Case {
        const char* ads;
        MovieRewardFlow::Result outcome;
        std::vector<engine::MessageBoxRecord> boxes;
        int waitingFrames;
    };
    const Case cases[] = {
        {"none,reward",
         MovieRewardFlow::RESULT_NOT_LOADED,
         {{MovieRewardFlow::kNotLoadedText, MovieRewardFlow::kErrorTitle}},
         0},
        {"loaded,noreward",
         MovieRewardFlow::RESULT_NOT_REWARDED,
         {{MovieRewardFlow::kNotRewardedText, MovieRewardFlow::kErrorTitle}},
         1},
        {"loaded,reward", MovieRewardFlow::RESULT_REWARDED, {}, 1},
        {"loaded,reward,close=4", MovieRewardFlow::RESULT_REWARDED, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ads);
        engine::clearMessageBoxes();
        ASSERT_TRUE(InstallRecordingPlatformServices(c.ads));
        MovieRewardFlow flow;
        MovieRewardFlow::Result r = flow.Start();
        int waiting = 0;
        // The play polls once per frame, the first poll in the frame of the request.
        for (int frame = 0; frame < 10 && r == MovieRewardFlow::RESULT_WAITING; ++frame) {
            r = flow.Update();
            waiting += r == MovieRewardFlow::RESULT_WAITING ? 1 : 0;
        }
        EXPECT_EQ(r, c.outcome);
        EXPECT_EQ(waiting, c.waitingFrames);
        EXPECT_FALSE(flow.IsWaiting());
        ASSERT_EQ(engine::messageBoxes().size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(engine::messageBoxes()[i].text, c.boxes[i].text);
            EXPECT_EQ(engine::messageBoxes()[i].title, c.boxes[i].title);
        }
    }
    // The texts the player reads, exactly.
    EXPECT_STREQ(MovieRewardFlow::kErrorTitle, "動画再生エラー");
    EXPECT_STREQ(
        MovieRewardFlow::kNotLoadedText,
        "通信に失敗した為、動画を再生できませんでした。通信環境の良い場所での動画再生をお願い致します。");
    EXPECT_STREQ(MovieRewardFlow::kNotRewardedText,
                 "動画の再生が正常に完了しませんでした。時間を置いてから、お試し下さい。");
}

// With no implementation the video counts as not loaded; a request would show the first message.
// A flow started by hand against the defaults (closed, rewarded) grants at once.
TEST_F(PlatformTest, RewardedContinueWithNothingInstalled) {
    MovieRewardFlow flow;
    EXPECT_EQ(flow.Update(), MovieRewardFlow::RESULT_IDLE);
    EXPECT_EQ(flow.Start(), MovieRewardFlow::RESULT_NOT_LOADED);
    ASSERT_EQ(engine::messageBoxes().size(), 1u);
    EXPECT_TRUE(MovieRewardDispatcher::getInstance()->IsClose());
    EXPECT_TRUE(MovieRewardDispatcher::getInstance()->IsReward());
}

// The spot's state machine, driven by the stand-in network's events.
TEST_F(PlatformTest, iMobileSpotStateMachine) {
    auto* module = new iMobileModule_Desktop;
    iMobileModule::SetModule(module);
    iMobileManager* manager = iMobileManager::getInstance();
    manager->RegisterFullScreenAd("12345", "123456", "1234567");
    iMobileScene* spot = manager->m_fullScreenAd;
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->m_publisherId, "12345");
    EXPECT_EQ(spot->m_mediaId, "123456");
    EXPECT_EQ(spot->m_spotId, "1234567");
    EXPECT_EQ(module->ObserverCount(), 5u);
    EXPECT_EQ(module->Calls(), std::vector<std::string>{"register 12345 123456 1234567"});

    // Registered only once per process.
    manager->RegisterFullScreenAd("1", "2", "3");
    EXPECT_EQ(manager->m_fullScreenAd, spot);
    EXPECT_EQ(module->Calls().size(), 1u);
    // The manager's reference keeps it past the frame's release of new objects.
    runFrames(2);
    EXPECT_EQ(spot->referenceCount(), 1);

    using M = iMobileModuleInterface;
    struct Step {
        const char* what;
        int event; // -1: Show(), -2: Stop()
        bool ready, close;
    };
    const Step steps[] = {
        {"registered", -3, false, true},
        {"ready", M::EVENT_READY, true, true},
        {"clicked does nothing", M::EVENT_CLICKED, true, true},
        {"shown by the game", -1, false, false},
        {"network reports shown", M::EVENT_SHOWN, false, false},
        {"closed", M::EVENT_CLOSED, false, true},
        {"ready again", M::EVENT_READY, true, true},
        {"failure clears ready", M::EVENT_FAILED, false, true},
        {"another spot's events", 100, false, true},
        {"stopped", -2, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.event == -1) {
            spot->Show();
        } else if (s.event == -2) {
            spot->Stop();
        } else if (s.event == 100) {
            module->Fire("7654321", M::EVENT_READY);
        } else if (s.event >= 0) {
            module->Fire("1234567", s.event);
        }
        EXPECT_EQ(spot->IsReady(), s.ready);
        EXPECT_EQ(spot->IsClose(), s.close);
    }
    EXPECT_EQ(module->Calls(),
              (std::vector<std::string>{"register 12345 123456 1234567", "show 1234567", "stop 1234567"}));

    // A spot that goes away unregisters, so a late event cannot reach it.
    manager->m_fullScreenAd = nullptr;
    spot->release();
    EXPECT_EQ(module->ObserverCount(), 0u);
    module->Fire("1234567", M::EVENT_READY);
}

TEST_F(PlatformTest, iMobileSpotWithoutModuleNeverGetsReady) {
    iMobileScene* spot = iMobileScene::scene("12345", "123456", "1234567");
    ASSERT_NE(spot, nullptr);
    EXPECT_FALSE(spot->IsReady());
    spot->Show();
    spot->Stop();
    EXPECT_FALSE(spot->IsReady());
    EXPECT_FALSE(spot->IsClose()); // Show clears it, as on the phone; no network reports back
}

// The push advert prefers the i-mobile spot on Japanese devices when it is ready.
TEST_F(PlatformTest, PushAdChoice) {
    struct Case {
        const char* what;
        engine::Language language;
        bool registered, spotReady, interstitialLoaded;
        bool ready;
        const char* shows; // "spot" or "interstitial"
    };
    const Case cases[] = {
        {"ja, spot ready", engine::Language::Japanese, true, true, false, true, "spot"},
        {"ja, spot ready, interstitial too", engine::Language::Japanese, true, true, true, true, "spot"},
        {"ja, spot not ready", engine::Language::Japanese, true, false, true, true, "interstitial"},
        {"ja, spot not ready, nothing", engine::Language::Japanese, true, false, false, false,
         "interstitial"},
        {"ja, no spot registered", engine::Language::Japanese, false, false, true, true, "interstitial"},
        {"en, spot ready", engine::Language::English, true, true, false, false, "interstitial"},
        {"en, interstitial", engine::Language::English, true, true, true, true, "interstitial"},
        {"fr, interstitial", engine::Language::French, false, false, true, true, "interstitial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platformtest::UninstallPlatformServices();
        auto* module = new iMobileModule_Desktop;
        iMobileModule::SetModule(module);
        bool loaded = c.interstitialLoaded;
        std::vector<std::string> log;
        InterstitialDispatcher::getInstance()->SetInterface(new ScriptedInterstitial(&loaded, &log));
        engine::setDeviceLanguage(c.language);
        if (c.registered) {
            iMobileManager::getInstance()->RegisterFullScreenAd("12345", "123456", "1234567");
            if (c.spotReady) {
                module->Fire("1234567", iMobileModuleInterface::EVENT_READY);
            }
        }
        CommonGlobal* g = CommonGlobal::getInstance();
        EXPECT_EQ(g->isReadyPushAd(), c.ready);
        g->showPushAd();
        const bool spotShown = !module->Calls().empty() && module->Calls().back() == "show 1234567";
        EXPECT_EQ(spotShown, std::string(c.shows) == "spot");
        EXPECT_EQ(log == std::vector<std::string>{"Display"}, std::string(c.shows) == "interstitial");
    }
}

// The web view is made hidden above the screen, centred, 380/480 of the fitted height plus one pixel.
TEST_F(PlatformTest, CreateWebViewGeometry) {
    struct Case {
        float w, h;
        const char* rect;
    };
    const Case cases[] = {
        {720, 1280, "WebView rect 0 -1920 720 856"},    {640, 960, "WebView rect 0 -1440 640 761"},
        {320, 480, "WebView rect 0 -720 320 381"},      {1080, 1920, "WebView rect 0 -2880 1080 1283"},
        {750, 1334, "WebView rect 0 -2001 750 891"},    {1280, 720, "WebView rect 400 -1080 480 571"},
        {1000, 1000, "WebView rect 166 -1500 666 792"}, {1536, 2048, "WebView rect 85 -3072 1365 1622"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect);
        platformtest::UninstallPlatformServices();
        ASSERT_TRUE(InstallRecordingPlatformServices("loaded,reward,web"));
        m_backend.setFrameSize({c.w, c.h});
        testsupport::LogCapture log;
        char buf[64];
        snprintf(buf, sizeof buf, "w = %f, h = %f", c.w, c.h);
        ASSERT_TRUE(CommonGlobal::getInstance()->createWebView("http://127.0.0.1:9/promo?app_id=7"));
        EXPECT_TRUE(log.contains(buf));
        EXPECT_EQ(RecordedPlatformCalls(),
                  (std::vector<std::string>{c.rect, "WebView visible 0",
                                            "WebView load http://127.0.0.1:9/promo?app_id=7"}));
    }
}

TEST_F(PlatformTest, CreateWebViewTwiceKeepsTheFirst) {
    ASSERT_TRUE(InstallRecordingPlatformServices("loaded,reward,web"));
    m_backend.setFrameSize({720, 1280});
    CommonGlobal* g = CommonGlobal::getInstance();
    ASSERT_TRUE(g->createWebView("http://127.0.0.1:9/a"));
    WebViewInterface* first = g->m_webView.get();
    ClearRecordedPlatformCalls();
    EXPECT_FALSE(g->createWebView("http://127.0.0.1:9/b"));
    EXPECT_EQ(g->m_webView.get(), first);
    EXPECT_TRUE(RecordedPlatformCalls().empty()); // nothing made, nothing loaded, nothing logged

    runFrames(1);
    EXPECT_TRUE(g->m_webView->IsLoadFinished());
    EXPECT_TRUE(g->m_webView->IsLoadSuccessful());
    g->destroyWebView();
    EXPECT_EQ(g->m_webView, nullptr);
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"WebView destroy"});
    g->destroyWebView(); // a second destroy has nothing to do
    ASSERT_TRUE(g->createWebView("http://127.0.0.1:9/c"));
}

TEST_F(PlatformTest, CreateWebViewWithoutPlatformView) {
    CommonGlobal* g = CommonGlobal::getInstance();
    EXPECT_FALSE(g->createWebView("http://127.0.0.1:9/a"));
    EXPECT_EQ(g->m_webView, nullptr);
}

} // namespace
