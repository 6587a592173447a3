/*
 * Fills in the two install hooks with the classes of the platform being compiled. Nothing is
 * created by ForThisBuild itself: the hooks only hold code, and the objects come into being when
 * the application delegate calls them during launch. Both branches cover the same six dispatchers,
 * and the non-Android one adds a web view factory, an ad module and a uuid source.
 */
#include "common/app/HostServices.h"

#include "platform/CommonDispatcher.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/LineDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/TwitterDispatcher.h"

#if defined(__ANDROID__)
#include "platform/CommonInterface_Android.h"
#include "platform/ExitAdInterface_Android.h"
#include "platform/InterstitialInterface_Android.h"
#include "platform/LineInterface_Android.h"
#include "platform/MovieRewardInterface_Android.h"
#include "platform/TwitterInterface_Android.h"
#else
#include "platform/AdConfig.h"
#include "platform/EngineLifetime.h"
#include "platform/NativeControllerJni.h"
#include "platform/WebViewInterface.h"
#include "platform/desktop/DeviceUUID.h"
#include "platform/desktop/ExitAdInterface_Desktop.h"
#include "platform/desktop/InterstitialInterface_Desktop.h"
#include "platform/desktop/MovieRewardInterface_Desktop.h"
#include "platform/desktop/ShareInterfaces_Desktop.h"
#include "platform/desktop/iMobileModule_Desktop.h"
#include "platform/iMobileModule.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/WebView_Web.h"
#else
#include "platform/desktop/WebView_Desktop.h"
#endif
#endif

HostServices HostServices::ForThisBuild() {
    HostServices s;
#if defined(__ANDROID__)
    s.installInterstitial = [] {
        InterstitialDispatcher::getInstance()->SetInterface(new InterstitialInterface_Android);
    };
    // A dispatcher added here needs its counterpart in the other branch too, or that build starts
    // without it.
    s.installOthers = [] {
        CommonDispatcher::getInstance()->SetInterface(new CommonInterface_Android);
        LineDispatcher::getInstance()->SetInterface(new LineInterface_Android);
        TwitterDispatcher::getInstance()->SetInterface(new TwitterInterface_Android);
        ExitAdDispatcher::getInstance()->SetInterface(new ExitAdInterface_Android);
        MovieRewardDispatcher::getInstance()->SetInterface(new MovieRewardInterface_Android);
    };
#else
    s.installInterstitial = [] {
        // Stands ahead of the first service, and since the delegate calls this hook first, ahead
        // of everything else in the launch.
        EnsureEngineOutlivesCaller();
        // The house advert setting is read when the hook runs and handed over once, at
        // construction.
        InterstitialDispatcher::getInstance()->SetInterface(
            new InterstitialInterface_Desktop(AdConfig::HouseAdsEnabled()));
    };
    s.installOthers = [] {
        CommonDispatcher::getInstance()->SetInterface(new CommonInterface_Desktop);
        LineDispatcher::getInstance()->SetInterface(new LineInterface_Desktop);
        TwitterDispatcher::getInstance()->SetInterface(new TwitterInterface_Desktop);
        ExitAdDispatcher::getInstance()->SetInterface(new ExitAdInterface_Desktop);
        MovieRewardDispatcher::getInstance()->SetInterface(new MovieRewardInterface_Desktop);
        // What the phone's host activity provides by itself.
        iMobileModule::SetModule(new iMobileModule_Desktop);
#ifdef __EMSCRIPTEN__
        // The browser build: the desktop's services, with the promotion page in a frame of the page.
        WebViewInterface::SetFactory([] { return new WebView_Web; });
#else
        // This registers a maker and not an object: every call returns a new web view, unlike the
        // single instances installed above.
        WebViewInterface::SetFactory([] { return new WebView_Desktop; });
#endif
        // Only the function is registered here; DeviceUUID::Get() runs when the fallback is
        // called.
        NativeControllerJni::SetUUIDFallback([] { return DeviceUUID::Get(); });
    };
#endif
    return s;
}
