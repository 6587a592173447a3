#pragma once
#include <functional>
#include <string>

// A web view of the platform, laid over the game in screen pixels (origin top left). It loads on
// its own; the game polls whether loading has finished and whether it succeeded.
class WebViewInterface {
  public:
    virtual ~WebViewInterface() = default;
    virtual void LoadURL(const std::string& url) = 0;
    virtual void SetRect(int x, int y, int width, int height) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsLoadFinished() const = 0;
    virtual bool IsLoadSuccessful() const = 0;

    // The platform's way of making one, installed at start-up. Without one no view can be made.
    using Factory = std::function<WebViewInterface*()>;
    static void SetFactory(Factory factory);
    // The factory installed now (empty when none), for a wrapper to put itself around.
    static Factory GetFactory();
    // A new view (the caller owns it), or null.
    static WebViewInterface* Create();
};
