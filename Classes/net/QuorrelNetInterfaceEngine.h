#pragma once
#include <functional>
#include <string>

#include "net/QuorrelNetInterface.h"

// The ranking client: each request is one blocking HTTPS (or explicitly configured HTTP) POST of a form
// body (through libcurl, or the browser's fetch in the web build), answered by a small XML document.
class QuorrelNetInterfaceEngine : public QuorrelNetInterface {
  public:
    QuorrelNetInterfaceEngine();
    ~QuorrelNetInterfaceEngine() override;

    bool Login(const std::string& uuid, const std::string& password, std::string& name, int& result) override;
    bool Register(const std::string& uuid, const std::string& name, std::string& password) override;
    bool Ranking(const std::string& uuid, const std::string& password, long kind, bool reverse) override;
    bool MyRanking(const std::string& uuid, const std::string& password, long kind, bool reverse) override;
    bool SubmitScore(const std::string& uuid, const std::string& password, const std::string& key, long score,
                     long kind, bool reverse) override;

    // One transfer; true only when it completed with status 200. The body is appended to response.
    // The time-out covers the whole transfer, in milliseconds.
    bool Post(const std::string& url, const std::string& body, std::string& response, long timeoutMs);

    // What one transfer came to.
    struct Exchange {
        bool completed = false; // the transfer ran to its end (any status)
        long status = 0;        // the answer's HTTP status; 0 when none came
        std::string body;       // what arrived of the answer
        std::string error;      // the transfer's error text, "" when none
    };
    // The transfer itself: this build's network transfer (NetworkExchange) unless another is installed
    // (a journal's recorder wraps it, a replay answers from the journal). An empty one puts the
    // network's back. Main thread only.
    using Transport =
        std::function<Exchange(const std::string& url, const std::string& body, long timeoutMs)>;
    static void SetTransport(Transport transport);
    static Transport GetTransport();
    // One transfer over the network: libcurl, or the browser's fetch in the web build (net/HttpTransport.h).
    static Exchange NetworkExchange(const std::string& url, const std::string& body, long timeoutMs);

    // The process-wide transport and libxml2 set-up; runs once, also from the first constructor.
    static void GlobalInit();

    // Server base "scheme://host[:port]" without a path. The compiled-in default is https; http is taken
    // only when handed in here (the apps' --server option, tests on 127.0.0.1). false and no change for
    // anything else.
    static bool SetServerBase(const std::string& base);
    static std::string GetServerBase();

    // Whole-transfer time-outs: the two list requests, and login/registration/submission.
    // Defaults 5000 and 10000 ms; tests make them short.
    static void SetTimeouts(long listMs, long accountMs);
    static void ResetTimeouts();

    // Percent-encoding of one form value: A-Z a-z 0-9 - . _ ~ stay, every other byte becomes %XX.
    static std::string FormEncode(const std::string& value);

    // An answer larger than this is cut off and the transfer fails; real answers are a few kilobytes.
    static constexpr size_t kMaxResponseBytes = 1u << 20;

    // Status of the most recent transfer; 0 when it produced no response.
    long m_statusCode = 0;
};
