// Network play: the model-state encoding, what a receiver keeps of hostile messages, the chat
// log, and two sandboxes sharing models, chat and pings over 127.0.0.1.

#include "app/net_play.h"
#include "app/remote_models.h"
#include "net_message.h"
#include "world/chip.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using app::CNetPlay;
using app::CNetSession;
using app::CRemotePlayer;
using world::CChip;
using world::CVector3;
using world::CWorld;

namespace {

uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// A model of a core, a chip 1.5 above it, one 400 to the side, a jet pushing backwards, a
// balloon and one chip broken off on its own.
struct TestWorld {
    CWorld w{1.0f / 30.0f, 10};
    TestWorld()
    {
        CChip* core = Add(world::kTypeCore, CVector3(1, 2, 3), nullptr);
        Add(1, CVector3(1, 3.5f, 3), core);
        Add(1, CVector3(401, 2, 3), core);
        CChip* jet = Add(world::kTypeJet, CVector3(1, 2, 2), core);
        jet->m_fPower = -1000.0f;
        CChip* balloon = Add(world::kTypeJet, CVector3(1, 2, 4), core);
        balloon->m_fOption = 1.0f;
        Add(1, CVector3(9, 0.5f, 9), nullptr);
    }
    CChip* Add(int type, CVector3 at, CChip* parent)
    {
        CChip* c = w.AddChip(world::kShapeBox, false, 0.6f, 0.1f, 0.6f);
        c->m_nType = type;
        c->m_vPos = at;
        c->m_pParent = parent;
        c->m_pTop = parent != nullptr ? parent : c;
        return c;
    }
};

TEST(NetPlay, ModelStateHoldsAHeaderPerPartAndARecordPerChip)
{
    TestWorld t;
    std::vector<uint8_t> out(app::kMaxModelState);
    const size_t size = app::EncodeModelState(t.w, out.data());
    ASSERT_EQ(size, 2u + 16u * (6 + 2));
    out.resize(size);
    EXPECT_EQ(U16(out, 0), 0u);
    EXPECT_EQ(U16(out, 2), 0x200u); // the core's header first
    float x;
    std::memcpy(&x, out.data() + 2 + 4, 4);
    EXPECT_EQ(x, 1.0f);
    const auto record = [&](int k) { return 2 + 16 * static_cast<size_t>(k); };
    EXPECT_EQ(U16(out, record(1)), 0u);                          // the core's own record: key 0
    EXPECT_EQ(U16(out, record(2) + 8), 150u);                    // 1.5 above the core
    EXPECT_EQ(U16(out, record(3) + 6), 40000u & 0xFFFF);         // 400 does not fit and wraps
    EXPECT_EQ(out[record(4) + 4], 7 | 0x80);                     // a jet pushing backwards
    EXPECT_EQ(out[record(4) + 5], 25);                           // (int)(0.5 x 50 + 0.5)
    EXPECT_EQ(out[record(5) + 4], 7 | 0x40);                     // a balloon
    EXPECT_EQ(out[record(5) + 5], 5);                            // its lowest size
    EXPECT_EQ(U16(out, record(6)), 0x205u);                      // the broken-off chip's header
    EXPECT_EQ(U16(out, record(7)), 5u);                          // and its record
    EXPECT_EQ(U16(out, record(1) + 2), 0x7FFFu);                 // white in 5:5:5
    EXPECT_EQ(static_cast<int8_t>(out[record(1) + 15]), 100);   // w of the identity
}

// A receiver with one slot for sender 7.
struct Receiver {
    CNetSession net{[] { return nullptr; }};
    CNetPlay play{net};
    app::CNetPlayerContext sender;
    Receiver()
    {
        sender.m_idPlayer = 7;
        std::strcpy(sender.m_szPlayerName, "Seven#00FF00");
        play.Current(3).m_idPlayer = 7;
        play.m_pfnNow = [] { return 5000u; };
    }
    void Receive(const std::vector<uint8_t>& m) { play.OnNetReceive(&sender, m.size(), m.data()); }
};

TEST(NetPlay, HostileMessagesChangeNoRecord)
{
    Receiver r;
    NetMessage good;
    good.Header(0, 1, 2, 3).Chip(0, 0);
    r.Receive(good.bytes);
    ASSERT_EQ(r.play.Current(3).m_nLength, 34);
    const std::vector<uint8_t> kept(r.play.Current(3).m_abMessage, r.play.Current(3).m_abMessage + 32);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    NetMessage full; // the largest that is taken
    for (int i = 0; i < app::kMaxNetRecords; ++i) full.Chip(0, 1);
    NetMessage over = full;
    over.Chip(0, 1);
    NetMessage misaligned = good;
    misaligned.bytes.push_back(0);
    NetMessage notANumber, infinite;
    notANumber.Header(0, 1, nan, 3).Chip(0, 0);
    infinite.Header(0, inf, 2, 3).Chip(0, 0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0}},
        {"a record and a byte", misaligned.bytes},
        {"1025 records", over.bytes},
        {"NaN header", notANumber.bytes},
        {"infinite header", infinite.bytes},
        {"short ping", {2, 0, 1, 2, 3}},
        {"unknown kind", {9, 0, 1, 2}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        r.Receive(k.bytes);
        EXPECT_EQ(r.play.Current(3).m_nLength, 34);
        EXPECT_EQ(std::vector<uint8_t>(r.play.Current(3).m_abMessage, r.play.Current(3).m_abMessage + 32), kept);
    }
    // From a player without a slot: nothing stored anywhere.
    app::CNetPlayerContext stranger;
    stranger.m_idPlayer = 8;
    r.play.OnNetReceive(&stranger, good.size(), good.data());
    r.play.OnNetReceive(&stranger, 2, std::vector<uint8_t>{0xFF, 0xFF}.data());
    EXPECT_EQ(r.play.Current(3).m_nLength, 34);
    for (int s = 0; s < app::kRemoteSlots; ++s)
        if (s != 3) {
            EXPECT_EQ(r.play.Current(s).m_nLength, 0);
        }
    r.play.OnNetReceive(nullptr, good.size(), good.data());

    r.Receive(full.bytes);
    EXPECT_EQ(r.play.Current(3).m_nLength, static_cast<int>(app::kMaxModelState));
    EXPECT_EQ(r.play.Previous(3).m_nLength, 34); // the message before moved back
    EXPECT_EQ(r.play.Current(3).m_nArrivalTime, 5000u);
    r.Receive({0xFF, 0xFF}); // the player left: both records empty
    EXPECT_EQ(r.play.Current(3).m_nLength, 0);
    EXPECT_EQ(r.play.Previous(3).m_nLength, 0);
}

TEST(NetPlay, ChatIsBoundedCleanedAndKeptForTheLast100Lines)
{
    Receiver r;
    const auto chat = [](const std::string& text, bool nul = true) {
        std::vector<uint8_t> m{1, 0};
        m.insert(m.end(), text.begin(), text.end());
        if (nul) m.push_back(0);
        return m;
    };
    r.Receive(chat("before the dialog"));
    EXPECT_EQ(r.play.ChatLogText(), "_");
    r.play.m_bDialogMade = true;
    r.Receive(chat("forged\r\n01/01 00:00:00 Host>line", false));
    r.Receive(chat(std::string(400, 'x'), false));
    const std::string log = r.play.ChatLogText();
    const size_t first = log.find("\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(" Seven>forged  01/01 00:00:00 Host>line\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("#00FF00"), std::string::npos);
    const size_t end = log.find("\r\n", first + 2);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end + 2 - (first + 2), 255u); // the long line, with its line end
    EXPECT_EQ(log.substr(end - 3, 5), "xxx\r\n");
    EXPECT_EQ(log.back(), '_');

    for (int i = 0; i < 101; ++i) r.play.AppendChatLine("Host#FF0000", "line " + std::to_string(i));
    const std::string all = r.play.ChatLogText();
    size_t lines = 0;
    for (size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 100u);
    EXPECT_EQ(all.find(">line 0\r\n"), std::string::npos);
    EXPECT_NE(all.find("Host>line 1\r\n"), std::string::npos);
    EXPECT_NE(all.find(">line 100\r\n_"), std::string::npos);
}

TEST(NetPlay, NamesCarryTheirColourAfterTheLastHash)
{
    const struct {
        std::string text, name;
        uint32_t colour;
    } cases[] = {
        {"Ann#FF0000", "Ann", 0xFF0000}, {"Ann", "Ann", 0xFFFFFF},     {"A#b#00FF00", "A#b", 0x00FF00},
        {"Ann#", "Ann", 0xFFFFFF},       {"Ann#1FFFFFF", "Ann", 0xFFFFFF}, {"#0000FF", "", 0x0000FF},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        const app::NameColour nc = app::SplitNameColour(k.text);
        EXPECT_EQ(nc.name, k.name);
        EXPECT_EQ(nc.colour, k.colour);
    }
    const std::string joined = app::JoinNameColour(std::string(40, 'n'), 0x12345678);
    EXPECT_EQ(joined, std::string(24, 'n') + "#345678");
    EXPECT_LE(joined.size(), 31u);
}

// Two sandboxes in one process: the host's world drives a model that the guest sees.
struct Pair {
    static platform::PeerOptions Loopback()
    {
        platform::PeerOptions o;
        o.bindAddress = "127.0.0.1";
        o.peerTimeoutMs = 3000;
        return o;
    }
    CNetSession hostNet{[] { return nullptr; }, Loopback()}, guestNet{[] { return nullptr; }, Loopback()};
    CNetPlay host{hostNet}, guest{guestNet};
    uint32_t now = 100000;
    Pair()
    {
        host.m_pfnNow = guest.m_pfnNow = [this] { return now; };
        for (CNetSession* n : {&hostNet, &guestNet}) n->InitPeer();
        host.Connect();
        guest.Connect();
        host.m_bDialogMade = guest.m_bDialogMade = true;
    }
    // The host hosts as hostName on a free port and the guest "Gus" joins it.
    bool Start(const std::string& hostName)
    {
        platform::PeerSession probe(Loopback());
        if (probe.Host("x", "x", 0, app::kSandboxAppId) != platform::NetResult::Ok) return false;
        const uint16_t port = probe.Port();
        probe.Close();
        if (hostNet.HostSession("Play", hostName, port, app::kSandboxAppId) != 1) return false;
        guestNet.m_pfnEscapePressed = [this] {
            hostNet.Service();
            return false;
        };
        return guestNet.ConnectSession("127.0.0.1", "Gus", port, app::kSandboxAppId) == 1;
    }
    template <class F> bool PumpUntil(F ready)
    {
        for (int i = 0; i < 3000 && !ready(); ++i) {
            hostNet.Service(1);
            guestNet.Service(0);
        }
        return ready();
    }
};

TEST(NetPlay, TwoSandboxesShareModelsChatAndPings)
{
    Pair p;
    ASSERT_TRUE(p.Start("Hana#FF0000"));
    ASSERT_TRUE(p.PumpUntil([&] { return p.host.PlayerLines().size() == 2 && p.guest.PlayerLines().size() == 2; }));
    EXPECT_EQ(p.guest.PlayerLines()[0], "FF0000  HHana");
    EXPECT_EQ(p.guest.PlayerLines()[1], "FFFFFF * Gus");
    EXPECT_EQ(p.guest.Current(0).m_nColour, 0xFF0000u);

    // The host's model, sent twice 200 ms apart while it moves 2 along x.
    TestWorld t;
    p.host.SendModelState(t.w, p.now);
    ASSERT_TRUE(p.PumpUntil([&] { return p.guest.Current(0).m_nLength != 0; }));
    CRemotePlayer& seen = p.guest.Current(0);
    EXPECT_EQ(seen.m_nLength, 2 + 16 * 8);
    std::vector<app::RemoteChipDraw> draws;
    app::PlanRemoteModel(seen, p.guest.Previous(0), p.now, true, true, draws);
    ASSERT_EQ(draws.size(), 6u);
    EXPECT_EQ(seen.m_fCurWeight, 1.0f); // the first message: nothing to blend with
    const auto at = [](const app::RemoteChipDraw& d) { return CVector3(d.world.m[3][0], d.world.m[3][1], d.world.m[3][2]); };
    EXPECT_NEAR(at(draws[1]).y, 3.5f, 1e-4);
    EXPECT_NEAR(at(draws[5]).x, 9.0f, 1e-4);
    EXPECT_EQ(draws[0].mesh, app::RemoteMeshOfType(0));

    p.now += 100; // too soon: nothing goes out
    for (int i = 0; i < t.w.m_nChips; ++i) t.w.m_apChips[i]->m_vPos.x += 2.0f;
    p.host.SendModelState(t.w, p.now);
    p.now += 100;
    p.host.SendModelState(t.w, p.now);
    ASSERT_TRUE(p.PumpUntil([&] { return p.guest.Previous(0).m_nLength != 0; }));
    EXPECT_EQ(seen.m_nArrivalTime - p.guest.Previous(0).m_nArrivalTime, 200u);
    app::PlanRemoteModel(seen, p.guest.Previous(0), p.now + 100, true, true, draws);
    EXPECT_FLOAT_EQ(seen.m_fCurWeight, 0.5f);
    EXPECT_FLOAT_EQ(seen.m_fPrevWeight, 0.5f);

    // Chat both ways, a message to the host only, and a ping measured at the host.
    p.guest.SendChat("hello host");
    p.host.SendChat("hello all");
    p.guest.SendChat("&&1 only you");
    p.guest.SendChat("&&2");
    ASSERT_TRUE(p.PumpUntil([&] {
        const std::string log = p.host.ChatLogText();
        return log.find("Gus>hello host") != std::string::npos && log.find("Gus>&&1 only you") != std::string::npos &&
               std::count(log.begin(), log.end(), '\n') >= 4 && p.guest.ChatLogText().find("Hana>hello all") != std::string::npos;
    }));
    const std::string hostLog = p.host.ChatLogText();
    const size_t ping = hostLog.rfind("Gus>");
    int t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    ASSERT_EQ(std::sscanf(hostLog.c_str() + ping, "Gus>%d %d %d %d", &t0, &t1, &t2, &t3), 4) << hostLog;
    EXPECT_EQ(t0, static_cast<int>(p.now));
    EXPECT_EQ(t3, static_cast<int>(p.now));
    EXPECT_NE(p.guest.ChatLogText().find("Gus>" + std::to_string(p.now)), std::string::npos);
}

// A guest that floods the host with pings (and with replies and results nobody asked for)
// gets as many answers as a person typing "&&2" needs, whatever the flood's size; an honest
// ping still gets through once the time has come.
TEST(NetPlay, PingFloodsGetOnlyTheAnswersAPersonNeeds)
{
    for (const int flood : {10, 100, 1000}) {
        SCOPED_TRACE(::testing::Message() << flood << " pings");
        Pair p;
        ASSERT_TRUE(p.Start("Hana"));
        int replies = 0;
        const auto receive = p.guestNet.m_pfnReceive;
        p.guestNet.m_pfnReceive = [&](app::CNetPlayerContext* c, size_t n, const uint8_t* data) {
            replies += n >= 2 && data[0] == app::NET_PING_REPLY;
            receive(c, n, data);
        };
        const auto kinds = {app::NET_PING, app::NET_PING_RESULT};
        const auto sendFlood = [&] {
            for (int i = 0; i < flood; ++i)
                for (const uint16_t kind : kinds) {
                    uint8_t m[app::kPingBytes] = {static_cast<uint8_t>(kind), 0, static_cast<uint8_t>(i)};
                    m[6] = static_cast<uint8_t>(i); // a t1 the host never sent
                    p.guestNet.SendToPlayer(p.guestNet.m_idHost, m, sizeof m, false);
                }
        };
        const std::string logBefore = p.host.ChatLogText();
        sendFlood();
        // While the clock stands, at most a burst of answers however long the flood goes on.
        for (int i = 0; i < 200; ++i) {
            p.hostNet.Service(1);
            p.guestNet.Service(0);
        }
        EXPECT_GT(replies, 0);
        EXPECT_LE(replies, app::kPingBurst);
        // A reply the guest never asked for gets no result, and no stray result is logged.
        EXPECT_EQ(p.host.ChatLogText(), logBefore);
        p.now += app::kPingRefillMs;
        replies = 0;
        p.guest.SendChat("&&2");
        sendFlood();
        ASSERT_TRUE(p.PumpUntil([&] { return p.host.ChatLogText().find("Gus>") != std::string::npos; }));
        EXPECT_LE(replies, 1);
    }
}

} // namespace
