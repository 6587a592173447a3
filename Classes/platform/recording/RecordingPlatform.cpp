/*
 * Replaces the game's platform services with ones that log each request as a line of text and
 * answer from an AdsSetting. InstallRecordingPlatformServices parses the setting, then hands a
 * recording object to each dispatcher, to iMobileModule and to the web view factory. The two
 * advert services share RecordedAd for their state, the i-mobile module builds on the desktop one,
 * and a web view finishes its load through a task posted to the main thread. All of them append to
 * one list, so its order is the order of the calls across services.
 */
#include "platform/recording/RecordingPlatform.h"

#include <memory>
#include <sstream>

#include "engine/base/Log.h"
#include "engine/core/MainThread.h"
#include "platform/CommonDispatcher.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/LineDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/NativeControllerJni.h"
#include "platform/TwitterDispatcher.h"
#include "platform/WebViewInterface.h"
#include "platform/desktop/DeviceUUID.h"
#include "platform/desktop/iMobileModule_Desktop.h"
#include "platform/iMobileModule.h"

namespace {

// Never destroyed: views and adverts owned by statics made earlier (CommonGlobal's web view) still
// record from their destructors at exit.
std::vector<std::string>& calls() {
    static auto* c = new std::vector<std::string>;
    return *c;
}
void record(std::string call) {
    calls().push_back(std::move(call));
}
// Turns null into empty text, since building a std::string from a null pointer is undefined.
std::string str(const char* s) {
    return s ? s : "";
}

// A second, non-owning pointer to the module that iMobileModule owns, kept with its concrete type
// so that RecordingAdModule can return it without a cast.
iMobileModule_Desktop*& adModule() {
    static iMobileModule_Desktop* m = nullptr;
    return m;
}

class RecordingCommon : public CommonInterface {
  public:
    void UrlOpen(const char* url) override { record("UrlOpen " + str(url)); }
};

class RecordingLine : public LineInterface {
  public:
    void Do(const char* text) override { record("LineDo " + str(text)); }
    void DoImage(const char* text) override { record("LineDoImage " + str(text)); }
};

class RecordingTwitter : public TwitterInterface {
  public:
    void Tweet(const char* text) override { record("Tweet " + str(text)); }
    void Tweet(const char* text, const char* text2) override {
        record("Tweet " + str(text) + "|" + str(text2));
    }
    int GetResult() override { return -1; }
};

// An advert that is there or not, consumed by each display and back with the next Load, and that
// reports closed after a fixed number of polls.
class RecordedAd {
  public:
    // The name is the prefix of the recorded lines: "Interstitial" gives "InterstitialLoad" and
    // "InterstitialDisplay".
    RecordedAd(const char* name, const AdsSetting& ads)
        : m_name(name), m_setting(ads), m_loaded(ads.loaded) {}
    void Load() {
        record(m_name + "Load");
        // Loading completes at once. With "none" the setting is false, so the advert stays
        // unavailable however often it is loaded.
        m_loaded = m_setting.loaded;
    }
    bool IsLoaded() const { return m_loaded; }
    void Display() {
        record(m_name + "Display");
        // The attempt is recorded even with nothing loaded, but no display starts, so IsClose goes
        // on answering as before.
        if (!m_loaded) {
            return;
        }
        m_loaded = false;
        m_showing = true;
        m_polls = 0;
    }
    // Each call during a display counts as a poll. With closeAfterPolls 1, the first poll makes 1
    // > 1 false and reports open, and the second makes 2 > 1 true and reports closed; with 0 the
    // first poll already closes. When nothing is showing, including before the first Display, the
    // answer is true and nothing is counted.
    bool IsClose() {
        if (m_showing && ++m_polls > m_setting.closeAfterPolls) {
            m_showing = false;
        }
        return !m_showing;
    }

  private:
    std::string m_name;
    AdsSetting m_setting;
    bool m_loaded;
    bool m_showing = false;
    int m_polls = 0;
};

class RecordingInterstitial : public InterstitialInterface {
  public:
    explicit RecordingInterstitial(const AdsSetting& ads) : m_ad("Interstitial", ads) {}
    void Load() override { m_ad.Load(); }
    // Load settles the state before it returns, so there is no loading phase to report.
    bool IsLoading() override { return false; }
    bool IsLoaded() override { return m_ad.IsLoaded(); }
    void Display() override { m_ad.Display(); }
    bool IsClose() override { return m_ad.IsClose(); }

  private:
    RecordedAd m_ad;
};

class RecordingMovieReward : public MovieRewardInterface {
  public:
    explicit RecordingMovieReward(const AdsSetting& ads) : m_ad("MovieReward", ads), m_reward(ads.reward) {}
    void Load() override { m_ad.Load(); }
    bool IsLoading() override { return false; }
    bool IsLoaded() override { return m_ad.IsLoaded(); }
    void Display() override { m_ad.Display(); }
    bool IsClose() override { return m_ad.IsClose(); }
    // Comes straight from the setting and does not depend on whether a video was displayed.
    bool IsReward() override { return m_reward; }

  private:
    RecordedAd m_ad;
    bool m_reward;
};

class RecordingExitAd : public ExitAdInterface {
  public:
    void Display() override { record("ExitAdDisplay"); }
};

class RecordingIMobileModule : public iMobileModule_Desktop {
  public:
    ~RecordingIMobileModule() override {
        // Clears the shortcut only if it still names this object, so destroying one module cannot
        // drop the pointer to another.
        if (adModule() == this) {
            adModule() = nullptr;
        }
    }
    void RegisterFullScreen(const char* publisherId, const char* mediaId, const char* spotId) override {
        // Recorded before the base class acts, here and in the two methods below, so calls made in
        // response to its events come later in the list.
        record("iMobile register " + str(publisherId) + " " + str(mediaId) + " " + str(spotId));
        iMobileModule_Desktop::RegisterFullScreen(publisherId, mediaId, spotId);
    }
    void Show(const char* spotId) override {
        record("iMobile show " + str(spotId));
        iMobileModule_Desktop::Show(spotId);
    }
    void Stop(const char* spotId) override {
        record("iMobile stop " + str(spotId));
        iMobileModule_Desktop::Stop(spotId);
    }
};

// Loads finish on the next frame, successfully or not as the ads setting says.
class RecordingWebView : public WebViewInterface {
  public:
    // m_alive holds the view's address in shared storage. The view keeps the only lasting strong
    // reference, and posted tasks hold weak ones, so a task that outlives the view can tell.
    explicit RecordingWebView(bool succeeds)
        : m_succeeds(succeeds), m_alive(std::make_shared<RecordingWebView*>(this)) {}
    ~RecordingWebView() override {
        *m_alive = nullptr;
        record("WebView destroy");
    }
    void LoadURL(const std::string& url) override {
        record("WebView load " + url);
        m_finished = false;
        m_successful = false;
        // Numbers the loads so that only the latest one can finish. If LoadURL is called twice
        // before the posted tasks run, the first task carries 1, finds 2 and changes nothing; the
        // second matches and sets the result.
        const int generation = ++m_generation;
        std::weak_ptr<RecordingWebView*> alive = m_alive;
        engine::postToMainThread([alive, generation] {
            auto a = alive.lock();
            if (a && *a && (*a)->m_generation == generation) {
                (*a)->m_finished = true;
                (*a)->m_successful = (*a)->m_succeeds;
            }
        });
    }
    void SetRect(int x, int y, int width, int height) override {
        std::ostringstream s;
        s << "WebView rect " << x << " " << y << " " << width << " " << height;
        record(s.str());
    }
    void SetVisible(bool visible) override {
        record(std::string("WebView visible ") + (visible ? "1" : "0"));
    }
    bool IsLoadFinished() const override { return m_finished; }
    bool IsLoadSuccessful() const override { return m_successful; }

  private:
    bool m_succeeds;
    bool m_finished = false;
    bool m_successful = false;
    int m_generation = 0;
    std::shared_ptr<RecordingWebView*> m_alive;
};

} // namespace

bool ParseAdsSetting(const std::string& ads, AdsSetting& out, std::string* error) {
    // Tokens are collected in a local copy, so a failure leaves the caller's out untouched.
    AdsSetting result;
    bool seenLoaded = false, seenReward = false, seenWeb = false, seenClose = false;
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    size_t start = 0;
    // Empty text skips the loop and yields the defaults. Allowing start to equal the size makes a
    // trailing comma produce an empty token, so "loaded," is rejected as unknown.
    while (start <= ads.size() && !ads.empty()) {
        size_t comma = ads.find(',', start);
        std::string token = ads.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // After the last token, start moves past the size, which ends the loop.
        start = comma == std::string::npos ? ads.size() + 1 : comma + 1;
        // Points at the flag of the token's group. Opposites share one flag, so "loaded,none"
        // fails as given twice just as "loaded,loaded" does.
        bool* seen = nullptr;
        if (token == "loaded" || token == "none") {
            seen = &seenLoaded;
            result.loaded = token == "loaded";
        } else if (token == "reward" || token == "noreward") {
            seen = &seenReward;
            result.reward = token == "reward";
        } else if (token == "web" || token == "noweb") {
            seen = &seenWeb;
            result.web = token == "web";
        } else if (token.rfind("close=", 0) == 0 && token.size() > 6 && token.size() <= 9 &&
                   token.find_first_not_of("0123456789", 6) == std::string::npos) {
            seen = &seenClose;
            // The length check above leaves one to three digits, so stoi sees 0 to 999 and can
            // neither overflow nor fail: "close=12" has 8 characters and gives 12.
            result.closeAfterPolls = std::stoi(token.substr(6));
        } else {
            return fail("unknown ads setting \"" + token +
                        "\" (loaded|none, reward|noreward, web|noweb, close=N)");
        }
        if (*seen) {
            return fail("ads setting given twice: \"" + token + "\"");
        }
        *seen = true;
    }
    out = result;
    return true;
}

bool InstallRecordingPlatformServices(const std::string& adsSetting) {
    AdsSetting ads;
    std::string error;
    // Parsing comes before the first SetInterface, so a bad setting leaves the services already
    // installed in place.
    if (!ParseAdsSetting(adsSetting, ads, &error)) {
        BV_LOG_ERROR("platform", "--ads : %s", error.c_str());
        return false;
    }
    CommonDispatcher::getInstance()->SetInterface(new RecordingCommon);
    LineDispatcher::getInstance()->SetInterface(new RecordingLine);
    TwitterDispatcher::getInstance()->SetInterface(new RecordingTwitter);
    ExitAdDispatcher::getInstance()->SetInterface(new RecordingExitAd);
    MovieRewardDispatcher::getInstance()->SetInterface(new RecordingMovieReward(ads));
    InterstitialDispatcher::getInstance()->SetInterface(new RecordingInterstitial(ads));
    auto* module = new RecordingIMobileModule;
    // Configured before it is installed, so the game cannot reach the module with another fill
    // setting.
    module->SetAutoFill(ads.loaded);
    iMobileModule::SetModule(module);
    // SetModule has destroyed the previous module by now, and a previous recording module cleared
    // this pointer in its destructor.
    adModule() = module;
    // The factory outlives this function, so it captures a copy of the one flag it needs and not
    // the local settings.
    const bool web = ads.web;
    WebViewInterface::SetFactory([web] { return new RecordingWebView(web); });
    NativeControllerJni::SetUUIDFallback([] { return DeviceUUID::Get(); });
    return true;
}

// Returns the live list and not a snapshot: later calls show up in it, and growing or clearing it
// invalidates references to its elements.
const std::vector<std::string>& RecordedPlatformCalls() {
    return calls();
}
void ClearRecordedPlatformCalls() {
    calls().clear();
}
iMobileModule_Desktop* RecordingAdModule() {
    return adModule();
}
