/*
 * Supplies the advert ids fixed at build time and the house-advert switch, which looks at the
 * environment again on each call.
 */
#include "platform/AdConfig.h"

#include <cstdlib>
#include <cstring>

#ifndef BOXVAULT_IMOBILE_PUBLISHER_ID
#define BOXVAULT_IMOBILE_PUBLISHER_ID "12345"
#endif
#ifndef BOXVAULT_IMOBILE_MEDIA_ID
#define BOXVAULT_IMOBILE_MEDIA_ID "123456"
#endif
#ifndef BOXVAULT_IMOBILE_SPOT_ID
#define BOXVAULT_IMOBILE_SPOT_ID "1234567"
#endif
#ifndef BOXVAULT_HOUSE_ADS
#define BOXVAULT_HOUSE_ADS 0
#endif

const char* AdConfig::IMobilePublisherId() {
    return BOXVAULT_IMOBILE_PUBLISHER_ID;
}
const char* AdConfig::IMobileMediaId() {
    return BOXVAULT_IMOBILE_MEDIA_ID;
}
const char* AdConfig::IMobileSpotId() {
    return BOXVAULT_IMOBILE_SPOT_ID;
}

bool AdConfig::HouseAdsEnabled() {
    // Only the exact texts "1" and "0" override; an unset variable, an empty one or "true" falls
    // through to the build setting.
    const char* env = std::getenv("BOXVAULT_HOUSE_ADS");
    if (env && std::strcmp(env, "1") == 0) {
        return true;
    }
    if (env && std::strcmp(env, "0") == 0) {
        return false;
    }
    return BOXVAULT_HOUSE_ADS != 0;
}
