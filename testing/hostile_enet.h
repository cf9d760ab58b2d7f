#pragma once
// Hostile ENet clients for tests and benchmarks on 127.0.0.1: connection requests that are
// never acknowledged (raw UDP, from any loopback address, with or without the host's token),
// clients of plain ENet that follow the host's token as a player does, fragmented packets
// that are started and never finished, and a count of the bytes ENet holds, taken while one
// chosen side is serviced.

#include <arpa/inet.h>
#include <enet/enet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/peer_admission.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace hostile_enet {

// Bytes ENet allocated while `counting` was set and has not yet freed, and the most at once.
struct HeapCount {
    bool counting = false;
    size_t bytes = 0;
    size_t peak = 0;
    std::unordered_map<void*, size_t> blocks;
};
inline HeapCount& Heap()
{
    static HeapCount heap;
    return heap;
}

// Routes ENet's allocations through the count; call before ENet is first used.
inline void CountEnetHeap()
{
    ENetCallbacks callbacks{};
    callbacks.malloc = [](size_t size) -> void* {
        void* p = std::malloc(size);
        HeapCount& h = Heap();
        if (p != nullptr && h.counting) {
            const size_t n = malloc_usable_size(p);
            h.blocks[p] = n;
            h.bytes += n;
            h.peak = std::max(h.peak, h.bytes);
        }
        return p;
    };
    callbacks.free = [](void* p) {
        HeapCount& h = Heap();
        if (auto it = h.blocks.find(p); it != h.blocks.end()) {
            h.bytes -= it->second;
            h.blocks.erase(it);
        }
        std::free(p);
    };
    enet_initialize_with_callbacks(ENET_VERSION, &callbacks);
}

// Counts ENet's allocations while it lives (the host's service, say).
struct Counting {
    Counting() { Heap().counting = true; }
    ~Counting() { Heap().counting = false; }
};

// Sends a connection request for a new peer to 127.0.0.1:port from socket fd, and never
// answers what comes back; data is the request's data word (the host's token, or 0).
inline void SendConnectRequest(int fd, uint16_t port, uint32_t connectId, uint32_t data = 0)
{
    uint8_t datagram[2 + sizeof(ENetProtocolConnect)] = {};
    const uint16_t peerId = htons(ENET_PROTOCOL_MAXIMUM_PEER_ID);
    std::memcpy(datagram, &peerId, 2);
    ENetProtocolConnect c{};
    c.header.command = static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_CONNECT) | static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
    c.header.channelID = 0xFF;
    c.header.reliableSequenceNumber = htons(1);
    c.outgoingPeerID = htons(0);
    c.incomingSessionID = c.outgoingSessionID = 0xFF;
    c.mtu = htonl(ENET_HOST_DEFAULT_MTU);
    c.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    c.channelCount = htonl(2);
    c.packetThrottleInterval = htonl(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    c.packetThrottleAcceleration = htonl(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
    c.packetThrottleDeceleration = htonl(ENET_PEER_PACKET_THROTTLE_DECELERATION);
    c.connectID = connectId;
    c.data = htonl(data);
    std::memcpy(datagram + 2, &c, sizeof c);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Sends, from the connected peer's own socket, the first fragment of a reliable packet of
// totalLength bytes on channel 0 that the rest of will never come.
inline void StartFragmentedPacket(ENetHost* rogue, ENetPeer* peer, uint32_t totalLength)
{
    ENetChannel& channel = peer->channels[0];
    const uint16_t sequence = ++channel.outgoingReliableSequenceNumber;
    constexpr uint16_t kPiece = 1000;
    std::vector<uint8_t> datagram(2 + sizeof(ENetProtocolSendFragment) + kPiece, 0xAB);
    const uint16_t peerId =
        htons(static_cast<uint16_t>(peer->outgoingPeerID | (peer->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT)));
    std::memcpy(datagram.data(), &peerId, 2);
    ENetProtocolSendFragment f{};
    f.header.command = static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT) | static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
    f.header.channelID = 0;
    f.header.reliableSequenceNumber = htons(sequence);
    f.startSequenceNumber = htons(sequence);
    f.dataLength = htons(kPiece);
    f.fragmentCount = htonl((totalLength + kPiece - 1) / kPiece);
    f.fragmentNumber = 0;
    f.totalLength = htonl(totalLength);
    f.fragmentOffset = 0;
    std::memcpy(datagram.data() + 2, &f, sizeof f);
    ENetBuffer buffer{datagram.data(), datagram.size()};
    enet_socket_send(rogue->socket, &peer->address, &buffer, 1);
}

// A UDP socket bound to a loopback address ("127.0.0.5", say) and any port, not blocking.
inline int LoopbackSocket(const char* address)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address, &at.sin_addr);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The token a host answered a request on fd with, if one came (the rest is read and dropped).
inline std::optional<uint32_t> ReadToken(int fd)
{
    std::optional<uint32_t> token;
    uint8_t buffer[1500];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        if (const auto retry = platform::admission::ParseRetry(buffer, static_cast<size_t>(n))) token = retry->token;
    return token;
}

// Clients of plain ENet that follow a host's token: made by Client, serviced by Service.
inline std::vector<std::pair<ENetPeer*, uint32_t>>& Tokens()
{
    static std::vector<std::pair<ENetPeer*, uint32_t>> tokens;
    return tokens;
}

inline int TakeToken(ENetHost* host, ENetEvent*)
{
    const auto retry = platform::admission::ParseRetry(host->receivedData, host->receivedDataLength);
    if (!retry) return 0;
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer* p = &host->peers[i];
        if (p->state == ENET_PEER_STATE_CONNECTING && p->connectID == retry->connectId &&
            p->address.host == host->receivedAddress.host && p->address.port == host->receivedAddress.port)
            Tokens().emplace_back(p, retry->token);
    }
    return 1;
}

// A host of peers peers (bound to address when given) whose connects follow the token.
inline ENetHost* Client(size_t peers, const char* address = nullptr)
{
    ENetAddress at{};
    if (address != nullptr) enet_address_set_host_ip(&at, address);
    ENetHost* host = enet_host_create(address != nullptr ? &at : nullptr, peers, 2, 0, 0);
    if (host != nullptr) host->intercept = TakeToken;
    return host;
}

// enet_host_service without waiting, after connecting again with the tokens that came; a
// peer connects again in the place it had.
inline int Service(ENetHost* host, ENetEvent* event)
{
    auto& tokens = Tokens();
    for (size_t i = 0; i < tokens.size();) {
        auto [peer, token] = tokens[i];
        if (peer->host != host) {
            ++i;
            continue;
        }
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
        const ENetAddress to = peer->address;
        const size_t channels = peer->channelCount;
        enet_peer_reset(peer);
        // The freed place is the first free one when the host's peers are used in order.
        enet_host_connect(host, &to, channels, token);
    }
    return enet_host_service(host, event, 0);
}

// A client's peers all go with it: its tokens are forgotten.
inline void Destroy(ENetHost* host)
{
    std::erase_if(Tokens(), [host](const auto& t) { return t.first->host == host; });
    enet_host_destroy(host);
}

} // namespace hostile_enet
