#pragma once
#include <string>

#include "engine/scene/Layer.h"

// The receiver of one i-mobile full-screen spot's events. Never added to a scene: its flags are what
// the game polls.
class iMobileScene : public engine::Layer {
  public:
    static iMobileScene* create();
    // A new scene (autoreleased) on which register_ad has been called.
    static iMobileScene* scene(const char* publisherId, const char* mediaId, const char* spotId);
    bool init() override;

    // Stores the ids, observes the spot's five events and registers the spot with the network.
    void register_ad(const char* publisherId, const char* mediaId, const char* spotId);
    bool IsReady() const { return m_isReady; }
    bool IsClose() const { return m_isClose; }
    void Show();
    void Stop();

    void observerEventActionAdReady();
    void observerEventActionAdShow();
    void observerEventActionAdClick();
    void observerEventActionAdClose();
    void observerEventActionAdFail();

    const char* typeName() const override { return "iMobileScene"; }

    std::string m_publisherId;
    std::string m_mediaId;
    std::string m_spotId;
    bool m_isReady = false;
    bool m_isClose = true;

  protected:
    iMobileScene() = default;
    ~iMobileScene() override;
};
