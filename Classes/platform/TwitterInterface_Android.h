#pragma once
#include "platform/TwitterInterface.h"

// Forwards to the host activity through the native bridge.
class TwitterInterface_Android : public TwitterInterface {
  public:
    void Tweet(const char* text) override;
    void Tweet(const char* text, const char* text2) override;
    int GetResult() override;
};
