#pragma once
// The sandbox's network session: hosting, joining, leaving and sending over the peer session,
// the player contexts handed to the network play's callbacks, and the messages the user sees
// when hosting or joining fails. Every callback runs on the main thread, from Service.

#include "platform/peer_session.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {
class Dialogs;
}

namespace app {

// {81A83B95-073B-45B4-A567-810F97F99B77}: the sessions' and the lobby record's application id.
extern const platform::AppId kSandboxAppId;
constexpr const char* kNetCaption = "Quillmorax Network";

struct CNetPlayerContext {
    int32_t m_nRefs = 1;
    platform::PlayerId m_idPlayer = 0;
    char m_szPlayerName[28] = {}; // at most 27 bytes, never a part of a character
};

class CNetSession {
public:
    // Message boxes go to what dialogs gives (none when it gives null); options set the
    // sockets' times and address.
    explicit CNetSession(std::function<platform::Dialogs*()> dialogs, platform::PeerOptions options = {});
    ~CNetSession();
    CNetSession(const CNetSession&) = delete;
    CNetSession& operator=(const CNetSession&) = delete;

    // The sockets' times and address of the peers made from now on.
    void SetOptions(platform::PeerOptions options) { options_ = std::move(options); }
    // Makes a fresh peer; 1 on success.
    int InitPeer();
    // Leaves the session and starts again from idle.
    void ResetPeer();
    // Leaves the session for good (at exit).
    void Close();
    // 1 when hosting; on failure a message box and 0.
    int HostSession(const std::string& session, const std::string& player, uint32_t port,
                    const platform::AppId& app);
    // Joins and waits until joined, refused, 10 s passed or Esc was pressed; 1 when joined. A
    // failure other than Esc says why in a message box.
    int ConnectSession(const std::string& host, const std::string& player, uint32_t port,
                       const platform::AppId& app);
    void CancelConnect();
    // Model states go unreliable (a lost one is replaced by the next), the rest reliable.
    int SendToAll(const void* data, size_t size, bool reliable = false);
    int SendToPlayer(platform::PlayerId id, const void* data, size_t size, bool reliable = false);

    std::string GetPlayerName(platform::PlayerId id) const;
    std::string GetSessionName() const;
    // The host's addresses joined by " , ".
    std::string GetHostAddressText() const;
    // The port new players join at; 0 when not in a session.
    uint32_t GetSessionPort() const;

    // The run loop's call: handles what arrived and calls the callbacks.
    void Service(uint32_t waitMs = 0);
    platform::PeerSession* Peer() { return peer_.get(); }

    int m_nMaxPlayers = platform::kMaxSessionPlayers;
    int m_nPlayers = 0; // the local player included
    std::function<void(CNetPlayerContext*, size_t, const uint8_t*)> m_pfnReceive;
    std::function<void(CNetPlayerContext*)> m_pfnCreatePlayer;
    std::function<void(CNetPlayerContext*)> m_pfnDestroyPlayer;
    std::function<void()> m_pfnTerminate;
    platform::PlayerId m_idLocal = 0;
    platform::PlayerId m_idHost = 0;
    uint32_t m_hConnect = 0; // not 0 while a connect is pending
    int m_bInSession = 0;
    // Asked in the connect wait; true ends the wait (the Esc key).
    std::function<bool()> m_pfnEscapePressed;
    // Runs the connect wait: calls pass until it answers false, keeping the window drawn in
    // between (none: the passes run back to back).
    std::function<void(const std::function<bool()>& pass)> m_pfnRunWait;

private:
    void Warn(const std::string& text) const;
    // Whether port is one a session can take; the user is told when it is not.
    bool PortUsable(uint32_t port) const;
    void OnCreatePlayer(platform::PlayerId id);
    void OnDestroyPlayer(platform::PlayerId id);
    void OnReceive(platform::PlayerId from, const uint8_t* data, size_t size);
    void OnTerminate();
    void Forget();

    std::function<platform::Dialogs*()> dialogs_;
    platform::PeerOptions options_;
    std::unique_ptr<platform::PeerSession> peer_;
    std::map<platform::PlayerId, std::unique_ptr<CNetPlayerContext>> contexts_;
    platform::NetResult connectResult_ = platform::NetResult::Pending;
};

extern CNetSession* g_pNetSession;

} // namespace app
