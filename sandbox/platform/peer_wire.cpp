/*
 * Turns joins, welcomes and member records into packet bytes and back, and makes the secrets and
 * proofs that guard a place. Each write function has a read function that takes the same fields in
 * the same order, so a change to one needs the same change in the other. The writers put the
 * packet's kind first, while the readers expect it already taken off. A failed read sticks in the
 * Reader, so the packet readers check it after a run of fields, not after each one.
 */
#include "platform/peer_wire.h"

#include "platform/text_cut.h"

#include <enet/enet.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <algorithm>
#include <random>

namespace platform::wire {

Secret NewSecret()
{
    Secret s{};
    size_t got = 0;
    while (got < s.size()) {
        // getrandom may give fewer bytes than asked, so the loop goes on from what it has.
        const ssize_t n = getrandom(s.data() + got, s.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < s.size()) { // no kernel source: the library's, which reads the same device
        std::random_device device;
        for (uint8_t& b : s) b = static_cast<uint8_t>(device());
    }
    return s;
}

// Hashes the label, without its closing zero, and then the secret with SHA-256, and keeps the
// first 16 of the 32 bytes. Players must agree on label and length, or a rightful claim fails at
// the next host.
Proof ProofOf(const Secret& secret)
{
    static constexpr char kLabel[] = "place";
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, sizeof kLabel - 1, reinterpret_cast<const uint8_t*>(kLabel));
    sha256_update(&ctx, secret.size(), secret.data());
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    Proof p{};
    std::copy_n(digest, p.size(), p.begin());
    return p;
}

std::string Reader::Text(size_t max)
{
    const size_t len = U8();
    if (len > max || !Take(len)) {
        ok_ = false;
        return {};
    }
    // Take has already moved past the text, so it starts len back: with a length byte of 3 at
    // offset 10, at_ is now 14 and the text starts at 11.
    return std::string(reinterpret_cast<const char*>(p_ + at_ - len), len);
}

void WriteMember(Writer& w, const MemberRecord& m)
{
    w.U32(m.id);
    w.U32(m.ip);
    w.U16(m.port);
    w.Raw(m.proof.data(), m.proof.size());
    w.Text(m.name);
}

MemberRecord ReadMember(Reader& r)
{
    MemberRecord m;
    m.id = r.U32();
    m.ip = r.U32();
    m.port = r.U16();
    r.Raw(m.proof.data(), m.proof.size());
    m.name = PlayerNameText(r);
    return m;
}

std::vector<uint8_t> JoinPacket(const Join& join)
{
    Writer w(kJoin);
    w.U32(kMagic);
    w.U16(kProtocolVersion);
    w.Raw(join.app.bytes, sizeof join.app.bytes);
    w.U16(join.port);
    w.U32(join.previous);
    w.Raw(join.secret.data(), join.secret.size());
    w.Text(join.name);
    return w.bytes;
}

std::optional<Join> ReadJoin(const uint8_t* p, size_t n)
{
    Reader r(p, n);
    const uint32_t magic = r.U32();
    const uint16_t version = r.U16();
    Join j;
    r.Raw(j.app.bytes, sizeof j.app.bytes);
    j.port = r.U16();
    j.previous = r.U32();
    r.Raw(j.secret.data(), j.secret.size());
    j.name = PlayerNameText(r);
    // left() is 0 after a failed read too, so ok() must be tested as well; bytes left over also
    // refuse the join.
    if (!r.ok() || r.left() != 0 || magic != kMagic || version != kProtocolVersion) return std::nullopt;
    return j;
}

std::vector<uint8_t> WelcomePacket(const Welcome& welcome)
{
    Writer w(kWelcome);
    w.U32(welcome.you);
    w.Raw(welcome.secret.data(), welcome.secret.size());
    w.U32(welcome.host);
    w.U8(static_cast<uint8_t>(welcome.maxPlayers));
    w.Text(welcome.session);
    w.U8(static_cast<uint8_t>(welcome.members.size()));
    for (const MemberRecord& m : welcome.members) WriteMember(w, m);
    return w.bytes;
}

std::optional<Welcome> ReadWelcome(const uint8_t* p, size_t n)
{
    Reader r(p, n);
    Welcome w;
    w.you = r.U32();
    r.Raw(w.secret.data(), w.secret.size());
    w.host = r.U32();
    w.maxPlayers = r.U8();
    w.session = r.Text(kMaxSessionNameBytes);
    const size_t count = r.U8();
    // Checked before any member is read, so a count byte of 200 adds none.
    if (count > static_cast<size_t>(kMaxSessionPlayers)) return std::nullopt;
    for (size_t i = 0; i < count && r.ok(); ++i) w.members.push_back(ReadMember(r));
    if (!r.ok() || r.left() != 0) return std::nullopt;
    return w;
}

std::string PlayerNameText(Reader& r) { return BlankControlBytes(r.Text(kMaxPlayerNameBytes)); }

// Without a "#" rfind gives npos, which min turns into the whole length; "A#B#1" gives "A#B".
std::string_view ShownName(std::string_view name) { return name.substr(0, std::min(name.rfind('#'), name.size())); }

bool NameShows(std::string_view name)
{
    const std::string_view shown = ShownName(name);
    return std::any_of(shown.begin(), shown.end(), [](char c) { return c != ' '; });
}

std::string IpText(uint32_t host)
{
    ENetAddress a{};
    a.host = host;
    char text[64] = {};
    if (enet_address_get_host_ip(&a, text, sizeof text) != 0) return {};
    return text;
}

} // namespace platform::wire
