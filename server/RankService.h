#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "FormFields.h"
#include "HashPool.h"
#include "LoginCache.h"
#include "RankStore.h"
#include "TokenBuckets.h"

namespace rankd {

// What a password check that misses the login cache may cost, and from whom. See server/README.md for the
// reasoning behind the defaults.
struct AuthLimits {
    HashPool::Limits pool;
    // Password checks that miss the cache take a token from the client address's bucket and from the
    // account's (by uuid, known or not); a check that succeeds gives them back, so only failures count.
    BucketRate failedLoginsPerAddress{60, 60};
    BucketRate failedLoginsPerAccount{10, 600};
    // Every registration takes one from its address's bucket.
    BucketRate registrationsPerAddress{30, 60};
    // Requests refused for a limit are answered after one to two times this pause.
    std::chrono::milliseconds refusalDelay{1000};
};

// The boards the game plays on: its store name, the level kind (mode 0), higher is better.
std::vector<Board> DefaultBoards();
// "kvs:mode:reverse,...", reverse 1 or 0: false for anything else, an empty list or a board twice.
bool ParseBoards(const std::string& text, std::vector<Board>& boards);

struct ServiceOptions {
    // Passwords are 128-bit random values made here, so the count guards stolen hashes only a little; the
    // login cache keeps repeat requests from paying it.
    int pbkdf2Iterations = 10000;
    // Scores outside [0, maxScore] are refused: the level ranking counts levels cleared, at most 100.
    long maxScore = 100;
    // A player name is 1..maxNameChars code points in NFC (the game's entry box takes 8 characters).
    size_t maxNameChars = 16;
    // Lists and submits name one of these boards, or are refused (400).
    std::vector<Board> boards = DefaultBoards();
    AuthLimits auth;
};

struct Reply {
    int status = 200;
    std::string body;
};

// One request as the HTTP front hands it over.
struct Request {
    std::string path;
    std::string body;
    // The client's address group, as the front counts its connections (AddressGroup: an IPv4 address,
    // or an IPv6 address's /64), for the limits per address; empty when unknown (all such requests share
    // one address's limits).
    std::string peer;
};

// Takes the answer to a request; called exactly once.
using Responder = std::function<void(Reply)>;

// The five requests of the ranking API, independent of the HTTP layer: a path and a form body in, a status
// and an XML body out. Checks every field (400 with nothing written), the account (401) and the submit
// key (403). Never logs or echoes a password or a key. Paths, fields and answer elements are the wire
// contract's (net/wire/RankingWire.h).
//
// A request whose (uuid, password) pair is in the login cache is answered on the calling thread. One that
// needs a PBKDF2 run (a pair not verified yet, an unknown uuid, a registration) hands it to the hashing
// pool and is answered from there; when the pool, the address's share of it or a rate limit refuses, it
// gets, after a pause, the answer the game takes as a failure of that request and nothing more: 503 for a
// login (a 401 there makes the game drop to its registration), 401 for the list around and a submit, the
// public list without an own row, 400 for a registration; 503 when the whole pool is full (the top list
// still comes, without an own row).
class RankService {
  public:
    RankService(RankStore& store, ServiceOptions options);
    ~RankService();

    // Answers through done, at once on this thread or later from the hashing pool.
    void Handle(Request request, Responder done);
    // The same, waiting for the answer.
    Reply Handle(Request request);
    Reply Handle(const std::string& path, const std::string& body);

    // For a server that stops: the refusals held back are answered now, and later ones at once.
    void AnswerRefusalsNow();

    const ServiceOptions& Options() const { return m_options; }
    // Password checks and new passwords waiting or running in the hashing pool.
    size_t HashesQueued() const { return m_pool.Queued(); }

  private:
    enum class Check { Verified, Wrong, Refused, Busy };
    using CheckReply = std::function<Reply(Check)>;

    void login(const Fields& fields, const std::string& address, Responder done);
    void registerAccount(const Fields& fields, const std::string& address, Responder done);
    void top(const Fields& fields, const std::string& address, Responder done);
    void around(const Fields& fields, const std::string& address, Responder done);
    void submit(const Fields& fields, const std::string& address, Responder done);

    // The password of a pair the cache does not hold, checked against the account's hash, or, for an
    // unknown uuid, against a dummy hash at the same cost, within the limits; done gets reply(outcome).
    void check(const std::string& address, const std::string& uuid, const std::optional<Account>& account,
               const std::string& password, Responder done, CheckReply reply);
    // done(reply) after the refusal delay.
    void refuse(Responder done, Reply reply);
    bool cached(const Account& account, const std::string& password);
    bool readBoard(const Fields& fields, Board& board) const;
    static Reply listReply(const std::vector<RankRow>& rows, int myIndex);

    RankStore& m_store;
    ServiceOptions m_options;
    std::string m_dummyHash;
    LoginCache m_cache;
    TokenBuckets m_addressFailures;
    TokenBuckets m_accountFailures;
    TokenBuckets m_registrations;
    // Last, so they go first: both still answer what they hold, using the members above.
    DelayQueue m_delayed;
    HashPool m_pool;
};

} // namespace rankd
