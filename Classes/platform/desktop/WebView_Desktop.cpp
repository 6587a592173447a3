/*
 * Loads a page with libcurl on a worker thread and shows the outcome in an Overlay panel. LoadURL
 * stops an earlier load, raises the generation and starts the thread, where runFetch drives the
 * transfer. The result travels through the main-thread queue to onFetched, which parses the title
 * and redraws the panel. The two threads share only the Fetch and the Owner handle, and the worker
 * never looks inside the latter. A queued result is dropped if the view is gone or its generation
 * has moved on.
 */
#include "platform/desktop/WebView_Desktop.h"

#include <curl/curl.h>
#include <libxml/HTMLparser.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/MainThread.h"
#include "platform/EngineLifetime.h"
#include "platform/desktop/Overlay.h"
#include "platform/desktop/Widgets.h"

// One background fetch. The thread owns the curl handles; the main thread may only ask it to stop.
struct WebView_Desktop::Fetch {
    // Guards multi, so that cancel cannot wake a handle that runFetch is already freeing.
    std::mutex mutex;
    CURLM* multi = nullptr; // valid while the thread runs the transfer
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};

    void cancel() {
        // Set before the wakeup, so the loop in runFetch finds the flag when its poll returns. If
        // multi is not set yet, the loop sees the flag at its first test.
        cancelled = true;
        std::lock_guard<std::mutex> lock(mutex);
        if (multi) {
            curl_multi_wakeup(multi);
        }
    }
};

namespace {

struct Body {
    std::string data;
    bool tooLarge = false;
};

size_t writeBody(char* ptr, size_t size, size_t nmemb, void* userdata) {
    auto* body = static_cast<Body*>(userdata);
    const size_t n = size * nmemb;
    // Checked before the append, so data never grows beyond 2u << 20 = 2097152 bytes; a page of
    // exactly that size still passes.
    if (body->data.size() + n > WebView_Desktop::kMaxPageBytes) {
        body->tooLarge = true;
        return 0; // aborts the transfer
    }
    body->data.append(ptr, n);
    return n;
}

void collapseWhitespace(std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // A space is only noted here and written when the next character arrives, so leading
            // and trailing runs vanish: "  a \n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) {
            out.push_back(' ');
            space = false;
        }
        out.push_back(c);
    }
    s.swap(out);
}

// Searches depth first in document order, so the first title element wins. The recursion goes as
// deep as the elements are nested.
xmlNode* findTitle(xmlNode* node) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && n->name && xmlStrcasecmp(n->name, BAD_CAST "title") == 0) {
            return n;
        }
        if (xmlNode* found = findTitle(n->children)) {
            return found;
        }
    }
    return nullptr;
}

// The views that exist (made and destroyed on the main thread). Never destroyed: the owner of a
// view may be a static that goes after this one would.
std::vector<WebView_Desktop*>& liveViews() {
    static auto* views = new std::vector<WebView_Desktop*>;
    return *views;
}

void ensureGlobals() {
    static const bool s_init = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        liveViews();
        // Exit handlers and statics go in the reverse order of their making. Registered after
        // libcurl has set up the TLS library (whose clean-up is an exit handler of its own) and
        // after the engine's statics, this runs before either goes, and before the owner of a
        // view (made earlier) would stop its fetch.
        std::atexit(&WebView_Desktop::StopAllFetches);
        return true;
    }();
    (void)s_init;
}

} // namespace

WebView_Desktop::WebView_Desktop() : m_owner(std::make_shared<Owner>()) {
    EnsureEngineOutlivesCaller();
    ensureGlobals();
    xmlInitParser();
    m_owner->view = this;
    liveViews().push_back(this);
}

WebView_Desktop::~WebView_Desktop() {
    std::erase(liveViews(), this);
    m_owner->view = nullptr; // an outcome already queued for the main thread finds no view
    // The thread has to be joined before the members go, since destroying a joinable std::thread
    // ends the process.
    cancelFetch();
    Overlay::Dismiss(m_panel, false);
}

void WebView_Desktop::StopAllFetches() {
    for (WebView_Desktop* view : liveViews()) {
        view->cancelFetch();
    }
}

bool WebView_Desktop::IsFetching() const {
    return m_fetch && !m_fetch->done;
}

// Blocks until the worker has ended: cancel wakes its poll, and join waits while runFetch cleans
// up its handles. Without a load it does nothing, so the destructor may call it again after
// StopAllFetches.
void WebView_Desktop::cancelFetch() {
    if (m_fetch) {
        m_fetch->cancel();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_fetch.reset();
}

void WebView_Desktop::LoadURL(const std::string& url) {
    // Has to come before m_thread is assigned below, because assigning over a joinable std::thread
    // calls std::terminate.
    cancelFetch();
    // The earlier load may have queued its outcome before it was stopped; with the number raised,
    // that outcome no longer matches.
    ++m_generation;
    m_finished = false;
    m_successful = false;
    m_title.clear();
    updatePanel();

    auto fetch = std::make_shared<Fetch>();
    m_fetch = fetch;
    std::weak_ptr<Owner> owner = m_owner;
    const int generation = m_generation;
    // The lambda has its own copy of the URL, a share of the Fetch and a weak Owner, so the worker
    // touches no member of the view.
    m_thread = std::thread([url, fetch, owner, generation] {
        std::string body;
        const bool ok = runFetch(url, *fetch, body);
        if (fetch->cancelled) {
            fetch->done = true;
            return;
        }
        engine::postToMainThread([owner, generation, ok, body = std::move(body)] {
            // This runs on the main thread, where the view is also destroyed, so the pointer
            // cannot go stale between the test and the call.
            auto o = owner.lock();
            if (o && o->view && o->view->m_generation == generation) {
                o->view->onFetched(ok, body);
            }
        });
        // Set after the post, so once IsFetching turns false the outcome of a load that was not
        // cancelled is already in the queue.
        fetch->done = true;
    });
}

// Runs on the background thread. True for a complete 2xx answer.
bool WebView_Desktop::runFetch(const std::string& url, Fetch& fetch, std::string& bodyOut) {
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi) {
        if (easy) {
            curl_easy_cleanup(easy);
        }
        if (multi) {
            curl_multi_cleanup(multi);
        }
        return false;
    }
    Body body;
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Only web pages: no file://, no other schemes, also not through redirects.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, WebView_Desktop::kTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 10L);
    // Keeps libcurl from using signals for its timeouts, which do not mix with a transfer on a
    // background thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "boxvault-desktop");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_multi_add_handle(multi, easy);
    {
        std::lock_guard<std::mutex> lock(fetch.mutex);
        fetch.multi = multi;
    }
    int running = 1;
    while (running && !fetch.cancelled) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            break;
        }
        if (running) {
            // Sleeps until there is socket activity, a wakeup from cancel or 1000 ms have passed.
            // A wakeup sent just before the poll is not lost: libcurl makes the next poll return
            // at once.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    // Stays the result if the loop ended without a DONE message, so a transfer that was broken off
    // is never taken for a success.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            result = msg->data.result;
        }
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    {
        std::lock_guard<std::mutex> lock(fetch.mutex);
        // Cleared under the lock before the handles are freed; from here on cancel only sets its
        // flag.
        fetch.multi = nullptr;
    }
    // libcurl wants the easy handle taken out of the multi handle before either is cleaned up.
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    if (fetch.cancelled) {
        return false;
    }
    // To libcurl a 404 is a completed transfer with CURLE_OK, so the status has to be tested as
    // well.
    const bool ok = result == CURLE_OK && status >= 200 && status < 300;
    if (!ok) {
        BV_LOG_WARN("platform", "WebView : load failed (%ld, %s)", status,
                    error[0] ? error : curl_easy_strerror(result));
    }
    bodyOut = std::move(body.data);
    return ok;
}

void WebView_Desktop::onFetched(bool ok, const std::string& body) {
    m_finished = true;
    m_successful = ok;
    m_title = ok ? ParseTitle(body) : std::string();
    if (m_thread.joinable()) {
        m_thread.join(); // it has handed over its outcome and is ending
    }
    updatePanel();
}

std::string WebView_Desktop::ParseTitle(const std::string& html) {
    if (html.empty()) {
        return "";
    }
    // The recover option still yields a tree from broken markup, and NONET keeps the parser off
    // the network. A body collected by writeBody is small enough for the cast to int.
    htmlDocPtr doc =
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, nullptr,
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) {
        return "";
    }
    std::string title;
    if (xmlNode* t = findTitle(xmlDocGetRootElement(doc))) {
        // The content is an allocated copy, so it is freed separately from the document.
        if (xmlChar* text = xmlNodeGetContent(t)) {
            title = reinterpret_cast<const char*>(text);
            xmlFree(text);
        }
    }
    xmlFreeDoc(doc);
    collapseWhitespace(title);
    return title;
}

void WebView_Desktop::SetRect(int x, int y, int width, int height) {
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    updatePanel();
}

void WebView_Desktop::SetVisible(bool visible) {
    m_visible = visible;
    updatePanel();
}

// Rebuilds the panel's content from the current members, so the setters just store their values
// and call this. Hiding drops the overlay altogether, and the next call while visible creates a
// new one.
void WebView_Desktop::updatePanel() {
    if (!m_visible) {
        Overlay::Dismiss(m_panel, false);
        return;
    }
    if (!m_panel) {
        m_panel = Overlay::create(false);
        if (!m_panel) {
            return;
        }
        // create returns an autoreleased overlay; this reference is the one Dismiss gives back.
        m_panel->retain();
        m_panel->Open();
    }
    // The view's rectangle is in window pixels, origin top left; the panel lives in design points.
    engine::Director& director = engine::Director::instance();
    // Guards the divisions below against a scale of zero.
    const float scale = director.viewScale() > 0 ? director.viewScale() : 1.0f;
    // Window y grows downwards, so the lower edge is y plus height: y 100 and height 50 give 150.
    // At a scale of 2, a width of 600 pixels becomes 300 design points.
    const engine::Vec2 bottomLeft = director.windowToDesign({float(m_x), float(m_y + m_height)});
    const engine::Rect rect(bottomLeft.x, bottomLeft.y, m_width / scale, m_height / scale);
    m_panel->removeAllChildren();
    if (auto* box = Widgets::Box({255, 255, 255, 255}, rect)) {
        m_panel->addChild(box);
        const std::string text = !m_finished    ? "Loading..."
                                 : m_successful ? m_title
                                                : "The page could not be loaded";
        // The label is a child of the box, so its centre is half the box's size and not a point in
        // the panel. If it is null, the box is shown without text.
        if (auto* label = Widgets::Text(text, 16, {rect.size.width / 2, rect.size.height / 2})) {
            label->setColor({30, 30, 30});
            label->setDimensions(rect.size.width - 20, 0);
            label->setTag(kTitleTag);
            box->addChild(label);
        }
    }
}
