#pragma once
#include <memory>

#include "platform/TwitterInterface.h"

// Where game code calls the service. Owns the installed implementation; with none installed every
// call does nothing and returns a fixed default.
class TwitterDispatcher {
  public:
    static TwitterDispatcher* getInstance();

    virtual ~TwitterDispatcher();
    virtual void Tweet(const char* text);
    virtual void Tweet(const char* text, const char* text2);
    virtual int GetResult();

    // Installs the implementation and takes ownership; the one installed before is destroyed first.
    void SetInterface(TwitterInterface* impl);

  private:
    TwitterDispatcher() = default;
    std::unique_ptr<TwitterInterface> m_interface;
};
