#pragma once
#include <memory>

#include "platform/LineInterface.h"

// Where game code calls the service. Owns the installed implementation; with none installed every
// call does nothing and returns a fixed default.
class LineDispatcher {
  public:
    static LineDispatcher* getInstance();

    virtual ~LineDispatcher();
    virtual void Do(const char* text);
    virtual void DoImage(const char* text);

    // Installs the implementation and takes ownership; the one installed before is destroyed first.
    void SetInterface(LineInterface* impl);

  private:
    LineDispatcher() = default;
    std::unique_ptr<LineInterface> m_interface;
};
