// Ends the process with platform work still under way, making things in the order the game's
// start-up does, so that the sanitizers see what the process's exit tears down and in which order.
//   exit_order recording
//       the sim's recording services with the promotion page's view still there at exit
//   exit_order webview PAGE_URL RELEASE_URL
//       the promotion page still loading when main returns: made after CommonGlobal as the logo
//       scene does, after the first frame; once a byte arrives on stdin (the server has the
//       request) main returns. A static made between CommonGlobal and the first frame asks
//       RELEASE_URL, during exit, to let the page arrive, and waits until the fetch has ended.
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/CommonGlobal.h"
#include "engine/core/MainThread.h"
#include "platform/WebViewInterface.h"
#include "platform/desktop/WebView_Desktop.h"
#include "platform/recording/RecordingPlatform.h"

namespace {

size_t discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

// Lets the page arrive while the process is already tearing down.
class LateRelease {
  public:
    explicit LateRelease(std::string url) : m_url(std::move(url)) {}
    ~LateRelease() {
        if (CURL* c = curl_easy_init()) {
            curl_easy_setopt(c, CURLOPT_URL, m_url.c_str());
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
            curl_easy_setopt(c, CURLOPT_TIMEOUT, 5L);
            curl_easy_perform(c);
            curl_easy_cleanup(c);
        }
        auto* view = dynamic_cast<WebView_Desktop*>(CommonGlobal::getInstance()->m_webView.get());
        for (int i = 0; i < 2000 && view && view->IsFetching(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

  private:
    std::string m_url;
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "recording") == 0) {
        CommonGlobal::getInstance(); // start-up makes it before the first scene
        if (!InstallRecordingPlatformServices("loaded,reward,web") ||
            !CommonGlobal::getInstance()->createWebView("http://127.0.0.1:9/promo")) {
            return 3;
        }
        engine::drainMainThreadQueue(); // the first frame: the page has loaded
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "webview") == 0) {
        CommonGlobal::getInstance(); // start-up makes it before the first scene
        static LateRelease release(argv[3]);
        engine::drainMainThreadQueue(); // the first frame
        WebViewInterface::SetFactory([] { return new WebView_Desktop; });
        if (!CommonGlobal::getInstance()->createWebView(argv[2])) {
            return 3;
        }
        char byte = 0;
        if (read(STDIN_FILENO, &byte, 1) != 1) {
            return 4;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: exit_order recording | webview PAGE_URL RELEASE_URL\n");
    return 2;
}
