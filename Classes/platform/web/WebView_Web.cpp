/*
 * Forwards the web view's operations to the page's script, naming the frame by the number obtained
 * at construction. Loading is started by LoadURL and its outcome is then polled. Without the page
 * object, the calls do nothing and a load reads as finished but failed.
 */
#include "platform/web/WebView_Web.h"

#include <emscripten/emscripten.h>

#include "platform/desktop/UrlOpener.h"

// The frames live in the page's script (Module.boxvaultPage.views); each view has its number.
WebView_Web::WebView_Web() {
    m_id = EM_ASM_INT({ return Module.boxvaultPage ? Module.boxvaultPage.createView() : 0; });
}

WebView_Web::~WebView_Web() {
    EM_ASM(
        {
            if (Module.boxvaultPage)
                Module.boxvaultPage.destroyView($0);
        },
        m_id);
}

void WebView_Web::LoadURL(const std::string& url) {
    // Only web pages: nothing else is handed to the frame.
    const bool openable = UrlOpener::IsOpenable(url);
    // The script gets a pointer into url, so UTF8ToString must copy the text during this call.
    EM_ASM(
        {
            if (Module.boxvaultPage)
                Module.boxvaultPage.loadView($0, $1 ? UTF8ToString($2) : "", $3);
        },
        m_id, openable ? 1 : 0, url.c_str(), kTimeoutMs);
}

void WebView_Web::SetRect(int x, int y, int width, int height) {
    EM_ASM(
        {
            if (Module.boxvaultPage)
                Module.boxvaultPage.placeView($0, $1, $2, $3, $4);
        },
        m_id, x, y, width, height);
}

void WebView_Web::SetVisible(bool visible) {
    EM_ASM(
        {
            if (Module.boxvaultPage)
                Module.boxvaultPage.showView($0, $1);
        },
        m_id, visible ? 1 : 0);
}

// State 0 means still loading, 1 loaded, anything else failed. The fallback of 2 lets a caller
// waiting for the end stop waiting.
bool WebView_Web::IsLoadFinished() const {
    return EM_ASM_INT({ return Module.boxvaultPage ? Module.boxvaultPage.viewState($0) : 2; }, m_id) != 0;
}

bool WebView_Web::IsLoadSuccessful() const {
    return EM_ASM_INT({ return Module.boxvaultPage ? Module.boxvaultPage.viewState($0) : 2; }, m_id) == 1;
}
