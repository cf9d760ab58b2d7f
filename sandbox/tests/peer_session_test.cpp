// Peer sessions on 127.0.0.1: several players in one process, each serviced in turn.

#include "platform/clock.h"
#include "platform/peer_session.h"
#include "wait_until.h"

#include "hostile_enet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using platform::AppId;
using platform::NetResult;
using platform::PeerSession;
using platform::PlayerId;

namespace {

constexpr AppId kApp{{0x81, 0xA8, 0x3B, 0x95, 0x07, 0x3B, 0x45, 0xB4, 0xA5, 0x67, 0x81, 0x0F, 0x97, 0xF9, 0x9B, 0x77}};

platform::PeerOptions TestOptions()
{
    platform::PeerOptions o;
    o.bindAddress = "127.0.0.1";
    o.connectTimeoutMs = 3000;
    o.peerTimeoutMs = 1000;
    o.migrationWaitMs = 1500;
    o.pingIntervalMs = 100;
    return o;
}

// One player with a record of its callbacks.
struct Node {
    explicit Node(platform::PeerOptions o = TestOptions()) : s(std::move(o))
    {
        platform::PeerCallbacks cb;
        cb.created = [this](PlayerId id) { created.push_back(id); };
        cb.destroyed = [this](PlayerId id) { destroyed.push_back(id); };
        cb.hostMigrated = [this](PlayerId id) { migrated.push_back(id); };
        cb.received = [this](PlayerId from, const uint8_t* p, size_t n) {
            received.push_back({from, std::string(reinterpret_cast<const char*>(p), n)});
        };
        cb.terminated = [this] { ++terminated; };
        cb.connectDone = [this](NetResult r) { done.push_back(r); };
        s.SetCallbacks(cb);
    }
    PeerSession s;
    std::vector<PlayerId> created, destroyed, migrated;
    std::vector<std::pair<PlayerId, std::string>> received;
    std::vector<NetResult> done;
    int terminated = 0;
    bool serviced = true; // false: this player hangs
};

using Nodes = std::vector<Node*>;

void ServiceAll(const Nodes& nodes)
{
    for (Node* n : nodes)
        if (n->serviced) n->s.Service(0);
}

// Services every live node until ready() holds; false when it never did.
bool PumpUntil(const Nodes& nodes, const std::function<bool()>& ready)
{
    return WaitUntil(
        [&] {
            ServiceAll(nodes);
            return ready();
        },
        std::chrono::milliseconds(2));
}

// Services every live node for a while: for what must not arrive, or not end.
void Pump(const Nodes& nodes, uint32_t ms)
{
    for (const uint32_t start = platform::TimeMs(); platform::TimeMs() - start < ms; platform::SleepMs(2))
        ServiceAll(nodes);
}

// Joins node to the session at port and waits for the join to finish.
NetResult JoinAt(Node& node, uint16_t port, const Nodes& all, std::string_view name, const AppId& app = kApp)
{
    node.done.clear();
    const NetResult r = node.s.Connect("127.0.0.1", port, name, app);
    if (r != NetResult::Pending) return r;
    Nodes with = all;
    with.push_back(&node);
    PumpUntil(with, [&] { return !node.done.empty(); });
    return node.done.empty() ? NetResult::Pending : node.done.back();
}

// Joins node to the host and waits for the join to finish.
NetResult Join(Node& node, const Node& host, const Nodes& all, std::string_view name, const AppId& app = kApp)
{
    return JoinAt(node, host.s.Port(), all, name, app);
}

std::vector<std::string> Names(const PeerSession& s)
{
    std::vector<std::string> out;
    for (const auto& p : s.Players()) out.push_back(p.name);
    return out;
}

struct Session {
    Node host, a, b, c;
    Nodes all() { return {&host, &a, &b, &c}; }
    void Start(int maxPlayers = platform::kMaxSessionPlayers)
    {
        ASSERT_EQ(host.s.Host("Test Session", "Hana", 0, kApp, maxPlayers), NetResult::Ok);
        host.s.Service(0);
        ASSERT_EQ(Join(a, host, {&host}, "Aki"), NetResult::Ok);
        ASSERT_EQ(Join(b, host, {&host, &a}, "Ben"), NetResult::Ok);
        ASSERT_EQ(Join(c, host, {&host, &a, &b}, "Cyd"), NetResult::Ok);
        ASSERT_TRUE(PumpUntil(all(), [&] { return a.s.Players().size() == 4 && b.s.Players().size() == 4; }));
    }
};

TEST(PeerSession, HostAndThreePlayersShareIdsNamesAndJoinOrder)
{
    Session t;
    t.Start();
    const std::vector<std::string> order{"Hana", "Aki", "Ben", "Cyd"};
    for (Node* n : t.all()) {
        SCOPED_TRACE(n->s.PlayerName(n->s.LocalId()).value_or("?"));
        EXPECT_TRUE(n->s.InSession());
        EXPECT_EQ(Names(n->s), order);
        EXPECT_EQ(n->s.HostId(), t.host.s.LocalId());
        EXPECT_EQ(n->s.SessionName(), "Test Session");
        EXPECT_EQ(n->created.size(), 4u); // the local player and every other, once each
        int locals = 0, hosts = 0;
        for (const auto& p : n->s.Players()) {
            locals += p.local;
            hosts += p.host;
            EXPECT_EQ(p.local, p.id == n->s.LocalId());
        }
        EXPECT_EQ(locals, 1);
        EXPECT_EQ(hosts, 1);
    }
    // Ids come from the host: one each, the same everywhere, never 0.
    const auto ids = t.host.s.Players();
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(ids[i].id, 0u);
        for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i].id, ids[j].id);
    }
    EXPECT_EQ(t.a.s.LocalId(), ids[1].id);
    EXPECT_EQ(t.c.s.Players()[2].id, t.b.s.LocalId());
    EXPECT_TRUE(t.host.s.IsHost());
    EXPECT_FALSE(t.a.s.IsHost());
    EXPECT_EQ(t.a.s.HostAddresses(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(t.host.s.HostAddresses(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(t.host.s.PlayerName(0), std::nullopt);
}

TEST(PeerSession, SendsReachEveryOtherPlayerOrOneAndNeverTheSender)
{
    Session t;
    t.Start();
    const PlayerId host = t.host.s.LocalId(), a = t.a.s.LocalId(), b = t.b.s.LocalId();
    t.a.s.SendToAll("from a", 6, true);
    t.host.s.SendToAll("from host", 9, false);
    t.b.s.SendToPlayer(t.c.s.LocalId(), "b to c", 6, true);
    t.c.s.SendToPlayer(host, "c to host", 9, true);
    t.c.s.SendToPlayer(t.c.s.LocalId(), "c to c", 6, true); // never to itself
    ASSERT_TRUE(PumpUntil(t.all(), [&] {
        return t.host.received.size() == 2 && t.a.received.size() == 1 && t.b.received.size() == 2 &&
               t.c.received.size() == 3;
    }));
    Pump(t.all(), 100);
    using Got = std::vector<std::pair<PlayerId, std::string>>;
    const auto sorted = [](Got g) {
        std::sort(g.begin(), g.end());
        return g;
    };
    const PlayerId c = t.c.s.LocalId();
    EXPECT_EQ(sorted(t.host.received), sorted(Got{{a, "from a"}, {c, "c to host"}}));
    EXPECT_EQ(t.a.received, (Got{{host, "from host"}}));
    EXPECT_EQ(sorted(t.b.received), sorted(Got{{a, "from a"}, {host, "from host"}}));
    EXPECT_EQ(sorted(t.c.received), sorted(Got{{a, "from a"}, {host, "from host"}, {b, "b to c"}}));

    // A message of the largest size goes through whole; a larger one is not sent.
    std::string big(platform::kMaxPeerMessage, 'x');
    t.a.s.SendToAll(big.data(), big.size(), false);
    t.a.s.SendToAll(big.data(), big.size() + 1, false);
    ASSERT_TRUE(PumpUntil(t.all(), [&] { return t.c.received.size() == 4; }));
    Pump(t.all(), 100);
    EXPECT_EQ(t.c.received.size(), 4u);
    EXPECT_EQ(t.c.received.back().second.size(), platform::kMaxPeerMessage);
}

TEST(PeerSession, PlayersThatLeaveOrFallSilentAreGoneForEveryone)
{
    Session t;
    t.Start();
    const PlayerId b = t.b.s.LocalId(), c = t.c.s.LocalId();
    t.c.s.Close();
    t.c.serviced = false;
    ASSERT_TRUE(PumpUntil(t.all(), [&] { return t.a.destroyed.size() == 1 && t.host.destroyed.size() == 1; }));
    EXPECT_EQ(t.a.destroyed, std::vector<PlayerId>{c});
    EXPECT_FALSE(t.c.s.InSession());

    t.b.serviced = false; // hangs: the host times it out
    ASSERT_TRUE(PumpUntil(t.all(), [&] { return t.host.destroyed.size() == 2 && t.a.destroyed.size() == 2; }));
    EXPECT_EQ(t.host.destroyed.back(), b);
    EXPECT_EQ(t.a.destroyed.back(), b);
    EXPECT_EQ(Names(t.host.s), (std::vector<std::string>{"Hana", "Aki"}));
    EXPECT_EQ(Names(t.a.s), (std::vector<std::string>{"Hana", "Aki"}));
}

TEST(PeerSession, JoinsThatCannotBeTakenEndWithTheirReason)
{
    Session t;
    t.Start(4);
    Node late, other, far, cancelled;
    const Nodes all = t.all();
    EXPECT_EQ(Join(late, t.host, all, "Late"), NetResult::SessionFull);
    EXPECT_FALSE(late.s.InSession());

    t.c.s.Close(); // a place comes free
    t.c.serviced = false;
    ASSERT_TRUE(PumpUntil(all, [&] { return t.host.s.Players().size() == 3; }));
    AppId wrong = kApp;
    wrong.bytes[15] ^= 1;
    EXPECT_EQ(Join(other, t.host, all, "Other", wrong), NetResult::Refused);
    EXPECT_EQ(Join(other, t.host, all, ""), NetResult::Refused);
    EXPECT_EQ(Join(late, t.host, all, "Late"), NetResult::Ok);

    EXPECT_EQ(far.s.Connect("127.0.0.1", 0, "Far", kApp), NetResult::BadAddress);
    EXPECT_EQ(far.s.Connect("", 2345, "Far", kApp), NetResult::BadAddress);

    // A host that never answers: the connect is cancelled, or it gives up by itself.
    const int quiet = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(quiet, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(quiet, reinterpret_cast<sockaddr*>(&addr), &len);
    const uint16_t port = ntohs(addr.sin_port);
    ASSERT_EQ(cancelled.s.Connect("127.0.0.1", port, "Gone", kApp), NetResult::Pending);
    EXPECT_EQ(cancelled.s.Connect("127.0.0.1", port, "Gone", kApp), NetResult::Busy);
    Pump({&cancelled}, 50);
    EXPECT_TRUE(cancelled.s.Connecting());
    cancelled.s.CancelConnect();
    Pump({&cancelled}, 50);
    EXPECT_FALSE(cancelled.s.Connecting());
    EXPECT_TRUE(cancelled.done.empty());

    platform::PeerOptions hurry = TestOptions();
    hurry.connectTimeoutMs = 300;
    hurry.peerTimeoutMs = 60000; // the link itself gives up only long after, however busy the machine
    Node patient(hurry);
    ASSERT_EQ(patient.s.Connect("127.0.0.1", port, "Wait", kApp), NetResult::Pending);
    EXPECT_TRUE(PumpUntil({&patient}, [&] { return !patient.done.empty(); }));
    EXPECT_EQ(patient.done, std::vector<NetResult>{NetResult::TimedOut});
    close(quiet);
}

class Migration : public ::testing::TestWithParam<bool> {};

TEST_P(Migration, WhenTheHostLeavesTheNextPlayerHostsUnderTheSameIds)
{
    Session t;
    t.Start();
    const PlayerId host = t.host.s.LocalId(), a = t.a.s.LocalId(), b = t.b.s.LocalId(), c = t.c.s.LocalId();
    const uint16_t sessionPort = t.host.s.Port();
    if (GetParam()) t.host.s.Close(); // else the host falls silent and times out
    t.host.serviced = false;
    const Nodes rest{&t.a, &t.b, &t.c};
    ASSERT_TRUE(PumpUntil(rest, [&] {
        return t.a.s.IsHost() && t.b.s.Players().size() == 3 && t.c.s.Players().size() == 3 && !t.b.migrated.empty() &&
               t.b.s.HostId() == a && t.c.s.HostId() == a && !t.a.s.HostAddresses().empty();
    }));
    for (Node* n : rest) {
        EXPECT_EQ(n->destroyed, std::vector<PlayerId>{host});
        EXPECT_EQ(n->migrated, std::vector<PlayerId>{a});
        EXPECT_EQ(n->terminated, 0);
        EXPECT_EQ(Names(n->s), (std::vector<std::string>{"Aki", "Ben", "Cyd"}));
    }
    EXPECT_TRUE(t.a.s.IsHost());
    EXPECT_EQ(t.b.s.LocalId(), b);
    EXPECT_EQ(t.c.s.LocalId(), c);
    EXPECT_EQ(t.a.s.HostAddresses(), std::vector<std::string>{"127.0.0.1"});

    // The session goes on: sends are relayed by the new host, and it takes new players.
    ASSERT_TRUE(PumpUntil(rest, [&] {
        t.b.s.SendToAll("still here", 10, false);
        return !t.c.received.empty() && !t.a.received.empty();
    }));
    EXPECT_EQ(t.c.received.front(), (std::pair<PlayerId, std::string>{b, "still here"}));
    // New players join at the session's port once the old host has freed it, else at the port
    // the new host shows.
    EXPECT_EQ(t.a.s.SessionPort(), GetParam() ? sessionPort : t.a.s.Port());
    Node d;
    ASSERT_EQ(JoinAt(d, t.a.s.SessionPort(), rest, "Dee"), NetResult::Ok);
    EXPECT_NE(d.s.LocalId(), host);
    EXPECT_NE(d.s.LocalId(), c);
    ASSERT_TRUE(PumpUntil({&t.a, &t.b, &t.c, &d}, [&] { return t.c.s.Players().size() == 4; }));
    EXPECT_EQ(Names(t.c.s), (std::vector<std::string>{"Aki", "Ben", "Cyd", "Dee"}));
}

INSTANTIATE_TEST_SUITE_P(PeerSession, Migration, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Leaving" : "Silent"; });

TEST(PeerSession, AHostAloneWhoseLastPlayerLeavesStaysHost)
{
    Node host, a;
    ASSERT_EQ(host.s.Host("Solo", "Hana", 0, kApp), NetResult::Ok);
    host.s.Service(0);
    EXPECT_EQ(host.created, std::vector<PlayerId>{host.s.LocalId()});
    EXPECT_EQ(host.s.LocalId(), host.s.HostId());
    ASSERT_EQ(Join(a, host, {&host}, "Aki"), NetResult::Ok);
    host.s.Close(); // a is left alone: it hosts itself
    ASSERT_TRUE(PumpUntil({&a}, [&] { return a.s.IsHost(); }));
    EXPECT_EQ(Names(a.s), std::vector<std::string>{"Aki"});
    EXPECT_EQ(a.terminated, 0);
}

TEST(PeerSession, GarbageFromTheNetworkIsDroppedAndTheSessionGoesOn)
{
    Session t;
    t.Start();
    const uint16_t port = t.host.s.Port();

    // Raw datagrams: empty, short, long, random.
    const int raw = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<std::vector<uint8_t>> junk{{}, {0}, {0xFF}, {0x80, 0x00, 0x01}, std::vector<uint8_t>(1400, 0xAB)};
    uint32_t x = 12345;
    for (int k = 0; k < 40; ++k) {
        std::vector<uint8_t> d(static_cast<size_t>(k * 7 % 64));
        for (auto& byte : d) byte = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
        junk.push_back(d);
    }
    for (const auto& d : junk)
        sendto(raw, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(raw);

    // A well-formed connection that speaks nonsense, short joins and oversized names.
    ENetHost* rogue = enet_host_create(nullptr, 4, 2, 0, 0);
    ASSERT_NE(rogue, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port;
    const std::vector<std::vector<uint8_t>> packets{
        {1},                             // a join with nothing in it
        {1, 0x51, 0x4D, 0x58},           // a cut magic number
        {6, 0, 0, 0, 0, 'h', 'i'},       // data before joining
        {2, 1, 0, 0, 0, 1, 0, 0, 0, 30}, // a welcome sent to the host
    };
    int up = 0, disconnected = 0;
    // The session's players are serviced too, so that none of them falls silent meanwhile.
    const auto service = [&] {
        ServiceAll(t.all());
        ENetEvent e;
        while (enet_host_service(rogue, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) ++up;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) ++disconnected;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        }
    };
    for (const auto& packet : packets) {
        ENetPeer* peer = enet_host_connect(rogue, &address, 2, 0);
        ASSERT_NE(peer, nullptr);
        const int before = up;
        ASSERT_TRUE(WaitUntil([&] {
            service();
            return up > before || peer->state == ENET_PEER_STATE_DISCONNECTED;
        }));
        ASSERT_EQ(up, before + 1);
        enet_peer_send(peer, 0, enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE));
        EXPECT_TRUE(WaitUntil([&] {
            service();
            return peer->state == ENET_PEER_STATE_DISCONNECTED;
        }));
    }
    enet_host_destroy(rogue);
    EXPECT_EQ(disconnected, static_cast<int>(packets.size())); // each one was sent away

    Pump(t.all(), 50);
    EXPECT_EQ(t.host.s.Players().size(), 4u);
    EXPECT_TRUE(t.host.destroyed.empty());
    t.a.s.SendToAll("ok", 2, true);
    ASSERT_TRUE(PumpUntil(t.all(), [&] { return t.c.received.size() == 1 && t.host.received.size() == 1; }));
    EXPECT_EQ(t.c.received.front().second, "ok");
}

TEST(PeerSession, NamesArriveWithoutControlBytes)
{
    // Names with control bytes anywhere (a line end would forge a chat line or a list line),
    // from the host, from a joiner seen in the welcome and from a joiner announced later.
    uint32_t x = 4711;
    const auto next = [&x] { return (x = x * 1103515245 + 12345) >> 16; };
    const std::string printable = "abcXYZ019 #/:<>~\x7F\xC3\xA9";
    std::vector<std::string> names{"x\r\n12/31 23:59:59 Bob"};
    while (names.size() < 3) {
        std::string n(1 + next() % platform::kMaxPlayerNameBytes, ' ');
        for (char& c : n) c = next() % 3 == 0 ? static_cast<char>(1 + next() % 31) : printable[next() % printable.size()];
        names.push_back(n);
    }
    std::shuffle(names.begin(), names.end(), std::minstd_rand(next()));
    Node host, a, b;
    ASSERT_EQ(host.s.Host("Names", names[0], 0, kApp), NetResult::Ok);
    host.s.Service(0);
    ASSERT_EQ(Join(a, host, {&host}, names[1]), NetResult::Ok);
    ASSERT_EQ(Join(b, host, {&host, &a}, names[2]), NetResult::Ok);
    ASSERT_TRUE(PumpUntil({&host, &a, &b}, [&] { return a.s.Players().size() == 3; }));
    for (Node* n : {&host, &a, &b}) {
        const std::vector<platform::PeerPlayer> players = n->s.Players();
        ASSERT_EQ(players.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            if (players[i].local) continue;
            const std::string& sent = names[i];
            const std::string& got = players[i].name;
            SCOPED_TRACE(::testing::PrintToString(sent));
            ASSERT_EQ(got.size(), sent.size());
            for (size_t k = 0; k < got.size(); ++k)
                EXPECT_EQ(got[k], static_cast<unsigned char>(sent[k]) < 0x20 ? ' ' : sent[k]) << k;
            EXPECT_EQ(n->s.PlayerName(players[i].id), got);
        }
    }
}

TEST(PeerSession, AJoinedPlayerDropsConnectionsThatDoNotJoin)
{
    // Idle connections to a joined player's port go as they do at the host: later, when the
    // host leaves, the others still find room to join it as the new host.
    platform::PeerOptions quick = TestOptions();
    quick.connectTimeoutMs = 300;
    Node host(quick), a(quick), b(quick);
    ASSERT_EQ(host.s.Host("Idle", "Hana", 0, kApp), NetResult::Ok);
    host.s.Service(0);
    ASSERT_EQ(Join(a, host, {&host}, "Aki"), NetResult::Ok);
    ASSERT_EQ(Join(b, host, {&host, &a}, "Ben"), NetResult::Ok);
    const Nodes all{&host, &a, &b};
    ASSERT_TRUE(PumpUntil(all, [&] { return b.s.Players().size() == 3; }));

    constexpr int kIdle = platform::kMaxSessionPlayers + 2; // every place of a's port
    ENetHost* idle = enet_host_create(nullptr, kIdle, 2, 0, 0);
    ASSERT_NE(idle, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = a.s.Port();
    for (int i = 0; i < kIdle; ++i) ASSERT_NE(enet_host_connect(idle, &address, 2, 0), nullptr);
    int connected = 0, dropped = 0;
    const auto serviceIdle = [&] {
        ENetEvent e;
        while (enet_host_service(idle, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) ++connected;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) ++dropped;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        }
    };
    EXPECT_TRUE(PumpUntil(all, [&] {
        serviceIdle();
        return dropped == kIdle;
    }));
    EXPECT_EQ(connected, kIdle);
    enet_host_destroy(idle);

    host.s.Close();
    host.serviced = false;
    EXPECT_TRUE(PumpUntil(all, [&] { return a.s.IsHost() && b.s.HostId() == a.s.LocalId() && a.s.Players().size() == 2; }));
    EXPECT_EQ(b.terminated, 0);
}

// A host's welcome, as the session writes it: the player's and the host's ids, the session's
// limit and name, then every member's id, address, port and name.
struct WelcomeMember {
    PlayerId id;
    std::string name;
};
std::vector<uint8_t> WelcomeBytes(PlayerId you, PlayerId host, const std::vector<WelcomeMember>& members)
{
    std::vector<uint8_t> b{2};
    const auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(you);
    u32(host);
    b.push_back(8);
    b.push_back(1);
    b.push_back('S');
    b.push_back(static_cast<uint8_t>(members.size()));
    for (const WelcomeMember& m : members) {
        u32(m.id);
        u32(0x0100007F);
        b.push_back(0x39);
        b.push_back(0x30);
        b.push_back(static_cast<uint8_t>(m.name.size()));
        b.insert(b.end(), m.name.begin(), m.name.end());
    }
    return b;
}

TEST(PeerSession, AJoiningPlayerTakesOnlyAWelcomeOfRealPlayers)
{
    struct Case {
        std::vector<WelcomeMember> members;
        NetResult result;
        const char* why;
    };
    const Case cases[] = {
        {{{1, "Host"}, {2, "Me"}}, NetResult::Ok, "a proper welcome"},
        {{{1, "Host"}, {2, "Me"}, {0, "Nobody"}}, NetResult::Failed, "id 0 names no player"},
        {{{1, "Host"}, {2, "Me"}, {2, "Twin"}}, NetResult::Failed, "an id twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A host of our own that answers the join with the welcome of the case.
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        ENetHost* rogue = enet_host_create(&address, 2, 2, 0, 0);
        ASSERT_NE(rogue, nullptr);
        Node player;
        ASSERT_EQ(player.s.Connect("127.0.0.1", rogue->address.port, "Me", kApp), NetResult::Pending);
        const std::vector<uint8_t> welcome = WelcomeBytes(2, 1, c.members);
        WaitUntil([&] {
            player.s.Service(0);
            ENetEvent e;
            while (enet_host_service(rogue, &e, 0) > 0) {
                if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
                if (e.packet->dataLength > 0 && e.packet->data[0] == 1) // the join
                    enet_peer_send(e.peer, 0, enet_packet_create(welcome.data(), welcome.size(), ENET_PACKET_FLAG_RELIABLE));
                enet_packet_destroy(e.packet);
            }
            return !player.done.empty();
        });
        EXPECT_EQ(player.done, std::vector<NetResult>{c.result});
        EXPECT_EQ(player.s.InSession(), c.result == NetResult::Ok);
        for (const auto& p : player.s.Players()) EXPECT_NE(p.id, 0u);
        player.s.Close();
        enet_host_destroy(rogue);
    }
}

} // namespace

TEST(PeerSession, NamesInASessionAreUnique)
{
    const std::string longName(platform::kMaxPlayerNameBytes, 'L');
    const struct {
        std::string asked, given;
    } joins[] = {
        {"Hana", "Hana (2)"},
        {"Hana#FF0000", "Hana (3)#FF0000"}, // the colour tag does not tell players apart
        {"Aki#00FF00", "Aki#00FF00"},
        {"Aki", "Aki (2)"},
        {longName, longName},
        {longName, longName.substr(0, platform::kMaxPlayerNameBytes - 4) + " (2)"},
    };
    Node host;
    ASSERT_EQ(host.s.Host("Names", "Hana", 0, kApp), NetResult::Ok);
    host.s.Service(0);
    std::vector<std::unique_ptr<Node>> players;
    Nodes all{&host};
    for (const auto& j : joins) {
        players.push_back(std::make_unique<Node>());
        ASSERT_EQ(Join(*players.back(), host, all, j.asked), NetResult::Ok) << j.asked;
        all.push_back(players.back().get());
    }
    ASSERT_TRUE(PumpUntil(all, [&] {
        return std::all_of(all.begin(), all.end(), [&](Node* n) { return n->s.Players().size() == all.size(); });
    }));
    std::vector<std::string> expected{"Hana"};
    for (const auto& j : joins) expected.push_back(j.given);
    for (Node* n : all) EXPECT_EQ(Names(n->s), expected) << "as player " << n->s.LocalId() << " sees them";
    EXPECT_EQ(players[0]->s.PlayerName(players[0]->s.LocalId()), "Hana (2)");
}

// Strangers on 127.0.0.1 that finish the handshake and then start fragmented packets they never
// finish, large ones and many small ones: what the host's ENet holds stays small, and a player
// joins afterwards.
TEST(PeerSession, StrangersStartingPacketsTheyNeverFinishHoldLittleOfTheHostsMemory)
{
    hostile_enet::CountEnetHeap();
    Node host, a;
    ASSERT_EQ(host.s.Host("Bloat", "Hana", 0, kApp), NetResult::Ok);
    ASSERT_EQ(Join(a, host, {&host}, "Aki"), NetResult::Ok);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = host.s.Port();
    std::vector<ENetHost*> rogues;
    std::vector<ENetPeer*> peers;
    for (int i = 0; i < 4; ++i) {
        rogues.push_back(enet_host_create(nullptr, 1, 2, 0, 0));
        ASSERT_NE(rogues.back(), nullptr);
        peers.push_back(enet_host_connect(rogues.back(), &address, 2, 0));
        ASSERT_NE(peers.back(), nullptr);
    }
    int disconnected = 0;
    const auto serviceRogues = [&] {
        ENetEvent e;
        for (ENetHost* r : rogues)
            while (enet_host_service(r, &e, 0) > 0) {
                if (e.type == ENET_EVENT_TYPE_DISCONNECT) ++disconnected;
                if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            }
    };
    const auto serviceHost = [&] {
        const hostile_enet::Counting counting;
        host.s.Service(0);
    };
    ASSERT_TRUE(PumpUntil({&a}, [&] {
        serviceHost();
        serviceRogues();
        return std::all_of(peers.begin(), peers.end(), [](ENetPeer* p) { return p->state == ENET_PEER_STATE_CONNECTED; });
    }));
    const size_t before = hostile_enet::Heap().bytes;
    hostile_enet::Heap().peak = before;
    for (size_t i = 0; i < rogues.size(); ++i) {
        for (int k = 0; k < 2; ++k) hostile_enet::StartFragmentedPacket(rogues[i], peers[i], 32u << 20);
        for (int k = 0; k < 40; ++k) hostile_enet::StartFragmentedPacket(rogues[i], peers[i], 16000);
        // Then a word that is no join, on the other channel: the host sends the stranger away
        // once it has read all of the above.
        const uint8_t word = 99;
        enet_peer_send(peers[i], 1, enet_packet_create(&word, 1, 0));
        enet_host_flush(rogues[i]);
    }
    ASSERT_TRUE(PumpUntil({&a}, [&] {
        serviceHost();
        serviceRogues();
        return disconnected == static_cast<int>(rogues.size());
    }));
    EXPECT_LT(hostile_enet::Heap().peak - before, size_t{1} << 20) << "bytes the host's ENet held at most";
    for (ENetHost* r : rogues) enet_host_destroy(r);

    Node d;
    EXPECT_EQ(Join(d, host, {&host, &a}, "Dee"), NetResult::Ok);
    EXPECT_EQ(Names(host.s), (std::vector<std::string>{"Hana", "Aki", "Dee"}));
}

// Connection requests that never answer (raw UDP, all from 127.0.0.1, as a spoofed flood
// looks on one machine), before and during a join, and strangers that connect but never join:
// a player still joins.
TEST(PeerSession, HalfOpenConnectionsKeepNoPlayerOut)
{
    Node host;
    ASSERT_EQ(host.s.Host("Flood", "Hana", 0, kApp), NetResult::Ok);
    const int raw = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    uint32_t connectId = 1;
    for (int k = 0; k < 100; ++k) hostile_enet::SendConnectRequest(raw, host.s.Port(), connectId++);
    Pump({&host}, 20);

    Node a;
    a.done.clear();
    ASSERT_EQ(a.s.Connect("127.0.0.1", host.s.Port(), "Aki", kApp), NetResult::Pending);
    ASSERT_TRUE(PumpUntil({&host, &a}, [&] {
        for (int k = 0; k < 2; ++k) hostile_enet::SendConnectRequest(raw, host.s.Port(), connectId++);
        return !a.done.empty();
    }));
    EXPECT_EQ(a.done.back(), NetResult::Ok) << "joined during the flood";

    // Strangers that finish the handshake and say nothing.
    ENetHost* rogue = enet_host_create(nullptr, 40, 2, 0, 0);
    ASSERT_NE(rogue, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = host.s.Port();
    for (int k = 0; k < 40; ++k) ASSERT_NE(enet_host_connect(rogue, &address, 2, 0), nullptr);
    int connected = 0;
    ASSERT_TRUE(PumpUntil({&host, &a}, [&] {
        ENetEvent e;
        while (enet_host_service(rogue, &e, 0) > 0)
            if (e.type == ENET_EVENT_TYPE_CONNECT) ++connected;
        return connected >= platform::kPendingPerAddress;
    }));
    Node b;
    EXPECT_EQ(Join(b, host, {&host, &a}, "Ben"), NetResult::Ok);
    EXPECT_EQ(Names(host.s), (std::vector<std::string>{"Hana", "Aki", "Ben"}));
    enet_host_destroy(rogue);
    close(raw);
}
