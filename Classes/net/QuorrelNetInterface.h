#pragma once
#include <string>

// The five requests of the ranking server. Every call blocks until its transfer ends and returns true on
// success; out-parameters are written only as each operation states.
class QuorrelNetInterface {
  public:
    virtual ~QuorrelNetInterface() = default;
    // name = the server's name for the account; result: 0 success, 2 rejected account (401), 1 other failure.
    virtual bool Login(const std::string& uuid, const std::string& password, std::string& name,
                       int& result) = 0;
    // password = the password the server issued for the account.
    virtual bool Register(const std::string& uuid, const std::string& name, std::string& password) = 0;
    // Fills DB_Ranking for the kind (the account fields are sent only when both are non-empty).
    virtual bool Ranking(const std::string& uuid, const std::string& password, long kind, bool reverse) = 0;
    // Fills DB_MyRanking for the kind.
    virtual bool MyRanking(const std::string& uuid, const std::string& password, long kind, bool reverse) = 0;
    virtual bool SubmitScore(const std::string& uuid, const std::string& password, const std::string& key,
                             long score, long kind, bool reverse) = 0;
};
