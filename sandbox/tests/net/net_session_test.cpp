// The application's network session on 127.0.0.1: hosting, joining with its wait, the messages
// of failures, player contexts, and the lobby record.

#include "app/escape_key.h"
#include "app/lobby_record.h"
#include "app/net_session.h"
#include "platform/windowed/dialogs.h"

#include "../temp_folder.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using app::CNetPlayerContext;
using app::CNetSession;
using app::kSandboxAppId;
using platform::ScriptedDialogs;

namespace {

// Time-outs are short so that the tests of lost peers and failed joins end within seconds.
platform::PeerOptions LoopbackOptions()
{
    platform::PeerOptions o;
    o.bindAddress = "127.0.0.1";
    o.peerTimeoutMs = 2000;
    o.pingIntervalMs = 100;
    o.migrationWaitMs = 1500;
    o.firstMessageMs = 600000; // players here need not speak unless a test says so
    return o;
}

// One end of a session, with every callback recorded for later comparison. The callbacks hold
// this, so a Player must stay where it was built; dialogs is declared before net so that it
// outlives the session that points to it.
struct Player {
    ScriptedDialogs dialogs;
    CNetSession net{[this] { return &dialogs; }, LoopbackOptions()};
    std::vector<std::string> created, destroyed, received;
    int terminated = 0;
    Player()
    {
        net.InitPeer();
        net.m_pfnCreatePlayer = [this](CNetPlayerContext* c) { created.push_back(c->m_szPlayerName); };
        net.m_pfnDestroyPlayer = [this](CNetPlayerContext* c) { destroyed.push_back(c->m_szPlayerName); };
        net.m_pfnReceive = [this](CNetPlayerContext* c, size_t n, const uint8_t* p) {
            // The payload is taken by its length, as it carries no terminator: "hi" is sent as 2
            // bytes.
            received.push_back(std::string(c->m_szPlayerName) + ":" + std::string(reinterpret_cast<const char*>(p), n));
        };
        net.m_pfnTerminate = [this] { ++terminated; };
    }
    // Checks the caption and icon of each dialog on the way, so a test that compares the texts
    // covers those too.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto& c : dialogs.Calls()) {
            EXPECT_EQ(c.caption, "Quillmorax Network");
            EXPECT_EQ(c.icon, platform::MessageIcon::Warning);
            out.push_back(c.text);
        }
        return out;
    }
    uint16_t Port() { return net.Peer()->Port(); }
};

// Joins guest to host; the host is serviced inside the guest's wait.
int Join(Player& guest, Player& host, const std::string& name, const platform::AppId& app = kSandboxAppId)
{
    // Both ends run on one thread and ConnectSession blocks, so the host can answer only from
    // inside the guest's poll for Esc. The hook stays set after the join and refers to host, which
    // must therefore outlive any later wait of this guest.
    guest.net.m_pfnEscapePressed = [&host] {
        host.net.Service();
        return false;
    };
    return guest.net.ConnectSession("127.0.0.1", name, host.Port(), app);
}

// Gives up silently after 2000 rounds; the expectations after the call are what report a condition
// that never came true.
void PumpBoth(Player& a, Player& b, const std::function<bool()>& ready)
{
    for (int i = 0; i < 2000 && !ready(); ++i) {
        a.net.Service(1);
        b.net.Service(1);
    }
}

// Follows one session through refused ports, hosting, a join, messages both ways and the host's
// departure. The steps build on each other, so their order matters.
TEST(NetSession, HostingAndJoiningGiveIdsCountsNamesAndContexts)
{
    Player host, guest;
    ASSERT_EQ(host.net.HostSession("Quillmorax", "Hana#FF0000", 0, kSandboxAppId), 0); // port 0 is refused
    ASSERT_EQ(host.net.HostSession("Quillmorax", "Hana#FF0000", 70000, kSandboxAppId), 0);
    EXPECT_EQ(host.Messages(), (std::vector<std::string>{"Failed setting port number.", "Failed setting port number."}));
    host.dialogs.ClearCalls();

    // A free port: bind, learn it, hand it over.
    {
        // Port 0 lets the probe bind a free port. While the probe holds it, hosting there must
        // fail; once the probe is closed, the same number must work.
        platform::PeerSession probe(LoopbackOptions());
        ASSERT_EQ(probe.Host("x", "x", 0, kSandboxAppId), platform::NetResult::Ok);
        const uint16_t taken = probe.Port();
        EXPECT_EQ(host.net.HostSession("Quillmorax", "Hana", taken, kSandboxAppId), 0);
        EXPECT_EQ(host.Messages(), std::vector<std::string>{"Failed  to create session."});
        host.dialogs.ClearCalls();
        host.net.ResetPeer();
        probe.Close();
        ASSERT_EQ(host.net.HostSession("Quillmorax", "Hana#FF0000", taken, kSandboxAppId), 1);
    }
    EXPECT_EQ(host.net.m_idLocal, host.net.m_idHost);
    EXPECT_NE(host.net.m_idLocal, 0u);
    EXPECT_EQ(host.net.m_nPlayers, 1);
    EXPECT_EQ(host.net.m_bInSession, 1);
    EXPECT_EQ(host.created, std::vector<std::string>{"Hana#FF0000"});
    EXPECT_EQ(host.net.GetHostAddressText(), "127.0.0.1");
    // Id 0 belongs to no player, so the name comes back empty.
    EXPECT_EQ(host.net.GetPlayerName(0), "");

    // The name is cut at two lengths: the guest's own context keeps 31 bytes, ending in "01234",
    // and the host's context of the guest keeps 27, ending in "0".
    const std::string longName = "Abcdefghijklmnopqrstuvwxyz0123456789"; // 36 bytes
    ASSERT_EQ(Join(guest, host, longName), 1);
    EXPECT_TRUE(guest.Messages().empty());
    EXPECT_EQ(guest.net.m_hConnect, 0u);
    EXPECT_NE(guest.net.m_idLocal, guest.net.m_idHost);
    EXPECT_EQ(guest.net.m_idHost, host.net.m_idLocal);
    EXPECT_EQ(guest.net.m_nPlayers, 2);
    EXPECT_EQ(guest.net.GetSessionName(), "Quillmorax");
    EXPECT_EQ(guest.net.GetHostAddressText(), "127.0.0.1");
    EXPECT_EQ(guest.net.GetPlayerName(guest.net.m_idLocal), longName.substr(0, 31));
    // The guest's join can return before the host has counted the new player, so both are serviced
    // until it has.
    PumpBoth(host, guest, [&] { return host.net.m_nPlayers == 2; });
    EXPECT_EQ(host.created, (std::vector<std::string>{"Hana#FF0000", longName.substr(0, 27)}));

    guest.net.SendToAll("hi", 2);
    host.net.SendToPlayer(guest.net.m_idLocal, "yo", 2, true);
    // Waits for both messages. The guest's list then holds only the host's "yo", which shows that
    // SendToAll does not hand a message back to its sender.
    PumpBoth(host, guest, [&] { return !host.received.empty() && !guest.received.empty(); });
    EXPECT_EQ(host.received, std::vector<std::string>{longName.substr(0, 27) + ":hi"});
    EXPECT_EQ(guest.received, std::vector<std::string>{"Hana#FF0000:yo"});

    // The host leaves: the guest hosts on; its count and host id follow.
    platform::PlayerId hostSeenAtDeparture = 0;
    // This replaces the recording callback, so it has to record the name itself. The host id is
    // read inside the callback because a check after the loop could not tell which came first, the
    // new host or the departure.
    guest.net.m_pfnDestroyPlayer = [&](CNetPlayerContext* c) {
        guest.destroyed.push_back(c->m_szPlayerName);
        hostSeenAtDeparture = guest.net.m_idHost;
    };
    host.net.ResetPeer();
    EXPECT_EQ(host.net.m_nPlayers, 0);
    EXPECT_EQ(host.net.m_idLocal, 0u);
    for (int i = 0; i < 2000 && guest.net.m_idHost != guest.net.m_idLocal; ++i) guest.net.Service(1);
    EXPECT_EQ(guest.net.m_idHost, guest.net.m_idLocal);
    EXPECT_EQ(guest.net.m_nPlayers, 1);
    EXPECT_EQ(guest.destroyed, std::vector<std::string>{"Hana#FF0000"});
    EXPECT_EQ(hostSeenAtDeparture, guest.net.m_idLocal) << "the new host is known when the old one leaves";
    // A change of host is not an end of the session for the player who stays, so the terminate
    // callback must not run.
    EXPECT_EQ(guest.terminated, 0);
}

// Runs failing joins one after another on the same Player b, so each case also shows that the one
// before left b able to try again.
TEST(NetSession, JoinsThatFailSayWhyUnlessTheUserEndedTheWait)
{
    Player host, a, b;
    // The host itself counts: with the first guest in, both places are taken and the "full" case
    // is refused.
    host.net.m_nMaxPlayers = 2;
    platform::PeerSession probe(LoopbackOptions());
    ASSERT_EQ(probe.Host("x", "x", 0, kSandboxAppId), platform::NetResult::Ok);
    const uint16_t port = probe.Port();
    probe.Close();
    ASSERT_EQ(host.net.HostSession("Small", "Hana", port, kSandboxAppId), 1);
    ASSERT_EQ(Join(a, host, "Aki"), 1);

    struct Case {
        const char* what;
        std::string hostName;
        uint32_t port;
        platform::AppId app;
        bool escape;
        std::vector<std::string> messages;
    };
    platform::AppId other = kSandboxAppId;
    // Flipping every bit of one byte gives an id that is sure to differ from the real one.
    other.bytes[0] ^= 0xFF;
    const std::vector<Case> cases{
        {"full", "127.0.0.1", port, kSandboxAppId, false,
         {"The maximum number of players allotted for the session has been reached."}},
        {"another application", "127.0.0.1", port, other, false, {"Failed to connect session."}},
        {"port 0", "127.0.0.1", 0, kSandboxAppId, false, {"Failed setting port number."}},
        {"no host name", "", port, kSandboxAppId, false, {"Failed to connect session."}},
        {"Esc in the wait", "127.0.0.1", port, kSandboxAppId, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        b.dialogs.ClearCalls();
        // The first guest is serviced here along with the host; left silent through the waits, it
        // could reach the peer time-out and free the place that the "full" case needs taken.
        b.net.m_pfnEscapePressed = [&] {
            host.net.Service();
            a.net.Service();
            return k.escape;
        };
        EXPECT_EQ(b.net.ConnectSession(k.hostName, "Ben", k.port, k.app), 0);
        EXPECT_EQ(b.Messages(), k.messages);
        // However the join failed, no connect handle, local id or pending connection may remain.
        EXPECT_EQ(b.net.m_hConnect, 0u);
        EXPECT_EQ(b.net.m_idLocal, 0u);
        EXPECT_FALSE(b.net.Peer()->Connecting());
    }
    // None of the failed joins may have changed the host's count.
    EXPECT_EQ(host.net.m_nPlayers, 2);

    // Nobody at the port: the wait runs through the window's loop until the connect time is
    // up, and then says so.
    ASSERT_EQ(probe.Host("x", "x", 0, kSandboxAppId), platform::NetResult::Ok);
    const uint16_t nobody = probe.Port();
    probe.Close();
    platform::PeerOptions quick = LoopbackOptions();
    quick.connectTimeoutMs = 300;
    b.net.SetOptions(quick);
    b.net.ResetPeer();
    b.dialogs.ClearCalls();
    // The last case's hook answers true, which would end this wait as if the user had pressed Esc,
    // without the message that is expected below.
    b.net.m_pfnEscapePressed = nullptr;
    int passes = 0;
    // The wait hands over one pass as a function that returns true while there is more to wait
    // for, so the loop ends when the connect time of 300 ms is up.
    b.net.m_pfnRunWait = [&passes](const std::function<bool()>& pass) {
        while (pass()) ++passes;
    };
    EXPECT_EQ(b.net.ConnectSession("127.0.0.1", "Ben", nobody, kSandboxAppId), 0);
    EXPECT_EQ(b.Messages(), std::vector<std::string>{"Failed to connect session: no answer from the host."});
    EXPECT_GT(passes, 0);
}

// Covers two ways to lose a session: a host that hangs while its guest takes over, and a guest
// that the host sends away. The same checks serve both, through ended and stays.
TEST(NetSession, ASessionThatEndsForAPlayerSaysWhyAndGoesIdle)
{
    enum class Ending { LeftBehind, Dropped };
    const struct {
        Ending ending;
        const char* what;
        std::string message; // to the player whose session ended
    } cases[] = {
        {Ending::LeftBehind, "the host stalled and its player went on",
         "The session has ended here: this computer did not respond for so long that the other players went on "
         "without it."},
        {Ending::Dropped, "the guest sent nothing", "The session has ended: the host sent this player away."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Player host, guest;
        platform::PeerOptions o = LoopbackOptions();
        o.peerTimeoutMs = 400;
        // Only the Dropped case shortens this limit. The guest never sends a message of its own,
        // so the host drops it after about 300 ms; in the other case the limit of 600000 ms stays
        // out of the way.
        if (k.ending == Ending::Dropped) o.firstMessageMs = 300;
        for (Player* p : {&host, &guest}) {
            p->net.SetOptions(o);
            p->net.ResetPeer();
        }
        platform::PeerSession probe(o);
        ASSERT_EQ(probe.Host("x", "x", 0, kSandboxAppId), platform::NetResult::Ok);
        const uint16_t port = probe.Port();
        probe.Close();
        ASSERT_EQ(host.net.HostSession("Ends", "Hana", port, kSandboxAppId), 1);
        ASSERT_EQ(Join(guest, host, "Gus"), 1);
        PumpBoth(host, guest, [&] { return host.net.m_nPlayers == 2; });
        // The loser differs by case: the stalled host when left behind, the silent guest when
        // dropped.
        Player& ended = k.ending == Ending::LeftBehind ? host : guest;
        Player& stays = k.ending == Ending::LeftBehind ? guest : host;
        if (k.ending == Ending::LeftBehind) // the host hangs until its guest hosts on alone
            ASSERT_TRUE(WaitUntil([&] {
                // Only the guest is serviced, so to it the host looks dead after the 400 ms peer
                // time-out, and the guest becomes host of a session of one.
                guest.net.Service(1);
                return guest.net.m_idHost == guest.net.m_idLocal && guest.net.m_nPlayers == 1;
            }));
        // Now both run again, and the one whose session is over learns of it; its local id falling
        // to 0 is the sign that it went idle.
        ASSERT_TRUE(WaitUntil([&] {
            host.net.Service(1);
            guest.net.Service(1);
            return ended.net.m_idLocal == 0;
        }));
        EXPECT_EQ(ended.Messages(), std::vector<std::string>{k.message});
        // The callback runs once, even though servicing may go on after the end.
        EXPECT_EQ(ended.terminated, 1);
        EXPECT_EQ(ended.net.m_nPlayers, 0);
        EXPECT_EQ(ended.net.m_bInSession, 0);
        EXPECT_FALSE(ended.net.Peer()->InSession());
        EXPECT_TRUE(stays.Messages().empty());
        EXPECT_EQ(stays.net.m_nPlayers, 1);
        // Holds in both cases: the guest has taken over as host, or the host was never replaced.
        EXPECT_EQ(stays.net.m_idHost, stays.net.m_idLocal);
    }
}

// A press of Esc let go before the wait looks at the keyboard again still ends the connect wait.
TEST(NetSession, AShortEscPressEndsTheConnectWait)
{
    // The key events below go through SDL's event queue, so the events subsystem must be up first.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    platform::PeerSession probe(LoopbackOptions());
    ASSERT_EQ(probe.Host("x", "x", 0, kSandboxAppId), platform::NetResult::Ok);
    const uint16_t quiet = probe.Port();
    probe.Close(); // nobody answers there
    Player b;
    int passes = 0;
    b.net.m_pfnEscapePressed = [&passes] {
        // Press and release are both queued before EscapePressed is asked in this same pass.
        // SDL_PushEvent does not change SDL's keyboard state, so the key reads as up and only the
        // queued events can tell of the press; the wait must end with passes at 3.
        if (++passes == 3)
            for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event e{};
                e.type = type;
                e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
                e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                SDL_PushEvent(&e);
            }
        return app::EscapePressed();
    };
    EXPECT_EQ(b.net.ConnectSession("127.0.0.1", "Ben", quiet, kSandboxAppId), 0);
    EXPECT_TRUE(b.Messages().empty()) << "the user ended the wait";
    EXPECT_EQ(passes, 3); // the pass that came after the press
    // A press long before a wait does not end it at once.
    b.net.m_pfnEscapePressed = [&passes] {
        ++passes;
        return app::EscapePressed();
    };
    // Only the press is queued, with no release, and the delay lets it grow old before the next
    // wait begins.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_PushEvent(&e);
    SDL_Delay(300);
    platform::PeerOptions quick = LoopbackOptions();
    // With no Esc to end it, the wait runs until this connect time is up.
    quick.connectTimeoutMs = 300;
    b.net.SetOptions(quick);
    b.net.ResetPeer();
    passes = 0;
    EXPECT_EQ(b.net.ConnectSession("127.0.0.1", "Ben", quiet, kSandboxAppId), 0);
    // More than one pass means that the first one did not take the old press for a new one.
    EXPECT_GT(passes, 1);
    SDL_Quit();
}

// Points XDG_DATA_HOME at a temporary folder, so the lobby records are written there and not among
// the user's own data. The variable belongs to the whole process, so it is put back after each
// test.
class Lobby : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied, since the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override
    {
        // An empty saved_ means that the variable was not set, which differs from set but empty,
        // so it is removed again.
        if (saved_) setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }
    TempFolder dir_;
    std::optional<std::string> saved_;
};

// Takes the record from writing to removal, then makes the write fail.
TEST_F(Lobby, RegisterWritesTheRecordAndUnregisterRemovesIt)
{
    const std::string path = app::LobbyRecordPath(kSandboxAppId);
    EXPECT_EQ(path, dir_ / "data/Quillmorax3D/lobby/{81A83B95-073B-45B4-A567-810F97F99B77}.ini");
    ASSERT_TRUE(app::RegisterLobbyApp(kSandboxAppId, "/opt/quill/bin/sandbox"));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The program's path is split at its last slash: "/opt/quill/bin/sandbox" gives File=sandbox,
    // and the folder part serves as both Path and CurrentDirectory.
    for (const char* line : {"ApplicationName=Quillmorax", "Guid={81A83B95-073B-45B4-A567-810F97F99B77}",
                             "File=sandbox", "Path=/opt/quill/bin", "CurrentDirectory=/opt/quill/bin"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
    EXPECT_TRUE(app::UnregisterLobbyApp(kSandboxAppId));
    EXPECT_FALSE(std::ifstream(path).good());
    // Removing a record that is already gone counts as success, so unregistering twice does no
    // harm.
    EXPECT_TRUE(app::UnregisterLobbyApp(kSandboxAppId)); // nothing left to remove

    // A data folder that cannot be made: the failure is told.
    std::ofstream(dir_ / "file") << "x";
    // The data home is now a regular file, and no folder can be made beneath a file, so
    // registering must return false.
    setenv("XDG_DATA_HOME", (dir_ / "file").c_str(), 1);
    EXPECT_FALSE(app::RegisterLobbyApp(kSandboxAppId, "/opt/quill/bin/sandbox"));
}

} // namespace
