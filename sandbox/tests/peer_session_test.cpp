// Peer sessions on 127.0.0.1: several players in one process, each serviced in turn.

#include "platform/clock.h"
#include "platform/peer_session.h"
#include "platform/peer_wire.h"
#include "test_seed.h"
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
    o.firstMessageMs = 600000; // players here need not speak; the test of silent joins sets its own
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

// Hosts a session on host as "Hana" and joins a ("Aki") and b ("Ben") to it; true once b sees
// all three.
bool StartThree(Node& host, Node& a, Node& b, std::string_view session)
{
    if (host.s.Host(session, "Hana", 0, kApp) != NetResult::Ok) return false;
    host.s.Service(0);
    if (Join(a, host, {&host}, "Aki") != NetResult::Ok || Join(b, host, {&host, &a}, "Ben") != NetResult::Ok) return false;
    return PumpUntil({&host, &a, &b}, [&] { return b.s.Players().size() == 3; });
}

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
    ENetHost* rogue = hostile_enet::Client(4);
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
        while (hostile_enet::Service(rogue, &e) > 0) {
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
    hostile_enet::Destroy(rogue);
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
    ASSERT_TRUE(StartThree(host, a, b, "Idle"));
    const Nodes all{&host, &a, &b};

    constexpr int kIdle = platform::kMaxSessionPlayers + 2; // every place of a's port
    ENetHost* idle = hostile_enet::Client(kIdle);
    ASSERT_NE(idle, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = a.s.Port();
    for (int i = 0; i < kIdle; ++i) ASSERT_NE(enet_host_connect(idle, &address, 2, 0), nullptr);
    int connected = 0, dropped = 0;
    const auto serviceIdle = [&] {
        ENetEvent e;
        while (hostile_enet::Service(idle, &e) > 0) {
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
    hostile_enet::Destroy(idle);

    host.s.Close();
    host.serviced = false;
    EXPECT_TRUE(PumpUntil(all, [&] { return a.s.IsHost() && b.s.HostId() == a.s.LocalId() && a.s.Players().size() == 2; }));
    EXPECT_EQ(b.terminated, 0);
}

// A host's welcome, as the session writes it: the player's id and secret, the host's id, the
// session's limit and name, then every member's id, address, port, proof and name.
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
    b.insert(b.end(), 16, 0x5E);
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
        b.insert(b.end(), 16, 0x9F);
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
            while (hostile_enet::Service(rogue, &e) > 0) {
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
        rogues.push_back(hostile_enet::Client(1));
        ASSERT_NE(rogues.back(), nullptr);
        peers.push_back(enet_host_connect(rogues.back(), &address, 2, 0));
        ASSERT_NE(peers.back(), nullptr);
    }
    int disconnected = 0;
    const auto serviceRogues = [&] {
        ENetEvent e;
        for (ENetHost* r : rogues)
            while (hostile_enet::Service(r, &e) > 0) {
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
    for (ENetHost* r : rogues) hostile_enet::Destroy(r);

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
    ENetHost* rogue = hostile_enet::Client(40);
    ASSERT_NE(rogue, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = host.s.Port();
    for (int k = 0; k < 40; ++k) ASSERT_NE(enet_host_connect(rogue, &address, 2, 0), nullptr);
    int connected = 0;
    ASSERT_TRUE(PumpUntil({&host, &a}, [&] {
        ENetEvent e;
        while (hostile_enet::Service(rogue, &e) > 0)
            if (e.type == ENET_EVENT_TYPE_CONNECT) ++connected;
        return connected >= platform::kPendingPerAddress;
    }));
    Node b;
    EXPECT_EQ(Join(b, host, {&host, &a}, "Ben"), NetResult::Ok);
    EXPECT_EQ(Names(host.s), (std::vector<std::string>{"Hana", "Aki", "Ben"}));
    hostile_enet::Destroy(rogue);
    close(raw);
}

// Hostile players and strangers, generated by seed: each test mixes one kind of attack at
// several rates and orders, and checks that the honest players keep their places, names and
// messages, that the host's work per Service stays bounded, and that a real player still joins.
namespace {

namespace wire = platform::wire;

// A player of plain ENet that speaks the session's packets as a hostile one would: it joins
// with any claim, reads what comes, sends what it likes and never has to answer.
struct Rogue {
    ENetHost* host = hostile_enet::Client(4);
    ENetPeer* peer = nullptr;
    bool up = false, down = false;
    std::vector<std::vector<uint8_t>> got;
    Rogue() = default;
    Rogue(const Rogue&) = delete;
    ~Rogue() { hostile_enet::Destroy(host); }
    void ConnectTo(uint16_t port)
    {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        up = down = false;
        peer = enet_host_connect(host, &a, 2, 0);
    }
    void Service()
    {
        ENetEvent e;
        while (hostile_enet::Service(host, &e) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) up = true, peer = e.peer;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == peer) down = true;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                got.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
                enet_packet_destroy(e.packet);
            }
        }
    }
    void Send(const std::vector<uint8_t>& bytes, bool reliable)
    {
        if (peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED) return;
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(peer, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
    }
    void Flush() { enet_host_flush(host); }
    // The last packet of a kind that came.
    const std::vector<uint8_t>* Last(uint8_t kind) const
    {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (!it->empty() && (*it)[0] == kind) return &*it;
        return nullptr;
    }
};

std::vector<uint8_t> JoinBytes(PlayerId previous, const wire::Secret& secret, std::string_view name)
{
    wire::Writer w(wire::kJoin);
    w.U32(wire::kMagic);
    w.U16(wire::kProtocolVersion);
    w.Raw(kApp.bytes, sizeof kApp.bytes);
    w.U16(4242);
    w.U32(previous);
    w.Raw(secret.data(), secret.size());
    w.Text(name);
    return w.bytes;
}

std::vector<uint8_t> DataBytes(PlayerId to, const std::vector<uint8_t>& message)
{
    wire::Writer w(wire::kData);
    w.U32(to);
    w.Raw(message.data(), message.size());
    return w.bytes;
}

struct WelcomeSeen {
    PlayerId you = 0;
    wire::Secret secret{};
    std::vector<std::pair<PlayerId, wire::Proof>> members;
};
std::optional<WelcomeSeen> ReadWelcome(const std::vector<uint8_t>* bytes)
{
    if (bytes == nullptr) return std::nullopt;
    wire::Reader r(bytes->data() + 1, bytes->size() - 1);
    WelcomeSeen w;
    w.you = r.U32();
    r.Raw(w.secret.data(), w.secret.size());
    r.U32();
    r.U8();
    r.Text(255);
    const size_t count = r.U8();
    for (size_t i = 0; i < count && r.ok(); ++i) {
        const PlayerId id = r.U32();
        r.U32();
        r.U16();
        wire::Proof proof{};
        r.Raw(proof.data(), proof.size());
        r.Text(platform::kMaxPlayerNameBytes);
        w.members.emplace_back(id, proof);
    }
    if (!r.ok()) return std::nullopt;
    return w;
}

// Joins the rogue to the session at port under name; its welcome, or none when refused.
std::optional<WelcomeSeen> RogueJoin(Rogue& rogue, uint16_t port, const Nodes& all, std::string_view name)
{
    rogue.got.clear();
    rogue.ConnectTo(port);
    EXPECT_TRUE(PumpUntil(all, [&] {
        rogue.Service();
        return rogue.up || rogue.down;
    }));
    rogue.Send(JoinBytes(0, {}, name), true);
    rogue.Flush();
    PumpUntil(all, [&] {
        rogue.Service();
        return rogue.down || rogue.Last(wire::kWelcome) != nullptr;
    });
    return ReadWelcome(rogue.Last(wire::kWelcome));
}

TEST(PeerSessionAttack, ClaimsOfAnotherPlaceAtAHostChangeAreNewJoins)
{
    const uint32_t seed = TestSeed(70107);
    std::mt19937 random(seed);
    enum Guess { Random, TheProof, ItsOwnSecret, Nothing };
    for (int round = 0; round < 3; ++round) {
        Session t;
        t.Start();
        Rogue eve;
        const auto seen = RogueJoin(eve, t.host.s.Port(), t.all(), "Eve");
        ASSERT_TRUE(seen.has_value());
        Node& victim = random() % 2 ? t.b : t.c;
        const PlayerId victimId = victim.s.LocalId();
        const std::string victimName = *victim.s.PlayerName(victimId);
        wire::Secret claim{};
        const auto guess = static_cast<Guess>(random() % 4);
        for (const auto& [id, proof] : seen->members)
            if (id == victimId && guess == TheProof) std::copy(proof.begin(), proof.end(), claim.begin());
        if (guess == Random)
            for (uint8_t& b : claim) b = static_cast<uint8_t>(random());
        if (guess == ItsOwnSecret) claim = seen->secret;
        const bool early = random() % 2; // the claim comes before the next host knows it hosts
        const std::string name = random() % 2 ? victimName : "Eve";
        SCOPED_TRACE(::testing::Message() << "round " << round << ", victim " << victimName << ", guess " << guess
                                          << (early ? ", early" : ", late") << ", as " << name);
        // The rogue's link to the player next in line, which hosts once the host leaves.
        Rogue claimer;
        const auto claimAt = [&] {
            claimer.ConnectTo(t.a.s.Port());
            ASSERT_TRUE(PumpUntil(t.all(), [&] {
                claimer.Service();
                return claimer.up;
            }));
            claimer.Send(JoinBytes(victimId, claim, name), true);
            claimer.Flush();
        };
        if (early) claimAt();
        t.host.s.Close();
        t.host.serviced = false;
        const Nodes rest{&t.a, &t.b, &t.c};
        if (!early) {
            ASSERT_TRUE(PumpUntil(rest, [&] { return t.a.s.IsHost(); }));
            claimAt();
        }
        ASSERT_TRUE(PumpUntil(rest, [&] {
            claimer.Service();
            eve.Service();
            const bool answered = claimer.down || claimer.Last(wire::kWelcome) != nullptr;
            return answered && t.b.s.HostId() == t.a.s.LocalId() && t.c.s.HostId() == t.a.s.LocalId() &&
                   !t.b.migrated.empty() && !t.c.migrated.empty() && t.b.s.Players().size() == t.a.s.Players().size() &&
                   t.c.s.Players().size() == t.a.s.Players().size();
        }));
        for (Node* n : rest) {
            EXPECT_EQ(n->terminated, 0);
            EXPECT_EQ(n->s.PlayerName(victimId), victimName) << "as player " << n->s.LocalId() << " sees it";
        }
        EXPECT_EQ(victim.s.LocalId(), victimId);
        EXPECT_TRUE(victim.s.InSession());
        EXPECT_EQ(victim.s.SessionName(), "Test Session");
        if (const auto taken = ReadWelcome(claimer.Last(wire::kWelcome))) {
            EXPECT_NE(taken->you, victimId);
            EXPECT_NE(t.a.s.PlayerName(taken->you), victimName);
        }
    }
}

// What the host hands on from one player per Service: its received callbacks from that player.
struct Counted {
    Node& node;
    PlayerId from;
    size_t most = 0, total = 0;
    void Service()
    {
        const size_t before = node.received.size();
        node.s.Service(0);
        size_t n = 0;
        for (size_t i = before; i < node.received.size(); ++i) n += node.received[i].first == from;
        most = std::max(most, n);
        total += n;
    }
};

TEST(PeerSessionAttack, FloodsOfMessagesCostTheHostABoundedShareOfEachService)
{
    const uint32_t seed = TestSeed(70108);
    std::mt19937 random(seed);
    const int rates[] = {20, 200, 2000}; // messages between two Services of the host
    for (const int rate : rates) {
        Session t;
        t.Start();
        Rogue mob;
        const auto seen = RogueJoin(mob, t.host.s.Port(), t.all(), "Mob");
        ASSERT_TRUE(seen.has_value());
        const bool reliable = random() % 2, toHost = random() % 2;
        SCOPED_TRACE(::testing::Message() << rate << " a Service, " << (reliable ? "reliable" : "unreliable") << ", to "
                                          << (toHost ? "the host" : "all"));
        Counted host{t.host, seen->you};
        Node late;
        late.done.clear();
        ASSERT_EQ(late.s.Connect("127.0.0.1", t.host.s.Port(), "Lee", kApp), NetResult::Pending);
        int chats = 0;
        const auto sent = [](const Node& n, const std::string& what) {
            return std::count_if(n.received.begin(), n.received.end(), [&](const auto& r) { return r.second.rfind(what, 0) == 0; });
        };
        ASSERT_TRUE(WaitUntil([&] {
            for (int k = 0; k < rate; ++k) {
                std::vector<uint8_t> message{static_cast<uint8_t>(random() % 6), 0};
                message.resize(2 + random() % 40, static_cast<uint8_t>(random()));
                mob.Send(DataBytes(toHost ? t.host.s.LocalId() : 0, message), reliable);
            }
            mob.Flush();
            mob.Service();
            if (chats < 20) {
                const std::string chat = "a" + std::to_string(chats++);
                t.a.s.SendToAll(chat.data(), chat.size(), true);
            }
            host.Service();
            ServiceAll({&t.a, &t.b, &t.c, &late});
            return sent(t.b, "a") == 20 && !late.done.empty();
        }));
        EXPECT_LE(host.most, static_cast<size_t>(platform::kMessagesPerService));
        EXPECT_GT(host.total, 0u);
        EXPECT_EQ(late.done.back(), NetResult::Ok) << "joined during the flood";
        // The honest chat came whole and in order.
        std::vector<std::string> chat;
        for (const auto& r : t.b.received)
            if (r.first == t.a.s.LocalId()) chat.push_back(r.second);
        for (size_t i = 0; i < chat.size(); ++i) EXPECT_EQ(chat[i], "a" + std::to_string(i));
        EXPECT_EQ(Names(t.c.s), (std::vector<std::string>{"Hana", "Aki", "Ben", "Cyd", "Mob", "Lee"}));
    }
}

TEST(PeerSessionAttack, ConnectionFloodsFromManyAddressesKeepNoPlayerOut)
{
    const uint32_t seed = TestSeed(70109);
    std::mt19937 random(seed);
    Node host;
    ASSERT_EQ(host.s.Host("Flood", "Hana", 0, kApp), NetResult::Ok);
    std::vector<int> flooders;
    std::vector<bool> echoes; // follows the host's token: each request then costs the host a peer
    std::vector<uint32_t> tokens;
    for (int i = 2; i <= 9; ++i) {
        const std::string address = "127.0.0." + std::to_string(i);
        flooders.push_back(hostile_enet::LoopbackSocket(address.c_str()));
        ASSERT_GE(flooders.back(), 0) << address;
        echoes.push_back(random() % 3 == 0);
        tokens.push_back(0);
    }
    const int burst = 1 + static_cast<int>(random() % 8); // requests per address between two Services
    SCOPED_TRACE(::testing::Message() << burst << " requests an address a Service");
    uint32_t connectId = random();
    uint64_t requests = 0;
    const auto flood = [&] {
        for (size_t f = 0; f < flooders.size(); ++f) {
            if (const auto token = hostile_enet::ReadToken(flooders[f]); token && echoes[f]) tokens[f] = *token;
            for (int k = 0; k < burst; ++k, ++requests)
                hostile_enet::SendConnectRequest(flooders[f], host.s.Port(), ++connectId, tokens[f]);
        }
    };
    Nodes players{&host};
    std::vector<std::unique_ptr<Node>> joined;
    for (const char* name : {"Aki", "Ben", "Cyd"}) {
        joined.push_back(std::make_unique<Node>());
        Node& n = *joined.back();
        ASSERT_EQ(n.s.Connect("127.0.0.1", host.s.Port(), name, kApp), NetResult::Pending);
        const uint64_t before = requests;
        Nodes with = players;
        with.push_back(&n);
        ASSERT_TRUE(WaitUntil([&] {
            flood();
            ServiceAll(with);
            return !n.done.empty();
        }));
        EXPECT_EQ(n.done.back(), NetResult::Ok) << name << " joined during the flood";
        EXPECT_GT(requests - before, 0u);
        players.push_back(&n);
    }
    EXPECT_GT(host.s.TokensSent(), 0u);
    EXPECT_EQ(Names(host.s), (std::vector<std::string>{"Hana", "Aki", "Ben", "Cyd"}));
    for (int fd : flooders) close(fd);
}

TEST(PeerSessionAttack, JoinsThatSayNothingGiveTheirPlacesBack)
{
    const uint32_t seed = TestSeed(70110);
    std::mt19937 random(seed);
    platform::PeerOptions o = TestOptions();
    o.firstMessageMs = 500;
    Node host(o), a(o);
    constexpr int kMax = 6;
    ASSERT_EQ(host.s.Host("Idle", "Hana", 0, kApp, kMax), NetResult::Ok);
    host.s.Service(0);
    ASSERT_EQ(Join(a, host, {&host}, "Aki"), NetResult::Ok);
    a.s.SendToAll("hi", 2, true); // as a real player's first model state
    // Strangers from one address fill every other place; some of them send a message in time,
    // some only packets that are no message.
    std::vector<std::unique_ptr<Rogue>> rogues;
    std::vector<bool> speaks;
    for (int i = 0; i < kMax - 2; ++i) {
        rogues.push_back(std::make_unique<Rogue>());
        const unsigned kind = random() % 3;
        speaks.push_back(kind == 0);
        ASSERT_TRUE(RogueJoin(*rogues.back(), host.s.Port(), {&host, &a}, "Idle " + std::to_string(i)).has_value());
        if (kind == 0) rogues.back()->Send(DataBytes(0, {9, 9}), true);
        if (kind == 1) rogues.back()->Send({wire::kDataFrom, 1, 0, 0, 0, 9, 9}, true);
        rogues.back()->Flush();
    }
    const int speakers = static_cast<int>(std::count(speaks.begin(), speaks.end(), true));
    SCOPED_TRACE(::testing::Message() << speakers << " of them speak");
    const auto serviceRogues = [&] {
        for (auto& r : rogues) r->Service();
    };
    Node late(o);
    // The silent ones are sent away after the time of a first message; a real player then joins.
    ASSERT_TRUE(PumpUntil({&host, &a}, [&] {
        serviceRogues();
        return static_cast<int>(host.s.Players().size()) == 2 + speakers;
    }));
    for (size_t i = 0; i < rogues.size(); ++i) EXPECT_EQ(rogues[i]->down, !speaks[i]) << i;
    EXPECT_EQ(Join(late, host, {&host, &a}, "Lee"), NetResult::Ok);
    EXPECT_TRUE(a.s.InSession());
    EXPECT_EQ(a.terminated, 0);
}

TEST(PeerSessionAttack, AHostThatStalledWhileItsPlayersWentOnSaysSoAndLeavesThePort)
{
    // Stalls of 5 to 60 s of a session whose players give a silent host up after 10 to 12 s,
    // scaled down twenty times. A stall between half the time-out and the time-out may or may
    // not lose the host, player by player: those are left out.
    const uint32_t seed = TestSeed(70111);
    std::mt19937 random(seed);
    constexpr double kScale = 500.0 / 10000.0;
    std::vector<double> stalls{5, 30, 20 + static_cast<double>(random() % 41)};
    for (const double seconds : stalls) {
        const auto ms = static_cast<uint32_t>(seconds * 1000 * kScale);
        SCOPED_TRACE(::testing::Message() << "a stall of " << seconds << " s, " << ms << " ms here");
        platform::PeerOptions o = TestOptions();
        o.peerTimeoutMs = 600;
        o.migrationWaitMs = 1000;
        Node host(o), a(o), b(o);
        ASSERT_TRUE(StartThree(host, a, b, "Stall"));
        const uint16_t port = host.s.Port();
        const Nodes all{&host, &a, &b};
        host.serviced = false;
        Pump(all, ms);
        host.serviced = true;
        // One session comes out of it: the old host's, or the one that went on without it.
        const auto settled = [&] {
            const bool kept = host.s.IsHost() && a.s.HostId() == host.s.LocalId() && b.s.HostId() == host.s.LocalId() &&
                              host.s.Players().size() == 3 && a.s.Players().size() == 3;
            const bool wentOn = !host.s.InSession() && a.s.IsHost() && b.s.HostId() == a.s.LocalId() &&
                                a.s.Players().size() == 2 && b.s.Players().size() == 2;
            return kept || wentOn;
        };
        ASSERT_TRUE(PumpUntil(all, settled));
        Pump(all, 2 * o.peerTimeoutMs); // and stays so
        ASSERT_TRUE(settled());
        if (seconds >= 20) EXPECT_FALSE(host.s.InSession()) << "its players gave it up";
        if (host.s.InSession()) continue;
        EXPECT_EQ(host.s.LastEnd(), platform::SessionEnd::LeftBehind);
        EXPECT_EQ(host.terminated, 1);
        EXPECT_EQ(a.terminated + b.terminated, 0);
        // The port where the session was announced now leads to the session that went on.
        ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.s.SessionPort() == port; }));
        Node d(o);
        ASSERT_EQ(JoinAt(d, port, {&a, &b}, "Dee"), NetResult::Ok);
        ASSERT_TRUE(PumpUntil({&a, &b, &d}, [&] { return b.s.Players().size() == 3; }));
        EXPECT_EQ(Names(b.s), (std::vector<std::string>{"Aki", "Ben", "Dee"}));
    }
}

// A joined player that stalls for long is dropped by the host; when it goes on, it takes the
// host for gone. The one next in line hosts for a while, nobody follows, and it ends its session
// and says so; any other ends too. The host and the others are unharmed.
TEST(PeerSessionAttack, AJoinedPlayerThatStalledLeavesNoSessionOfOneBehind)
{
    for (const bool nextInLine : {true, false}) {
        SCOPED_TRACE(nextInLine ? "the player next in line stalled" : "the last player stalled");
        platform::PeerOptions o = TestOptions();
        o.peerTimeoutMs = 600;
        o.migrationWaitMs = 600;
        o.connectTimeoutMs = 600;
        Node host(o), a(o), b(o);
        ASSERT_TRUE(StartThree(host, a, b, "Stall"));
        const Nodes all{&host, &a, &b};
        Node& stalled = nextInLine ? a : b;
        Node& other = nextInLine ? b : a;
        stalled.serviced = false;
        ASSERT_TRUE(PumpUntil(all, [&] { return host.s.Players().size() == 2 && other.s.Players().size() == 2; }));
        stalled.serviced = true;
        ASSERT_TRUE(PumpUntil(all, [&] { return !stalled.s.InSession(); }));
        EXPECT_EQ(stalled.terminated, 1);
        if (nextInLine) EXPECT_EQ(stalled.s.LastEnd(), platform::SessionEnd::NotFollowed);
        EXPECT_NE(stalled.s.LastEnd(), platform::SessionEnd::None);
        EXPECT_TRUE(host.s.IsHost());
        EXPECT_EQ(other.s.HostId(), host.s.LocalId());
        EXPECT_EQ(host.terminated + other.terminated, 0);
        EXPECT_EQ(Names(other.s), (std::vector<std::string>{"Hana", nextInLine ? "Ben" : "Aki"}));
    }
}

} // namespace
