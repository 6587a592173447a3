#pragma once
#include <string>

#include "net/QuorrelNetInterface.h"

// Holds the one installed ranking client and forwards every call to it. With none installed every call
// returns false and leaves its out-parameters alone.
class QuorrelNetDispatcher {
  public:
    static QuorrelNetDispatcher* getInstance();
    virtual ~QuorrelNetDispatcher();

    // Takes ownership. A client installed earlier is destroyed (nullptr uninstalls).
    void SetInterface(QuorrelNetInterface* interface);

    bool Login(const std::string& uuid, const std::string& password, std::string& name, int& result);
    bool Register(const std::string& uuid, const std::string& name, std::string& password);
    bool Ranking(const std::string& uuid, const std::string& password, long kind, bool reverse);
    bool MyRanking(const std::string& uuid, const std::string& password, long kind, bool reverse);
    bool SubmitScore(const std::string& uuid, const std::string& password, const std::string& key, long score,
                     long kind, bool reverse);

  private:
    QuorrelNetDispatcher() = default;
    QuorrelNetDispatcher(const QuorrelNetDispatcher&) = delete;
    QuorrelNetDispatcher& operator=(const QuorrelNetDispatcher&) = delete;

    QuorrelNetInterface* m_interface = nullptr;
};
