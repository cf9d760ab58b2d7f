/*
 * Answers connection requests without keeping anything for them, and bounds how many peers that
 * are not players the listeners hold. Intercept looks at a raw datagram before ENet does: a
 * request without a valid token is sent one, and a request that brings it back gets room through
 * MakeRoomFor and is then left to ENet. Nothing reports new peers to pending_; Track brings it up
 * to date from the listeners' peer tables, so Expire and MakeRoomFor call it before they judge
 * places.
 */
#include "platform/peer_admission.h"

#include "platform/peer_wire.h"

#include <enet/enet.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>

namespace platform {

namespace admission {

namespace {
// Intercept writes the same four bytes as 'Q' and "MXR", so the two must change together.
constexpr uint8_t kRetryMark[4] = {'Q', 'M', 'X', 'R'};

// Copies, because p need not be aligned for a uint32_t. The bytes keep their order in memory:
// ParseRequest converts the data word itself and leaves the connect id as it came, since that is
// just compared and echoed.
uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

std::optional<Request> ParseRequest(const uint8_t* p, size_t n)
{
    // ENet's header: the peer id (no peer yet: all its bits set) with flags, and the time it
    // was sent when that flag is set; then the connect command.
    if (n < 2) return std::nullopt;
    const uint16_t field = static_cast<uint16_t>(p[0] << 8 | p[1]);
    if ((field & ENET_PROTOCOL_MAXIMUM_PEER_ID) != ENET_PROTOCOL_MAXIMUM_PEER_ID ||
        (field & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0)
        return std::nullopt;
    const size_t header = (field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
    // From here on the whole connect command lies inside the datagram, so the offsets read below
    // stay in range.
    if (n < header + sizeof(ENetProtocolConnect)) return std::nullopt;
    const uint8_t* c = p + header;
    if ((c[0] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return std::nullopt;
    Request r;
    r.data = ENET_NET_TO_HOST_32(Get32(c + offsetof(ENetProtocolConnect, data)));
    r.connectId = Get32(c + offsetof(ENetProtocolConnect, connectID));
    return r;
}

std::optional<Retry> ParseRetry(const uint8_t* p, size_t n)
{
    if (n != kRetryBytes || std::memcmp(p, kRetryMark, 4) != 0) return std::nullopt;
    wire::Reader r(p + 4, n - 4);
    Retry out;
    out.token = r.U32();
    r.Raw(&out.connectId, 4);
    return out;
}

} // namespace admission

Admission::Admission(Hooks hooks) : hooks_(std::move(hooks))
{
    const wire::Secret key = wire::NewSecret();
    std::copy(key.begin(), key.end(), key_);
}

// Hashes key, address, port and epoch (16 + 4 + 2 + 4 bytes) and takes the first four bytes of the
// digest. The same inputs give the same token again, which is why none has to be stored.
uint32_t Admission::TokenAt(uint32_t address, uint16_t port, uint32_t epoch) const
{
    uint8_t input[sizeof key_ + 10];
    std::memcpy(input, key_, sizeof key_);
    std::memcpy(input + sizeof key_, &address, 4);
    std::memcpy(input + sizeof key_ + 4, &port, 2);
    std::memcpy(input + sizeof key_ + 6, &epoch, 4);
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, sizeof input, input);
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    uint32_t token;
    std::memcpy(&token, digest, 4);
    return token != 0 ? token : 1;
}

bool Admission::Intercept(ENetHost* host, uint32_t now)
{
    const auto request = admission::ParseRequest(host->receivedData, host->receivedDataLength);
    if (!request) return false;
    const ENetAddress& from = host->receivedAddress;
    const uint32_t epoch = now / admission::kTokenEpochMs;
    // The previous epoch counts too, so a token does not die at a boundary: one made at 19999 ms
    // (epoch 1) still matches at 20001 ms (epoch 2) and fails from 30000 ms.
    if (request->data != 0 &&
        (request->data == TokenAt(from.host, from.port, epoch) || request->data == TokenAt(from.host, from.port, epoch - 1))) {
        MakeRoomFor(from.host, now);
        return false;
    }
    wire::Writer w('Q');
    w.Raw("MXR", 3);
    w.U32(TokenAt(from.host, from.port, epoch));
    w.Raw(&request->connectId, 4);
    ENetBuffer buffer{w.bytes.data(), w.bytes.size()};
    enet_socket_send(host->socket, &from, &buffer, 1);
    ++retries_;
    return true;
}

void Admission::Track(uint32_t now)
{
    // ENet reuses its peer slots, so the pointer alone does not name a connection. A changed
    // connect id is a new occupant, which the loop below enters again with a fresh start time.
    std::erase_if(pending_, [this](const Pending& p) { return !hooks_.stranger(*p.peer) || p.peer->connectID != p.connectId; });
    for (ENetHost* h : hooks_.listeners()) {
        for (size_t i = 0; i < h->peerCount; ++i) {
            ENetPeer* peer = &h->peers[i];
            if (hooks_.stranger(*peer) &&
                std::none_of(pending_.begin(), pending_.end(), [peer](const Pending& p) { return p.peer == peer; }))
                pending_.push_back(Pending{peer, peer->connectID, now});
        }
    }
}

void Admission::Drop(ENetPeer* peer, bool tell)
{
    if (tell && (peer->state == ENET_PEER_STATE_CONNECTED || peer->state == ENET_PEER_STATE_DISCONNECT_LATER))
        enet_peer_disconnect_now(peer, wire::kGoodbyeDropped);
    else
        enet_peer_reset(peer);
    // Neither way of ending the peer raises a disconnect event, so the session is told here.
    hooks_.forget(peer);
    std::erase_if(pending_, [peer](const Pending& p) { return p.peer == peer; });
}

void Admission::Expire(uint32_t now)
{
    Track(now);
    // Collected first, since Drop erases from pending_.
    std::vector<ENetPeer*> old;
    for (const Pending& p : pending_)
        if (now - p.since > kPendingExpiryMs && !hooks_.waits(*p.peer)) old.push_back(p.peer);
    for (ENetPeer* peer : old) Drop(peer, true);
}

void Admission::MakeRoomFor(uint32_t address, uint32_t now)
{
    Track(now);
    // Of one address's places, the one to give up: unfinished handshakes before connections
    // that did finish theirs, the oldest first, so that a player that answers stays.
    const auto oldest = [&](uint32_t from) {
        const Pending* pick = nullptr;
        // Pairs compare the unfinished flag before the age: a handshake of 100 ms is given up
        // before a finished connection of 2900 ms.
        const auto rank = [now](const Pending& p) { return std::pair(p.peer->state != ENET_PEER_STATE_CONNECTED, now - p.since); };
        for (const Pending& p : pending_)
            if (p.peer->address.host == from && (pick == nullptr || rank(p) > rank(*pick))) pick = &p;
        return pick->peer;
    };
    const auto held = [&] {
        std::map<uint32_t, int> count;
        for (const Pending& p : pending_) ++count[p.peer->address.host];
        return count;
    };
    // Dropped without a word: ENet is in the middle of reading.
    while (held()[address] >= kPendingPerAddress) Drop(oldest(address), false);
    while (static_cast<int>(pending_.size()) >= kPendingPlaces) {
        const auto count = held();
        const auto most = std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        Drop(oldest(most->first), false);
    }
}

} // namespace platform
