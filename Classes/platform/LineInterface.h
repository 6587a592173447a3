#pragma once

// Shares a message to LINE. One implementation per platform, installed in LineDispatcher.
class LineInterface {
  public:
    virtual ~LineInterface() = default;
    virtual void Do(const char* text) = 0;
    virtual void DoImage(const char* text) = 0;
};
