#pragma once

// The advert with the quit dialog, shown on the Back key. One implementation per platform, installed in
// ExitAdDispatcher.
class ExitAdInterface {
  public:
    virtual ~ExitAdInterface() = default;
    virtual void Display() = 0;
};
