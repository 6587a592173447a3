#pragma once
#include "common/Singleton.h"

// A few process-wide values, and the owner of the promotion web view.
class CommonGlobal : public Singleton<CommonGlobal> {
public:
    CommonGlobal() = default;
    virtual ~CommonGlobal();

    bool m_isStartup = true;       // the information scene is reached from start-up
    int m_interstitialCount = 1;   // interstitial opportunities, shared by title and result
    void* m_webView = nullptr;     // the promotion web view (typed by the advertising layer)
};
