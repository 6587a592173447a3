#pragma once
// The online scenes under test: the headless game with its records reset for every case, the real
// ranking client pointed at a fresh boxvault-rankd seeded with demo players (or at a scripted fault
// server), and the recording platform services.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../net/NetTestSupport.h"
#include "common/CommonGlobal.h"
#include "engine/base/WallClock.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/EditBox.h"
#include "net/DB_Login.h"
#include "net/DB_MyRanking.h"
#include "net/DB_Player.h"
#include "net/DB_Ranking.h"
#include "net/DataRankingManager.h"
#include "net/QuorrelNetDispatcher.h"
#include "net/QuorrelNetHelper.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "platform/recording/RecordingPlatform.h"
#include "save/DataPlayerManager.h"
#include "save/DataZembrioManager.h"
#include "support/GameTestEnv.h"

namespace onlinetest {

constexpr DataRankingManager::Kind kKind = DataRankingManager::KIND_LEVEL;
// The demo board every case starts from: kDemoPlayers players, scores evenly from 100 down to 0.
constexpr long kDemoPlayers = 300;
constexpr long kMaxScore = 100;

inline long demoScore(long i) {
    return kMaxScore - (i * kMaxScore) / (kDemoPlayers - 1);
}
// The rank a new score takes on the demo board: one more than the number of better scores.
inline long demoRankOf(long score) {
    long better = 0;
    for (long i = 0; i < kDemoPlayers; ++i) {
        better += demoScore(i) > score ? 1 : 0;
    }
    return better + 1;
}

// Faults a ranking request can meet. Timeouts are short in these tests, so "slow" is quick.
// Truncated: the transfer ends before the announced length; CutDocument: a whole transfer of half a
// document.
enum class Fault { ServerDown, Status500, Status401, Garbage, Truncated, CutDocument, Slow };
inline const char* faultName(Fault f) {
    switch (f) {
    case Fault::ServerDown:
        return "ServerDown";
    case Fault::Status500:
        return "Status500";
    case Fault::Status401:
        return "Status401";
    case Fault::Garbage:
        return "Garbage";
    case Fault::Truncated:
        return "Truncated";
    case Fault::CutDocument:
        return "CutDocument";
    case Fault::Slow:
        return "Slow";
    }
    return "?";
}
inline void PrintTo(Fault f, std::ostream* os) {
    *os << faultName(f);
}
inline std::vector<Fault> allFaults() {
    return {Fault::ServerDown, Fault::Status500,   Fault::Status401, Fault::Garbage,
            Fault::Truncated,  Fault::CutDocument, Fault::Slow};
}

// A list answer as the server writes it; me = the player's position or -1.
inline std::string listXml(const std::vector<std::pair<long, long>>& rankScore, int me,
                           const std::string& namePrefix = "P") {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><items>";
    for (size_t i = 0; i < rankScore.size(); ++i) {
        body += "<item>";
        if (static_cast<int>(i) == me) {
            body += "<me>" + std::to_string(i) + "</me>";
        }
        body += "<rank>" + std::to_string(rankScore[i].first) + "</rank><name>" + namePrefix +
                std::to_string(i) + "</name><score>" + std::to_string(rankScore[i].second) +
                "</score></item>";
    }
    return body + "</items></response>\n";
}
// n rows ranked 1..n with falling scores.
inline std::string listXml(int n, int me) {
    std::vector<std::pair<long, long>> rows;
    for (int i = 0; i < n; ++i) {
        rows.push_back({i + 1, 1000 - i});
    }
    return listXml(rows, me);
}

class OnlineSceneTest : public testsupport::GameTestEnv {
  protected:
    void SetUp() override {
        GameTestEnv::SetUp();
        // Time moves only when a test moves it.
        engine::setWallClockFrozen(true);
        engine::setWallClockOffset(0);
        ASSERT_TRUE(InstallRecordingPlatformServices(""));
        ClearRecordedPlatformCalls();
        QuorrelNetDispatcher::getInstance()->SetInterface(new QuorrelNetInterfaceEngine);
        m_savedBase = QuorrelNetInterfaceEngine::GetServerBase();
        // A slow answer gives up quickly here; real requests on loopback take milliseconds.
        QuorrelNetInterfaceEngine::SetTimeouts(1500, 1500);
        resetRecords();
        m_rankd = std::make_unique<nettest::RankdProcess>(std::vector<std::string>{
            "--demo-accounts", std::to_string(kDemoPlayers), "--pbkdf2-iterations", "1000"});
        ASSERT_TRUE(m_rankd->running());
        useServer(m_rankd->base());
    }
    void TearDown() override {
        QuorrelNetDispatcher::getInstance()->SetInterface(nullptr);
        QuorrelNetInterfaceEngine::ResetTimeouts();
        QuorrelNetInterfaceEngine::SetServerBase(m_savedBase);
        engine::setWallClockOffset(0);
        engine::setWallClockFrozen(false);
        m_rankd.reset();
        GameTestEnv::TearDown();
    }

    static void useServer(const std::string& base) {
        ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase(base));
    }

    // Every record and table as on a fresh install, with a new device uuid.
    void resetRecords() {
        *DataRankingManager::getInstance()->getData(kKind) = DataRanking();
        *DataPlayerManager::getInstance()->getData(kKind) = DataPlayer();
        *DataZembrioManager::getInstance()->getData() = DataZembrio();
        static std::atomic<int> s_device{0};
        m_uuid = "scene-" + std::to_string(getpid()) + "-" + std::to_string(++s_device);
        DB_Login::getInstance()->SetUUID(m_uuid);
        DB_Login::getInstance()->SetPassword("");
        DB_Player::getInstance()->SetPlayerName("");
        DB_Ranking::getInstance()->FreeRanking(kKind);
        DB_MyRanking::getInstance()->FreeRanking(kKind);
        DB_Ranking::getInstance()->SetNeedLoadRanking(false, kKind);
        DB_MyRanking::getInstance()->SetNeedLoadRanking(false, kKind);
        CommonGlobal::getInstance()->m_isStartup = true;
    }

    // A device that registered on the current server (a fresh uuid) under the name.
    void registerDevice(const std::string& name) {
        DB_Login::getInstance()->SetUUID(m_uuid);
        DB_Login::getInstance()->SetPassword("");
        ASSERT_TRUE(QuorrelNetHelper::getInstance()->Register(name));
    }
    // A result filed as the play files it, then submitted as the title does.
    static bool submitBest(int score) {
        DataPlayer* player = DataPlayerManager::getInstance()->getData(kKind);
        player->m_scores[0] = score;
        EXPECT_TRUE(DataRankingManager::CreateSubmitKey(kKind, score, player->m_keys[0]));
        long submitScore = 0;
        std::string key;
        EXPECT_TRUE(DataRankingManager::GetSubmitScore(kKind, submitScore, key));
        return QuorrelNetHelper::getInstance()->SubmitScore(submitScore, kKind, key,
                                                            DataRankingManager::GetRankingSort(kKind));
    }
    static bool loadAround() {
        return DB_MyRanking::getInstance()->LoadRanking(kKind, DataRankingManager::GetRankingSort(kKind));
    }
    // Another device on the same server, leaving this test's account in DB_Login afterwards.
    void otherPlayerScores(const std::string& uuid, const std::string& name, int score) {
        std::string myPassword;
        DB_Login::getInstance()->GetPassword(myPassword);
        DataPlayer saved = *DataPlayerManager::getInstance()->getData(kKind);
        std::string savedName;
        DB_Player::getInstance()->GetPlayerName(savedName);
        DB_Login::getInstance()->SetUUID(uuid);
        DB_Login::getInstance()->SetPassword("");
        ASSERT_TRUE(QuorrelNetHelper::getInstance()->Register(name));
        ASSERT_TRUE(submitBest(score));
        *DataPlayerManager::getInstance()->getData(kKind) = saved;
        DB_Login::getInstance()->SetUUID(m_uuid);
        DB_Login::getInstance()->SetPassword(myPassword);
        DB_Player::getInstance()->SetPlayerName(savedName);
    }

    // Scripts the fault server for a fault (the down server is a port nobody listens on).
    void useFault(Fault f) {
        using nettest::FaultServer;
        switch (f) {
        case Fault::ServerDown: {
            nettest::RankdProcess gone;
            ASSERT_TRUE(gone.running());
            const std::string base = gone.base();
            gone.stop();
            useServer(base);
            return;
        }
        case Fault::Status500:
            m_fault.script({FaultServer::http(500, "<html>Internal error</html>")});
            break;
        case Fault::Status401:
            m_fault.script({FaultServer::http(401, "")});
            break;
        case Fault::Garbage:
            m_fault.script({FaultServer::http(200, "\x01\x02<<not xml at all &&&")});
            break;
        case Fault::Truncated: {
            FaultServer::Reply r = FaultServer::http(200, listXml(40, 3));
            r.raw = r.raw.substr(0, r.raw.size() / 2);
            m_fault.script({r});
            break;
        }
        case Fault::CutDocument: {
            const std::string whole = listXml(40, 3);
            m_fault.script({FaultServer::http(200, whole.substr(0, whole.size() / 2))});
            break;
        }
        case Fault::Slow:
            QuorrelNetInterfaceEngine::SetTimeouts(300, 300);
            m_fault.script({FaultServer::hangs()});
            break;
        }
        useServer(m_fault.base());
    }

    // ---- scenes ----
    void show(engine::Scene* scene) {
        engine::Director::instance().runWithScene(scene);
        runFrames(1);
    }
    // The layer of the running scene (its first child), or null while a transition runs.
    template <class T> T* layer() const {
        engine::Scene* s = engine::Director::instance().getRunningScene();
        if (!s || s->getChildren().empty()) {
            return nullptr;
        }
        return dynamic_cast<T*>(s->getChildren().front());
    }
    std::string runningLayerType() const {
        engine::Scene* s = engine::Director::instance().getRunningScene();
        if (!s) {
            return "<none>";
        }
        if (engine::Director::instance().isInTransition()) {
            return "<transition>";
        }
        return s->getChildren().empty() ? "<empty>" : s->getChildren().front()->typeName();
    }
    // Runs until the 0.5 s fade has finished.
    void settle() { runFrames(45); }
    // A tap on the middle of a node of the layer.
    void tapNode(engine::Node* n) {
        ASSERT_NE(n, nullptr);
        const engine::Rect box = n->getBoundingBox();
        tap({box.getMidX(), box.getMidY()});
        runFrames(2);
    }
    static std::string textOf(engine::Node* n) {
        auto* l = dynamic_cast<engine::Label*>(n);
        return l ? l->getString() : std::string("<not a label>");
    }
    static std::string frameOf(engine::Node* n) {
        auto* s = dynamic_cast<engine::Sprite*>(n);
        return s ? s->getFrameName() : std::string("<not a sprite>");
    }
    static bool platformCalled(const std::string& call) {
        for (const std::string& c : RecordedPlatformCalls()) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }

    // ---- records on disk ----
    std::string fileBytes(const std::string& name) const {
        std::ifstream in(m_dir.file(name), std::ios::binary);
        if (!in) {
            return "<absent>";
        }
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::map<std::string, std::string> recordFiles() const {
        std::map<std::string, std::string> files;
        for (const char* name : {"RankingData_0", "PlayLayer_0", "Zembrio", "System"}) {
            files[name] = fileBytes(name);
        }
        return files;
    }

    std::unique_ptr<nettest::RankdProcess> m_rankd;
    nettest::FaultServer m_fault;
    std::string m_uuid;
    std::string m_savedBase;
};

} // namespace onlinetest
