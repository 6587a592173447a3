#pragma once
#include <string>

#include "platform/WebViewInterface.h"

// The promotion web view in the browser build: an iframe laid over the game's canvas at the view's
// rectangle (screen pixels of the canvas, origin top left). The page is first asked for without
// reading it (a cross-origin frame says nothing of its own loading): a network failure or a
// time-out is a failed load, an answer a successful one, and only then is the frame pointed at it.
class WebView_Web : public WebViewInterface {
  public:
    static constexpr int kTimeoutMs = 15000;

    WebView_Web();
    ~WebView_Web() override;

    void LoadURL(const std::string& url) override;
    void SetRect(int x, int y, int width, int height) override;
    void SetVisible(bool visible) override;
    bool IsLoadFinished() const override;
    bool IsLoadSuccessful() const override;

  private:
    int m_id = 0; // the page's handle of the frame
};
