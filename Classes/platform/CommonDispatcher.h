#pragma once
#include <memory>

#include "platform/CommonInterface.h"

// Where game code calls the service. Owns the installed implementation; with none installed every
// call does nothing and returns a fixed default.
class CommonDispatcher {
  public:
    static CommonDispatcher* getInstance();

    virtual ~CommonDispatcher();
    virtual void UrlOpen(const char* url);

    // Installs the implementation and takes ownership; the one installed before is destroyed first.
    void SetInterface(CommonInterface* impl);

  private:
    CommonDispatcher() = default;
    std::unique_ptr<CommonInterface> m_interface;
};
