#pragma once

// Build settings of the adverts.
class AdConfig {
  public:
    // The i-mobile account's ids for the full-screen spot (decimal strings).
    static const char* IMobilePublisherId();
    static const char* IMobileMediaId();
    static const char* IMobileSpotId();
    // Whether the desktop shows its own house panel as the interstitial: the build setting, which
    // the environment variable BOXVAULT_HOUSE_ADS ("1" or "0") overrides.
    static bool HouseAdsEnabled();
};
