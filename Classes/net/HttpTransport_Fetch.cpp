#include "net/HttpTransport.h"

#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>

// The browser's transfer, through emscripten's fetch. The game's call blocks as on the desktop: the
// request runs in the browser while the wasm stack sleeps (asyncify), polling it; the page meanwhile
// runs no game code and keeps showing its last frame.
namespace {

// How often the sleeping call looks at the request.
constexpr int kPollMs = 4;

struct Pending {
    bool done = false;
};

void finished(emscripten_fetch_t* fetch) {
    static_cast<Pending*>(fetch->userData)->done = true;
}

} // namespace

namespace HttpTransport {

void GlobalInit() {}

Outcome Post(const std::string& url, const std::string& body, std::string& response, long timeoutMs,
             size_t maxResponseBytes) {
    Outcome outcome;
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, body.empty() ? "GET" : "POST");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    // The type libcurl gives a posted field string, which the server reads the form by.
    static const char* const kHeaders[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
    attr.requestHeaders = kHeaders;
    if (!body.empty()) {
        attr.requestData = body.data();
        attr.requestDataSize = body.size();
    }
    attr.timeoutMSecs = timeoutMs > 0 ? static_cast<unsigned long>(timeoutMs) : 0;
    Pending pending;
    attr.userData = &pending;
    attr.onsuccess = finished;
    attr.onerror = finished;
    const double started = emscripten_get_now();
    emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
    if (!fetch) {
        outcome.error = "no transfer handle";
        return outcome;
    }
    while (!pending.done) {
        emscripten_sleep(kPollMs);
    }
    const double elapsed = emscripten_get_now() - started;
    outcome.status = fetch->status;
    // An answer of any status counts as a completed transfer, as with libcurl.
    if (fetch->readyState == 4 && fetch->status != 0) {
        if (fetch->numBytes > maxResponseBytes || response.size() + fetch->numBytes > maxResponseBytes) {
            outcome.error = "Failure writing output to destination";
        } else {
            response.append(fetch->data, static_cast<size_t>(fetch->numBytes));
            outcome.completed = true;
        }
    } else if (timeoutMs > 0 && elapsed >= static_cast<double>(timeoutMs)) {
        outcome.error =
            "Operation timed out after " + std::to_string(static_cast<long>(elapsed)) + " milliseconds";
    } else {
        outcome.error = "Could not connect to server";
    }
    emscripten_fetch_close(fetch);
    return outcome;
}

} // namespace HttpTransport
