#pragma once
#include "common/Singleton.h"

class iMobileScene;

// Keeps the one full-screen i-mobile spot of the process.
class iMobileManager : public Singleton<iMobileManager> {
  public:
    iMobileManager();
    virtual ~iMobileManager();

    // Registers the spot once per process; later calls do nothing.
    void RegisterFullScreenAd(const char* publisherId, const char* mediaId, const char* spotId);

    iMobileScene* m_fullScreenAd = nullptr; // retained for the life of the process
};
