#pragma once
#include <cstddef>
#include <string>

// The ranking client's one transfer: a POST of a form body (a GET when the body is empty), blocking the
// caller until it ends. Two builds: libcurl (desktop, phone) and the browser's fetch (web).
namespace HttpTransport {

struct Outcome {
    // The transfer ran to its end: an answer of any status was read whole.
    bool completed = false;
    // The answer's HTTP status; 0 when there was none (no connection, a time-out).
    long status = 0;
    // Why it did not complete, for the log (never the body: it holds passwords).
    std::string error;
};

// The process-wide set-up of the transport; runs once, also from the first Post.
void GlobalInit();

// One transfer to url; the answer's body is appended to response, up to maxResponseBytes (a longer answer
// fails the transfer). The time-out covers the whole transfer, in milliseconds. Content type
// application/x-www-form-urlencoded; no redirect is followed.
Outcome Post(const std::string& url, const std::string& body, std::string& response, long timeoutMs,
             size_t maxResponseBytes);

} // namespace HttpTransport
