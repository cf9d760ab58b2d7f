#pragma once
// Membership and host migration of a session of up to 30 players over UDP (ENet): one player
// hosts, the others join it. The host gives every player its id, keeps the players in join
// order and relays what a player sends to the others, tagged with the sender's id. When the
// host leaves, the remaining players go on under the next player in join order, which already
// listens on its own port: the host shares every player's address for this, and the others
// join the new host again, each claiming its place with the secret it was given on joining.
// A claim without the place's secret is a new join.
//
// The new host also listens on the session's port as soon as that port is free on its
// machine, so that players can still join where the session was announced. A host that did
// not answer for so long that its players went on without it ends its session and says so,
// and so does a player that took over from a host it only took for gone, when nobody follows.
//
// Names are unique in a session: the host gives a newcomer whose name is taken a numbered one
// ("Ann (2)"); what follows a name's last "#" (the application's tag, say a colour) does not
// tell players apart, and a name that shows nothing is refused. Strangers are admitted as the
// admission says; a joined player that sends nothing within a few seconds gives its place
// back. So strangers can neither crowd out the players nor swell the host's memory.
//
// What a joined player can make the host spend, and its bound:
//   work        kMessagesPerService of its messages handled (and relayed) per Service, and
//               kMessagesPerSecond on average; the rest is dropped
//   memory      what ENet holds for a peer (the wire's limits); nothing queued here
//   places      one, given back after firstMessageMs without a message
//   identity    its own name and id; another's place only with that place's secret
//
// Nothing runs on another thread: the callbacks are called from Service, which the run loop
// and any wait call often. Every field read from the network is checked before use.

#include "platform/peer_admission.h"
#include "platform/peer_wire.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetPacket ENetPacket;
typedef struct _ENetEvent ENetEvent;

namespace platform {

enum class NetResult {
    Ok,
    Pending,     // the connect goes on; connectDone tells how it ended
    Failed,      // the socket could not be made or the host not reached
    BadAddress,  // the host name does not resolve, or the port is 0
    Busy,        // already hosting, joined or connecting
    SessionFull, // the host has its maximum of players
    Refused,     // the host refused the join (another application or version, a bad name)
    TimedOut,    // no answer within the connect time
};

struct PeerPlayer {
    PlayerId id = 0;
    std::string name;
    bool local = false;
    bool host = false;
};

struct PeerCallbacks {
    std::function<void(PlayerId)> created;       // a player joined (also the local one)
    std::function<void(PlayerId)> destroyed;     // a player left or timed out
    std::function<void(PlayerId)> hostMigrated;  // the argument is the new host
    std::function<void(PlayerId from, const uint8_t* data, size_t size)> received;
    std::function<void()> terminated;            // the session ended for this player
    std::function<void(NetResult)> connectDone;  // a pending connect ended (not after a cancel)
};

struct PeerOptions {
    std::string bindAddress;         // empty: every address of the machine
    uint32_t connectTimeoutMs = 10000;
    uint32_t peerTimeoutMs = 10000;  // silence after which a player has left
    uint32_t migrationWaitMs = 5000; // how long a new host waits for the others to join again
    uint32_t pingIntervalMs = 500;
    uint32_t firstMessageMs = 5000; // a joined player's first message comes within this
};

// Work one player's messages may cost per Service, and per second on average.
constexpr int kMessagesPerService = 24;
constexpr int kMessagesPerSecond = 64;

// Why the session ended for this player.
enum class SessionEnd {
    None,
    HostLost,    // the host left and no player could take over
    Dropped,     // the host sent this player away
    LeftBehind,  // this host did not answer, and its players went on without it
    NotFollowed, // this player took over from a host it took for gone, and nobody followed
};

class PeerSession {
public:
    explicit PeerSession(PeerOptions options = {});
    ~PeerSession();
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    void SetCallbacks(PeerCallbacks callbacks) { callbacks_ = std::move(callbacks); }

    // Hosts on port (0: any free port, see Port) for at most maxPlayers players, the host
    // included. The local player's created callback comes from the next Service.
    NetResult Host(std::string_view session, std::string_view player, uint16_t port, const AppId& app,
                   int maxPlayers = kMaxSessionPlayers);
    // Starts joining host:port; Pending, or why it could not start.
    NetResult Connect(std::string_view host, uint16_t port, std::string_view player, const AppId& app);
    // Ends a pending connect without calling connectDone.
    void CancelConnect();
    // Leaves the session (the others are told) and returns to idle.
    void Close();

    // Handles what arrived, waiting up to waitMs for the first event, and calls the callbacks.
    void Service(uint32_t waitMs = 0);

    // To every other player, or to one; reliable messages are repeated until they arrive,
    // the others may be lost but never arrive out of order. Too large messages are dropped.
    void SendToAll(const void* data, size_t size, bool reliable);
    void SendToPlayer(PlayerId id, const void* data, size_t size, bool reliable);

    bool Connecting() const { return state_ == State::Connecting; }
    bool InSession() const { return state_ == State::Hosting || state_ == State::Joined || state_ == State::Migrating; }
    bool IsHost() const { return state_ == State::Hosting; }
    PlayerId LocalId() const { return localId_; }
    PlayerId HostId() const { return hostId_; }
    // The players in join order.
    std::vector<PeerPlayer> Players() const;
    std::optional<std::string> PlayerName(PlayerId id) const;
    const std::string& SessionName() const { return sessionName_; }
    // Why the session last ended (None while in a session or before the first).
    SessionEnd LastEnd() const { return end_; }
    // Connection requests answered with a token so far.
    uint64_t TokensSent() const { return admission_.Retries(); }
    // The port this player listens on; 0 when idle.
    uint16_t Port() const;
    // The port new players join at: the session's port (also after a migration, when the new
    // host could take it), else the one the host listens on; 0 when not in a session.
    uint16_t SessionPort() const;
    // The host's addresses as text: this machine's when hosting, the host's when joined.
    std::vector<std::string> HostAddresses() const;

private:
    // The packet fuzz target's way to the handlers, without sockets.
    friend class PeerSessionProbe;

    enum class State { Idle, Connecting, Joined, Hosting, Migrating };
    struct Member : wire::MemberRecord {
        ENetPeer* peer = nullptr; // the host's link to this player
        bool rejoined = true;     // false while a new host waits for it
        uint32_t joinedAt = 0;
        bool heard = true;        // a message came since it joined
        int spent = 0;            // messages handled in this Service
        int allowance = 2 * kMessagesPerSecond; // messages it may still send, refilled each second
    };
    struct Link { // a connection the host has not yet joined to a player
        ENetPeer* peer = nullptr;
        uint32_t since = 0;
        std::vector<uint8_t> heldJoin; // a join that came before this player became host
    };
    struct Event {
        enum Kind { Created, Destroyed, Migrated, Received, Terminated, ConnectDone };
        Event(Kind k, PlayerId who = 0, NetResult r = NetResult::Ok, std::vector<uint8_t> bytes = {})
            : kind(k), id(who), result(r), data(std::move(bytes))
        {
        }
        Kind kind;
        PlayerId id;
        NetResult result;
        std::vector<uint8_t> data;
    };

    ENetHost* OpenListener(uint16_t port) const;
    bool OpenHost(uint16_t port);
    void ServiceHost(ENetHost* host, uint32_t waitMs);
    bool IsStranger(const ENetPeer& peer) const;
    std::vector<ENetHost*> Listeners() const;
    static int Intercept(ENetHost* host, ENetEvent* event);
    bool OnDatagram(ENetHost* host);
    void ConnectAgain();
    bool Spend(Member& m);
    void Stalled(uint32_t now);
    void End(SessionEnd why);
    std::string UniqueName(const std::string& name, PlayerId self) const;
    void DestroyHost();
    void Reset();
    void HandleConnect(ENetPeer* peer);
    void HandleDisconnect(ENetPeer* peer, uint32_t word);
    void HandlePacket(ENetPeer* peer, const ENetPacket* packet);
    void HandleAtHost(ENetPeer* peer, const uint8_t* p, size_t n, bool reliable);
    void HandleAtClient(const uint8_t* p, size_t n);
    void HandleJoin(ENetPeer* peer, const uint8_t* p, size_t n);
    void HandleWelcome(const uint8_t* p, size_t n);
    void LoseHost();
    void BecomeHost();
    void DropMember(PlayerId id);
    void CheckTimers();
    void Refuse(ENetPeer* peer, NetResult why);
    void SendPacket(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool reliable);
    void BroadcastExcept(PlayerId except, const std::vector<uint8_t>& bytes, bool reliable);
    std::vector<uint8_t> WelcomeFor(PlayerId id, const wire::Secret& secret) const;
    std::vector<uint8_t> JoinMessage(PlayerId previous, const wire::Secret& secret) const;
    void ApplyTimeouts(ENetPeer* peer) const;
    Member* Find(PlayerId id);
    const Member* Find(PlayerId id) const;
    Member* FindByPeer(ENetPeer* peer);
    Link* FindLink(ENetPeer* peer);
    void RemoveLink(ENetPeer* peer);
    void Push(Event e) { events_.push_back(std::move(e)); }

    PeerOptions options_;
    PeerCallbacks callbacks_;
    ENetHost* host_ = nullptr;
    ENetHost* sessionHost_ = nullptr; // a new host's listener on the session's port
    ENetPeer* hostPeer_ = nullptr;    // a joined player's link to the host
    uint16_t sessionPort_ = 0;
    State state_ = State::Idle;
    AppId app_;
    std::string localName_;
    std::string sessionName_;
    int maxPlayers_ = kMaxSessionPlayers;
    PlayerId localId_ = 0, hostId_ = 0, nextId_ = 1;
    std::vector<Member> members_; // join order
    std::vector<Link> links_;
    Admission admission_;
    NetResult refusal_ = NetResult::Failed;
    wire::Secret secret_{};            // this player's place's
    std::optional<uint32_t> retryToken_; // a host's answer to this player's connect
    int retries_ = 0;
    uint16_t wantedPort_ = 0;          // the session's port, which a new host takes once free
    uint32_t lastPortTry_ = 0;
    uint32_t lastService_ = 0;
    uint32_t stallWatch_ = 0;          // not 0: the end of the watch after this host stalled
    uint32_t lastRefill_ = 0;
    SessionEnd end_ = SessionEnd::None;
    uint32_t deadline_ = 0; // connect time-out, or the end of a new host's wait
    std::deque<Event> events_;
};

} // namespace platform
