/*
 * Runs one player's end of a session in which a host relays the messages of the others, and in
 * which a remaining player takes over when the host is lost. Service drives it: ENet's events go
 * to the handlers, then a noted reconnect and the timers run, and last the queued events reach the
 * callbacks, so these run outside the handlers. members_ holds the players and links_ the
 * connections that have not joined yet; both point at ENet peers, which die with their host.
 * Received data and time-outs are dealt with only while Service is being called.
 */
#include "platform/peer_session.h"

#include "platform/clock.h"
#include "platform/text_cut.h"

#include <enet/enet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

using namespace wire;

namespace {

void InitEnet()
{
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

// The session being serviced on this thread: the one whose hosts call Intercept.
thread_local PeerSession* g_pServicing = nullptr;

// How many times one connect follows a host's token before it gives up.
constexpr int kMaxRetries = 4;
// How often a new host tries to take the session's port while another holds it.
constexpr uint32_t kPortTryMs = 1000;

} // namespace

// The hooks keep this, so a session has to stay at the address where it was made.
PeerSession::PeerSession(PeerOptions options)
    : options_(std::move(options)),
      admission_(Admission::Hooks{[this] { return Listeners(); }, [this](const ENetPeer& p) { return IsStranger(p); },
                                  [this](const ENetPeer& p) {
                                      const Link* l = FindLink(const_cast<ENetPeer*>(&p));
                                      return l != nullptr && !l->heldJoin.empty();
                                  },
                                  [this](ENetPeer* p) { RemoveLink(p); }})
{
    InitEnet();
}

PeerSession::~PeerSession() { Close(); }

// Makes a listener that the caller owns; port 0 lets the system choose one. The peer slots are the
// players plus the pending places, so strangers cannot use up the room for players. The limits and
// the intercept are set before the host is first serviced, so they hold from the first datagram
// on.
ENetHost* PeerSession::OpenListener(uint16_t port) const
{
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    if (!options_.bindAddress.empty() && enet_address_set_host_ip(&address, options_.bindAddress.c_str()) != 0)
        return nullptr;
    address.port = port;
    ENetHost* host = enet_host_create(&address, kMaxSessionPlayers + kPendingPlaces, kChannels, 0, 0);
    if (host == nullptr) return nullptr;
    host->maximumPacketSize = kMaxPacketBytes;
    host->maximumWaitingData = kMaxWaitingBytes;
    host->intercept = Intercept;
    return host;
}

bool PeerSession::OpenHost(uint16_t port)
{
    host_ = OpenListener(port);
    return host_ != nullptr;
}

// Destroying a host frees its peers, so hostPeer_ and the pending places are forgotten in the same
// step. members_ and links_ may still point at such peers: Reset clears them, and Connect calls
// this directly at a point where both are empty.
void PeerSession::DestroyHost()
{
    for (ENetHost* h : {host_, sessionHost_})
        if (h != nullptr) enet_host_destroy(h);
    host_ = sessionHost_ = nullptr;
    hostPeer_ = nullptr;
    admission_.Clear();
    retryToken_.reset();
}

// Leaves events_ and end_ alone: what was queued before is still delivered, and callers push the
// event that explains the reset afterwards. Peer, link and member pointers are invalid after this,
// so a handler that gets here has to return.
void PeerSession::Reset()
{
    DestroyHost();
    state_ = State::Idle;
    localId_ = hostId_ = 0;
    sessionPort_ = wantedPort_ = 0;
    stallWatch_ = 0;
    retries_ = 0;
    nextId_ = 1;
    members_.clear();
    links_.clear();
    sessionName_.clear();
    refusal_ = NetResult::Failed;
}

NetResult PeerSession::Host(std::string_view session, std::string_view player, uint16_t port, const AppId& app,
                            int maxPlayers)
{
    if (state_ != State::Idle) return NetResult::Busy;
    if (!OpenHost(port)) return NetResult::Failed;
    app_ = app;
    localName_ = CutUtf8(player, kMaxPlayerNameBytes);
    sessionName_ = CutUtf8(session, kMaxSessionNameBytes);
    // The limit counts the host itself, so 1 is a session that nobody else can join.
    maxPlayers_ = std::clamp(maxPlayers, 1, kMaxSessionPlayers);
    state_ = State::Hosting;
    end_ = SessionEnd::None;
    // The host starts as player 1 and newcomers count on from 2; id 0 stands for no player, or for
    // everyone as the target of a message.
    localId_ = hostId_ = 1;
    // Read back from the socket, because the port asked for may have been 0. With both fields
    // equal to Port(), CheckTimers does not try to open a second listener.
    sessionPort_ = wantedPort_ = Port();
    nextId_ = 2;
    secret_ = NewSecret();
    members_.push_back(Member{{localId_, localName_, 0, Port(), ProofOf(secret_)}});
    lastService_ = lastRefill_ = TimeMs();
    Push({Event::Created, localId_});
    return NetResult::Ok;
}

NetResult PeerSession::Connect(std::string_view host, uint16_t port, std::string_view player, const AppId& app)
{
    if (state_ != State::Idle) return NetResult::Busy;
    ENetAddress address{};
    const std::string name(host);
    if (port == 0 || name.empty() || enet_address_set_host(&address, name.c_str()) != 0) return NetResult::BadAddress;
    address.port = port;
    // A joining player opens a listener too, on a port the system picks. Its join names that port,
    // and the others connect there should this player become host. The connect below leaves from
    // the same socket.
    if (!OpenHost(0)) return NetResult::Failed;
    // Data word 0 means no token yet. The host's answer carries one, which OnDatagram notes and
    // ConnectAgain uses.
    hostPeer_ = enet_host_connect(host_, &address, kChannels, 0);
    if (hostPeer_ == nullptr) {
        DestroyHost();
        return NetResult::Failed;
    }
    ApplyTimeouts(hostPeer_);
    app_ = app;
    localName_ = CutUtf8(player, kMaxPlayerNameBytes);
    state_ = State::Connecting;
    end_ = SessionEnd::None;
    refusal_ = NetResult::Failed;
    retries_ = 0;
    // Covers the way up to the welcome, not just ENet's handshake: the state stays Connecting
    // until then, and a retry with a token does not extend it.
    deadline_ = TimeMs() + options_.connectTimeoutMs;
    return NetResult::Pending;
}

// Queues no ConnectDone, so the caller that cancels gets no callback for it.
void PeerSession::CancelConnect()
{
    if (state_ == State::Connecting) Reset();
}

// Unlike End, this throws queued events away and reports nothing. When a host closes, the players
// see the disconnect and go through LoseHost, so the session can go on without it.
void PeerSession::Close()
{
    for (ENetHost* h : {host_, sessionHost_}) {
        if (h == nullptr) continue;
        for (size_t i = 0; i < h->peerCount; ++i) {
            ENetPeer* p = &h->peers[i];
            if (p->state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_now(p, kGoodbyeLeaving);
        }
        enet_host_flush(h);
    }
    Reset();
    events_.clear();
}

// Asks the socket for the port it really has, since a host opened with port 0 does not know it
// otherwise. Gives 0 without a host or when the query fails.
uint16_t PeerSession::Port() const
{
    if (host_ == nullptr) return 0;
    ENetAddress a{};
    if (enet_socket_get_address(host_->socket, &a) != 0) return 0;
    return a.port;
}

uint16_t PeerSession::SessionPort() const { return InSession() ? sessionPort_ : 0; }

std::vector<PeerPlayer> PeerSession::Players() const
{
    std::vector<PeerPlayer> out;
    for (const Member& m : members_) out.push_back({m.id, m.name, m.id == localId_, m.id == hostId_});
    return out;
}

std::optional<std::string> PeerSession::PlayerName(PlayerId id) const
{
    if (const Member* m = Find(id)) return m->name;
    return std::nullopt;
}

// A player that is not the host can name just the address it uses for the host. A host gives its
// bind address if one is set, else its IPv4 interface addresses, with loopback ones only when
// there are no others.
std::vector<std::string> PeerSession::HostAddresses() const
{
    std::vector<std::string> out;
    if (!InSession()) return out;
    if (state_ != State::Hosting) {
        if (hostPeer_ != nullptr) out.push_back(IpText(hostPeer_->address.host));
        return out;
    }
    if (!options_.bindAddress.empty()) return {options_.bindAddress};
    std::vector<std::string> loopback;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            const std::string text = IpText(in->sin_addr.s_addr);
            if (text.empty()) continue;
            (text.rfind("127.", 0) == 0 ? loopback : out).push_back(text);
        }
        freeifaddrs(list);
    }
    return out.empty() ? loopback : out;
}

PeerSession::Member* PeerSession::Find(PlayerId id)
{
    for (Member& m : members_)
        if (m.id == id) return &m;
    return nullptr;
}

const PeerSession::Member* PeerSession::Find(PlayerId id) const
{
    for (const Member& m : members_)
        if (m.id == id) return &m;
    return nullptr;
}

// A null peer matches nobody: the local player and players that have not come back after a
// migration have no peer, and would otherwise be found by it.
PeerSession::Member* PeerSession::FindByPeer(ENetPeer* peer)
{
    for (Member& m : members_)
        if (m.peer == peer && peer != nullptr) return &m;
    return nullptr;
}

PeerSession::Link* PeerSession::FindLink(ENetPeer* peer)
{
    for (Link& l : links_)
        if (l.peer == peer) return &l;
    return nullptr;
}

void PeerSession::RemoveLink(ENetPeer* peer)
{
    std::erase_if(links_, [peer](const Link& l) { return l.peer == peer; });
}

// The time-out is between half and the whole of peerTimeoutMs: 10000 gives 5000 and 10000. ENet
// takes 0 as a wish for its own default, hence the floors of 1; the 0 passed for the limit asks
// for just that default.
void PeerSession::ApplyTimeouts(ENetPeer* peer) const
{
    const uint32_t t = std::max<uint32_t>(options_.peerTimeoutMs, 1);
    enet_peer_timeout(peer, 0, std::max<uint32_t>(t / 2, 1), t);
    enet_peer_ping_interval(peer, std::max<uint32_t>(options_.pingIntervalMs, 1));
}

// Does nothing for a peer that is null or not connected, so callers need not check. Reliable
// messages use channel 0 and the others channel 1; ENet keeps order within a channel, so the two
// kinds may overtake each other.
void PeerSession::SendPacket(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool reliable)
{
    if (peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED) return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    if (packet == nullptr) return;
    // ENet owns the packet only once the send has succeeded.
    if (enet_peer_send(peer, reliable ? 0 : 1, packet) != 0) enet_packet_destroy(packet);
}

void PeerSession::BroadcastExcept(PlayerId except, const std::vector<uint8_t>& bytes, bool reliable)
{
    for (const Member& m : members_)
        if (m.id != except && m.id != localId_) SendPacket(m.peer, bytes, reliable);
}

// A host sends to its players directly; a joined player sends one copy to the host with target 0,
// and the host passes it on. The sender does not get its own message back. In the other states,
// migration included, the message is dropped and not queued.
void PeerSession::SendToAll(const void* data, size_t size, bool reliable)
{
    if (size > kMaxPeerMessage || (data == nullptr && size > 0)) return;
    if (state_ == State::Hosting) {
        Writer w(kDataFrom);
        w.U32(localId_);
        w.Raw(data, size);
        BroadcastExcept(localId_, w.bytes, reliable);
    } else if (state_ == State::Joined) {
        Writer w(kData);
        w.U32(0);
        w.Raw(data, size);
        SendPacket(hostPeer_, w.bytes, reliable);
    }
    // Sends now what would otherwise wait for the next Service.
    for (ENetHost* h : {host_, sessionHost_})
        if (h != nullptr) enet_host_flush(h);
}

void PeerSession::SendToPlayer(PlayerId id, const void* data, size_t size, bool reliable)
{
    if (size > kMaxPeerMessage || (data == nullptr && size > 0) || id == localId_) return;
    Member* to = Find(id);
    if (to == nullptr) return;
    if (state_ == State::Hosting) {
        Writer w(kDataFrom);
        w.U32(localId_);
        w.Raw(data, size);
        SendPacket(to->peer, w.bytes, reliable);
    } else if (state_ == State::Joined) {
        // Goes through the host even for another player; HandleAtHost reads the target id and
        // delivers or forwards.
        Writer w(kData);
        w.U32(id);
        w.Raw(data, size);
        SendPacket(hostPeer_, w.bytes, reliable);
    }
    for (ENetHost* h : {host_, sessionHost_})
        if (h != nullptr) enet_host_flush(h);
}

// The port named is this player's own listener, not the session's: others need it to find this
// player as a later host.
std::vector<uint8_t> PeerSession::JoinMessage(PlayerId previous, const Secret& secret) const
{
    return JoinPacket(Join{app_, Port(), previous, secret, localName_});
}

// The welcome is the one packet that carries a secret: the receiver's own.
std::vector<uint8_t> PeerSession::WelcomeFor(PlayerId id, const Secret& secret) const
{
    Welcome w{id, secret, hostId_, maxPlayers_, sessionName_, {}};
    w.members.assign(members_.begin(), members_.end());
    return WelcomePacket(w);
}

void PeerSession::Refuse(ENetPeer* peer, NetResult why)
{
    Writer w(kRefuse);
    w.U8(why == NetResult::SessionFull ? kRefusedFull : kRefusedOther);
    SendPacket(peer, w.bytes, true);
    // Waits until the queued refusal has gone out; disconnecting at once would discard it and the
    // other side would not learn why.
    enet_peer_disconnect_later(peer, kGoodbyeDropped);
    RemoveLink(peer);
}

void PeerSession::ServiceHost(ENetHost* host, uint32_t waitMs)
{
    ENetEvent event;
    // A bounded number of events a call, so that a flood cannot hold the caller. A handler
    // may end the session, and with it the host. ENet reads at most 256 datagrams a pass, and
    // the requests answered with a token bring no event: the socket is read on while it has
    // more, for a few passes, lest a flood fill its buffer and the players' datagrams be lost.
    int quiet = 0;
    // When a handler ends the session, host_ and sessionHost_ become null and the comparison stops
    // the loop before the destroyed host is used again.
    for (int i = 0; i < 4096 && host != nullptr && (host == host_ || host == sessionHost_); ++i) {
        const int got = enet_host_service(host, &event, i == 0 ? waitMs : 0);
        if (got < 0) break;
        if (got == 0) {
            enet_uint32 ready = ENET_SOCKET_WAIT_RECEIVE;
            if (++quiet >= 16 || enet_socket_wait(host->socket, &ready, 0) != 0 || (ready & ENET_SOCKET_WAIT_RECEIVE) == 0)
                break;
            continue;
        }
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: HandleConnect(event.peer); break;
        case ENET_EVENT_TYPE_DISCONNECT: HandleDisconnect(event.peer, event.data); break;
        case ENET_EVENT_TYPE_RECEIVE:
            // The handlers must copy what they keep, since the packet is destroyed right after.
            HandlePacket(event.peer, event.packet);
            enet_packet_destroy(event.packet);
            break;
        default: break;
        }
    }
}

void PeerSession::Service(uint32_t waitMs)
{
    if (host_ != nullptr) {
        const uint32_t now = TimeMs();
        // Comes before lastService_ is updated, because it measures the gap since the previous
        // call.
        if (state_ == State::Hosting) Stalled(now);
        lastService_ = now;
        // At most one refill a call, however long the gap, and savings end at two seconds' worth:
        // from an allowance of 0, three refills with nothing spent give 2 * kMessagesPerSecond,
        // not 3.
        const bool refill = now - lastRefill_ >= 1000;
        if (refill) lastRefill_ = now;
        for (Member& m : members_) {
            m.spent = 0;
            if (refill) m.allowance = std::min(2 * kMessagesPerSecond, m.allowance + kMessagesPerSecond);
        }
        PeerSession* const outer = g_pServicing;
        // ENet's intercept is a plain function without a context, so it finds its session through
        // this pointer. The former value is put back afterwards.
        g_pServicing = this;
        ServiceHost(host_, waitMs);
        ServiceHost(sessionHost_, 0);
        g_pServicing = outer;
        // Waits until ServiceHost is done, since it resets a peer that ENet may be using while it
        // reads.
        ConnectAgain();
        CheckTimers();
        for (ENetHost* h : {host_, sessionHost_})
            if (h != nullptr) enet_host_flush(h);
    }
    // A callback may close the session, which empties the queue.
    while (!events_.empty()) {
        // Taken off the queue before the callback runs, so that a Close inside it can clear
        // events_. The data given to received lives in e and is gone once the callback returns.
        Event e = std::move(events_.front());
        events_.pop_front();
        switch (e.kind) {
        case Event::Created:
            if (callbacks_.created) callbacks_.created(e.id);
            break;
        case Event::Destroyed:
            if (callbacks_.destroyed) callbacks_.destroyed(e.id);
            break;
        case Event::Migrated:
            if (callbacks_.hostMigrated) callbacks_.hostMigrated(e.id);
            break;
        case Event::Received:
            if (callbacks_.received) callbacks_.received(e.id, e.data.data(), e.data.size());
            break;
        case Event::Terminated:
            if (callbacks_.terminated) callbacks_.terminated();
            break;
        case Event::ConnectDone:
            if (callbacks_.connectDone) callbacks_.connectDone(e.result);
            break;
        }
    }
}

void PeerSession::CheckTimers()
{
    const uint32_t now = TimeMs();
    // The signed difference keeps working when the 32-bit clock wraps: a deadline of 0xFFFFFFF0 at
    // time 0x10 gives 32, so it has passed.
    const auto passed = [now](uint32_t deadline) { return static_cast<int32_t>(now - deadline) >= 0; };
    if (state_ == State::Connecting && passed(deadline_)) {
        // The state is Idle again before the callback hears of the time-out, so the callback may
        // start another connect.
        Reset();
        Push({Event::ConnectDone, 0, NetResult::TimedOut});
        return;
    }
    // A connection that does not join in time is dropped, by a joined player as by the host,
    // so that idle connections cannot take the places a migration needs. A join held for a
    // migration waits as long as the loss of the old host may take to be seen.
    admission_.Expire(now);
    for (size_t i = 0; i < links_.size();) {
        // Expire has already dropped links without a held join after kPendingExpiryMs. This limit
        // therefore matters for held joins, and for plain links when connectTimeoutMs is shorter
        // than that.
        const uint32_t limit =
            options_.connectTimeoutMs + (links_[i].heldJoin.empty() ? 0 : options_.peerTimeoutMs);
        if (now - links_[i].since > limit) {
            enet_peer_disconnect_now(links_[i].peer, kGoodbyeDropped);
            links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (state_ != State::Hosting) return;
    // A host that did not answer for long, and whose players all went meanwhile, was left
    // behind: they go on under another host, which takes the session's port once it is free.
    if (stallWatch_ != 0) {
        // Just the local player is left.
        if (members_.size() == 1) {
            End(SessionEnd::LeftBehind);
            return;
        }
        if (passed(stallWatch_)) stallWatch_ = 0;
    }
    // After a migration, players that did not join the new host have left.
    if (deadline_ != 0 && passed(deadline_)) {
        deadline_ = 0;
        // Ids are collected first because DropMember erases from members_.
        std::vector<PlayerId> gone;
        for (const Member& m : members_)
            if (!m.rejoined) gone.push_back(m.id);
        for (PlayerId id : gone) DropMember(id);
        // Nobody came, and the session's port is still held: the others stayed with a host
        // that this player only took for gone (it had stalled itself, say). A session of one
        // that nobody can find is not kept.
        if (members_.size() == 1 && sessionHost_ == nullptr && Port() != wantedPort_) {
            End(SessionEnd::NotFollowed);
            return;
        }
    }
    // A player that joined and sent nothing gives its place back.
    std::vector<PlayerId> idle;
    for (const Member& m : members_)
        if (!m.heard && m.id != localId_ && now - m.joinedAt > options_.firstMessageMs) idle.push_back(m.id);
    for (PlayerId id : idle) {
        // This disconnect raises no event here, so HandleDisconnect will not remove the player and
        // DropMember has to follow.
        if (Member* m = Find(id); m != nullptr && m->peer != nullptr) enet_peer_disconnect_now(m->peer, kGoodbyeDropped);
        DropMember(id);
    }
    // Once it succeeds there are two listeners: the players stay connected to host_, while
    // newcomers find the session at its old port on sessionHost_.
    if (wantedPort_ != 0 && sessionHost_ == nullptr && Port() != wantedPort_ && now - lastPortTry_ >= kPortTryMs) {
        lastPortTry_ = now;
        sessionHost_ = OpenListener(wantedPort_);
        if (sessionHost_ != nullptr) sessionPort_ = wantedPort_;
    }
}

// Starts a watch when Service was not called for half the time-out or longer. With peerTimeoutMs
// at 10000, a gap of 5000 ms starts one of 20000 ms, in which CheckTimers looks for the players
// all having gone.
void PeerSession::Stalled(uint32_t now)
{
    // Players give a silent host up after half their time-out at the soonest.
    const uint32_t gap = now - lastService_;
    if (lastService_ == 0 || members_.size() < 2 || gap < std::max<uint32_t>(options_.peerTimeoutMs / 2, 1)) return;
    stallWatch_ = now + 2 * std::max<uint32_t>(options_.peerTimeoutMs, 1);
}

// Says goodbye, resets and then queues Terminated, so events queued earlier are still delivered
// before it. Callers return straight away, since their peers and members no longer exist.
void PeerSession::End(SessionEnd why)
{
    for (ENetHost* h : Listeners())
        for (size_t i = 0; i < h->peerCount; ++i)
            if (h->peers[i].state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_now(&h->peers[i], kGoodbyeLeaving);
    Reset();
    end_ = why;
    Push({Event::Terminated});
}

std::vector<ENetHost*> PeerSession::Listeners() const
{
    std::vector<ENetHost*> out;
    for (ENetHost* h : {host_, sessionHost_})
        if (h != nullptr) out.push_back(h);
    return out;
}

// Admission's test for who takes up a pending place. The peer this player uses to reach its host
// is not a stranger, though it belongs to the same listener. A refused peer still counts until its
// disconnect is through.
bool PeerSession::IsStranger(const ENetPeer& peer) const
{
    if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.state == ENET_PEER_STATE_ZOMBIE || &peer == hostPeer_)
        return false;
    return std::none_of(members_.begin(), members_.end(), [&peer](const Member& m) { return m.peer == &peer; });
}

// 1 tells ENet that the datagram has been dealt with, 0 lets ENet read it.
int PeerSession::Intercept(ENetHost* host, ENetEvent*)
{
    return g_pServicing != nullptr && g_pServicing->OnDatagram(host) ? 1 : 0;
}

bool PeerSession::OnDatagram(ENetHost* host)
{
    // The host's answer to this player's connect: connect again with its token.
    if (host == host_ && hostPeer_ != nullptr && hostPeer_->state == ENET_PEER_STATE_CONNECTING &&
        host->receivedAddress.host == hostPeer_->address.host && host->receivedAddress.port == hostPeer_->address.port) {
        if (const auto retry = admission::ParseRetry(host->receivedData, host->receivedDataLength)) {
            // A retry for an earlier attempt carries another connect id; it is swallowed without
            // effect. The token is just noted here, because ENet is in the middle of reading and
            // the peer must not be reset yet.
            if (retry->connectId == hostPeer_->connectID) retryToken_ = retry->token;
            return true;
        }
    }
    return admission_.Intercept(host, TimeMs());
}

void PeerSession::ConnectAgain()
{
    if (!retryToken_) return;
    const uint32_t token = *retryToken_;
    retryToken_.reset();
    // Four tokens are followed; a fifth is ignored.
    if (hostPeer_ == nullptr || ++retries_ > kMaxRetries) return; // the connect times out as it would
    // A copy, since the new connect may be given the very slot that is reset here.
    const ENetAddress address = hostPeer_->address;
    enet_peer_reset(hostPeer_);
    hostPeer_ = enet_host_connect(host_, &address, kChannels, token);
    if (hostPeer_ != nullptr) {
        ApplyTimeouts(hostPeer_);
    } else if (state_ == State::Connecting) {
        Reset();
        Push({Event::ConnectDone, 0, NetResult::Failed});
    } else {
        End(SessionEnd::HostLost);
    }
}

// Two limits apply: spent caps what one Service takes from a player, allowance what it may send
// over time. The host applies this to the players that send to it, a joined player to the senders
// the host names.
bool PeerSession::Spend(Member& m)
{
    if (m.spent >= kMessagesPerService || m.allowance <= 0) return false;
    ++m.spent;
    --m.allowance;
    return true;
}

// Gives name back if nobody else shows the same one, else adds the first free number: with "Ann"
// and "Ann (2)" taken, another "Ann" becomes "Ann (3)". self is left out of the comparison, so a
// returning player does not clash with its own entry.
std::string PeerSession::UniqueName(const std::string& name, PlayerId self) const
{
    const auto taken = [this, self](std::string_view shown) {
        return std::any_of(members_.begin(), members_.end(),
                           [&](const Member& m) { return m.id != self && ShownName(m.name) == shown; });
    };
    const std::string_view shown = ShownName(name);
    if (!taken(shown)) return name;
    const std::string_view tag = std::string_view(name).substr(shown.size());
    for (int n = 2;; ++n) {
        const std::string number = " (" + std::to_string(n) + ")";
        // What follows the shown part is kept behind the number if both fit in
        // kMaxPlayerNameBytes, else left out. The shown part is then cut to the bytes that remain,
        // so the number itself is not lost.
        const std::string_view keptTag = number.size() + tag.size() <= kMaxPlayerNameBytes ? tag : std::string_view();
        const std::string candidate =
            CutUtf8(shown, kMaxPlayerNameBytes - number.size() - keptTag.size()) + number + std::string(keptTag);
        if (!taken(ShownName(candidate))) return candidate;
    }
}

void PeerSession::HandleConnect(ENetPeer* peer)
{
    if (peer == hostPeer_) {
        // Joining anew names previous id 0. After a migration the old id goes along with the
        // secret, which proves the claim to the new host.
        if (state_ == State::Connecting || state_ == State::Migrating)
            SendPacket(peer, JoinMessage(state_ == State::Migrating ? localId_ : 0, secret_), true);
        return;
    }
    // Someone joins this player: as host, or early, before this player has taken over.
    ApplyTimeouts(peer);
    links_.push_back(Link{peer, TimeMs(), {}});
}

void PeerSession::HandleDisconnect(ENetPeer* peer, uint32_t word)
{
    if (peer == hostPeer_) {
        hostPeer_ = nullptr;
        if (state_ == State::Connecting) {
            // Copied first, because Reset puts refusal_ back to Failed.
            const NetResult why = refusal_;
            Reset();
            Push({Event::ConnectDone, 0, why});
        } else if (state_ == State::Joined && word == kGoodbyeDropped) {
            End(SessionEnd::Dropped); // the host is still there: there is nothing to take over
        } else if (state_ == State::Joined) {
            LoseHost();
        } else if (state_ == State::Migrating) {
            End(SessionEnd::HostLost); // the new host is gone too
        }
        return;
    }
    RemoveLink(peer);
    if (Member* m = FindByPeer(peer)) {
        // A player that is not hosting keeps the member and merely forgets the peer; whether that
        // member has left is for its host to say.
        m->peer = nullptr;
        if (state_ == State::Hosting) DropMember(m->id);
    }
}

// Used by a host to remove a player and by a joined player when its host reports one gone. Only
// the host passes the news on. The local player is not removed this way.
void PeerSession::DropMember(PlayerId id)
{
    if (Find(id) == nullptr || id == localId_) return;
    std::erase_if(members_, [id](const Member& m) { return m.id == id; });
    if (state_ == State::Hosting) {
        Writer w(kLeft);
        w.U32(id);
        BroadcastExcept(id, w.bytes, true);
    }
    Push({Event::Destroyed, id});
}

// Takes the old host off the list and makes the first remaining member the new one: with 1, 2 and
// 3 and host 1 lost, 2 takes over and 3 connects to it. This works only while the players' lists
// have the same order, so members_ must stay in join order and not be sorted.
void PeerSession::LoseHost()
{
    const PlayerId old = hostId_;
    std::erase_if(members_, [old](const Member& m) { return m.id == old; });
    if (members_.empty() || Find(localId_) == nullptr) {
        Push({Event::Destroyed, old});
        End(SessionEnd::HostLost);
        return;
    }
    // Everyone has the same list, so everyone names the same new host. The new host is told
    // first, so that the departure's callback already sees it.
    const Member next = members_.front();
    hostId_ = next.id;
    Push({Event::Migrated, hostId_});
    Push({Event::Destroyed, old});
    if (next.id == localId_) {
        BecomeHost();
        return;
    }
    ENetAddress address{};
    address.host = next.ip;
    address.port = next.port;
    // Leaves from the existing listener, so this player's own port, which the others know, stays
    // the same.
    hostPeer_ = enet_host_connect(host_, &address, kChannels, 0);
    if (hostPeer_ == nullptr) {
        End(SessionEnd::HostLost);
        return;
    }
    ApplyTimeouts(hostPeer_);
    retries_ = 0;
    // CheckTimers has no deadline for this state. If the new host does not answer, ENet's time-out
    // brings a disconnect, and HandleDisconnect ends the session.
    state_ = State::Migrating;
}

void PeerSession::BecomeHost()
{
    state_ = State::Hosting;
    // New players come to the session's port; the players of the session to this one's own.
    // While another holds that port, new players come here, and the port is tried again.
    wantedPort_ = sessionPort_;
    lastPortTry_ = lastService_ = lastRefill_ = TimeMs();
    if (sessionPort_ != Port()) {
        sessionHost_ = OpenListener(sessionPort_);
        // sessionPort_ now names the port where newcomers can really connect, while wantedPort_
        // keeps the one to try again.
        if (sessionHost_ == nullptr) sessionPort_ = Port();
    }
    for (Member& m : members_) {
        // The old peers led to the former host's session or to none. A place stays without a peer
        // until HandleJoin accepts its owner, and rejoined then keeps it from being claimed twice.
        m.peer = nullptr;
        m.rejoined = m.id == localId_;
        m.heard = true; // a player of the session, which has only to prove it
        // New ids start above those of the known players: with 2, 3 and 5 the next one is 6.
        nextId_ = std::max(nextId_, m.id + 1);
    }
    deadline_ = members_.size() > 1 ? TimeMs() + std::max<uint32_t>(options_.migrationWaitMs, 1) : 0;
    // Joins that came before this player knew it was the host.
    std::vector<std::pair<ENetPeer*, std::vector<uint8_t>>> held;
    // Moved out before they are handled, because HandleJoin removes links and would upset a loop
    // over links_. The stored bytes still begin with the message type, which HandleJoin does not
    // expect, hence the + 1.
    for (Link& l : links_)
        if (!l.heldJoin.empty()) held.emplace_back(l.peer, std::move(l.heldJoin));
    for (auto& [peer, bytes] : held) HandleJoin(peer, bytes.data() + 1, bytes.size() - 1);
}

// Sorts a packet by who sent it: this player's host, a player, or a connection that has yet to
// join. A host has no hostPeer_, so there the first case does not arise.
void PeerSession::HandlePacket(ENetPeer* peer, const ENetPacket* packet)
{
    if (packet == nullptr || packet->dataLength < 1) return;
    const uint8_t* p = packet->data;
    const size_t n = packet->dataLength;
    const bool reliable = (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
    if (peer == hostPeer_) {
        HandleAtClient(p, n);
        return;
    }
    if (FindByPeer(peer) != nullptr) {
        if (state_ == State::Hosting) HandleAtHost(peer, p, n, reliable);
        return;
    }
    Link* link = FindLink(peer);
    if (link == nullptr) return;
    if (p[0] != kJoin) { // a connection that does not speak first of all its join is dropped
        enet_peer_disconnect_now(peer, 0);
        RemoveLink(peer);
        return;
    }
    if (state_ == State::Hosting) {
        HandleJoin(peer, p + 1, n - 1);
    } else if (state_ == State::Joined && n <= 512) { // a join is short
        // The sender may have noticed the loss of the host before this player did, so its join
        // waits for BecomeHost. A second join replaces the first.
        link->heldJoin.assign(p, p + n);
    } else {
        enet_peer_disconnect_now(peer, 0);
        RemoveLink(peer);
    }
}

// Admits a newcomer or gives a returning player its place back. The bytes begin after the message
// type.
void PeerSession::HandleJoin(ENetPeer* peer, const uint8_t* p, size_t n)
{
    const std::optional<Join> join = ReadJoin(p, n);
    if (!join || !(join->app == app_) || !NameShows(join->name) || join->port == 0) {
        Refuse(peer, NetResult::Refused);
        return;
    }
    const std::string& name = join->name;
    const uint16_t port = join->port;
    const Secret& secret = join->secret;
    const PlayerId previous = join->previous;
    // A place is taken back only by who was given its secret; any other claim is a new join.
    Member* back = previous != 0 ? Find(previous) : nullptr;
    if (back != nullptr && (back->rejoined || back->id == localId_ || ProofOf(secret) != back->proof)) back = nullptr;
    // A returning player already counts in members_, so a full session does not shut it out.
    if (back == nullptr && static_cast<int>(members_.size()) >= maxPlayers_) {
        Refuse(peer, NetResult::SessionFull);
        return;
    }
    // The peer is about to belong to a member; a link left behind would let CheckTimers disconnect
    // it later.
    RemoveLink(peer);
    if (back != nullptr) {
        back->peer = peer;
        back->rejoined = true;
        back->name = UniqueName(name, back->id);
        back->ip = peer->address.host;
        back->port = port;
        SendPacket(peer, WelcomeFor(back->id, secret), true);
        // No kJoined goes out, since the others have this player in their lists already.
        return;
    }
    const PlayerId id = nextId_++;
    // The member keeps just the proof; the secret itself goes to the newcomer in its welcome.
    const Secret given = NewSecret();
    Member m{{id, UniqueName(name, 0), peer->address.host, port, ProofOf(given)}, peer};
    m.joinedAt = TimeMs();
    m.heard = false;
    // Comes before the welcome is built, because that lists members_ and HandleWelcome rejects a
    // list without the receiver's own id.
    members_.push_back(m);
    SendPacket(peer, WelcomeFor(id, given), true);
    Writer w(kJoined);
    WriteMember(w, m);
    BroadcastExcept(id, w.bytes, true);
    Push({Event::Created, id});
}

void PeerSession::HandleAtHost(ENetPeer* peer, const uint8_t* p, size_t n, bool reliable)
{
    Member* from = FindByPeer(peer);
    if (from == nullptr || p[0] != kData) return;
    // Set before the limits are checked, so a message that is then dropped still shows that the
    // player is active.
    from->heard = true;
    if (!Spend(*from)) return; // over its share of this Service: dropped
    Reader r(p + 1, n - 1);
    const PlayerId to = r.U32();
    if (!r.ok() || r.left() > kMaxPeerMessage) return;
    // The id sent on comes from the connection, not from the packet, so a player does not choose
    // the name it speaks under.
    const PlayerId sender = from->id;
    // From player 3, target 0 goes to everyone but 3 and is received here too; target 5 goes to 5
    // alone; the host's own id is received here and not sent on.
    if (to == 0 || to != localId_) {
        Writer w(kDataFrom);
        w.U32(sender);
        w.Raw(r.here(), r.left());
        if (to == 0) {
            BroadcastExcept(sender, w.bytes, reliable);
        } else if (const Member* target = Find(to); target != nullptr && target->id != sender) {
            SendPacket(target->peer, w.bytes, reliable);
        }
    }
    if (to == 0 || to == localId_) Push({Event::Received, sender, NetResult::Ok, {r.here(), r.here() + r.left()}});
}

void PeerSession::HandleAtClient(const uint8_t* p, size_t n)
{
    Reader r(p + 1, n - 1);
    switch (p[0]) {
    case kWelcome:
        if (state_ == State::Connecting || state_ == State::Migrating) HandleWelcome(p + 1, n - 1);
        break;
    case kRefuse: {
        const uint8_t why = r.U8();
        // Only notes the reason. The disconnect that follows ends the attempt, and
        // HandleDisconnect reports it.
        if (r.ok()) refusal_ = why == kRefusedFull ? NetResult::SessionFull : NetResult::Refused;
        break;
    }
    case kJoined: {
        if (state_ != State::Joined) break;
        Member m{ReadMember(r)};
        // Id 0, a player already listed or one beyond the limit is ignored, which keeps the ids in
        // members_ distinct.
        if (!r.ok() || m.id == 0 || Find(m.id) != nullptr || members_.size() >= kMaxSessionPlayers) break;
        members_.push_back(m);
        Push({Event::Created, m.id});
        break;
    }
    case kLeft: {
        const PlayerId id = r.U32();
        // The host's own departure is not taken from this message: it shows as a disconnect, and
        // LoseHost handles it.
        if (r.ok() && state_ == State::Joined && id != hostId_) DropMember(id);
        break;
    }
    case kDataFrom: {
        const PlayerId from = r.U32();
        Member* sender = Find(from);
        // Spend stands last, so a message rejected for another reason does not use up the sender's
        // allowance.
        if (!r.ok() || state_ != State::Joined || from == localId_ || sender == nullptr || r.left() > kMaxPeerMessage ||
            !Spend(*sender))
            break;
        Push({Event::Received, from, NetResult::Ok, {r.here(), r.here() + r.left()}});
        break;
    }
    default: break;
    }
}

// Takes over the host's picture of the session, on first joining or after a migration. The list is
// checked in full before anything changes, so members_ does not end up half replaced.
void PeerSession::HandleWelcome(const uint8_t* p, size_t n)
{
    std::optional<Welcome> welcome = ReadWelcome(p, n);
    std::vector<Member> list;
    if (welcome)
        for (const MemberRecord& m : welcome->members) list.push_back(Member{m});
    const auto has = [&list](PlayerId id) {
        return std::any_of(list.begin(), list.end(), [id](const Member& m) { return m.id == id; });
    };
    // Distinct ids, none of them 0 (no player).
    bool unique = true;
    for (size_t i = 0; i < list.size(); ++i) {
        unique = unique && list[i].id != 0;
        for (size_t j = i + 1; j < list.size(); ++j) unique = unique && list[i].id != list[j].id;
    }
    if (!welcome || welcome->you == welcome->host || !unique || !has(welcome->you) || !has(welcome->host)) {
        // Not a host of this protocol: leave it.
        if (state_ == State::Migrating) {
            End(SessionEnd::HostLost);
        } else {
            Reset();
            Push({Event::ConnectDone, 0, NetResult::Failed});
        }
        return;
    }
    const PlayerId you = welcome->you, host = welcome->host;
    const int max = welcome->maxPlayers;
    const Secret& secret = welcome->secret;
    std::string& session = welcome->session;
    // The host gives the address it sees; keep the one this player reached it at.
    for (Member& m : list)
        if (m.id == host && hostPeer_ != nullptr) {
            // A host enters itself with address 0, as Host does, so the record it sends need not
            // say where it can be reached.
            m.ip = hostPeer_->address.host;
            m.port = hostPeer_->address.port;
        }
    // The host may have given this player another name (its own was taken).
    for (const Member& m : list)
        if (m.id == you) localName_ = m.name;
    if (state_ == State::Connecting) {
        // The port this player reached the host at; should it become host later, BecomeHost tries
        // to open the same one.
        sessionPort_ = hostPeer_ != nullptr ? hostPeer_->address.port : 0;
        secret_ = secret;
        localId_ = you;
        hostId_ = host;
        maxPlayers_ = std::clamp(max, 1, kMaxSessionPlayers);
        sessionName_ = std::move(session);
        members_ = std::move(list);
        state_ = State::Joined;
        // Reports the whole list, this player and the host included, before ConnectDone, so the
        // application knows the players when it learns that it has joined.
        for (const Member& m : members_) Push({Event::Created, m.id});
        Push({Event::ConnectDone, 0, NetResult::Ok});
        return;
    }
    // Joined again after a migration: the ids stay; players the new host no longer has left.
    if (you != localId_) {
        // Another id means that the new host did not accept the claim and let this player in as a
        // newcomer. What the application knows under the old id would no longer fit, so the
        // session ends.
        End(SessionEnd::HostLost);
        return;
    }
    std::vector<PlayerId> gone;
    // Compared by id with the old list, which must therefore stay in place until the events for
    // those gone and those new have been queued.
    for (const Member& m : members_)
        if (!has(m.id)) gone.push_back(m.id);
    for (PlayerId id : gone) Push({Event::Destroyed, id});
    for (const Member& m : list)
        if (Find(m.id) == nullptr) Push({Event::Created, m.id});
    if (host != hostId_) Push({Event::Migrated, host});
    hostId_ = host;
    maxPlayers_ = std::clamp(max, 1, kMaxSessionPlayers);
    sessionName_ = std::move(session);
    // secret_ is left as it is, because the host's answer to a returning player carries the secret
    // it proved itself with.
    members_ = std::move(list);
    state_ = State::Joined;
}

} // namespace platform
