// libFuzzer target of the peer session's packets as a host, a joining player and a player
// joining a new host after a migration receive them (joins, welcomes, refusals, players joined
// and left, relayed data), from up to three connections: whatever arrives, the session keeps at
// most its players, with distinct ids and names and session name within their bounds, and
// hands on only messages of members within the message bound.
//
// Input: a role byte (host, joining, migrating), then packets of [peer byte][u16 length][bytes]:
// the peer byte's low bits pick the connection, its top bit marks the packet reliable.

#include "peer_session_probe.h"

#include <cstdint>
#include <cstring>
#include <set>

namespace {

using platform::PeerSession;
using platform::PeerSessionProbe;

void Check(const PeerSession& s)
{
    const auto players = s.Players();
    if (players.size() > std::size_t(platform::kMaxSessionPlayers)) __builtin_trap();
    if (s.IsHost() && players.size() > std::size_t(PeerSessionProbe::kHostLimit)) __builtin_trap();
    std::set<platform::PlayerId> ids;
    for (const platform::PeerPlayer& p : players) {
        if (p.id == 0 || !ids.insert(p.id).second) __builtin_trap();
        if (p.name.size() > platform::kMaxPlayerNameBytes) __builtin_trap();
    }
    if (s.SessionName().size() > platform::kMaxSessionNameBytes) __builtin_trap();
    if (PeerSessionProbe::MaxPlayers(s) < 1 || PeerSessionProbe::MaxPlayers(s) > platform::kMaxSessionPlayers)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static PeerSession session;
    const platform::AppId app = PeerSessionProbe::App();
    // Connections that are not (or no longer) open: what is sent to them is dropped.
    ENetPeer peers[3];
    std::memset(peers, 0, sizeof peers);
    for (int i = 0; i < 3; ++i) peers[i].address.host = 0x0100007F + (std::uint32_t(i) << 24);

    const int role = data[0] % 3;
    if (role == 0) PeerSessionProbe::Hosting(session, app, peers, 3);
    if (role == 1) PeerSessionProbe::Joining(session, app, &peers[0]);
    if (role == 2) PeerSessionProbe::Migrating(session, app, &peers[0]);
    bool members_only = true;
    session.SetCallbacks({.received = [&](platform::PlayerId from, const std::uint8_t*, std::size_t n) {
        if (n > platform::kMaxPeerMessage || !session.PlayerName(from)) members_only = false;
    }});

    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint8_t peer = data[at];
        std::size_t n = std::size_t(data[at + 1]) | std::size_t(data[at + 2]) << 8;
        at += 3;
        if (n > size - at) n = size - at;
        PeerSessionProbe::Deliver(session, &peers[(peer & 0x7F) % 3], data + at, n, (peer & 0x80) != 0);
        at += n;
        Check(session);
        session.Service(0); // hands on what arrived (no sockets: nothing else runs)
        if (!members_only) __builtin_trap();
    }
    session.Close();
    return 0;
}
