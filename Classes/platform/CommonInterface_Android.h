#pragma once
#include "platform/CommonInterface.h"

// Forwards to the host activity through the native bridge.
class CommonInterface_Android : public CommonInterface {
  public:
    void UrlOpen(const char* url) override;
};
