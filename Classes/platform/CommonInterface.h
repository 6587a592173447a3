#pragma once

// Opens web pages in the system browser. One implementation per platform, installed in CommonDispatcher.
class CommonInterface {
  public:
    virtual ~CommonInterface() = default;
    virtual void UrlOpen(const char* url) = 0;
};
