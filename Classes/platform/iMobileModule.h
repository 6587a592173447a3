#pragma once
#include <functional>

namespace engine {
class Ref;
}

// The i-mobile ad network's module, as the game uses it: a full-screen spot is registered, shown
// and stopped, and observers hear its events. All ids are NUL-terminated decimal strings.
class iMobileModuleInterface {
  public:
    enum EventType {
        EVENT_READY = 0,
        EVENT_FAILED = 1,
        EVENT_SHOWN = 2,
        EVENT_CLICKED = 3,
        EVENT_CLOSED = 4
    };
    // Called with the observer's target.
    using Handler = std::function<void(engine::Ref* target)>;

    virtual ~iMobileModuleInterface() = default;
    // The network starts loading ads for the spot.
    virtual void RegisterFullScreen(const char* publisherId, const char* mediaId, const char* spotId) = 0;
    virtual void Show(const char* spotId) = 0;
    virtual void Stop(const char* spotId) = 0;
    virtual void AddObserver(engine::Ref* target, int eventType, const char* spotId, Handler handler) = 0;
    // Forgets every observer of the target, which is about to go away.
    virtual void RemoveObservers(engine::Ref* target) = 0;
};

// Holds the installed module (the phone's kit, or the desktop's stand-in).
class iMobileModule {
  public:
    // Takes ownership; the module installed before is destroyed first.
    static void SetModule(iMobileModuleInterface* module);
    // The installed module, or null: then spots never become ready.
    static iMobileModuleInterface* GetModule();
};
