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

namespace {

constexpr uint32_t kMagic = 0x31584D51; // "QMX1"
constexpr uint16_t kProtocolVersion = 1;
constexpr size_t kChannels = 2; // 0: reliable, 1: unreliable sequenced
// The largest packet of the protocol (a message with its kind and player id), and what ENet
// may hold for one peer until it is handed over: a few of them.
constexpr size_t kMaxPacketBytes = 1 + 4 + kMaxPeerMessage;
constexpr size_t kMaxWaitingBytes = 4 * kMaxPacketBytes;

enum Packet : uint8_t {
    kJoin = 1,     // magic u32, version u16, app 16, listen port u16, previous id u32, name
    kWelcome = 2,  // your id u32, host id u32, max players u8, session, count u8, members
    kRefuse = 3,   // reason u8
    kJoined = 4,   // member
    kLeft = 5,     // id u32
    kData = 6,     // to the host: target id u32 (0: everyone), message
    kDataFrom = 7, // from the host: sender id u32, message
};
enum Refusal : uint8_t { kRefusedFull = 1, kRefusedOther = 2 };

void InitEnet()
{
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

class Writer {
public:
    explicit Writer(uint8_t kind) { bytes.push_back(kind); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void Text(std::string_view s) // at most 255 bytes
    {
        U8(static_cast<uint8_t>(s.size()));
        Raw(s.data(), s.size());
    }
    std::vector<uint8_t> bytes;
};

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    size_t left() const { return ok_ ? n_ - at_ : 0; }
    const uint8_t* here() const { return p_ + at_; }
    uint8_t U8() { return Take(1) ? p_[at_ - 1] : 0; }
    uint16_t U16()
    {
        if (!Take(2)) return 0;
        return static_cast<uint16_t>(p_[at_ - 2] | (p_[at_ - 1] << 8));
    }
    uint32_t U32()
    {
        const uint32_t lo = U16();
        const uint32_t hi = U16();
        return lo | (hi << 16);
    }
    void Raw(void* out, size_t n)
    {
        if (Take(n)) std::memcpy(out, p_ + at_ - n, n);
    }
    std::string Text(size_t max)
    {
        const size_t len = U8();
        if (len > max || !Take(len)) {
            ok_ = false;
            return {};
        }
        return std::string(reinterpret_cast<const char*>(p_ + at_ - len), len);
    }

private:
    bool Take(size_t n)
    {
        if (!ok_ || n > n_ - at_) {
            ok_ = false;
            return false;
        }
        at_ += n;
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

// A player's name as it arrived, made safe to show: it cannot forge a line of the chat or of
// the player list.
std::string PlayerNameText(Reader& r) { return BlankControlBytes(r.Text(kMaxPlayerNameBytes)); }

// The part of a name that players see: what follows its last "#" is the application's tag.
std::string_view ShownName(std::string_view name) { return name.substr(0, std::min(name.rfind('#'), name.size())); }

// The session being serviced on this thread: the one whose hosts call Intercept.
thread_local PeerSession* g_pServicing = nullptr;

std::string IpText(uint32_t host)
{
    ENetAddress a{};
    a.host = host;
    char text[64] = {};
    if (enet_address_get_host_ip(&a, text, sizeof text) != 0) return {};
    return text;
}

} // namespace

PeerSession::PeerSession(PeerOptions options) : options_(std::move(options)) { InitEnet(); }

PeerSession::~PeerSession() { Close(); }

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

void PeerSession::DestroyHost()
{
    for (ENetHost* h : {host_, sessionHost_})
        if (h != nullptr) enet_host_destroy(h);
    host_ = sessionHost_ = nullptr;
    hostPeer_ = nullptr;
    pending_.clear();
}

void PeerSession::Reset()
{
    DestroyHost();
    state_ = State::Idle;
    localId_ = hostId_ = 0;
    sessionPort_ = 0;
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
    maxPlayers_ = std::clamp(maxPlayers, 1, kMaxSessionPlayers);
    state_ = State::Hosting;
    localId_ = hostId_ = 1;
    sessionPort_ = Port();
    nextId_ = 2;
    members_.push_back(Member{localId_, localName_, 0, Port(), nullptr, true});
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
    if (!OpenHost(0)) return NetResult::Failed;
    hostPeer_ = enet_host_connect(host_, &address, kChannels, 0);
    if (hostPeer_ == nullptr) {
        DestroyHost();
        return NetResult::Failed;
    }
    ApplyTimeouts(hostPeer_);
    app_ = app;
    localName_ = CutUtf8(player, kMaxPlayerNameBytes);
    state_ = State::Connecting;
    refusal_ = NetResult::Failed;
    deadline_ = TimeMs() + options_.connectTimeoutMs;
    return NetResult::Pending;
}

void PeerSession::CancelConnect()
{
    if (state_ == State::Connecting) Reset();
}

void PeerSession::Close()
{
    for (ENetHost* h : {host_, sessionHost_}) {
        if (h == nullptr) continue;
        for (size_t i = 0; i < h->peerCount; ++i) {
            ENetPeer* p = &h->peers[i];
            if (p->state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_now(p, 0);
        }
        enet_host_flush(h);
    }
    Reset();
    events_.clear();
}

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

void PeerSession::ApplyTimeouts(ENetPeer* peer) const
{
    const uint32_t t = std::max<uint32_t>(options_.peerTimeoutMs, 1);
    enet_peer_timeout(peer, 0, std::max<uint32_t>(t / 2, 1), t);
    enet_peer_ping_interval(peer, std::max<uint32_t>(options_.pingIntervalMs, 1));
}

void PeerSession::SendPacket(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool reliable)
{
    if (peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED) return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    if (packet == nullptr) return;
    if (enet_peer_send(peer, reliable ? 0 : 1, packet) != 0) enet_packet_destroy(packet);
}

void PeerSession::BroadcastExcept(PlayerId except, const std::vector<uint8_t>& bytes, bool reliable)
{
    for (const Member& m : members_)
        if (m.id != except && m.id != localId_) SendPacket(m.peer, bytes, reliable);
}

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
        Writer w(kData);
        w.U32(id);
        w.Raw(data, size);
        SendPacket(hostPeer_, w.bytes, reliable);
    }
    for (ENetHost* h : {host_, sessionHost_})
        if (h != nullptr) enet_host_flush(h);
}

std::vector<uint8_t> PeerSession::JoinMessage(PlayerId previous) const
{
    Writer w(kJoin);
    w.U32(kMagic);
    w.U16(kProtocolVersion);
    w.Raw(app_.bytes, sizeof app_.bytes);
    w.U16(Port());
    w.U32(previous);
    w.Text(localName_);
    return w.bytes;
}

std::vector<uint8_t> PeerSession::WelcomeFor(PlayerId id) const
{
    Writer w(kWelcome);
    w.U32(id);
    w.U32(hostId_);
    w.U8(static_cast<uint8_t>(maxPlayers_));
    w.Text(sessionName_);
    w.U8(static_cast<uint8_t>(members_.size()));
    for (const Member& m : members_) {
        w.U32(m.id);
        w.U32(m.ip);
        w.U16(m.port);
        w.Text(m.name);
    }
    return w.bytes;
}

void PeerSession::Refuse(ENetPeer* peer, NetResult why)
{
    Writer w(kRefuse);
    w.U8(why == NetResult::SessionFull ? kRefusedFull : kRefusedOther);
    SendPacket(peer, w.bytes, true);
    enet_peer_disconnect_later(peer, 0);
    RemoveLink(peer);
}

void PeerSession::ServiceHost(ENetHost* host, uint32_t waitMs)
{
    ENetEvent event;
    // A bounded number of events a call, so that a flood cannot hold the caller. A handler
    // may end the session, and with it the host.
    for (int i = 0; i < 4096 && host != nullptr && (host == host_ || host == sessionHost_); ++i) {
        const int got = enet_host_service(host, &event, i == 0 ? waitMs : 0);
        if (got <= 0) break;
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: HandleConnect(event.peer); break;
        case ENET_EVENT_TYPE_DISCONNECT: HandleDisconnect(event.peer); break;
        case ENET_EVENT_TYPE_RECEIVE:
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
        PeerSession* const outer = g_pServicing;
        g_pServicing = this;
        ServiceHost(host_, waitMs);
        ServiceHost(sessionHost_, 0);
        g_pServicing = outer;
        CheckTimers();
        for (ENetHost* h : {host_, sessionHost_})
            if (h != nullptr) enet_host_flush(h);
    }
    // A callback may close the session, which empties the queue.
    while (!events_.empty()) {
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
    const auto passed = [now](uint32_t deadline) { return static_cast<int32_t>(now - deadline) >= 0; };
    if (state_ == State::Connecting && passed(deadline_)) {
        Reset();
        Push({Event::ConnectDone, 0, NetResult::TimedOut});
        return;
    }
    // A connection that does not join in time is dropped, by a joined player as by the host,
    // so that idle connections cannot take the places a migration needs. A join held for a
    // migration waits as long as the loss of the old host may take to be seen.
    ExpirePending(now);
    for (size_t i = 0; i < links_.size();) {
        const uint32_t limit =
            options_.connectTimeoutMs + (links_[i].heldJoin.empty() ? 0 : options_.peerTimeoutMs);
        if (now - links_[i].since > limit) {
            enet_peer_disconnect_now(links_[i].peer, 0);
            links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (state_ == State::Hosting) {
        // After a migration, players that did not join the new host have left.
        if (deadline_ != 0 && passed(deadline_)) {
            deadline_ = 0;
            std::vector<PlayerId> gone;
            for (const Member& m : members_)
                if (!m.rejoined) gone.push_back(m.id);
            for (PlayerId id : gone) DropMember(id);
        }
    }
}

bool PeerSession::IsPending(const ENetPeer& peer) const
{
    if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.state == ENET_PEER_STATE_ZOMBIE || &peer == hostPeer_)
        return false;
    return std::none_of(members_.begin(), members_.end(), [&peer](const Member& m) { return m.peer == &peer; });
}

void PeerSession::TrackPending(uint32_t now)
{
    std::erase_if(pending_, [this](const Pending& p) { return !IsPending(*p.peer) || p.peer->connectID != p.connectId; });
    for (ENetHost* h : {host_, sessionHost_}) {
        if (h == nullptr) continue;
        for (size_t i = 0; i < h->peerCount; ++i) {
            ENetPeer* peer = &h->peers[i];
            if (IsPending(*peer) && std::none_of(pending_.begin(), pending_.end(),
                                                 [peer](const Pending& p) { return p.peer == peer; }))
                pending_.push_back(Pending{peer, peer->connectID, now});
        }
    }
}

void PeerSession::DropPending(ENetPeer* peer, bool tell)
{
    if (tell && (peer->state == ENET_PEER_STATE_CONNECTED || peer->state == ENET_PEER_STATE_DISCONNECT_LATER))
        enet_peer_disconnect_now(peer, 0);
    else
        enet_peer_reset(peer);
    RemoveLink(peer);
    std::erase_if(pending_, [peer](const Pending& p) { return p.peer == peer; });
}

void PeerSession::ExpirePending(uint32_t now)
{
    TrackPending(now);
    std::vector<ENetPeer*> old;
    for (const Pending& p : pending_) {
        const Link* link = FindLink(p.peer);
        if (now - p.since > kPendingExpiryMs && (link == nullptr || link->heldJoin.empty())) old.push_back(p.peer);
    }
    for (ENetPeer* peer : old) DropPending(peer, true);
}

void PeerSession::MakeRoomFor(uint32_t address)
{
    const uint32_t now = TimeMs();
    TrackPending(now);
    // The one to drop: unfinished handshakes before connections that did finish theirs, the
    // oldest first, so that a player that answers stays.
    const auto oldest = [&](bool sameAddress) {
        const Pending* pick = nullptr;
        const auto rank = [now](const Pending& p) {
            return std::pair(p.peer->state != ENET_PEER_STATE_CONNECTED, now - p.since);
        };
        for (const Pending& p : pending_)
            if ((!sameAddress || p.peer->address.host == address) && (pick == nullptr || rank(p) > rank(*pick)))
                pick = &p;
        return pick != nullptr ? pick->peer : nullptr;
    };
    const auto fromAddress = [&] {
        return std::count_if(pending_.begin(), pending_.end(),
                             [address](const Pending& p) { return p.peer->address.host == address; });
    };
    // Dropped without a word: ENet is in the middle of reading.
    while (fromAddress() >= kPendingPerAddress) DropPending(oldest(true), false);
    while (static_cast<int>(pending_.size()) >= kPendingPlaces) DropPending(oldest(false), false);
}

int PeerSession::Intercept(ENetHost* host, ENetEvent*)
{
    // A datagram to no peer yet (peer id 0xFFF, flags and session bits aside) asks to connect.
    if (g_pServicing == nullptr || host->receivedDataLength < 2) return 0;
    const uint16_t peerId = static_cast<uint16_t>(host->receivedData[0] << 8 | host->receivedData[1]);
    if ((peerId & ENET_PROTOCOL_MAXIMUM_PEER_ID) == ENET_PROTOCOL_MAXIMUM_PEER_ID)
        g_pServicing->MakeRoomFor(host->receivedAddress.host);
    return 0;
}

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
        const std::string_view keptTag = number.size() + tag.size() <= kMaxPlayerNameBytes ? tag : std::string_view();
        const std::string candidate =
            CutUtf8(shown, kMaxPlayerNameBytes - number.size() - keptTag.size()) + number + std::string(keptTag);
        if (!taken(ShownName(candidate))) return candidate;
    }
}

void PeerSession::HandleConnect(ENetPeer* peer)
{
    if (peer == hostPeer_) {
        if (state_ == State::Connecting || state_ == State::Migrating)
            SendPacket(peer, JoinMessage(state_ == State::Migrating ? localId_ : 0), true);
        return;
    }
    // Someone joins this player: as host, or early, before this player has taken over.
    ApplyTimeouts(peer);
    links_.push_back(Link{peer, TimeMs(), {}});
}

void PeerSession::HandleDisconnect(ENetPeer* peer)
{
    if (peer == hostPeer_) {
        hostPeer_ = nullptr;
        if (state_ == State::Connecting) {
            const NetResult why = refusal_;
            Reset();
            Push({Event::ConnectDone, 0, why});
        } else if (state_ == State::Joined) {
            LoseHost();
        } else if (state_ == State::Migrating) {
            // The new host is gone too: the session ends here.
            Reset();
            Push({Event::Terminated});
        }
        return;
    }
    RemoveLink(peer);
    if (Member* m = FindByPeer(peer)) {
        m->peer = nullptr;
        if (state_ == State::Hosting) DropMember(m->id);
    }
}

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

void PeerSession::LoseHost()
{
    const PlayerId old = hostId_;
    std::erase_if(members_, [old](const Member& m) { return m.id == old; });
    if (members_.empty() || Find(localId_) == nullptr) {
        Push({Event::Destroyed, old});
        Reset();
        Push({Event::Terminated});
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
    hostPeer_ = enet_host_connect(host_, &address, kChannels, 0);
    if (hostPeer_ == nullptr) {
        Reset();
        Push({Event::Terminated});
        return;
    }
    ApplyTimeouts(hostPeer_);
    state_ = State::Migrating;
}

void PeerSession::BecomeHost()
{
    state_ = State::Hosting;
    // New players come to the session's port; the players of the session to this one's own.
    if (sessionPort_ != Port()) {
        sessionHost_ = OpenListener(sessionPort_);
        if (sessionHost_ == nullptr) sessionPort_ = Port();
    }
    for (Member& m : members_) {
        m.peer = nullptr;
        m.rejoined = m.id == localId_;
        nextId_ = std::max(nextId_, m.id + 1);
    }
    deadline_ = members_.size() > 1 ? TimeMs() + std::max<uint32_t>(options_.migrationWaitMs, 1) : 0;
    // Joins that came before this player knew it was the host.
    std::vector<std::pair<ENetPeer*, std::vector<uint8_t>>> held;
    for (Link& l : links_)
        if (!l.heldJoin.empty()) held.emplace_back(l.peer, std::move(l.heldJoin));
    for (auto& [peer, bytes] : held) HandleJoin(peer, bytes.data() + 1, bytes.size() - 1);
}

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
    } else if (state_ == State::Joined && n <= 512) {
        link->heldJoin.assign(p, p + n);
    } else {
        enet_peer_disconnect_now(peer, 0);
        RemoveLink(peer);
    }
}

void PeerSession::HandleJoin(ENetPeer* peer, const uint8_t* p, size_t n)
{
    Reader r(p, n);
    const uint32_t magic = r.U32();
    const uint16_t version = r.U16();
    AppId app;
    r.Raw(app.bytes, sizeof app.bytes);
    const uint16_t port = r.U16();
    const PlayerId previous = r.U32();
    const std::string name = PlayerNameText(r);
    if (!r.ok() || r.left() != 0 || magic != kMagic || version != kProtocolVersion || !(app == app_) ||
        name.empty() || port == 0) {
        Refuse(peer, NetResult::Refused);
        return;
    }
    Member* back = previous != 0 ? Find(previous) : nullptr;
    if (back != nullptr && (back->rejoined || back->id == localId_)) back = nullptr; // not its slot to take
    if (back == nullptr && static_cast<int>(members_.size()) >= maxPlayers_) {
        Refuse(peer, NetResult::SessionFull);
        return;
    }
    RemoveLink(peer);
    if (back != nullptr) {
        back->peer = peer;
        back->rejoined = true;
        back->name = UniqueName(name, back->id);
        back->ip = peer->address.host;
        back->port = port;
        SendPacket(peer, WelcomeFor(back->id), true);
        return;
    }
    const PlayerId id = nextId_++;
    const std::string unique = UniqueName(name, 0);
    members_.push_back(Member{id, unique, peer->address.host, port, peer, true});
    SendPacket(peer, WelcomeFor(id), true);
    Writer w(kJoined);
    w.U32(id);
    w.U32(peer->address.host);
    w.U16(port);
    w.Text(unique);
    BroadcastExcept(id, w.bytes, true);
    Push({Event::Created, id});
}

void PeerSession::HandleAtHost(ENetPeer* peer, const uint8_t* p, size_t n, bool reliable)
{
    const Member* from = FindByPeer(peer);
    if (from == nullptr || p[0] != kData) return;
    Reader r(p + 1, n - 1);
    const PlayerId to = r.U32();
    if (!r.ok() || r.left() > kMaxPeerMessage) return;
    const PlayerId sender = from->id;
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
        if (r.ok()) refusal_ = why == kRefusedFull ? NetResult::SessionFull : NetResult::Refused;
        break;
    }
    case kJoined: {
        if (state_ != State::Joined) break;
        Member m;
        m.id = r.U32();
        m.ip = r.U32();
        m.port = r.U16();
        m.name = PlayerNameText(r);
        if (!r.ok() || m.id == 0 || Find(m.id) != nullptr || members_.size() >= kMaxSessionPlayers) break;
        members_.push_back(m);
        Push({Event::Created, m.id});
        break;
    }
    case kLeft: {
        const PlayerId id = r.U32();
        if (r.ok() && state_ == State::Joined && id != hostId_) DropMember(id);
        break;
    }
    case kDataFrom: {
        const PlayerId from = r.U32();
        if (!r.ok() || state_ != State::Joined || from == localId_ || Find(from) == nullptr ||
            r.left() > kMaxPeerMessage)
            break;
        Push({Event::Received, from, NetResult::Ok, {r.here(), r.here() + r.left()}});
        break;
    }
    default: break;
    }
}

void PeerSession::HandleWelcome(const uint8_t* p, size_t n)
{
    Reader r(p, n);
    const PlayerId you = r.U32();
    const PlayerId host = r.U32();
    const int max = r.U8();
    std::string session = r.Text(kMaxSessionNameBytes);
    const size_t count = r.U8();
    std::vector<Member> list;
    for (size_t i = 0; i < count && r.ok(); ++i) {
        Member m;
        m.id = r.U32();
        m.ip = r.U32();
        m.port = r.U16();
        m.name = PlayerNameText(r);
        list.push_back(m);
    }
    const auto has = [&list](PlayerId id) {
        return std::any_of(list.begin(), list.end(), [id](const Member& m) { return m.id == id; });
    };
    // Distinct ids, none of them 0 (no player).
    bool unique = true;
    for (size_t i = 0; i < list.size(); ++i) {
        unique = unique && list[i].id != 0;
        for (size_t j = i + 1; j < list.size(); ++j) unique = unique && list[i].id != list[j].id;
    }
    if (!r.ok() || r.left() != 0 || you == host || count > kMaxSessionPlayers || !unique || !has(you) ||
        !has(host)) {
        // Not a host of this protocol: leave it.
        const bool migrating = state_ == State::Migrating;
        Reset();
        Push(migrating ? Event{Event::Terminated} : Event{Event::ConnectDone, 0, NetResult::Failed});
        return;
    }
    // The host gives the address it sees; keep the one this player reached it at.
    for (Member& m : list)
        if (m.id == host && hostPeer_ != nullptr) {
            m.ip = hostPeer_->address.host;
            m.port = hostPeer_->address.port;
        }
    // The host may have given this player another name (its own was taken).
    for (const Member& m : list)
        if (m.id == you) localName_ = m.name;
    if (state_ == State::Connecting) {
        sessionPort_ = hostPeer_ != nullptr ? hostPeer_->address.port : 0;
        localId_ = you;
        hostId_ = host;
        maxPlayers_ = std::clamp(max, 1, kMaxSessionPlayers);
        sessionName_ = std::move(session);
        members_ = std::move(list);
        state_ = State::Joined;
        for (const Member& m : members_) Push({Event::Created, m.id});
        Push({Event::ConnectDone, 0, NetResult::Ok});
        return;
    }
    // Joined again after a migration: the ids stay; players the new host no longer has left.
    if (you != localId_) {
        Reset();
        Push({Event::Terminated});
        return;
    }
    std::vector<PlayerId> gone;
    for (const Member& m : members_)
        if (!has(m.id)) gone.push_back(m.id);
    for (PlayerId id : gone) Push({Event::Destroyed, id});
    for (const Member& m : list)
        if (Find(m.id) == nullptr) Push({Event::Created, m.id});
    if (host != hostId_) Push({Event::Migrated, host});
    hostId_ = host;
    maxPlayers_ = std::clamp(max, 1, kMaxSessionPlayers);
    sessionName_ = std::move(session);
    members_ = std::move(list);
    state_ = State::Joined;
}

} // namespace platform
