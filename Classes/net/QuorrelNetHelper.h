#pragma once
#include <string>

// The one entry point of the game to the ranking server: adds the stored account to every request,
// keeps the stored account and player name up to date and logs each outcome.
class QuorrelNetHelper {
  public:
    // Login result codes.
    enum LoginResult {
        LOGIN_SUCCESS = 0,      // logged in; name = the server's name for the account
        LOGIN_FAILED = 1,       // network, time-out, server error or an answer without a name
        LOGIN_REJECTED = 2,     // the server refused the account (401)
        LOGIN_NO_ACCOUNT = 3,   // no uuid or password, and no stored player name; nothing was sent
        LOGIN_UNREGISTERED = 4, // no uuid or password, but a player name is stored; nothing was sent
    };

    static QuorrelNetHelper* getInstance();
    virtual ~QuorrelNetHelper() = default;

    int Login(std::string& name);
    bool Register(const std::string& name);
    bool Ranking(long kind, bool reverse);
    bool MyRanking(long kind, bool reverse);
    bool SubmitScore(long score, long kind, const std::string& key, bool reverse);

  private:
    QuorrelNetHelper() = default;
    QuorrelNetHelper(const QuorrelNetHelper&) = delete;
    QuorrelNetHelper& operator=(const QuorrelNetHelper&) = delete;
};
