#pragma once
#include <memory>

#include "platform/MovieRewardInterface.h"

// Where game code calls the service. Owns the installed implementation; with none installed every
// call does nothing and returns a fixed default.
class MovieRewardDispatcher {
  public:
    static MovieRewardDispatcher* getInstance();

    virtual ~MovieRewardDispatcher();
    virtual void Load();
    virtual bool IsLoading();
    virtual bool IsLoaded();
    virtual void Display();
    virtual bool IsClose();
    virtual bool IsReward();

    // Installs the implementation and takes ownership; the one installed before is destroyed first.
    void SetInterface(MovieRewardInterface* impl);

  private:
    MovieRewardDispatcher() = default;
    std::unique_ptr<MovieRewardInterface> m_interface;
};
