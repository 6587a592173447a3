/*
 * Keeps each open connection in up to two lists of its waiting tier, one for the whole table and
 * one for its address group, and in a map ordered by deadline. A connection moves from idle to
 * reading to held to answering and back to idle; each step refiles it and renews or drops its
 * deadline. Admission searches the lists for a connection to close, while expiry takes from the
 * front of the deadline map. Cutting takes a connection out of all of these and the counts, but
 * its entry lives until Closed frees it.
 */
#include "ConnectionTable.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace rankd {

std::string AddressGroup(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN + 4] = {};
    if (address == nullptr) {
        return {};
    }
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return text;
    }
    if (address->sa_family != AF_INET6) {
        return {};
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
        // An IPv4 client on a dual-stack socket counts as that IPv4 address.
        inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        return text;
    }
    // The last 8 bytes stay zero, so all addresses that share their first 8 bytes give the same
    // text and count as one group.
    in6_addr prefix{};
    memcpy(prefix.s6_addr, v6->sin6_addr.s6_addr, 8);
    inet_ntop(AF_INET6, &prefix, text, sizeof text);
    return std::string(text) + "/64";
}

namespace {
enum class State { WaitingNew, WaitingKept, Reading, Handling, Answering };
// How far the search for a connection to close goes through the lists of other addresses.
constexpr int kScanLimit = 256;
} // namespace

// count also includes connections being answered, which are in none of the three lists, so it can
// exceed their combined length.
struct ConnectionTable::Group {
    std::string key;
    unsigned count = 0;
    std::list<Entry*> idle;
    std::list<Entry*> reading;
    std::list<Entry*> held;
};

// inAll and inGroup are valid only while tier is not None, and deadline only while hasDeadline is
// true.
struct ConnectionTable::Entry {
    int fd = -1;
    Group* group = nullptr; // null once cut
    State state = State::WaitingNew;
    Clock::time_point opened;
    Clock::time_point waitStart; // accept, or the end of the previous answer
    Clock::time_point since;     // when it joined its tier's lists
    Tier tier = Tier::None;
    std::list<Entry*>::iterator inAll;
    std::list<Entry*>::iterator inGroup;
    bool hasDeadline = false;
    std::multimap<Clock::time_point, Entry*>::iterator deadline;
};

ConnectionTable::ConnectionTable(Limits limits, CutFunction cut) : m_limits(limits), m_cut(std::move(cut)) {
    // A limit of 0 becomes 1. For the per-address cap this also means that reaching it implies an
    // existing group, which admissible relies on.
    if (m_limits.maxConnections == 0) {
        m_limits.maxConnections = 1;
    }
    if (m_limits.maxPerAddress == 0) {
        m_limits.maxPerAddress = 1;
    }
}

ConnectionTable::~ConnectionTable() {
    // The front closes every connection (and so calls Closed) before it lets the table go.
    for (auto& [key, group] : m_groups) {
        delete group;
    }
}

size_t ConnectionTable::OpenFrom(const std::string& group) const {
    auto it = m_groups.find(group);
    return it == m_groups.end() ? 0 : it->second->count;
}

// On a tie the group met first in the unordered map wins, so which one is reported is unspecified.
std::pair<std::string, size_t> ConnectionTable::Busiest() const {
    std::pair<std::string, size_t> busiest{"", 0};
    for (const auto& [key, group] : m_groups) {
        if (group->count > busiest.second) {
            busiest = {key, group->count};
        }
    }
    return busiest;
}

bool ConnectionTable::IsCut(const Entry* e) const {
    return e->group == nullptr;
}

bool ConnectionTable::mayGo(const Entry* e, Clock::time_point now) const {
    // With the default grace of 3000 ms, an address holding 4 connections protects each for 750 ms
    // after its accept, and one holding a single connection for the full 3000 ms.
    const auto share = std::chrono::duration_cast<std::chrono::microseconds>(m_limits.handshakeGrace) /
                       std::max(1u, e->group->count);
    return now - e->opened >= share;
}

ConnectionTable::Entry* ConnectionTable::victim(const Group* own, unsigned ownCount, bool ownOnly,
                                                Clock::time_point now) const {
    for (Tier tier : {Tier::Idle, Tier::Reading, Tier::Held}) {
        // Within the address itself, or among addresses holding at least two more than it.
        const std::list<Entry*>* candidates = nullptr;
        if (ownOnly) {
            candidates = tier == Tier::Idle ? &own->idle : tier == Tier::Reading ? &own->reading : &own->held;
        } else {
            candidates = tier == Tier::Idle ? &m_idle : tier == Tier::Reading ? &m_reading : &m_held;
        }
        int scanned = 0;
        for (Entry* e : *candidates) {
            // The count starts again for each tier, so at most 256 entries are examined per tier;
            // this bounds the work done under the caller's lock.
            if (++scanned > kScanLimit || (tier == Tier::Held && now - e->since < m_limits.heldGrace)) {
                break; // (the held ones are in the order they began: the rest are younger still)
            }
            // A newcomer whose address holds 3 can displace only a connection of an address
            // holding 5 or more, which leaves both at 4 afterwards.
            if ((ownOnly || e->group->count >= ownCount + 2) && mayGo(e, now)) {
                return e;
            }
        }
    }
    return nullptr;
}

bool ConnectionTable::admissible(const std::string& group, Clock::time_point now, Entry** makeRoom) const {
    auto it = m_groups.find(group);
    const Group* g = it == m_groups.end() ? nullptr : it->second;
    const unsigned n = g == nullptr ? 0 : g->count;
    *makeRoom = nullptr;
    // The address's own cap comes first, so an address at its cap gives up one of its own
    // connections even when the table is full too. Here n is at least 1, so g is not null.
    if (n >= m_limits.maxPerAddress) {
        *makeRoom = victim(g, n, true, now);
        return *makeRoom != nullptr;
    }
    if (m_open >= m_limits.maxConnections) {
        *makeRoom = victim(g, n, false, now);
        return *makeRoom != nullptr;
    }
    return true;
}

bool ConnectionTable::WouldAdmit(const std::string& group, Clock::time_point now) const {
    Entry* makeRoom = nullptr;
    return admissible(group, now, &makeRoom);
}

ConnectionTable::Entry* ConnectionTable::Admit(const std::string& group, int fd, Clock::time_point now) {
    Entry* makeRoom = nullptr;
    if (!admissible(group, now, &makeRoom)) {
        ++m_refusals;
        return nullptr;
    }
    // Cutting must come before the group lookup below: the connection cut may be the last of this
    // same group, and its group is then deleted.
    if (makeRoom != nullptr) {
        cut(makeRoom);
        ++m_evictions;
    }
    Group*& g = m_groups[group];
    if (g == nullptr) {
        g = new Group;
        g->key = group;
    }
    auto* e = new Entry;
    e->fd = fd;
    e->group = g;
    e->opened = now;
    e->waitStart = now;
    ++g->count;
    ++m_open;
    file(e, Tier::Idle, now);
    setDeadline(e, now + m_limits.firstRequest);
    return e;
}

std::list<ConnectionTable::Entry*>& ConnectionTable::all(Tier tier) {
    return tier == Tier::Idle ? m_idle : tier == Tier::Reading ? m_reading : m_held;
}

std::list<ConnectionTable::Entry*>& ConnectionTable::mine(Entry* e, Tier tier) {
    return tier == Tier::Idle ? e->group->idle : tier == Tier::Reading ? e->group->reading : e->group->held;
}

// Needs e->group still set, because the group's own list is found through it.
void ConnectionTable::detach(Entry* e) {
    if (e->tier == Tier::None) {
        return;
    }
    all(e->tier).erase(e->inAll);
    mine(e, e->tier).erase(e->inGroup);
    e->tier = Tier::None;
}

void ConnectionTable::file(Entry* e, Tier tier, Clock::time_point since) {
    detach(e);
    std::list<Entry*>& everyone = all(tier);
    std::list<Entry*>& own = mine(e, tier);
    // Appending keeps each list in order of since, as long as callers pass times that do not go
    // back; victim's early stop for held entries depends on it.
    e->inAll = everyone.insert(everyone.end(), e);
    e->inGroup = own.insert(own.end(), e);
    e->tier = tier;
    e->since = since;
}

void ConnectionTable::setDeadline(Entry* e, Clock::time_point deadline) {
    if (e->hasDeadline) {
        m_deadlines.erase(e->deadline);
    }
    e->deadline = m_deadlines.emplace(deadline, e);
    e->hasDeadline = true;
}

void ConnectionTable::RequestLine(Entry* e, Clock::time_point now) {
    if (IsCut(e)) {
        return;
    }
    e->state = State::Reading;
    file(e, Tier::Reading, now);
    // Counted from the start of the wait, not from now: with the default 6 s, a request line
    // arriving after 2 s leaves 4 s for the rest.
    setDeadline(e, e->waitStart + m_limits.wholeRequest);
}

void ConnectionTable::Handling(Entry* e, Clock::time_point now) {
    if (IsCut(e)) {
        return;
    }
    // No deadline: the service bounds the time its answer takes.
    e->state = State::Handling;
    file(e, Tier::Held, now);
    if (e->hasDeadline) {
        m_deadlines.erase(e->deadline);
        e->hasDeadline = false;
    }
}

void ConnectionTable::Answering(Entry* e, Clock::time_point now) {
    if (IsCut(e)) {
        return;
    }
    e->state = State::Answering;
    // In no tier list, the connection cannot be found by victim, yet it still counts towards its
    // group and the table.
    detach(e);
    setDeadline(e, now + m_limits.answer);
}

void ConnectionTable::Progress(Entry* e, Clock::time_point now) {
    // Each part taken restarts the full answer time, so a long answer may last longer than that
    // limit while the client keeps reading.
    if (!IsCut(e) && e->state == State::Answering) {
        setDeadline(e, now + m_limits.answer);
    }
}

void ConnectionTable::Idle(Entry* e, Clock::time_point now) {
    if (IsCut(e)) {
        return;
    }
    e->state = State::WaitingKept;
    e->waitStart = now;
    file(e, Tier::Idle, now);
    setDeadline(e, now + m_limits.keepAliveIdle);
}

void ConnectionTable::release(Group* g) {
    if (g->count == 0) {
        m_groups.erase(g->key);
        delete g;
    }
}

void ConnectionTable::cut(Entry* e) {
    // Read before detach, which resets the tier to None.
    const bool held = e->tier == Tier::Held;
    detach(e);
    if (e->hasDeadline) {
        m_deadlines.erase(e->deadline);
        e->hasDeadline = false;
    }
    Group* g = e->group;
    // Cleared before release may delete the group and before the callback runs, so the entry
    // already reads as cut there.
    e->group = nullptr;
    --g->count;
    --m_open;
    release(g);
    m_cut(e->fd, held);
}

void ConnectionTable::Closed(Entry* e) {
    // A cut entry has already left the lists, deadlines and counts, so only its memory remains to
    // be freed.
    if (!IsCut(e)) {
        detach(e);
        if (e->hasDeadline) {
            m_deadlines.erase(e->deadline);
        }
        --e->group->count;
        --m_open;
        release(e->group);
    }
    delete e;
}

void ConnectionTable::Expire(Clock::time_point now) {
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        // cut erases this entry's deadline, so the loop moves on to the next earliest one and
        // ends.
        cut(m_deadlines.begin()->second);
        ++m_deadlineCuts;
    }
}

} // namespace rankd
