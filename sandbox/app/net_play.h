#pragma once
// Network play: the messages players exchange (model states, chat, pings), the model-state
// encoding of the world, the remote players' records that the drawing reads, the player list
// and the chat log. Everything here runs on the main thread, from the session's Service.

#include "app/net_session.h"
#include "world/vector3.h"

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace world {
class CWorld;
}

namespace app {

enum NetMessageKind : uint16_t {
    NET_MODEL_STATE = 0,
    NET_CHAT = 1,
    NET_PING = 2,
    NET_PING_REPLY = 3,
    NET_PING_RESULT = 4,
    NET_PLAYER_LEFT = 0xFFFF,
};

constexpr int kRemoteSlots = platform::kMaxSessionPlayers;
constexpr int kRemoteChips = 512;
// A world of 512 chips, each broken off on its own, sends 1024 records.
constexpr int kMaxNetRecords = 2 * kRemoteChips;
constexpr size_t kNetRecordBytes = 16;
constexpr size_t kMaxModelState = 2 + kNetRecordBytes * kMaxNetRecords;
constexpr size_t kPingBytes = 18;
constexpr uint32_t kSendIntervalMs = 125;
// Pings a host answers one player at once, and how soon it answers one more.
constexpr int kPingBurst = 4;
constexpr uint32_t kPingRefillMs = 1000;
constexpr int kChatLines = 101;
constexpr size_t kChatLineBytes = 256;

struct CRemotePlayer {
    // Drawing fields (the remote drawing writes them).
    world::CVector3 m_vMarkerPos;
    float m_fPrevWeight = 0, m_fCurWeight = 0, m_fTopHeight = 0;
    // Network fields.
    uint32_t m_nArrivalTime = 0;
    platform::PlayerId m_idPlayer = 0;
    char m_szPlayerName[24] = {};
    uint32_t m_nColour = 0;
    int32_t m_nLength = 0; // bytes of the stored message, kind included; 0: no model
    uint8_t m_abMessage[kMaxModelState - 2] = {};
    // Drawing fields.
    int32_t m_nDrawnChips = 0;
    int32_t m_anJetRecord[kRemoteChips] = {};
    world::CVector3 m_avChipPos[kRemoteChips];      // per counted chip
    world::CVector3 m_avChipPosAhead[kRemoteChips]; // per counted chip
    world::CVector3 m_avHeaderPos[kRemoteChips];    // per top chip index
    world::CVector3 m_avHeaderAhead[kRemoteChips];  // per top chip index

    int Records() const { return m_nLength >= 2 ? (m_nLength - 2) / static_cast<int>(kNetRecordBytes) : 0; }
};

// A name with its colour suffix "#RRGGBB" split: the text before the last "#" and the colour
// (0xFFFFFF without a suffix or digits).
struct NameColour {
    std::string name;
    uint32_t colour = 0xFFFFFF;
};
NameColour SplitNameColour(const std::string& text);
// "%s#%06X" of the name cut to 24 bytes and the colour.
std::string JoinNameColour(const std::string& name, uint32_t colour);

// The model-state message of the world into out (kMaxModelState bytes); its size.
size_t EncodeModelState(const world::CWorld& world, uint8_t* out);

// Chat text as it is stored: at most 255 bytes, up to the first NUL, control bytes as blanks.
std::string CleanChatText(const uint8_t* text, size_t size);

class CNetPlay {
public:
    explicit CNetPlay(CNetSession& net);

    // Sets the session's callbacks to this player list, receive and terminate.
    void Connect();

    // The session's callbacks.
    void OnNetReceive(CNetPlayerContext* context, size_t size, const uint8_t* data);
    void RefreshPlayerList();
    void ClearPlayerSlots();

    // The frame move's send: the world's model state to all, more than 125 ms after the last
    // (at once with evenIfRecent).
    void SendModelState(const world::CWorld& world, uint32_t now, bool evenIfRecent = false);

    // Adds a line to the chat log (only once the dialog was opened).
    void AppendChatLine(const std::string& name, const std::string& text);
    // The lines from the oldest kept to the newest, ending in "_".
    std::string ChatLogText() const;
    // The Send button: chat, or one of the commands "&&1" (to the host) and "&&2" (ping).
    void SendChat(const std::string& text);

    CRemotePlayer& Current(int slot) { return (*cur_)[static_cast<size_t>(slot)]; }
    CRemotePlayer& Previous(int slot) { return (*prev_)[static_cast<size_t>(slot)]; }
    const CRemotePlayer& Current(int slot) const { return (*cur_)[static_cast<size_t>(slot)]; }
    const CRemotePlayer& Previous(int slot) const { return (*prev_)[static_cast<size_t>(slot)]; }

    // The list lines "%06X %c%c%s": colour, "*" for the local player, "H" for the host, name.
    const std::vector<std::string>& PlayerLines() const { return playerLines_; }
    CNetSession& Session() { return net_; }

    // True once the network dialog was opened: chat and pings are handled from then on.
    bool m_bDialogMade = false;
    uint32_t m_nLastSendTime = 0;
    // The clock (tests set their own).
    std::function<uint32_t()> m_pfnNow;

private:
    // What one player's pings may still cost: a reply is sent only while allowance lasts, a
    // result is taken only for a reply sent, a reply only for a ping of this player's own.
    struct PingBook {
        int allowance = kPingBurst;
        uint32_t refilled = 0;
        std::deque<int32_t> open; // t1 of replies sent (host) or t0 of pings sent (client)
    };
    uint32_t Now() const;
    void StoreModelState(platform::PlayerId from, size_t size, const uint8_t* data);
    void HandlePing(unsigned kind, platform::PlayerId from, const std::string& name, const uint8_t* data);
    static bool Close(PingBook& book, int32_t t);

    CNetSession& net_;
    std::unique_ptr<std::array<CRemotePlayer, kRemoteSlots>> cur_, prev_;
    std::array<std::string, kChatLines> chat_;
    int chatWrite_ = 0, chatRead_ = 0;
    std::vector<std::string> playerLines_;
    std::vector<uint8_t> sendBuffer_;
    std::map<platform::PlayerId, PingBook> pings_; // by player, for players in the session
};

extern CNetPlay* g_pNetPlay;

} // namespace app
