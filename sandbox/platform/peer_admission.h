#pragma once
// Admitting strangers: what a connection that is no player yet may take from a listener.
//
// A connection request is answered, keeping nothing, with a token made from the sender's
// address, the time and a key of this session; ENet makes a peer only for a request that
// carries a fresh token for its own address. A request from a forged address therefore costs
// one small datagram and no memory, however many addresses a flood comes from.
//
// A peer made so holds one of kPendingPlaces places until it has joined, at most
// kPendingPerAddress of them per address. When every place is taken, the address that holds
// the most gives its oldest up (an unfinished handshake before a finished one), so a newcomer
// from another address always finds room. A place that has not joined after kPendingExpiryMs
// is given back (a join held for a migration waits longer, see the session).
//
// What a stranger can take, and its bound:
//   memory      nothing before its token comes back; then one ENet peer, whose waiting bytes
//               ENet bounds (see the wire's limits)
//   work        one token and one datagram per request
//   places      kPendingPlaces in all, kPendingPerAddress per address, kPendingExpiryMs each
//   identity    none: a place in the session comes only with a join the session accepts

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace platform {

constexpr int kPendingPlaces = 16;
constexpr int kPendingPerAddress = 8;
constexpr uint32_t kPendingExpiryMs = 3000;

namespace admission {

// A token lives this long (and up to as long again).
constexpr uint32_t kTokenEpochMs = 10000;

// A connection request as it arrives: ENet's data word and the connect id it chose.
struct Request {
    uint32_t data = 0;
    uint32_t connectId = 0;
};
std::optional<Request> ParseRequest(const uint8_t* p, size_t n);

// The answer to a request without a fresh token: "QMXR", the token u32 and the request's
// connect id; the requester connects again with the token as its data word.
constexpr size_t kRetryBytes = 12;
struct Retry {
    uint32_t token = 0;
    uint32_t connectId = 0;
};
std::optional<Retry> ParseRetry(const uint8_t* p, size_t n);

} // namespace admission

class Admission {
public:
    // What the session tells about a peer of its listeners.
    struct Hooks {
        std::function<std::vector<ENetHost*>()> listeners;
        std::function<bool(const ENetPeer&)> stranger; // connected or connecting, not a player
        std::function<bool(const ENetPeer&)> waits;    // holds a join: does not expire here
        std::function<void(ENetPeer*)> forget;         // the session drops what it kept of it
    };
    explicit Admission(Hooks hooks);

    // The listener's look at a datagram before ENet reads it: true when it was a connection
    // request without a fresh token, answered here; false lets ENet read it.
    bool Intercept(ENetHost* host, uint32_t now);
    // Gives back the places of strangers that stayed too long.
    void Expire(uint32_t now);
    // Forgets every place (the listeners are gone).
    void Clear() { pending_.clear(); }

    // The token an address gets at a time (never 0: that is a request without one).
    uint32_t Token(uint32_t address, uint16_t port, uint32_t now) const { return TokenAt(address, port, now / admission::kTokenEpochMs); }
    // Requests answered with a token so far.
    uint64_t Retries() const { return retries_; }

private:
    struct Pending {
        ENetPeer* peer = nullptr;
        uint32_t connectId = 0;
        uint32_t since = 0;
    };
    uint32_t TokenAt(uint32_t address, uint16_t port, uint32_t epoch) const;
    void Track(uint32_t now);
    void Drop(ENetPeer* peer, bool tell);
    void MakeRoomFor(uint32_t address, uint32_t now);

    Hooks hooks_;
    uint8_t key_[16] = {};
    std::vector<Pending> pending_;
    uint64_t retries_ = 0;
};

} // namespace platform
