#pragma once
#include <memory>

#include "platform/InterstitialInterface.h"

// Where game code calls the service. Owns the installed implementation; with none installed every
// call does nothing and returns a fixed default.
class InterstitialDispatcher {
  public:
    static InterstitialDispatcher* getInstance();

    virtual ~InterstitialDispatcher();
    virtual void Load();
    virtual bool IsLoading();
    virtual bool IsLoaded();
    virtual void Display();
    virtual bool IsClose();

    // Installs the implementation and takes ownership; the one installed before is destroyed first.
    void SetInterface(InterstitialInterface* impl);

  private:
    InterstitialDispatcher() = default;
    std::unique_ptr<InterstitialInterface> m_interface;
};
