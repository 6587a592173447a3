#pragma once

// Shares a message to Twitter. One implementation per platform, installed in TwitterDispatcher.
class TwitterInterface {
  public:
    virtual ~TwitterInterface() = default;
    virtual void Tweet(const char* text) = 0;
    virtual void Tweet(const char* text, const char* text2) = 0;
    virtual int GetResult() = 0;
};
