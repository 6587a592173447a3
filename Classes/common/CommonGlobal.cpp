/*
 * Decides which advert to show and when, and owns the single promotion web view. The push advert
 * methods prefer the i-mobile spot on Japanese devices and fall back to the interstitial
 * dispatcher, both using the same readiness helper. A separate counter spaces out interstitials
 * across calls.
 */
#include "common/CommonGlobal.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/Device.h"
#include "platform/EngineLifetime.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/iMobileManager.h"
#include "platform/iMobileScene.h"

namespace {
bool isJapanese() {
    return engine::deviceLanguage() == engine::Language::Japanese;
}

iMobileScene* readyFullScreenAd() {
    iMobileScene* ad = iMobileManager::getInstance()->m_fullScreenAd;
    // A missing advert and one that is not ready both come back as null, so callers need a single
    // test.
    return ad && ad->IsReady() ? ad : nullptr;
}
} // namespace

CommonGlobal::CommonGlobal() {
    // The web view may hold engine nodes until this object goes at exit.
    EnsureEngineOutlivesCaller();
}

CommonGlobal::~CommonGlobal() {
    destroyWebView();
}

bool CommonGlobal::createWebView(const char* url) {
    if (m_webView) {
        return false;
    }
    // Held locally until it is fully set up; m_webView takes ownership only at the end.
    std::unique_ptr<WebViewInterface> view(WebViewInterface::Create());
    if (!view) {
        BV_LOG_INFO("ads", "createWebView : no web view on this platform");
        return false;
    }
    const engine::Size frame = engine::Director::instance().getFrameSize();
    const float w = frame.width;
    const float h = frame.height;
    BV_LOG_DEBUG("ads", "w = %f, h = %f", w, h);
    // A 640 x 1136 frame gives s = 2, so the view is 640 wide and 761 high at x = 0, y = -1704.
    const float s = std::min(w / 320.0f, h / 480.0f);
    const float width = s * 320.0f;
    const float height = s * 380.0f + 1.0f;
    float x = (w - width) / 2.0f;
    if (x < 0) {
        x = 0;
    }
    const float y = -1.5f * h; // starts above the screen (y runs down) until the title moves it in
    view->SetRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                  static_cast<int>(height));
    view->SetVisible(false);
    view->LoadURL(url ? url : "");
    m_webView = std::move(view);
    return true;
}

void CommonGlobal::destroyWebView() {
    m_webView.reset();
}

bool CommonGlobal::isReadyPushAd() {
    if (isJapanese() && readyFullScreenAd()) {
        return true;
    }
    return InterstitialDispatcher::getInstance()->IsLoaded();
}

void CommonGlobal::showPushAd() {
    if (isJapanese()) {
        if (iMobileScene* ad = readyFullScreenAd()) {
            ad->Show();
            return;
        }
    }
    InterstitialDispatcher::getInstance()->Display();
}

bool CommonGlobal::countInterstitialOpportunity() {
    // The count stops at 3, so while nothing is loaded the opportunity stays due. Starting from 1,
    // the second call can answer true; after a reset to 0 it takes three calls.
    if (m_interstitialCount < 3) {
        ++m_interstitialCount;
    }
    if (InterstitialDispatcher::getInstance()->IsLoaded() && m_interstitialCount > 2) {
        m_interstitialCount = 0;
        return true;
    }
    return false;
}

void CommonGlobal::preloadInterstitial() {
    InterstitialDispatcher* d = InterstitialDispatcher::getInstance();
    // Skipping a load already in progress makes this method fit to call repeatedly.
    if (!d->IsLoaded() && !d->IsLoading()) {
        d->Load();
    }
}
