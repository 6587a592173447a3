#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <sys/socket.h>
#include <unordered_map>
#include <utility>

namespace rankd {

// The address a connection counts against: an IPv4 address (also one mapped into IPv6), or the /64 of
// an IPv6 address, since one subscriber usually gets a whole /64. Printable ("203.0.113.7",
// "2001:db8:1:2::/64"); empty for other families.
std::string AddressGroup(const sockaddr* address);

// The connections of the HTTP front, with what each waits for and until when, grouped by address, and
// the admission of new ones. Not synchronised: the front calls it under its own lock. Times are passed
// in, so the policy can be followed step by step.
//
// Admission, for a newcomer whose address holds n connections:
// - n at the per-address cap: the address's own idlest connection makes room, or the newcomer is refused.
// - the table full: the idlest connection of an address holding at least two more connections than the
//   newcomer's (so taking it evens the shares) makes room; otherwise the newcomer is refused. So a flood
//   from many addresses settles at even shares and is refused from then on, while a newcomer from an
//   address holding few still gets in.
// - otherwise it is admitted, and nothing is closed: room is only made when it is needed, so connections
//   closed to make room do not come back and close others in a chain.
// "Idlest" means sent the least for the longest: first the connections waiting for a request line
// (new or kept alive), the one waiting longest first; then those whose request is still arriving, the
// oldest first; last those whose answer has been held for heldGrace or longer (a refusal the service
// paces, a store that does not answer), the longest held first, so a flood of requests that are held
// cannot fill the table for good. A connection whose answer is on its way to the client is never closed
// to make room. A connection is also never closed to make room before handshakeGrace / m has passed
// since its accept, m being the connections its address holds: a lone connection keeps the whole grace
// (its request line's full time), while the shares of an address holding many are small.
class ConnectionTable {
  public:
    using Clock = std::chrono::steady_clock;
    // held: the connection's request is being handled (the front answers it at once instead of
    // waiting for its answer).
    using CutFunction = std::function<void(int fd, bool held)>;

    struct Limits {
        unsigned maxConnections = 4096;
        unsigned maxPerAddress = 128;
        std::chrono::milliseconds handshakeGrace{3000};
        // A request held this long may make room (above): far beyond an answer that is being made (a
        // database call, a password check in its pool), within the pause of a refusal (1 to 2 s).
        std::chrono::milliseconds heldGrace{500};
        std::chrono::milliseconds firstRequest{3000};
        std::chrono::milliseconds keepAliveIdle{3000};
        std::chrono::milliseconds wholeRequest{6000};
        std::chrono::milliseconds answer{5000};
    };

    struct Entry; // one admitted connection

    // cut ends a connection from outside its event loop (the front shuts its socket down); it runs
    // inside the calls below, while the caller's lock is held.
    ConnectionTable(Limits limits, CutFunction cut);
    ~ConnectionTable();
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // Whether Admit would take a newcomer from the group now (changes nothing), for refusing before a
    // connection is set up.
    bool WouldAdmit(const std::string& group, Clock::time_point now) const;
    // Admits a connection just accepted on fd (closing another to make room if needed), waiting for its
    // request line. nullptr when it is refused: the caller closes it.
    Entry* Admit(const std::string& group, int fd, Clock::time_point now);

    // What the connection does now. On a connection already cut these change nothing.
    void RequestLine(Entry* e, Clock::time_point now); // its request line arrived; the rest is due
    void Handling(Entry* e, Clock::time_point now);    // the request is whole and being handled
    void Answering(Entry* e, Clock::time_point now);   // its answer is ready for the client to take
    void Progress(Entry* e, Clock::time_point now);    // the client took another part of a long answer
    void Idle(Entry* e, Clock::time_point now);        // answered; waiting for the next request line
    // The connection is gone: forgets it (and frees the entry).
    void Closed(Entry* e);

    // Cuts every connection whose deadline has passed.
    void Expire(Clock::time_point now);

    // Connections admitted and not cut; those of one group.
    size_t Open() const { return m_open; }
    size_t OpenFrom(const std::string& group) const;
    bool IsCut(const Entry* e) const;
    // The group holding the most connections now, and how many ("" and 0 when none is open).
    std::pair<std::string, size_t> Busiest() const;
    // Counters: cut at a deadline, closed to make room, refused at accept.
    size_t DeadlineCuts() const { return m_deadlineCuts; }
    size_t Evictions() const { return m_evictions; }
    size_t Refusals() const { return m_refusals; }
    void CountRefusal() { ++m_refusals; }
    const Limits& Settings() const { return m_limits; }

  private:
    struct Group;
    enum class Tier { Idle, Reading, Held, None };

    Entry* victim(const Group* own, unsigned ownCount, bool ownOnly, Clock::time_point now) const;
    bool mayGo(const Entry* e, Clock::time_point now) const;
    bool admissible(const std::string& group, Clock::time_point now, Entry** makeRoom) const;
    std::list<Entry*>& all(Tier tier);
    static std::list<Entry*>& mine(Entry* e, Tier tier);
    void detach(Entry* e);
    void file(Entry* e, Tier tier, Clock::time_point since);
    void setDeadline(Entry* e, Clock::time_point deadline);
    void cut(Entry* e);
    void release(Group* g);

    Limits m_limits;
    CutFunction m_cut;
    size_t m_open = 0;
    std::unordered_map<std::string, Group*> m_groups;
    // Waiting for a request line, reading a request, and handled, each in the order they began (the
    // idlest first).
    std::list<Entry*> m_idle;
    std::list<Entry*> m_reading;
    std::list<Entry*> m_held;
    std::multimap<Clock::time_point, Entry*> m_deadlines;
    size_t m_deadlineCuts = 0;
    size_t m_evictions = 0;
    size_t m_refusals = 0;
};

} // namespace rankd
