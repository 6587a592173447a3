/*
 * Fills the game's platform slots with their desktop implementations in one call. Services are
 * handed over as raw pointers to new objects, while web views and the device UUID are given as
 * functions that run only when asked for.
 */
#include "platform/desktop/DesktopPlatform.h"

#include "platform/AdConfig.h"
#include "platform/CommonDispatcher.h"
#include "platform/EngineLifetime.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/LineDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/NativeControllerJni.h"
#include "platform/TwitterDispatcher.h"
#include "platform/WebViewInterface.h"
#include "platform/desktop/DeviceUUID.h"
#include "platform/desktop/ExitAdInterface_Desktop.h"
#include "platform/desktop/InterstitialInterface_Desktop.h"
#include "platform/desktop/MessageBox_Desktop.h"
#include "platform/desktop/MovieRewardInterface_Desktop.h"
#include "platform/desktop/ShareInterfaces_Desktop.h"
#include "platform/desktop/WebView_Desktop.h"
#include "platform/desktop/iMobileModule_Desktop.h"
#include "platform/iMobileModule.h"

void InstallDesktopPlatformServices() {
    // Has to come first: the getInstance calls below may construct the dispatcher statics, and
    // those must be built after the engine's to be destroyed before them.
    EnsureEngineOutlivesCaller();
    CommonDispatcher::getInstance()->SetInterface(new CommonInterface_Desktop);
    LineDispatcher::getInstance()->SetInterface(new LineInterface_Desktop);
    TwitterDispatcher::getInstance()->SetInterface(new TwitterInterface_Desktop);
    ExitAdDispatcher::getInstance()->SetInterface(new ExitAdInterface_Desktop);
    MovieRewardDispatcher::getInstance()->SetInterface(new MovieRewardInterface_Desktop);
    InterstitialDispatcher::getInstance()->SetInterface(
        new InterstitialInterface_Desktop(AdConfig::HouseAdsEnabled()));
    iMobileModule::SetModule(new iMobileModule_Desktop);
    WebViewInterface::SetFactory([] { return new WebView_Desktop; });
    // Answers zembrioUUID while no Java VM is registered.
    NativeControllerJni::SetUUIDFallback([] { return DeviceUUID::Get(); });
    MessageBox_Desktop::Install();
}
