#include "net/HttpTransport.h"

#include <curl/curl.h>

#include <mutex>

#include "engine/core/Blocking.h"

namespace {

// One error-text buffer for all transfers; transfers never overlap (main thread only).
char g_errorBuffer[CURL_ERROR_SIZE];

struct WriteTarget {
    std::string* response;
    size_t limit;
};

size_t writeCallback(char* data, size_t size, size_t count, void* user) {
    auto* target = static_cast<WriteTarget*>(user);
    if (target == nullptr || target->response == nullptr) {
        return 0;
    }
    const size_t bytes = size * count;
    if (target->response->size() + bytes > target->limit) {
        return 0; // aborts the transfer
    }
    target->response->append(data, bytes);
    return bytes;
}

} // namespace

namespace HttpTransport {

void GlobalInit() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Outcome Post(const std::string& url, const std::string& body, std::string& response, long timeoutMs,
             size_t maxResponseBytes) {
    GlobalInit();
    Outcome outcome;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        outcome.error = "no transfer handle";
        return outcome;
    }
    g_errorBuffer[0] = '\0';
    WriteTarget target{&response, maxResponseBytes};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, g_errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Peer and host verification stay at libcurl's defaults (on); redirects are not followed.
    // The request blocks the game, up to its time-out, but not the window: it keeps answering.
    CURLcode code = CURLE_FAILED_INIT;
    engine::runBlocking([&] { code = curl_easy_perform(curl); });
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_easy_cleanup(curl);
    outcome.completed = code == CURLE_OK;
    // libcurl's error text names the URL at most; bodies (and so passwords) are never quoted.
    outcome.error = g_errorBuffer;
    return outcome;
}

} // namespace HttpTransport
