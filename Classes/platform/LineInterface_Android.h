#pragma once
#include "platform/LineInterface.h"

// Forwards to the host activity through the native bridge.
class LineInterface_Android : public LineInterface {
  public:
    void Do(const char* text) override;
    void DoImage(const char* text) override;
};
