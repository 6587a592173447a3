#pragma once
#include "platform/ExitAdInterface.h"

// Forwards to the host activity through the native bridge.
class ExitAdInterface_Android : public ExitAdInterface {
  public:
    void Display() override;
};
