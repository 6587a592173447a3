#pragma once
#include "platform/MovieRewardInterface.h"

// Forwards to the host activity through the native bridge.
class MovieRewardInterface_Android : public MovieRewardInterface {
  public:
    void Load() override;
    bool IsLoading() override;
    bool IsLoaded() override;
    void Display() override;
    bool IsClose() override;
    bool IsReward() override;
};
