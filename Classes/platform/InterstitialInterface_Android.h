#pragma once
#include "platform/InterstitialInterface.h"

// Forwards to the host activity through the native bridge.
class InterstitialInterface_Android : public InterstitialInterface {
  public:
    void Load() override;
    bool IsLoading() override;
    bool IsLoaded() override;
    void Display() override;
    bool IsClose() override;
};
