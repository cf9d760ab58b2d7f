// Writes seeds of the peer packet fuzz target into a folder: sessions of each role receiving
// what a host and its players send (the joins and welcomes written by the session itself).
#include "fuzz_seed_files.h"
#include "peer_session_probe.h"

#include <string>
#include <vector>

namespace {

using platform::PeerSession;
using platform::PeerSessionProbe;
using Bytes = std::vector<std::uint8_t>;

// Kinds of packet beside the join and the welcome, as the session numbers them.
enum : std::uint8_t { kRefuse = 3, kJoined = 4, kLeft = 5, kData = 6, kDataFrom = 7 };

Bytes Message(std::uint8_t kind, std::uint32_t id, const std::string& tail)
{
    Bytes b{kind};
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(id >> (8 * i)));
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// A player joined: id, address, port and name.
Bytes Joined(std::uint32_t id, const std::string& name)
{
    Bytes b = Message(kJoined, id, "");
    for (std::uint8_t x : {127, 0, 0, 1, 0xD1, 0x07}) b.push_back(x);
    b.push_back(std::uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

class Seed {
public:
    explicit Seed(std::uint8_t role) { bytes.push_back(role); }
    Seed& From(std::uint8_t peer, const Bytes& packet, bool reliable = true)
    {
        bytes.push_back(std::uint8_t(peer | (reliable ? 0x80 : 0)));
        bytes.push_back(std::uint8_t(packet.size()));
        bytes.push_back(std::uint8_t(packet.size() >> 8));
        bytes.insert(bytes.end(), packet.begin(), packet.end());
        return *this;
    }
    Bytes bytes;
};

} // namespace

int main(int argc, char** argv)
{
    const auto folder = SeedFolder(argc, argv);
    if (!folder) return 2;
    const platform::AppId app = PeerSessionProbe::App();
    ENetPeer peers[3] = {};

    // Joins as a player sends them; the welcomes as a host with members 1, 2 and 3 writes them.
    PeerSession player;
    PeerSessionProbe::Joining(player, app, &peers[0]);
    const Bytes join = PeerSessionProbe::Join(player, 2001);
    PeerSession host;
    PeerSessionProbe::Hosting(host, app, peers, 0);
    PeerSessionProbe::AddMember(host, 2, "Aki");
    PeerSessionProbe::AddMember(host, 3, "Ben");
    const Bytes welcome_2 = PeerSessionProbe::Welcome(host, 2), welcome_3 = PeerSessionProbe::Welcome(host, 3);

    const std::pair<const char*, Seed> seeds[] = {
        {"host", Seed(0)
                     .From(0, join)
                     .From(1, join)
                     .From(0, Message(kData, 0, "hello"))
                     .From(1, Message(kData, 2, "to one"), false)
                     .From(0, Message(kData, 1, "to the host"))},
        {"joining", Seed(1)
                        .From(0, welcome_2)
                        .From(0, Joined(4, "Cyd"))
                        .From(0, Message(kDataFrom, 4, "hi"), false)
                        .From(0, Message(kLeft, 4, ""))
                        .From(0, Message(kDataFrom, 1, "from the host"))},
        {"refused", Seed(1).From(0, Bytes{kRefuse, 1})},
        {"migrating", Seed(2).From(0, welcome_3).From(0, Message(kDataFrom, 2, "again"))},
    };
    bool ok = true;
    for (const auto& [name, seed] : seeds)
        ok = WriteSeedFile(*folder / name, {reinterpret_cast<const char*>(seed.bytes.data()), seed.bytes.size()}) && ok;
    if (!ok) std::fprintf(stderr, "%s: could not write the seeds into %s\n", argv[0], argv[1]);
    return ok ? 0 : 1;
}
