/*
 * Stands in for the platform behind the game's dispatchers: services write a line of text per
 * recorded call into one process-wide list, and adverts and page loads answer from a script
 * instead of a network. A setting string is parsed into AdsSetting, the services are built from it
 * and handed to the dispatchers, the module holder and the web view factory, and the game then
 * drives them by loading, displaying and polling. Advert state moves on with those calls, while
 * page outcomes arrive through the main thread's queue. Recorded lines stay across installations
 * until they are cleared.
 */
#include "platform/recording/RecordingPlatform.h"

#include <memory>
#include <sstream>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/MainThread.h"
#include "platform/CommonDispatcher.h"
#include "platform/EngineLifetime.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/LineDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/NativeControllerJni.h"
#include "platform/TwitterDispatcher.h"
#include "platform/WebViewInterface.h"
#include "platform/desktop/DeviceUUID.h"
#include "platform/desktop/ExitAdInterface_Desktop.h"
#include "platform/desktop/InterstitialInterface_Desktop.h"
#include "platform/desktop/MovieRewardInterface_Desktop.h"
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
// Constructing a std::string from a null pointer is undefined, so a null argument is recorded as
// empty text.
std::string str(const char* s) {
    return s ? s : "";
}

// The module installed last, kept here without ownership. Installation sets it and the module's
// destructor clears it, so RecordingAdModule does not hand out a deleted module.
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

// An advert that is there or not, as the script's item for this load says: consumed by each
// display and back with the next Load, and reports closed after a fixed number of polls.
class RecordedAd {
  public:
    // Takes the first script item at once, so an advert can be available before the game has
    // called Load; nothing is recorded for this.
    RecordedAd(const char* name, const AdsSetting& ads) : m_name(name), m_setting(ads) { take(); }
    // Recorded even when an advert is already there, but only an empty slot moves on in the
    // script. With "loaded,none", Load before the first display changes nothing; Load after it
    // takes "none".
    void Load() {
        record(m_name + "Load");
        if (!m_loaded) {
            take(); // a loaded advert stays the one it was
        }
    }
    bool IsLoaded() const { return m_loaded; }
    bool Rewards() const { return m_reward; }
    // The request is recorded even when nothing is loaded; in that case no showing starts and
    // IsClose keeps its present answer.
    void Display() {
        record(m_name + "Display");
        if (!m_loaded) {
            return;
        }
        m_loaded = false;
        m_showing = true;
        m_polls = 0;
    }
    // Polling is what moves time on, so each call counts. With closeAfterPolls 1 the first poll
    // makes m_polls 1, not above 1, and returns false; the second makes it 2 and returns true. An
    // advert that was never displayed counts as closed.
    bool IsClose() {
        if (m_showing && ++m_polls > m_setting.closeAfterPolls) {
            m_showing = false;
        }
        return !m_showing;
    }

  private:
    // m_taken may run past the end of the list, since ad() then returns the last item.
    void take() {
        const AdsSetting::Ad& ad = m_setting.ad(m_taken++);
        m_loaded = ad.loaded;
        m_reward = ad.reward;
    }
    std::string m_name;
    AdsSetting m_setting;
    size_t m_taken = 0;
    bool m_loaded = false;
    bool m_reward = true;
    bool m_showing = false;
    int m_polls = 0;
};

class RecordingInterstitial : public InterstitialInterface {
  public:
    explicit RecordingInterstitial(const AdsSetting& ads) : m_ad("Interstitial", ads) {}
    void Load() override { m_ad.Load(); }
    bool IsLoading() override { return false; }
    bool IsLoaded() override { return m_ad.IsLoaded(); }
    void Display() override { m_ad.Display(); }
    bool IsClose() override { return m_ad.IsClose(); }

  private:
    RecordedAd m_ad;
};

class RecordingMovieReward : public MovieRewardInterface {
  public:
    explicit RecordingMovieReward(const AdsSetting& ads) : m_ad("MovieReward", ads) {}
    void Load() override { m_ad.Load(); }
    bool IsLoading() override { return false; }
    bool IsLoaded() override { return m_ad.IsLoaded(); }
    void Display() override {
        // Must come before m_ad.Display(), which clears the loaded flag. The result stays until
        // the next Display, and displaying with no advert loaded resets it to false.
        m_rewards = m_ad.IsLoaded() && m_ad.Rewards();
        m_ad.Display();
    }
    bool IsClose() override { return m_ad.IsClose(); }
    bool IsReward() override { return m_rewards; }

  private:
    RecordedAd m_ad;
    bool m_rewards = false;
};

class RecordingExitAd : public ExitAdInterface {
  public:
    void Display() override { record("ExitAdDisplay"); }
};

class RecordingIMobileModule : public iMobileModule_Desktop {
  public:
    ~RecordingIMobileModule() override {
        // Clears the slot only if it still names this module, so destroying an older one cannot
        // wipe out its successor.
        if (adModule() == this) {
            adModule() = nullptr;
        }
    }
    void RegisterFullScreen(const char* publisherId, const char* mediaId, const char* spotId) override {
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

// How the promotion page's loads end: by the script of the ads setting, on the next frame, or
// at the frames a journal gives. One per installation, shared by the views it makes.
struct PageScript {
    AdsSetting ads;
    bool endsGiven = false;
    std::map<int, RecordingServices::PageEnd> ends;
    int loads = 0;
};

// Records what is asked of the view and ends its loads by the shared script. Queued outcomes reach
// the view through a weak pointer, so the view can be destroyed while a load is pending.
class RecordingWebView : public WebViewInterface {
  public:
    explicit RecordingWebView(std::shared_ptr<PageScript> script)
        : m_script(std::move(script)), m_alive(std::make_shared<RecordingWebView*>(this)) {}
    ~RecordingWebView() override {
        *m_alive = nullptr;
        record("WebView destroy");
    }
    void LoadURL(const std::string& url) override {
        record("WebView load " + url);
        m_finished = false;
        m_successful = false;
        // A new number for each load makes outcomes still queued for earlier ones stale: if load 2
        // starts before load 1 has ended, finishAt drops the outcome of load 1.
        const int generation = ++m_generation;
        // Counted from 1 across all views sharing the script, to match the keys of ends; pageLoads
        // counts from 0, hence the load - 1.
        const int load = ++m_script->loads;
        bool succeeds = m_script->ads.pageLoads(static_cast<size_t>(load - 1));
        uint64_t at = 0; // 0: the next frame
        if (m_script->endsGiven) {
            const auto it = m_script->ends.find(load);
            if (it == m_script->ends.end()) {
                return; // this load never ended
            }
            succeeds = it->second.loads;
            at = it->second.frame;
        }
        finishAt(std::weak_ptr<RecordingWebView*>(m_alive), generation, succeeds, at);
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
    // Handed to the main thread as a real view's outcome is, in the frame loop's queue: at the
    // next frame, or at the step with the given frame number.
    static void finishAt(std::weak_ptr<RecordingWebView*> alive, int generation, bool succeeds,
                         uint64_t frame) {
        // Captures a weak pointer and plain values, so a waiting outcome neither keeps the view
        // alive nor touches it after destruction.
        engine::postToMainThread([alive, generation, succeeds, frame] {
            auto a = alive.lock();
            if (!a || !*a || (*a)->m_generation != generation) {
                return;
            }
            // Queues itself again until the frame counter reaches the given number: with frame 120
            // it waits at 119 and finishes at 120. Frame 0 is never ahead of the counter, so it
            // ends the first time it runs.
            if (frame > engine::Director::instance().frameCount()) {
                finishAt(alive, generation, succeeds, frame); // not yet: the next frame's queue
                return;
            }
            (*a)->m_finished = true;
            (*a)->m_successful = succeeds;
        });
    }
    std::shared_ptr<PageScript> m_script;
    bool m_finished = false;
    bool m_successful = false;
    int m_generation = 0;
    // The view holds the lasting reference; queued outcomes hold weak ones and find it gone or
    // null once the view is destroyed.
    std::shared_ptr<RecordingWebView*> m_alive;
};

} // namespace

namespace {
// Empty text gives no items, but empty items between or after commas are kept: "a,,b" gives three
// and "a," gives two. Both parsers then reject the empty item as unknown.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) {
        return out;
    }
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return out;
        }
        start = comma + 1;
    }
}
} // namespace

// Works in two passes: the first counts the tokens to tell the two forms apart, the second reads
// them. The result is built aside and copied to out at the end, so a failure leaves out unchanged.
// The error pointer may be null.
bool ParseAdsSetting(const std::string& text, AdsSetting& out, std::string* error) {
    AdsSetting result;
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    const std::vector<std::string> tokens = splitList(text);
    int availability = 0, rewards = 0;
    for (const std::string& t : tokens) {
        availability += t == "loaded" || t == "none" ? 1 : 0;
        rewards += t == "reward" || t == "noreward" ? 1 : 0;
    }
    // The setting of the whole run: one availability and one reward at most.
    const bool wholeRun = availability <= 1 && rewards <= 1;
    AdsSetting::Ad whole;
    std::vector<AdsSetting::Ad> list;
    bool seenWeb = false, seenClose = false;
    for (const std::string& token : tokens) {
        bool* seen = nullptr;
        if (token == "loaded" || token == "none" || token == "reward" || token == "noreward") {
            if (wholeRun) {
                if (token == "loaded" || token == "none") {
                    whole.loaded = token == "loaded";
                } else {
                    whole.reward = token == "reward";
                }
            } else {
                // Here one token describes a whole advert: "none" becomes not loaded, "noreward"
                // loaded without a reward, and both "loaded" and "reward" become loaded with one.
                list.push_back({token != "none", token != "noreward"});
            }
            continue;
        }
        if (token == "web" || token == "noweb") {
            seen = &seenWeb;
            result.pages = {token == "web"};
        } else if (token.rfind("close=", 0) == 0 && token.size() > 6 && token.size() <= 9 &&
                   token.find_first_not_of("0123456789", 6) == std::string::npos) {
            // The size limits allow one to three digits, so stoi gets a number from 0 to 999 and
            // can neither throw nor overflow; "close=" and "close=1000" are refused as unknown.
            seen = &seenClose;
            result.closeAfterPolls = std::stoi(token.substr(6));
        } else {
            return fail("unknown ads setting \"" + token +
                        "\" (loaded|none|reward|noreward, web|noweb, close=N)");
        }
        // Only web, noweb and close tokens get this far, so seen is set. The first two share a
        // flag, which makes "web,noweb" an error too.
        if (*seen) {
            return fail("ads setting given twice: \"" + token + "\"");
        }
        *seen = true;
    }
    // The list form needs at least two advert tokens, so the list cannot be empty here, as
    // AdsSetting::ad requires.
    result.ads = wholeRun ? std::vector<AdsSetting::Ad>{whole} : list;
    out = result;
    return true;
}

// "fails,loads" gives false, true. Empty text is refused, which keeps the list non-empty for
// pageLoads, and out is written only on success.
bool ParsePageSetting(const std::string& text, std::vector<bool>& out, std::string* error) {
    std::vector<bool> result;
    for (const std::string& token : splitList(text)) {
        if (token != "loads" && token != "fails") {
            if (error) {
                *error = "the promotion page loads or fails, not \"" + token + "\"";
            }
            return false;
        }
        result.push_back(token == "loads");
    }
    if (result.empty()) {
        if (error) {
            *error = "give loads or fails for each load of the promotion page";
        }
        return false;
    }
    out = result;
    return true;
}

bool InstallRecordingPlatformServices(const std::string& adsSetting) {
    RecordingServices services;
    std::string error;
    if (!ParseAdsSetting(adsSetting, services.ads, &error)) {
        BV_LOG_ERROR("platform", "--ads : %s", error.c_str());
        return false;
    }
    InstallRecordingPlatformServices(services);
    return true;
}

// With desktopAds the advert items of the setting go unused and auto-fill is left off, but the
// page script still applies.
void InstallRecordingPlatformServices(const RecordingServices& services) {
    const AdsSetting& ads = services.ads;
    CommonDispatcher::getInstance()->SetInterface(new RecordingCommon);
    LineDispatcher::getInstance()->SetInterface(new RecordingLine);
    TwitterDispatcher::getInstance()->SetInterface(new RecordingTwitter);
    auto* module = new RecordingIMobileModule;
    if (services.desktopAds) {
        // As the desktop game installs them.
        EnsureEngineOutlivesCaller();
        ExitAdDispatcher::getInstance()->SetInterface(new ExitAdInterface_Desktop);
        MovieRewardDispatcher::getInstance()->SetInterface(new MovieRewardInterface_Desktop);
        InterstitialDispatcher::getInstance()->SetInterface(
            new InterstitialInterface_Desktop(services.houseAds));
    } else {
        ExitAdDispatcher::getInstance()->SetInterface(new RecordingExitAd);
        MovieRewardDispatcher::getInstance()->SetInterface(new RecordingMovieReward(ads));
        InterstitialDispatcher::getInstance()->SetInterface(new RecordingInterstitial(ads));
        module->SetAutoFill(ads.ad(0).loaded);
    }
    // SetModule deletes the module installed before, whose destructor may clear the slot; the new
    // module is entered afterwards.
    iMobileModule::SetModule(module);
    adModule() = module;
    // The factory and the views share this script, so load numbers run on from one view to the
    // next and start again only with a new installation.
    auto script = std::make_shared<PageScript>();
    script->ads = ads;
    script->endsGiven = services.pageEndsGiven;
    script->ends = services.pageEnds;
    WebViewInterface::SetFactory([script] { return new RecordingWebView(script); });
    if (services.uuid) {
        NativeControllerJni::SetUUIDFallback(services.uuid);
    } else {
        NativeControllerJni::SetUUIDFallback([] { return DeviceUUID::Get(); });
    }
}

// Refers to the live list: later calls show up in it, and clearing empties it for every holder of
// the reference.
const std::vector<std::string>& RecordedPlatformCalls() {
    return calls();
}
void ClearRecordedPlatformCalls() {
    calls().clear();
}
iMobileModule_Desktop* RecordingAdModule() {
    return adModule();
}
