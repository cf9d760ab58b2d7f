#pragma once
// The peer session's packet handlers and writers without sockets, for the packet fuzz target
// and its seeds: sessions set up as a host, a joining player or a player joining a new host.

#include "platform/peer_session.h"

#include <enet/enet.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class PeerSessionProbe {
public:
    static constexpr int kHostLimit = 4; // small, so that a full session is reached

    static AppId App()
    {
        AppId app;
        for (int i = 0; i < 16; ++i) app.bytes[i] = std::uint8_t(0xA0 + i);
        return app;
    }

    static void Hosting(PeerSession& s, const AppId& app, ENetPeer* links, int count)
    {
        Start(s, app);
        s.state_ = PeerSession::State::Hosting;
        s.sessionName_ = "fuzz";
        s.maxPlayers_ = kHostLimit;
        s.localId_ = s.hostId_ = 1;
        s.nextId_ = 2;
        s.members_.push_back(PeerSession::Member{{1, "host", 0, 0}});
        for (int i = 0; i < count; ++i) s.links_.push_back(PeerSession::Link{&links[i], 0, {}});
    }
    static void Joining(PeerSession& s, const AppId& app, ENetPeer* host)
    {
        Start(s, app);
        s.state_ = PeerSession::State::Connecting;
        s.hostPeer_ = host;
    }
    // Players 1 (the old host, gone), 2 (the new one, reached through host) and 3 (this one).
    static void Migrating(PeerSession& s, const AppId& app, ENetPeer* host)
    {
        Start(s, app);
        s.state_ = PeerSession::State::Migrating;
        s.hostPeer_ = host;
        s.localId_ = 3;
        s.hostId_ = 2;
        s.members_.push_back(PeerSession::Member{{2, "next", 0x0100007F, 2001}});
        s.members_.push_back(PeerSession::Member{{3, "me", 0, 2002}});
    }
    static void Deliver(PeerSession& s, ENetPeer* from, const std::uint8_t* p, std::size_t n, bool reliable)
    {
        ENetPacket packet{};
        packet.data = const_cast<std::uint8_t*>(p);
        packet.dataLength = n;
        packet.flags = reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
        s.HandlePacket(from, &packet);
    }
    static int MaxPlayers(const PeerSession& s) { return s.maxPlayers_; }
    // The session's own join (listening on port) and, when hosting, its welcome of a member.
    static std::vector<std::uint8_t> Join(const PeerSession& s, std::uint16_t port)
    {
        std::vector<std::uint8_t> bytes = s.JoinMessage(0, {});
        // After the kind, magic (4), version (2) and application (16): the port, no socket here.
        bytes[23] = std::uint8_t(port), bytes[24] = std::uint8_t(port >> 8);
        return bytes;
    }
    static void AddMember(PeerSession& s, platform::PlayerId id, const std::string& name)
    {
        s.members_.push_back(PeerSession::Member{{id, name, 0x0100007F, std::uint16_t(2000 + id)}});
    }
    static std::vector<std::uint8_t> Welcome(const PeerSession& s, platform::PlayerId id) { return s.WelcomeFor(id, {}); }

private:
    static void Start(PeerSession& s, const AppId& app)
    {
        s.Close();
        s.app_ = app;
        s.localName_ = "me";
    }
};

} // namespace platform
