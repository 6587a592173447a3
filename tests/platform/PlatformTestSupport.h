#pragma once
// A headless game engine with every platform service uninstalled before and after each test.
#include <gtest/gtest.h>

#include "common/CommonGlobal.h"
#include "core/MainThread.h"
#include "platform/CommonDispatcher.h"
#include "platform/Device.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/LineDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/NativeControllerJni.h"
#include "platform/TwitterDispatcher.h"
#include "platform/WebViewInterface.h"
#include "platform/iMobileManager.h"
#include "platform/iMobileModule.h"
#include "platform/iMobileScene.h"
#include "platform/recording/RecordingPlatform.h"
#include "scene/Scene.h"
#include "support/GameTestEnv.h"

namespace platformtest {

inline void UninstallPlatformServices() {
    CommonGlobal* g = CommonGlobal::getInstance();
    g->destroyWebView();
    g->m_interstitialCount = 1;
    g->m_isStartup = true;
    iMobileManager* m = iMobileManager::getInstance();
    if (m->m_fullScreenAd) {
        m->m_fullScreenAd->release();
        m->m_fullScreenAd = nullptr;
    }
    CommonDispatcher::getInstance()->SetInterface(nullptr);
    LineDispatcher::getInstance()->SetInterface(nullptr);
    TwitterDispatcher::getInstance()->SetInterface(nullptr);
    ExitAdDispatcher::getInstance()->SetInterface(nullptr);
    MovieRewardDispatcher::getInstance()->SetInterface(nullptr);
    InterstitialDispatcher::getInstance()->SetInterface(nullptr);
    iMobileModule::SetModule(nullptr);
    WebViewInterface::SetFactory({});
    NativeControllerJni::SetUUIDFallback({});
    ClearRecordedPlatformCalls();
}

// The engine running a plain scene, nothing installed, English device, no message boxes.
class PlatformTest : public testsupport::GameTestEnv {
  protected:
    void SetUp() override {
        testsupport::GameTestEnv::SetUp();
        UninstallPlatformServices();
        engine::drainMainThreadQueue();
        engine::clearMessageBoxes();
        engine::setDeviceLanguage(engine::Language::English);
        m_scene = engine::Scene::create();
        engine::Director::instance().runWithScene(m_scene);
        runFrames(1);
    }
    void TearDown() override {
        UninstallPlatformServices();
        engine::drainMainThreadQueue();
        engine::clearMessageBoxes();
        engine::setDeviceLanguage(engine::Language::English);
        testsupport::GameTestEnv::TearDown();
    }
    engine::Scene* m_scene = nullptr;
};

} // namespace platformtest
