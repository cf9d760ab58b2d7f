/*
 * Wraps a platform peer session, turning its callbacks into player contexts, a player count, the
 * local and host ids, and calls to the m_pfn handlers. InitPeer or ResetPeer must make a peer
 * before HostSession or ConnectSession can succeed; after that, Service drives the peer and what
 * arrives comes back through the handlers set in InitPeer. Contexts, count and ids are filled in
 * as players are created, and Forget clears them together whenever a session is closed, reset or
 * terminated.
 */
#include "app/net_session.h"

#include "platform/clock.h"
#include "platform/text_cut.h"
#include "platform/windowed/dialogs.h"

#include <cstring>

namespace app {

using platform::NetResult;
using platform::PlayerId;

const platform::AppId kSandboxAppId{
    {0x81, 0xA8, 0x3B, 0x95, 0x07, 0x3B, 0x45, 0xB4, 0xA5, 0x67, 0x81, 0x0F, 0x97, 0xF9, 0x9B, 0x77}};

CNetSession* g_pNetSession = nullptr;

namespace {
constexpr uint32_t kConnectWaitMs = 10000;
constexpr uint32_t kWaitStepMs = 10;
} // namespace

CNetSession::CNetSession(std::function<platform::Dialogs*()> dialogs, platform::PeerOptions options)
    : dialogs_(dialogs), options_(std::move(options))
{
}

CNetSession::~CNetSession()
{
    if (peer_) peer_->Close();
}

void CNetSession::Warn(const std::string& text) const
{
    platform::Dialogs* d = dialogs_ ? dialogs_() : nullptr;
    if (d != nullptr) d->MessageBox(kNetCaption, text, platform::MessageIcon::Warning);
}

int CNetSession::InitPeer()
{
    // Replaces a peer made earlier. The callbacks below capture this, which holds because this
    // object owns the peer and can't be copied.
    peer_ = std::make_unique<platform::PeerSession>(options_);
    platform::PeerCallbacks cb;
    cb.created = [this](PlayerId id) { OnCreatePlayer(id); };
    cb.destroyed = [this](PlayerId id) { OnDestroyPlayer(id); };
    // A host change touches only this id: contexts and count stay, and comparing it with m_idLocal
    // tells whether this player now hosts.
    cb.hostMigrated = [this](PlayerId id) { m_idHost = id; };
    cb.received = [this](PlayerId from, const uint8_t* data, size_t size) { OnReceive(from, data, size); };
    cb.terminated = [this] { OnTerminate(); };
    cb.connectDone = [this](NetResult r) {
        // Only records the outcome. Clearing m_hConnect is what ends the wait in ConnectSession,
        // which then picks its message from connectResult_.
        connectResult_ = r;
        m_hConnect = 0;
    };
    peer_->SetCallbacks(std::move(cb));
    return 1;
}

void CNetSession::Forget()
{
    // Frees the contexts without calling m_pfnDestroyPlayer, so whoever keeps records by player
    // has to clear them separately, as the dialog does with ClearPlayerSlots after ResetPeer.
    contexts_.clear();
    m_nPlayers = 0;
    m_idLocal = m_idHost = 0;
    m_hConnect = 0;
}

void CNetSession::Close()
{
    if (peer_) peer_->Close();
    m_bInSession = 0;
    Forget();
}

void CNetSession::ResetPeer()
{
    if (peer_) {
        peer_->Close();
        m_bInSession = 0;
        peer_.reset();
    }
    Forget();
    InitPeer();
}

bool CNetSession::PortUsable(uint32_t port) const
{
    // Tested on the full 32 bits because the callers then narrow the port to 16: 65537 would
    // otherwise turn into port 1.
    if (port != 0 && port <= 65535) return true;
    Warn("Failed setting port number.");
    return false;
}

int CNetSession::HostSession(const std::string& session, const std::string& player, uint32_t port,
                             const platform::AppId& app)
{
    if (!peer_) return 0;
    if (!PortUsable(port)) return 0;
    if (peer_->Host(session, player, static_cast<uint16_t>(port), app, m_nMaxPlayers) != NetResult::Ok) {
        Warn("Failed  to create session.");
        return 0;
    }
    m_bInSession = 1;
    Service(); // the local player is created
    return 1;
}

int CNetSession::ConnectSession(const std::string& host, const std::string& player, uint32_t port,
                                const platform::AppId& app)
{
    if (!peer_) return 0;
    if (!PortUsable(port)) return 0;
    // Clears the outcome of an earlier attempt; if it is still Pending after the wait, the host
    // gave no answer.
    connectResult_ = NetResult::Pending;
    const NetResult started = peer_->Connect(host, static_cast<uint16_t>(port), player, app);
    if (started != NetResult::Pending) {
        Warn("Failed to connect session.");
        return 0;
    }
    m_hConnect = 1;
    // Waits on the socket between checks, so the wait does not spin.
    const uint32_t start = platform::TimeMs();
    bool cancelled = false;
    // One step of the wait, answering whether to go on. It stops on Esc, after 10 seconds, once
    // OnCreatePlayer has set m_idLocal, or once m_hConnect is 0.
    const std::function<bool()> pass = [&] {
        Service(kWaitStepMs);
        if (m_pfnEscapePressed && m_pfnEscapePressed()) cancelled = true;
        return !cancelled && platform::TimeMs() - start < kConnectWaitMs && m_idLocal == 0 && m_hConnect != 0;
    };
    if (m_pfnRunWait)
        m_pfnRunWait(pass);
    else
        while (pass()) {
        }
    if (m_hConnect != 0) CancelConnect();
    m_hConnect = 0;
    // The local id decides, before cancelled is looked at, so a join completed in the same pass as
    // Esc still counts as joined.
    if (m_idLocal != 0) return 1;
    if (cancelled) return 0;
    if (connectResult_ == NetResult::SessionFull)
        Warn("The maximum number of players allotted for the session has been reached.");
    else if (connectResult_ == NetResult::Pending || connectResult_ == NetResult::TimedOut)
        Warn("Failed to connect session: no answer from the host.");
    else
        Warn("Failed to connect session.");
    return 0;
}

void CNetSession::CancelConnect()
{
    if (m_hConnect != 0 && peer_) peer_->CancelConnect();
    m_hConnect = 0;
}

int CNetSession::SendToAll(const void* data, size_t size, bool reliable)
{
    if (peer_) peer_->SendToAll(data, size, reliable);
    // The result is 0 with or without a peer, so it tells the caller nothing about delivery.
    return 0;
}

int CNetSession::SendToPlayer(PlayerId id, const void* data, size_t size, bool reliable)
{
    if (peer_) peer_->SendToPlayer(id, data, size, reliable);
    return 0;
}

std::string CNetSession::GetPlayerName(PlayerId id) const
{
    if (id == 0 || !peer_) return {};
    return peer_->PlayerName(id).value_or(std::string());
}

std::string CNetSession::GetSessionName() const { return peer_ ? peer_->SessionName() : std::string(); }

std::string CNetSession::GetHostAddressText() const
{
    std::string out;
    if ((m_idHost == 0 && m_idLocal == 0) || !peer_) return out;
    for (const std::string& a : peer_->HostAddresses()) {
        if (!out.empty()) out += " , ";
        out += a;
    }
    return out;
}

uint32_t CNetSession::GetSessionPort() const { return peer_ ? peer_->SessionPort() : 0; }

void CNetSession::Service(uint32_t waitMs)
{
    if (peer_) peer_->Service(waitMs);
}

void CNetSession::OnCreatePlayer(PlayerId id)
{
    auto context = std::make_unique<CNetPlayerContext>();
    context->m_idPlayer = id;
    // Cut to 27 bytes, so the last byte of the zeroed 28-byte array stays as the terminator, which
    // memcpy doesn't add.
    const std::string name = platform::CutUtf8(GetPlayerName(id), sizeof context->m_szPlayerName - 1);
    std::memcpy(context->m_szPlayerName, name.data(), name.size());
    // Both ids are set before m_pfnCreatePlayer runs, so the handler can already tell the local
    // player and the host.
    if (id == peer_->LocalId()) m_idLocal = id;
    if (id == peer_->HostId()) m_idHost = id;
    CNetPlayerContext* c = context.get();
    contexts_[id] = std::move(context);
    ++m_nPlayers;
    if (m_pfnCreatePlayer) m_pfnCreatePlayer(c);
}

void CNetSession::OnDestroyPlayer(PlayerId id)
{
    auto it = contexts_.find(id);
    // An id without a context leaves the count alone and calls no handler.
    if (it == contexts_.end()) return;
    // Taken out of the map first, so the handler sees the list and count without this player,
    // while the context itself lives until the handler returns.
    std::unique_ptr<CNetPlayerContext> context = std::move(it->second);
    contexts_.erase(it);
    --m_nPlayers;
    if (m_pfnDestroyPlayer) m_pfnDestroyPlayer(context.get());
}

void CNetSession::OnReceive(PlayerId from, const uint8_t* data, size_t size)
{
    auto it = contexts_.find(from);
    // Data from a player without a context is dropped. The handler takes size before data, the
    // reverse of the peer's order.
    if (it != contexts_.end() && m_pfnReceive) m_pfnReceive(it->second.get(), size, data);
}

void CNetSession::OnTerminate()
{
    m_bInSession = 0;
    // Runs before Forget, so the handler can still read the contexts' ids, the count and the host
    // id of the ended session; m_bInSession is already 0.
    if (m_pfnTerminate) m_pfnTerminate();
    // The session is gone: the dialog shows the idle state again, and says why.
    const platform::SessionEnd why = peer_ ? peer_->LastEnd() : platform::SessionEnd::HostLost;
    Forget();
    if (why == platform::SessionEnd::LeftBehind)
        Warn("The session has ended here: this computer did not respond for so long that the other players went on "
             "without it.");
    else if (why == platform::SessionEnd::NotFollowed)
        Warn("The session has ended here: this computer did not respond for a while, and the other players stayed "
             "with their host.");
    else if (why == platform::SessionEnd::Dropped)
        Warn("The session has ended: the host sent this player away.");
    else
        Warn("The session has ended: the host left and no other player could take over.");
}

} // namespace app
