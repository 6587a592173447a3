#pragma once
#include <functional>

// The host's implementations behind the service dispatchers, installed by the application delegate in
// two steps of its launch: the interstitial first, the others (URL opening, LINE, Twitter, exit advert,
// rewarded video, and what the desktop needs besides: web view, ad module, device uuid) after the file
// store and the ranking client.
struct HostServices {
    std::function<void()> installInterstitial;
    std::function<void()> installOthers;

    // The implementations of this build, chosen here and only here: the phone build forwards to the
    // host activity (the _Android classes), the desktop build has its own.
    static HostServices ForThisBuild();
};
