#pragma once

// The rewarded video that pays for a continue. One implementation per platform, installed in
// MovieRewardDispatcher.
class MovieRewardInterface {
  public:
    virtual ~MovieRewardInterface() = default;
    virtual void Load() = 0;
    virtual bool IsLoading() = 0;
    virtual bool IsLoaded() = 0;
    virtual void Display() = 0;
    virtual bool IsClose() = 0;
    virtual bool IsReward() = 0;
};
