#pragma once
#include <memory>

#include "platform/ExitAdInterface.h"

// Where game code calls the service. Owns the installed implementation; with none installed every
// call does nothing and returns a fixed default.
class ExitAdDispatcher {
  public:
    static ExitAdDispatcher* getInstance();

    virtual ~ExitAdDispatcher();
    virtual void Display();

    // Installs the implementation and takes ownership; the one installed before is destroyed first.
    void SetInterface(ExitAdInterface* impl);

  private:
    ExitAdDispatcher() = default;
    std::unique_ptr<ExitAdInterface> m_interface;
};
