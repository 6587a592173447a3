#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class iMobileModule_Desktop;

// Platform services for headless runs (the sim, tests of whole flows): every call is recorded, and
// the adverts and the promotion page follow a script.
//
// The adverts' script (--ads), comma-separated, in one of two forms:
//   the setting of the whole run: at most one of loaded|none (adverts are available or not) and
//     one of reward|noreward (a displayed rewarded video is watched to the end or not), e.g.
//     "loaded,reward" (also the meaning of "");
//   a list, one item per opportunity: loaded, none, reward (loaded, and its video rewards) or
//     noreward (loaded, and its video is not watched to the end), e.g. "loaded,none,loaded".
//     The interstitial and the rewarded video each take the items in turn: one when they are set
//     up, one more each time the game loads them again after one was shown or none was there; the
//     last item stays. The i-mobile spot is filled or not by the first item.
// Either form may add "web" | "noweb" (the promotion page loads successfully or fails, default
// noweb) and "close=N" (a displayed advert reports closed at the N-th poll after the first,
// default 1).
struct AdsSetting {
    struct Ad {
        bool loaded = true;
        bool reward = true;
    };
    std::vector<Ad> ads{Ad{}};      // never empty
    std::vector<bool> pages{false}; // the promotion page per load: loads or fails; never empty
    int closeAfterPolls = 1;

    const Ad& ad(size_t opportunity) const {
        return ads[opportunity < ads.size() ? opportunity : ads.size() - 1];
    }
    bool pageLoads(size_t load) const { return pages[load < pages.size() ? load : pages.size() - 1]; }
};
// False (with a reason) for an unknown token or a setting given twice.
bool ParseAdsSetting(const std::string& ads, AdsSetting& out, std::string* error = nullptr);
// The promotion page's script (--page): "loads" or "fails" per load, comma-separated, e.g.
// "fails,loads"; the last item stays.
bool ParsePageSetting(const std::string& pages, std::vector<bool>& out, std::string* error = nullptr);

// What a headless run installs.
struct RecordingServices {
    AdsSetting ads;
    // The desktop's own stand-ins for the adverts and the back key's dialog (the quit dialog, the
    // intermission "video", its interstitial panel when houseAds) in place of the recorded ones: a
    // run played again from the desktop's journal.
    bool desktopAds = false;
    bool houseAds = false;
    // When set, the promotion page's loads end as this says instead of by ads.pages, the n-th load
    // (from 1) at the step with the given frame number; a load it does not name never ends.
    struct PageEnd {
        uint64_t frame = 0;
        bool loads = false;
    };
    bool pageEndsGiven = false;
    std::map<int, PageEnd> pageEnds;
    // The device's account uuid; empty: made and kept in the writable directory as on the desktop.
    std::function<std::string()> uuid;
};

// Installs the recording services; false, installing nothing, when the setting does not parse.
bool InstallRecordingPlatformServices(const std::string& adsSetting);
void InstallRecordingPlatformServices(const RecordingServices& services);

// The calls the game made, in order: "UrlOpen <url>", "LineDo <text>", "LineDoImage <text>",
// "Tweet <text>", "Tweet <text>|<text2>", "InterstitialLoad", "InterstitialDisplay",
// "MovieRewardLoad", "MovieRewardDisplay", "ExitAdDisplay", "iMobile register <p> <m> <s>",
// "iMobile show <spot>", "iMobile stop <spot>", "WebView load <url>", "WebView rect <x> <y> <w> <h>",
// "WebView visible <0|1>", "WebView destroy". With the desktop's adverts the advert and exit calls
// are theirs to show, not recorded.
const std::vector<std::string>& RecordedPlatformCalls();
void ClearRecordedPlatformCalls();
// The installed i-mobile stand-in (to fire events), or null before installation.
iMobileModule_Desktop* RecordingAdModule();
