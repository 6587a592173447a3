#pragma once
#include <memory>

#include "common/Singleton.h"
#include "platform/WebViewInterface.h"

// A few process-wide values, the push advert and the owner of the promotion web view.
class CommonGlobal : public Singleton<CommonGlobal> {
  public:
    CommonGlobal();
    virtual ~CommonGlobal();

    // The promotion web view: made hidden and off screen (above the frame), and starts loading.
    // False, changing nothing, when one exists already or the platform cannot make one.
    bool createWebView(const char* url);
    void destroyWebView();

    // The recommended-app advert: the i-mobile spot on Japanese devices when it is ready, otherwise
    // the interstitial.
    bool isReadyPushAd();
    void showPushAd();

    // One interstitial opportunity (title visit, retry): counts it and answers whether the
    // interstitial is to be shown now (the count then starts again from 0). The caller displays it.
    bool countInterstitialOpportunity();
    // Asks for an interstitial when none is loaded or loading.
    void preloadInterstitial();

    bool m_isStartup = true;                     // the information scene is reached from start-up
    int m_interstitialCount = 1;                 // interstitial opportunities, shared by title and result
    std::unique_ptr<WebViewInterface> m_webView; // the one promotion web view, or null
};
