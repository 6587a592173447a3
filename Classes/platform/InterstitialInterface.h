#pragma once

// The full-screen advert shown between screens. One implementation per platform, installed in
// InterstitialDispatcher.
class InterstitialInterface {
  public:
    virtual ~InterstitialInterface() = default;
    virtual void Load() = 0;
    virtual bool IsLoading() = 0;
    virtual bool IsLoaded() = 0;
    virtual void Display() = 0;
    virtual bool IsClose() = 0;
};
