#pragma once
#include <memory>
#include <string>
#include <thread>

#include "platform/WebViewInterface.h"

class Overlay;

// The desktop's stand-in for the promotion web view: the page is fetched over HTTP(S) with libcurl
// on a background thread, the outcome is handed to the main thread, and a visible view shows a
// panel with the page's title. Destroying the view cancels and joins a load in progress.
class WebView_Desktop : public WebViewInterface {
  public:
    static constexpr long kTimeoutSeconds = 15;
    static constexpr size_t kMaxPageBytes = 2u << 20;
    static constexpr int kTitleTag = 1;

    WebView_Desktop();
    ~WebView_Desktop() override;

    void LoadURL(const std::string& url) override;
    void SetRect(int x, int y, int width, int height) override;
    void SetVisible(bool visible) override;
    bool IsLoadFinished() const override { return m_finished; }
    bool IsLoadSuccessful() const override { return m_successful; }

    const std::string& GetTitle() const { return m_title; }
    bool IsVisible() const { return m_visible; }
    // True while the background fetch runs (its outcome not yet handed to the main thread).
    bool IsFetching() const;
    Overlay* GetPanel() const { return m_panel; } // while visible

    // The title of an HTML page ("" if it has none), whitespace collapsed.
    static std::string ParseTitle(const std::string& html);

    // Stops and joins the fetch of every view (main thread). Process exit runs it before the TLS
    // library's and the engine's clean-up, which a running fetch still uses.
    static void StopAllFetches();

  private:
    struct Fetch;
    struct Owner {
        WebView_Desktop* view = nullptr; // cleared when the view goes
    };
    static bool runFetch(const std::string& url, Fetch& fetch, std::string& bodyOut);
    void cancelFetch();
    void onFetched(bool ok, const std::string& body);
    void updatePanel();

    std::shared_ptr<Owner> m_owner;
    std::shared_ptr<Fetch> m_fetch;
    std::thread m_thread;
    int m_generation = 0;
    bool m_finished = false;
    bool m_successful = false;
    bool m_visible = false;
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    std::string m_title;
    Overlay* m_panel = nullptr; // retained while visible
};
