/*
 * Keeps two flags that the game polls in step with the events of one i-mobile spot. register_ad
 * stores the ids and attaches the handlers, Show and Stop pass the stored spot id to the installed
 * module, and the handlers turn its events into m_isReady and m_isClose. The module is looked up
 * afresh for each call, so without one the scene still works as an object and only skips the
 * network call.
 */
#include "platform/iMobileScene.h"

#include "platform/iMobileModule.h"

iMobileScene* iMobileScene::create() {
    auto* s = new iMobileScene();
    if (!s->init()) {
        delete s;
        return nullptr;
    }
    s->autorelease();
    return s;
}

iMobileScene* iMobileScene::scene(const char* publisherId, const char* mediaId, const char* spotId) {
    iMobileScene* s = create();
    if (s) {
        s->register_ad(publisherId, mediaId, spotId);
    }
    return s;
}

bool iMobileScene::init() {
    return engine::Layer::init();
}

iMobileScene::~iMobileScene() {
    // The network must not call back into a scene that is gone.
    if (auto* module = iMobileModule::GetModule()) {
        module->RemoveObservers(this);
    }
}

void iMobileScene::register_ad(const char* publisherId, const char* mediaId, const char* spotId) {
    m_publisherId = publisherId ? publisherId : "";
    m_mediaId = mediaId ? mediaId : "";
    m_spotId = spotId ? spotId : "";
    // The ids are stored before this check, so they are kept even when no module is installed.
    iMobileModuleInterface* module = iMobileModule::GetModule();
    if (!module) {
        return;
    }
    using M = iMobileModuleInterface;
    const char* spot = m_spotId.c_str();
    // Wraps a member function as a Handler. The downcast holds because the target registered below
    // is this same scene.
    auto on = [](void (iMobileScene::*handler)()) {
        return [handler](engine::Ref* target) { (static_cast<iMobileScene*>(target)->*handler)(); };
    };
    // Observers go in before RegisterFullScreen, so an event raised during registration already
    // finds its handler.
    module->AddObserver(this, M::EVENT_READY, spot, on(&iMobileScene::observerEventActionAdReady));
    module->AddObserver(this, M::EVENT_SHOWN, spot, on(&iMobileScene::observerEventActionAdShow));
    module->AddObserver(this, M::EVENT_CLICKED, spot, on(&iMobileScene::observerEventActionAdClick));
    module->AddObserver(this, M::EVENT_CLOSED, spot, on(&iMobileScene::observerEventActionAdClose));
    module->AddObserver(this, M::EVENT_FAILED, spot, on(&iMobileScene::observerEventActionAdFail));
    module->RegisterFullScreen(m_publisherId.c_str(), m_mediaId.c_str(), spot);
}

void iMobileScene::Show() {
    // Both flags are reset before the module is called, so an event delivered from inside Show has
    // the last word.
    m_isReady = false;
    m_isClose = false;
    if (auto* module = iMobileModule::GetModule()) {
        module->Show(m_spotId.c_str());
    }
}

void iMobileScene::Stop() {
    if (auto* module = iMobileModule::GetModule()) {
        module->Stop(m_spotId.c_str());
    }
}

void iMobileScene::observerEventActionAdReady() {
    m_isReady = true;
}
void iMobileScene::observerEventActionAdShow() {
    m_isClose = false;
}
void iMobileScene::observerEventActionAdClick() {}
void iMobileScene::observerEventActionAdClose() {
    m_isClose = true;
}
void iMobileScene::observerEventActionAdFail() {
    m_isReady = false;
}
