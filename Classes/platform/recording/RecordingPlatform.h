#pragma once
#include <string>
#include <vector>

class iMobileModule_Desktop;

// Platform services for headless runs (the sim, tests of whole flows): every call is recorded, and
// the advert state follows a setting string:
//   "loaded" | "none"      adverts (interstitial, rewarded video, i-mobile spot) are available or not
//   "reward" | "noreward"  a displayed rewarded video is watched to the end or not
//   "web" | "noweb"        the promotion page loads successfully or fails (default noweb)
//   "close=N"              a displayed advert reports closed at the N-th poll after the first (default 1)
// comma-separated, in any order, e.g. "loaded,reward" (also the meaning of "").
struct AdsSetting {
    bool loaded = true;
    bool reward = true;
    bool web = false;
    int closeAfterPolls = 1;
};
// False (with a reason) for an unknown or repeated token.
bool ParseAdsSetting(const std::string& ads, AdsSetting& out, std::string* error = nullptr);

// Installs the recording services; false, installing nothing, when the setting does not parse.
bool InstallRecordingPlatformServices(const std::string& adsSetting);

// The calls the game made, in order: "UrlOpen <url>", "LineDo <text>", "LineDoImage <text>",
// "Tweet <text>", "Tweet <text>|<text2>", "InterstitialLoad", "InterstitialDisplay",
// "MovieRewardLoad", "MovieRewardDisplay", "ExitAdDisplay", "iMobile register <p> <m> <s>",
// "iMobile show <spot>", "iMobile stop <spot>", "WebView load <url>", "WebView rect <x> <y> <w> <h>",
// "WebView visible <0|1>", "WebView destroy".
const std::vector<std::string>& RecordedPlatformCalls();
void ClearRecordedPlatformCalls();
// The installed i-mobile stand-in (to fire events), or null before installation.
iMobileModule_Desktop* RecordingAdModule();
