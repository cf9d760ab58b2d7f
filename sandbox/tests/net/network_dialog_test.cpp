// The Network dialog driven through its commands, as its controls post them.

#include "app/network_dialog.h"
#include "world/world.h"

#include "../temp_folder.h"
#include "platform/clock.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// ParsePort gives back its second argument whenever the text is no port. The cases pass 9, which
// no valid case uses, so a result of 9 can only mean a refusal. A leading blank is allowed, and 0
// and 65536 are the first refused values on either side of the range.
TEST(NetworkDialog, PortFieldTakesOnly1To65535)
{
    const struct {
        const char* text;
        uint32_t port;
    } cases[] = {{"2345", 2345}, {" 80", 80}, {"65535", 65535}, {"0", 9}, {"65536", 9}, {"-5", 9}, {"abc", 9}, {"", 9}};
    for (const auto& k : cases) EXPECT_EQ(app::ParsePort(k.text, 9), k.port) << k.text;
}

// Joins a real session and play object, bound to loopback, to the dialog under test, with scripted
// dialogs answering in place of message boxes and the colour chooser. The order of the members
// matters: play_ holds net_, and dialog_ comes last so that it is destroyed before the objects its
// hooks point into.
class Dialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept as a copy, since the pointer from getenv may not outlive the setenv below. The
        // optional stays empty when the variable was not set, which TearDown tells apart from set
        // but empty.
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        net_.InitPeer();
        // Has to be set before the dialog is built, since the dialog fills its user name field
        // from the settings.
        settings_.PlayerName = "Ann";
        app::NetworkDialog::Hooks hooks;
        hooks.pause = [this](bool p) { pauses_.push_back(p); };
        hooks.world = [this] { return &world_; };
        // The return type is spelled out because a deduced one would drop the reference and return
        // a copy, whose recorded calls the tests would never see.
        hooks.dialogs = [this]() -> platform::Dialogs& { return dialogs_; };
        hooks.programPath = "/opt/quill/sandbox";
        dialog_ = std::make_unique<app::NetworkDialog>(play_, settings_, std::move(hooks));
    }
    void TearDown() override
    {
        if (saved_) setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }
    static platform::PeerOptions Loopback()
    {
        platform::PeerOptions o;
        o.bindAddress = "127.0.0.1";
        return o;
    }
    // Hosts on port 0, which lets the system choose, and returns the number it chose. The probe
    // goes out of scope on return, so the dialog can then bind that port itself. The check is an
    // EXPECT because gtest's ASSERT macros only compile in functions that return void.
    uint16_t FreePort()
    {
        platform::PeerSession probe(Loopback());
        EXPECT_EQ(probe.Host("x", "x", 0, app::kSandboxAppId), platform::NetResult::Ok);
        return probe.Port();
    }

    TempFolder dir_;
    std::optional<std::string> saved_;
    platform::ScriptedDialogs dialogs_;
    app::CNetSession net_{[this] { return &dialogs_; }, Loopback()};
    app::CNetPlay play_{net_};
    app::Settings settings_;
    world::CWorld world_{1.0f / 30.0f, 10};
    std::vector<bool> pauses_;
    std::unique_ptr<app::NetworkDialog> dialog_;
};

// Walks one session from idle through hosting, chat and pause to its end. The same command id both
// starts and ends it, so what kIdNetStart does depends on whether a session is running, as
// StartLabel shows.
TEST_F(Dialog, HostsChatsStopsTheWorldAndEnds)
{
    app::NetworkDialog& d = *dialog_;
    EXPECT_EQ(d.Status(), "Push 'Start' to Hosting or Connecting");
    EXPECT_EQ(d.StartLabel(), "Start");
    EXPECT_TRUE(d.hostMode);
    EXPECT_EQ(d.userName, "Ann");
    EXPECT_EQ(d.port, "2345");
    EXPECT_EQ(d.sessionName, "Quillmorax");
    EXPECT_FALSE(d.SendEnabled());

    d.port = std::to_string(FreePort());
    d.sessionName = "Evening";
    d.OnCommand(app::kIdNetStart);
    EXPECT_EQ(d.Status(), "Hosting. 1 players in this session.");
    EXPECT_EQ(d.StartLabel(), "End");
    EXPECT_TRUE(d.SendEnabled());
    EXPECT_FALSE(d.ColourEnabled());
    // Start writes the fields back to the settings as well as opening the session.
    EXPECT_EQ(settings_.SessionName, "Evening");
    EXPECT_EQ(std::to_string(settings_.PortNo), d.port);
    EXPECT_EQ(play_.PlayerLines(), std::vector<std::string>{"FFFFFF *HAnn"});
    d.RefreshStatus();
    EXPECT_FALSE(d.RadiosEnabled());
    EXPECT_EQ(d.hostName, "127.0.0.1");

    d.chatInput = "hello";
    d.OnCommand(app::kIdNetSend);
    EXPECT_TRUE(d.chatInput.empty());
    // The match runs over the line end to the underscore, so the chat line has to be the last one
    // before it.
    EXPECT_NE(play_.ChatLogText().find("Ann>hello\r\n_"), std::string::npos);

    // The test sets the box before it posts the command, because the handler reads the new state
    // from the field.
    d.pauseChecked = true;
    d.OnCommand(app::kIdNetPause);
    EXPECT_EQ(world_.m_bStopped, 1);
    d.pauseChecked = false;
    d.OnCommand(app::kIdNetPause);
    EXPECT_EQ(world_.m_bStopped, 0);

    d.OnCommand(app::kIdNetStart); // End
    EXPECT_EQ(net_.m_nPlayers, 0);
    EXPECT_EQ(d.Status(), "Push 'Start' to Hosting or Connecting");
    EXPECT_EQ(d.StartLabel(), "Start");
    EXPECT_TRUE(d.RadiosEnabled());
    // From Start to End the hook ran just twice, first with true and then with false. The extra
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(pauses_, (std::vector<bool>{true, false}));
    EXPECT_TRUE(dialogs_.Calls().empty());

    // A port that is not one keeps the last; hosting on a taken port is told.
    platform::PeerSession taken(Loopback());
    ASSERT_EQ(taken.Host("x", "x", 0, app::kSandboxAppId), platform::NetResult::Ok);
    // The typed 99999 is out of range, so the stored port is used instead. That is the one taken
    // holds, so hosting fails with a single message and the button still says Start.
    settings_.PortNo = taken.Port();
    d.port = "99999";
    d.OnCommand(app::kIdNetStart);
    EXPECT_EQ(settings_.PortNo, taken.Port());
    ASSERT_EQ(dialogs_.Calls().size(), 1u);
    EXPECT_EQ(dialogs_.Calls()[0].text, "Failed  to create session.");
    EXPECT_EQ(d.StartLabel(), "Start");
}

// A colour is stored as a # and six hex digits at the end of the name. Choosing another replaces
// that ending instead of adding a second one, so #00FF00 gives way to #FF0000.
TEST_F(Dialog, ColourGoesIntoTheNameWithinItsField)
{
    app::NetworkDialog& d = *dialog_;
    d.userName = "Ann#00FF00";
    dialogs_.QueueColor(0x0000FFu); // the chooser's red (0x00BBGGRR)
    d.OnCommand(app::kIdNetColour);
    EXPECT_EQ(settings_.PlayerName, "Ann#FF0000");
    EXPECT_EQ(d.userName, "Ann#FF0000");
    d.OnCommand(app::kIdNetColour); // cancelled: the colour stays
    EXPECT_EQ(d.userName, "Ann#FF0000");
    // Too long a name loses letters, not its colour: 24 of the 40 are kept, and with the 7
    // characters of #0000FF the field holds 31.
    d.userName = std::string(40, 'a');
    dialogs_.QueueColor(0xFF0000u);
    d.OnCommand(app::kIdNetColour);
    EXPECT_EQ(d.userName, std::string(24, 'a') + "#0000FF");
}

TEST_F(Dialog, LobbyRecordIsRegisteredAndRemovedOrTheFailureTold)
{
    app::NetworkDialog& d = *dialog_;
    d.OnCommand(40154);
    d.OnCommand(40155);
    // An ordinary file now stands where the data folder should be, so nothing can be created
    // beneath it and registering has to fail. TearDown puts the variable back.
    std::ofstream(dir_ / "file") << "x";
    setenv("XDG_DATA_HOME", (dir_ / "file").c_str(), 1);
    d.OnCommand(40154);
    const std::vector<std::string> expected{"Successfully registered lobby support.", "Application lobby information removed.",
                                            "Failed to register lobby support."};
    // Fatal on a mismatch, because the loop indexes the calls by the expected count.
    ASSERT_EQ(dialogs_.Calls().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dialogs_.Calls()[i].text, expected[i]);
        EXPECT_EQ(dialogs_.Calls()[i].caption, "Quillmorax Lobby");
    }
}

// Three stages share one host: refused names, a join that succeeds, and the host leaving so that
// the player takes over.
TEST_F(Dialog, JoiningWithoutAUserNameSaysWhatIsWrong)
{
    platform::PeerOptions o = Loopback();
    // The loop after the join runs for twice this time, 600 ms, so a guest that had sent nothing
    // would be past the limit by then.
    o.firstMessageMs = 300;
    platform::PeerSession host(o);
    ASSERT_EQ(host.Host("Play", "Hana", 0, app::kSandboxAppId), platform::NetResult::Ok);
    std::vector<platform::PlayerId> heardFrom;
    platform::PeerCallbacks cb;
    cb.received = [&](platform::PlayerId from, const uint8_t*, size_t) { heardFrom.push_back(from); };
    host.SetCallbacks(cb);
    // Host and joining player share one thread, so while Start waits for the join nobody else
    // would serve the host. This callback is run during that wait, and returning false lets the
    // wait go on.
    net_.m_pfnEscapePressed = [&host] { // the host answers while the join waits
        host.Service(1);
        return false;
    };
    app::NetworkDialog& d = *dialog_;
    // Names that show nothing in the list, in either mode.
    for (const bool hosting : {false, true})
        for (const char* name : {"", "   ", "#FF0000", "  #00FF00"}) {
            SCOPED_TRACE(::testing::Message() << (hosting ? "hosting as " : "joining as ") << '"' << name << '"');
            // Cleared on each of the eight rounds, so that the count of one below belongs to this
            // name and mode alone.
            dialogs_.ClearCalls();
            d.OnCommand(hosting ? app::kIdNetHost : app::kIdNetConnect);
            d.hostName = "127.0.0.1";
            d.port = std::to_string(host.Port());
            d.userName = name;
            d.OnCommand(app::kIdNetStart);
            ASSERT_EQ(dialogs_.Calls().size(), 1u);
            EXPECT_NE(dialogs_.Calls()[0].text.find("User Name"), std::string::npos) << dialogs_.Calls()[0].text;
            // An id of 0 means the player is in no session.
            EXPECT_EQ(net_.m_idLocal, 0u);
            EXPECT_EQ(d.StartLabel(), "Start");
        }

    // Named, the same join goes through; its model state goes at once, from a stopped world
    // too, so that the host keeps the place.
    dialogs_.ClearCalls();
    d.OnCommand(app::kIdNetConnect);
    d.pauseChecked = true;
    d.OnCommand(app::kIdNetPause);
    d.hostName = "127.0.0.1";
    d.port = std::to_string(host.Port());
    d.userName = "Gus";
    d.OnCommand(app::kIdNetStart);
    EXPECT_NE(net_.m_idLocal, 0u);
    // Any dialog here is a failure, reported with its own text so that the cause can be read from
    // the log.
    for (const auto& c : dialogs_.Calls()) ADD_FAILURE() << c.text;
    const uint32_t start = platform::TimeMs();
    while (platform::TimeMs() - start < 2 * o.firstMessageMs) {
        host.Service(1);
        net_.Service(1);
    }
    EXPECT_EQ(host.Players().size(), 2u);
    // A single entry means that one message, and no more, came from the guest in the 600 ms.
    EXPECT_EQ(heardFrom, std::vector<platform::PlayerId>{net_.m_idLocal});
    d.RefreshStatus();
    EXPECT_EQ(d.Status(), "Connected. 2 players in this session.");
    EXPECT_FALSE(d.hostMode);

    // The host leaves: this player hosts on, and the dialog says so with its own addresses.
    host.Close();
    ASSERT_TRUE(WaitUntil([&] {
        net_.Service(1);
        return net_.m_idLocal == net_.m_idHost && net_.m_nPlayers == 1;
    }));
    d.RefreshStatus();
    EXPECT_EQ(d.Status(), "Hosting. 1 players in this session.");
    // The user had chosen to connect; the refresh switches the mode to follow the session's new
    // role.
    EXPECT_TRUE(d.hostMode);
    EXPECT_EQ(d.hostName, "127.0.0.1");
    EXPECT_EQ(d.StartLabel(), "End");
}

TEST_F(Dialog, ASessionThatEndsLeavesTheDialogIdle)
{
    // This player hosts and stops answering; its guest goes on without it.
    platform::PeerOptions o = Loopback();
    o.peerTimeoutMs = 400;
    // SetUp has already run InitPeer with the earlier options, so the peer is reset after the
    // shorter timeout is set.
    net_.SetOptions(o);
    net_.ResetPeer();
    app::NetworkDialog& d = *dialog_;
    d.port = std::to_string(FreePort());
    d.OnCommand(app::kIdNetStart);
    ASSERT_EQ(net_.m_nPlayers, 1);
    platform::PeerSession guest(o);
    // Connect only begins the exchange, hence Pending. It completes in the loop below, which has
    // to serve both ends because they share this thread.
    ASSERT_EQ(guest.Connect("127.0.0.1", static_cast<uint16_t>(std::stoi(d.port)), "Gus", app::kSandboxAppId),
              platform::NetResult::Pending);
    ASSERT_TRUE(WaitUntil([&] {
        net_.Service(1);
        guest.Service(1);
        return net_.m_nPlayers == 2 && guest.Players().size() == 2;
    }));
    d.RefreshStatus();
    EXPECT_FALSE(d.RadiosEnabled());
    // Only the guest is served here. The silent host passes the 400 ms limit, and the guest drops
    // it and becomes host of a session of one.
    ASSERT_TRUE(WaitUntil([&] {
        guest.Service(1);
        return guest.IsHost() && guest.Players().size() == 1;
    }));
    // Served again, the former host finds that it has been left behind, and its local id falls to
    // 0.
    ASSERT_TRUE(WaitUntil([&] {
        net_.Service(1);
        return net_.m_idLocal == 0;
    }));
    d.RefreshStatus();
    EXPECT_EQ(d.Status(), "Push 'Start' to Hosting or Connecting");
    EXPECT_EQ(d.StartLabel(), "Start");
    EXPECT_TRUE(d.RadiosEnabled());
    EXPECT_FALSE(d.SendEnabled());
    EXPECT_TRUE(play_.PlayerLines().empty());
    ASSERT_EQ(dialogs_.Calls().size(), 1u);
    EXPECT_NE(dialogs_.Calls()[0].text.find("went on without it"), std::string::npos) << dialogs_.Calls()[0].text;
}

// The list text drops the six colour digits and the blank after them, keeps the two mark columns
// and puts a blank before the name. So "FFFFFF *HAnn" splits into "*H" and "Ann" and becomes "*H
// Ann". Blank marks keep their width, which lines the names up, and a line with only a colour
// gives an empty text.
TEST(NetworkDialog, PlayerListShowsTheMarksAndTheName)
{
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {{"FFFFFF *HAnn", "*H Ann"}, {"FF0000  HHana", " H Hana"}, {"00FF00 * Gus", "*  Gus"},
                 {"0000FF   Ben", "   Ben"}, {"FFFFFF", ""}};
    for (const auto& k : cases) EXPECT_EQ(app::PlayerListText(k.line), k.shown) << k.line;
}

} // namespace
