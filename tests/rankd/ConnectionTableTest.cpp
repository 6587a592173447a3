// The HTTP front's admission and deadlines, step by step with times of the test's choosing: which
// connection makes room for a newcomer (and which never does), the grace of a lone connection, the cap
// per address, and the deadline of each wait. The front's own tests (HttpTest) drive the same rules with
// real sockets.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <vector>

#include "ConnectionTable.h"

namespace {

using namespace std::chrono_literals;
using Clock = rankd::ConnectionTable::Clock;
using Entry = rankd::ConnectionTable::Entry;

class Table : public ::testing::Test {
  protected:
    void make(rankd::ConnectionTable::Limits limits) {
        table = std::make_unique<rankd::ConnectionTable>(limits, [this](int fd, bool wasHeld) {
            cut.insert(fd);
            if (wasHeld) {
                held.insert(fd);
            }
        });
    }
    void TearDown() override {
        for (Entry* e : entries) {
            table->Closed(e);
        }
    }
    // Admits a connection from the group at t0 + at; the entry, or nullptr when refused.
    Entry* admit(const std::string& group, std::chrono::milliseconds at) {
        Entry* e = table->Admit(group, nextFd++, t0 + at);
        if (e != nullptr) {
            entries.push_back(e);
        }
        return e;
    }
    int fdOf(size_t i) const { return 100 + static_cast<int>(i); }

    Clock::time_point t0 = Clock::now();
    std::unique_ptr<rankd::ConnectionTable> table;
    std::vector<Entry*> entries;
    std::set<int> cut;
    std::set<int> held; // of those, the ones taken while their request was being handled
    int nextFd = 100;
};

rankd::ConnectionTable::Limits small() {
    rankd::ConnectionTable::Limits l;
    l.maxConnections = 16;
    l.maxPerAddress = 8;
    l.handshakeGrace = 3000ms;
    l.firstRequest = 60s; // deadlines stay out of the way unless a test is about them
    l.keepAliveIdle = 60s;
    l.wholeRequest = 60s;
    l.answer = 60s;
    return l;
}

TEST(AddressGroup, Ipv4IsOneAddressAndIpv6IsItsSlash64) {
    const struct {
        const char* address;
        const char* group;
    } cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"::ffff:203.0.113.7", "203.0.113.7"}, // an IPv4 client on a dual-stack socket
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"}, // same subscriber, other host
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"}, // not the IPv4 loopback's group
        {"0.0.0.0", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The client's port never matters.
        for (const uint16_t port : {1, 40000}) {
            sockaddr_storage storage{};
            if (strchr(c.address, ':') == nullptr) {
                auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
                v4->sin_family = AF_INET;
                v4->sin_port = htons(port);
                ASSERT_EQ(inet_pton(AF_INET, c.address, &v4->sin_addr), 1);
            } else {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
                v6->sin6_family = AF_INET6;
                v6->sin6_port = htons(port);
                ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6->sin6_addr), 1);
            }
            EXPECT_EQ(rankd::AddressGroup(reinterpret_cast<sockaddr*>(&storage)), c.group);
        }
    }
    // Of another kind, or none: one shared group, the empty one.
    sockaddr_storage local{};
    local.ss_family = AF_UNIX;
    EXPECT_EQ(rankd::AddressGroup(reinterpret_cast<sockaddr*>(&local)), "");
    EXPECT_EQ(rankd::AddressGroup(nullptr), "");
}

TEST_F(Table, LoneConnectionKeepsItsWholeGraceAndShareShrinksWithTheAddressCount) {
    auto l = small();
    l.maxConnections = 10;
    l.maxPerAddress = 100;
    make(l);
    // One lone connection (A) and nine from one address (B), all silent; the table is full.
    ASSERT_TRUE(admit("A", 0ms));
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(admit("B", 0ms));
    }
    // Each of B's nine is protected for 3 s / 9 = 333 ms; before that a newcomer finds no room.
    EXPECT_FALSE(table->WouldAdmit("C", t0 + 300ms));
    EXPECT_FALSE(admit("C", 300ms));
    EXPECT_EQ(table->Refusals(), 1u);
    // After it, B's oldest makes room; A never does for another address (it holds a single connection,
    // so taking it would not even out the shares), however long it waits.
    ASSERT_TRUE(admit("C", 340ms));
    EXPECT_EQ(cut, std::set<int>{fdOf(1)});
    // Newcomers from other addresses take B's one by one, until B's last is a lone connection too.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(admit("D" + std::to_string(i), 2900ms + i * 1ms)) << i;
    }
    EXPECT_FALSE(admit("E", 2990ms));
    EXPECT_EQ(cut.count(fdOf(0)), 0u);
    EXPECT_EQ(table->OpenFrom("A"), 1u);
    EXPECT_EQ(table->OpenFrom("B"), 1u);
    EXPECT_EQ(table->Evictions(), 8u);
}

TEST_F(Table, AtTheCapAnAddressMakesRoomFromItsOwnIdlest) {
    auto l = small();
    l.maxPerAddress = 4;
    make(l);
    Entry* first = admit("N", 0ms);
    Entry* second = admit("N", 10ms);
    admit("N", 20ms);
    admit("N", 30ms);
    // A request line arrived on the first: it is no longer the idlest.
    table->RequestLine(first, t0 + 40ms);
    // The share of each of four is 750 ms.
    EXPECT_FALSE(admit("N", 700ms));
    ASSERT_TRUE(admit("N", 800ms));
    EXPECT_EQ(cut, std::set<int>{fdOf(1)}); // the second: silent the longest
    EXPECT_TRUE(table->IsCut(second));
    EXPECT_FALSE(table->IsCut(first));
    EXPECT_EQ(table->OpenFrom("N"), 4u);
    // Other addresses are untouched by a full one.
    EXPECT_TRUE(admit("M", 800ms));
    EXPECT_EQ(cut.size(), 1u);
}

TEST_F(Table, WaitingConnectionsMakeRoomFirstThenLongHeldOnesButNeverOneBeingAnswered) {
    auto l = small();
    l.maxConnections = 5;
    l.maxPerAddress = 10;
    l.heldGrace = 500ms;
    make(l);
    Entry* heldLong = admit("B", 0ms);
    Entry* heldShort = admit("B", 0ms);
    Entry* answering = admit("B", 0ms);
    Entry* reading = admit("B", 0ms);
    Entry* kept = admit("B", 0ms);
    table->RequestLine(heldLong, t0 + 1ms);
    table->Handling(heldLong, t0 + 1ms);
    table->RequestLine(heldShort, t0 + 1ms);
    table->Handling(heldShort, t0 + 900ms);
    table->RequestLine(answering, t0 + 1ms);
    table->Answering(answering, t0 + 2ms);
    table->RequestLine(reading, t0 + 1ms);
    table->RequestLine(kept, t0 + 1ms);
    table->Answering(kept, t0 + 2ms);
    table->Idle(kept, t0 + 3ms); // answered and kept alive: waiting again
    // Idle first, then the one whose request is still arriving, then the one held the longest.
    ASSERT_TRUE(admit("C", 1100ms));
    EXPECT_TRUE(table->IsCut(kept));
    ASSERT_TRUE(admit("D", 1100ms));
    EXPECT_TRUE(table->IsCut(reading));
    ASSERT_TRUE(admit("E", 1100ms));
    EXPECT_TRUE(table->IsCut(heldLong));
    EXPECT_EQ(held, std::set<int>{fdOf(0)}) << "the front is told which one was held";
    // The other has been held 200 ms: too short to be taken for anyone. (And B, down to two, keeps each
    // for 1.5 s after its accept.)
    EXPECT_FALSE(admit("F", 1100ms));
    EXPECT_FALSE(table->IsCut(heldShort));
    ASSERT_TRUE(admit("F", 1600ms));
    EXPECT_TRUE(table->IsCut(heldShort));
    // Whatever happens, the one whose answer is on its way stays.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(admit("G" + std::to_string(i), 60s));
    }
    EXPECT_FALSE(table->IsCut(answering));
    EXPECT_EQ(held.size(), 2u);
    EXPECT_EQ(table->Evictions(), 4u);
}

TEST_F(Table, AHeldRequestHasNoDeadlineAndLeavesTheHeldOnesWhenAnswered) {
    auto l = small();
    l.maxConnections = 2;
    l.maxPerAddress = 10;
    l.answer = 5000ms;
    make(l);
    Entry* a = admit("B", 0ms);
    Entry* b = admit("B", 0ms);
    table->RequestLine(a, t0);
    table->Handling(a, t0);
    table->RequestLine(b, t0);
    table->Handling(b, t0);
    table->Expire(t0 + 600s);
    EXPECT_TRUE(cut.empty()) << "the service bounds its own time";
    // a's answer is ready: it is no longer one the table may take, and its answer has its deadline.
    table->Answering(a, t0 + 600s);
    ASSERT_TRUE(admit("C", 600s));
    EXPECT_EQ(cut, std::set<int>{fdOf(1)});
    table->Expire(t0 + 605s);
    EXPECT_TRUE(table->IsCut(a));
}

TEST_F(Table, RoomIsMadeOnlyWhenTheTableIsFull) {
    auto l = small();
    l.maxConnections = 32;
    l.maxPerAddress = 100;
    make(l);
    for (int i = 0; i < 31; ++i) {
        ASSERT_TRUE(admit("B", 0ms));
    }
    // The last free place is taken without closing anyone, however old the others are.
    ASSERT_TRUE(admit("C", 5000ms));
    EXPECT_TRUE(cut.empty());
    EXPECT_EQ(table->Open(), 32u);
    // Full: the next takes the place of B's idlest.
    ASSERT_TRUE(admit("D", 5000ms));
    EXPECT_EQ(cut, std::set<int>{fdOf(0)});
    EXPECT_EQ(table->Open(), 32u);
}

TEST_F(Table, EvenSharesAreNotTraded) {
    auto l = small();
    l.maxConnections = 4;
    l.maxPerAddress = 100;
    make(l);
    admit("X", 0ms); // 100
    admit("X", 0ms);
    admit("Y", 10ms); // 102
    admit("Y", 10ms);
    // Full. A newcomer of Y (holding as many as X) is refused: taking X's place would only move the
    // imbalance, and taking Y's own would let a flood churn through its own connections.
    EXPECT_FALSE(admit("Y", 5000ms));
    // One from an address with nothing open takes the idlest of those holding two or more.
    ASSERT_TRUE(admit("Z", 5000ms));
    EXPECT_EQ(cut, std::set<int>{fdOf(0)});
    EXPECT_EQ(table->OpenFrom("X"), 1u);
    EXPECT_EQ(table->OpenFrom("Y"), 2u);
}

TEST_F(Table, DeadlinesCountFromTheStartOfEachWait) {
    auto l = small();
    l.firstRequest = 3000ms;
    l.keepAliveIdle = 2000ms;
    l.wholeRequest = 6000ms;
    l.answer = 5000ms;
    make(l);
    Entry* silent = admit("A", 0ms);
    Entry* slowBody = admit("A", 0ms);
    Entry* slowReader = admit("A", 0ms);
    Entry* kept = admit("A", 0ms);
    table->RequestLine(slowBody, t0 + 2900ms); // line just in time: the rest is due 6 s after accept
    table->RequestLine(slowReader, t0 + 10ms);
    table->Answering(slowReader, t0 + 20ms);
    table->RequestLine(kept, t0 + 10ms);
    table->Answering(kept, t0 + 20ms);
    table->Idle(kept, t0 + 30ms);

    table->Expire(t0 + 2029ms);
    EXPECT_TRUE(cut.empty());
    table->Expire(t0 + 2030ms);
    EXPECT_TRUE(table->IsCut(kept)); // 2 s after its answer
    table->Expire(t0 + 2999ms);
    EXPECT_FALSE(table->IsCut(silent));
    table->Expire(t0 + 3000ms);
    EXPECT_TRUE(table->IsCut(silent));
    // A long answer that the client keeps taking keeps its connection.
    for (int s = 3; s <= 9; ++s) {
        table->Progress(slowReader, t0 + s * 1000ms);
        table->Expire(t0 + s * 1000ms + 500ms);
    }
    EXPECT_FALSE(table->IsCut(slowReader));
    EXPECT_TRUE(table->IsCut(slowBody)); // cut at 6 s
    table->Expire(t0 + 14000ms - 1ms);
    EXPECT_FALSE(table->IsCut(slowReader));
    table->Expire(t0 + 14000ms);
    EXPECT_TRUE(table->IsCut(slowReader));
    EXPECT_EQ(table->DeadlineCuts(), 4u);
    EXPECT_EQ(table->Open(), 0u);
}

} // namespace
