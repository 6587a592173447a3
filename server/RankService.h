#pragma once
#include <string>

#include "FormFields.h"
#include "LoginCache.h"
#include "RankStore.h"

namespace rankd {

struct ServiceOptions {
    // Passwords are 128-bit random values made here, so the count guards stolen hashes only a little; the
    // login cache keeps repeat requests from paying it.
    int pbkdf2Iterations = 10000;
    // Scores outside [0, maxScore] are refused: the level ranking counts levels cleared, at most 100.
    long maxScore = 100;
    // A player name is 1..maxNameChars characters (the game's entry box takes 8).
    size_t maxNameChars = 16;
};

struct Reply {
    int status = 200;
    std::string body;
};

// The five requests of the ranking API, independent of the HTTP layer: a path and a form body in, a status
// and an XML body out. Checks every field (400 with nothing written), the account (401) and the submit
// key (403). Never logs or echoes a password or a key. Paths, fields and answer elements are the wire
// contract's (net/wire/RankingWire.h).
class RankService {
  public:
    RankService(RankStore& store, ServiceOptions options);

    Reply Handle(const std::string& path, const std::string& body);

    Reply Login(const Fields& fields);
    Reply Register(const Fields& fields);
    Reply Top(const Fields& fields);
    Reply Around(const Fields& fields);
    Reply Submit(const Fields& fields);

    const ServiceOptions& Options() const { return m_options; }

  private:
    // Known uuid and the right password: the account. PBKDF2 only when the pair is not cached yet.
    bool authenticate(const std::string& uuid, const std::string& password, Account& account);
    // The password against the account's current hash.
    bool verified(const Account& account, const std::string& password);
    bool readBoard(const Fields& fields, Board& board) const;
    static Reply listReply(const std::vector<RankRow>& rows, int myIndex);

    RankStore& m_store;
    ServiceOptions m_options;
    LoginCache m_cache;
};

} // namespace rankd
