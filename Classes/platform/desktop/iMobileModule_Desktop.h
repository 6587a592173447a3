#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/iMobileModule.h"

// The desktop has no i-mobile network: this stand-in keeps the registrations and observers and
// delivers events only when they are fired (by tests or the sim). With auto-fill on it behaves like
// a network that always has an ad: ready a frame after registration, and after each show the shown,
// closed and ready events on the following frames.
class iMobileModule_Desktop : public iMobileModuleInterface {
  public:
    iMobileModule_Desktop();
    ~iMobileModule_Desktop() override;

    void RegisterFullScreen(const char* publisherId, const char* mediaId, const char* spotId) override;
    void Show(const char* spotId) override;
    void Stop(const char* spotId) override;
    void AddObserver(engine::Ref* target, int eventType, const char* spotId, Handler handler) override;
    void RemoveObservers(engine::Ref* target) override;

    // Calls every observer of the event for the spot, in the order they were added.
    void Fire(const std::string& spotId, int eventType);
    void SetAutoFill(bool on) { m_autoFill = on; }

    // What the game asked of the network, in order ("register 12345 123456 1234567", "show 1234567",
    // "stop 1234567").
    const std::vector<std::string>& Calls() const { return m_calls; }
    size_t ObserverCount() const { return m_observers.size(); }

  private:
    struct Observer {
        engine::Ref* target;
        int eventType;
        std::string spotId;
        Handler handler;
    };
    void fireLater(const std::string& spotId, std::vector<int> events);

    std::vector<Observer> m_observers;
    std::vector<std::string> m_calls;
    bool m_autoFill = false;
    std::shared_ptr<iMobileModule_Desktop*> m_self; // lets queued events find out the module is gone
};
