/*
 * Carries each ranking request between the game and the installed client. A call loads the uuid
 * and password from DB_Login, hands them with its own arguments to QuorrelNetDispatcher and logs
 * the outcome. Login and Register also write back: the name goes to DB_Player, a newly issued
 * password to DB_Login. No account data is cached here, so a request made after Register reads
 * whatever DB_Login then holds.
 */
#include "net/QuorrelNetHelper.h"

#include "engine/base/Log.h"
#include "net/DB_Login.h"
#include "net/DB_Player.h"
#include "net/QuorrelNetDispatcher.h"

namespace {
void readAccount(std::string& uuid, std::string& password) {
    DB_Login::getInstance()->GetUUID(uuid);
    DB_Login::getInstance()->GetPassword(password);
}
} // namespace

QuorrelNetHelper* QuorrelNetHelper::getInstance() {
    static QuorrelNetHelper s_instance;
    return &s_instance;
}

int QuorrelNetHelper::Login(std::string& name) {
    std::string uuid;
    std::string password;
    readAccount(uuid, password);
    DB_Player* player = DB_Player::getInstance();
    if (uuid.empty() || password.empty()) {
        return player->GetPlayerName(name) ? LOGIN_UNREGISTERED : LOGIN_NO_ACCOUNT;
    }
    // Preset because the dispatcher leaves code untouched when no client is installed; the
    // client's own results 0, 1 and 2 equal the first three LoginResult values.
    int code = LOGIN_FAILED;
    if (QuorrelNetDispatcher::getInstance()->Login(uuid, password, name, code)) {
        BV_LOG_INFO("net", "WEB API : LOGIN : SUCCESS");
        // The server's name replaces the local one.
        player->SetPlayerName(name);
        player->SavePlayerName();
    } else {
        BV_LOG_WARN("net", "WEB API : LOGIN : FAIL");
        player->GetPlayerName(name);
    }
    return code;
}

bool QuorrelNetHelper::Register(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    std::string uuid;
    DB_Login* login = DB_Login::getInstance();
    login->GetUUID(uuid);
    std::string password;
    DB_Player* player = DB_Player::getInstance();
    if (QuorrelNetDispatcher::getInstance()->Register(uuid, name, password)) {
        BV_LOG_INFO("net", "WEB API : REGISTER : SUCCESS");
        // Password and uuid are stored only once the server has accepted the registration, so a
        // failed attempt leaves the stored account as it was.
        login->SetPassword(password);
        login->SavePassword();
        login->SaveUUID();
        player->SetPlayerName(name);
        player->SavePlayerName();
        return true;
    }
    // The typed name stays on the device; the title retries the registration with it.
    player->SetPlayerName(name);
    player->SavePlayerName();
    BV_LOG_WARN("net", "WEB API : REGISTER : FAIL");
    return false;
}

// Has no check for an empty account, unlike MyRanking and SubmitScore: the client can ask for this
// list without the account fields.
bool QuorrelNetHelper::Ranking(long kind, bool reverse) {
    std::string uuid;
    std::string password;
    readAccount(uuid, password);
    const bool ok = QuorrelNetDispatcher::getInstance()->Ranking(uuid, password, kind, reverse);
    if (ok) {
        BV_LOG_INFO("net", "WEB API : RANKING : SUCCESS");
    } else {
        BV_LOG_WARN("net", "WEB API : RANKING : FAIL");
    }
    return ok;
}

bool QuorrelNetHelper::MyRanking(long kind, bool reverse) {
    std::string uuid;
    std::string password;
    readAccount(uuid, password);
    if (uuid.empty() || password.empty()) {
        return false;
    }
    const bool ok = QuorrelNetDispatcher::getInstance()->MyRanking(uuid, password, kind, reverse);
    if (ok) {
        BV_LOG_INFO("net", "WEB API : MY RANKING : SUCCESS");
    } else {
        BV_LOG_WARN("net", "WEB API : MY RANKING : FAIL");
    }
    return ok;
}

// The dispatcher takes key, score, kind, a different order from here. Score and kind are both
// long, so swapping them would still compile.
bool QuorrelNetHelper::SubmitScore(long score, long kind, const std::string& key, bool reverse) {
    std::string uuid;
    std::string password;
    readAccount(uuid, password);
    if (uuid.empty() || password.empty()) {
        return false;
    }
    const bool ok =
        QuorrelNetDispatcher::getInstance()->SubmitScore(uuid, password, key, score, kind, reverse);
    if (ok) {
        BV_LOG_INFO("net", "WEB API : SUBMIT SCORE : SUCCESS");
    } else {
        BV_LOG_WARN("net", "WEB API : SUBMIT SCORE : FAIL");
    }
    return ok;
}
