#pragma once
// Hostile ENet clients for tests and benchmarks on 127.0.0.1: connection requests that are
// never acknowledged (raw UDP), fragmented packets that are started and never finished, and a
// count of the bytes ENet holds, taken while one chosen side is serviced.

#include <arpa/inet.h>
#include <enet/enet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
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
// answers what comes back.
inline void SendConnectRequest(int fd, uint16_t port, uint32_t connectId)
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

} // namespace hostile_enet
