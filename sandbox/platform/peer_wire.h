#pragma once
// The peer session's packets on the wire: their kinds and fields, a writer, a reader that
// checks every length before it reads, names made safe to show, and the secret that proves a
// place is its owner's. Every packet starts with its kind; numbers are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using PlayerId = uint32_t; // 0: no player

// The application's identity; a join from another application is refused.
struct AppId {
    uint8_t bytes[16] = {};
    bool operator==(const AppId&) const = default;
};

constexpr int kMaxSessionPlayers = 30;
constexpr size_t kMaxPlayerNameBytes = 31;
constexpr size_t kMaxSessionNameBytes = 255;
// The largest message a player may send: a model state of 1024 records and its kind.
constexpr size_t kMaxPeerMessage = 2 + 16 * 1024;

namespace wire {

constexpr uint32_t kMagic = 0x31584D51; // "QMX1"
constexpr uint16_t kProtocolVersion = 2;
constexpr size_t kChannels = 2; // 0: reliable, 1: unreliable sequenced
// The largest packet (a message with its kind and player id), and what ENet may hold for one
// peer until it is handed over: a few of them.
constexpr size_t kMaxPacketBytes = 1 + 4 + kMaxPeerMessage;
constexpr size_t kMaxWaitingBytes = 4 * kMaxPacketBytes;

// A place's secret: given once to its owner with the welcome, never relayed. The others know
// only its proof, with which the next host checks a claim of the place.
using Secret = std::array<uint8_t, 16>;
using Proof = std::array<uint8_t, 16>;
Secret NewSecret();
Proof ProofOf(const Secret& secret);

enum Packet : uint8_t {
    kJoin = 1,     // magic u32, version u16, app 16, listen port u16, previous id u32, secret 16, name
    kWelcome = 2,  // your id u32, your secret 16, host id u32, max players u8, session, count u8, members
    kRefuse = 3,   // reason u8
    kJoined = 4,   // member
    kLeft = 5,     // id u32
    kData = 6,     // to the host: target id u32 (0: everyone), message
    kDataFrom = 7, // from the host: sender id u32, message
};
// A member on the wire: id u32, address u32 (network order), port u16, proof 16, name.
enum Refusal : uint8_t { kRefusedFull = 1, kRefusedOther = 2 };
// The word a host gives with a disconnect: 0 when it leaves (the others go on without it).
enum Goodbye : uint32_t { kGoodbyeLeaving = 0, kGoodbyeDropped = 1 };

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
    std::string Text(size_t max);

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

// A member as every player knows it.
struct MemberRecord {
    PlayerId id = 0;
    std::string name;
    uint32_t ip = 0; // as ENet keeps it (network order)
    uint16_t port = 0;
    Proof proof{}; // of the place's secret
};
void WriteMember(Writer& w, const MemberRecord& m);
MemberRecord ReadMember(Reader& r);

// A join: the application asking, the port it listens on, the place it claims back (0: none)
// with that place's secret, and its name.
struct Join {
    AppId app;
    uint16_t port = 0;
    PlayerId previous = 0;
    Secret secret{};
    std::string name;
};
std::vector<uint8_t> JoinPacket(const Join& join);
// The join after its kind, when it is one of this protocol and version read whole.
std::optional<Join> ReadJoin(const uint8_t* p, size_t n);

// A host's welcome: the player's id and its place's secret, the host, the session's limit and
// name, and every member.
struct Welcome {
    PlayerId you = 0;
    Secret secret{};
    PlayerId host = 0;
    int maxPlayers = 0;
    std::string session;
    std::vector<MemberRecord> members;
};
std::vector<uint8_t> WelcomePacket(const Welcome& welcome);
// The welcome after its kind, when it is read whole with at most a session's players.
std::optional<Welcome> ReadWelcome(const uint8_t* p, size_t n);

// A player's name as it arrived, made safe to show: it cannot forge a line of the chat or of
// the player list.
std::string PlayerNameText(Reader& r);

// The part of a name that players see: what follows its last "#" is the application's tag.
std::string_view ShownName(std::string_view name);

// Whether a name shows something: not empty and not only blanks once its tag is cut.
bool NameShows(std::string_view name);

// An address ENet keeps (network order) as text; empty when it has none.
std::string IpText(uint32_t host);

} // namespace wire
} // namespace platform
