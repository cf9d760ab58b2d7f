// A sandbox window that joins a host on 127.0.0.1 through its Network dialog and shows the
// host's model and marker; one whose join fails keeps drawing and says why.
#include "app/app_globals.h"
#include "app/menu_resources.h"
#include "app/net_play.h"
#include "app/network_dialog.h"
#include "app/sandbox_app.h"
#include "platform/windowed/image_file.h"
#include "platform/windowed/midi_out.h"
#include "require_display.h"
#include "tests/temp_folder.h"
#include "world/world.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <imgui.h>

namespace fs = std::filesystem;

namespace {

class JoiningApp : public app::CSandboxApp {
public:
    JoiningApp()
    {
        SetDialogs(std::make_unique<platform::ScriptedDialogs>());
        SetMidiOpener([] { return std::unique_ptr<platform::MidiOut>(); });
    }
    std::function<void(JoiningApp&)> onFrame;
    int frames = 0;

protected:
    int FrameMove() override
    {
        ++frames;
        if (onFrame) onFrame(*this);
        return CSandboxApp::FrameMove();
    }
};

platform::PeerOptions Loopback()
{
    platform::PeerOptions o;
    o.bindAddress = "127.0.0.1";
    o.peerTimeoutMs = 5000;
    return o;
}

// The program's folders in a temporary folder, the working folder and the settings there while
// it lives.
struct ProgramFolder {
    ProgramFolder() : old(fs::current_path())
    {
        fs::copy(SANDBOX_RESOURCES_DIR, dir / "Resources", fs::copy_options::recursive);
        fs::create_directory(dir / "Data");
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        fs::current_path(dir.Path());
    }
    ~ProgramFolder()
    {
        fs::current_path(old);
        unsetenv("XDG_CONFIG_HOME");
    }
    TempFolder dir;
    fs::path old;
};

// A port of 127.0.0.1 where nobody listens now.
uint16_t FreePort()
{
    platform::PeerSession probe(Loopback());
    if (probe.Host("x", "x", 0, app::kSandboxAppId) != platform::NetResult::Ok) return 0;
    const uint16_t port = probe.Port();
    probe.Close();
    return port;
}

struct Pixels {
    int red = 0, magenta = 0;
};

Pixels Count(const gfx::Image& im)
{
    Pixels p;
    for (gfx::Color c : im.pixels) {
        const int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
        if (r > 150 && g < 70 && b < 70) ++p.red;
        if (r > 150 && b > 150 && g < 70) ++p.magenta;
    }
    return p;
}

} // namespace

TEST(NetworkPlay, AJoiningWindowShowsTheHostsModelAndMarker)
{
    REQUIRE_DISPLAY();
    ProgramFolder folder;
    TempFolder& dir = folder.dir;

    // The host: a session of its own in this process, sending the joiner's own model beside it,
    // in red, under a magenta marker.
    app::CNetSession hostNet{[] { return nullptr; }, Loopback()};
    hostNet.InitPeer();
    app::CNetPlay host{hostNet};
    host.Connect();
    ASSERT_EQ(hostNet.HostSession("Play", "Hana#FF00FF", 0, app::kSandboxAppId), 0); // port 0 is refused
    const uint16_t port = FreePort();
    ASSERT_EQ(hostNet.HostSession("Play", "Hana#FF00FF", port, app::kSandboxAppId), 1);

    const std::string shot = dir / "joined.png";
    std::vector<uint8_t> state(app::kMaxModelState);
    std::string status, reopened;
    app::NetworkDialog* first = nullptr;
    bool hidden = false, same = false;
    int remoteLength = 0;
    JoiningApp sandbox;
    sandbox.onFrame = [&](JoiningApp& a) {
        hostNet.Service();
        if (a.frames == 2) a.PostCommand(app::kCmdNetwork);
        if (a.frames == 4) {
            app::NetworkDialog* d = a.NetworkDlg();
            ASSERT_NE(d, nullptr);
            d->OnCommand(app::kIdNetConnect);
            d->hostName = "127.0.0.1";
            d->port = std::to_string(port);
            d->userName = "Gus";
            a.NetPlay().Session().m_pfnEscapePressed = [&] {
                hostNet.Service();
                return false;
            };
            d->OnCommand(app::kIdNetStart);
            status = d->Status();
        }
        if (a.frames > 4 && world::g_pWorld != nullptr) {
            const size_t size = app::EncodeModelState(*world::g_pWorld, state.data());
            for (size_t at = 2; at < size; at += 16) {
                if ((state[at + 1] & 0x0F) >= 2) { // a header: 3 to the side
                    float x;
                    std::memcpy(&x, &state[at + 4], 4);
                    x += 3.0f;
                    std::memcpy(&state[at + 4], &x, 4);
                } else {
                    state[at + 2] = 0x00; // red in 5:5:5
                    state[at + 3] = 0x7C;
                }
            }
            hostNet.SendToAll(state.data(), size);
        }
        if (a.frames == 24) {
            first = a.NetworkDlg();
            first->OnClose(); // out of the way of the picture
            hidden = a.NetworkDlg() == nullptr;
        }
        if (a.frames == 30) a.RequestScreenshot(shot);
        if (a.frames == 32) {
            remoteLength = a.NetPlay().Current(0).m_nLength;
            a.PostCommand(app::kCmdNetwork); // back again, still in the session
        }
        if (a.frames == 34) {
            ASSERT_NE(a.NetworkDlg(), nullptr);
            same = a.NetworkDlg() == first;
            a.NetworkDlg()->RefreshStatus();
            reopened = a.NetworkDlg()->Status();
            a.PostClose();
        }
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);

    EXPECT_EQ(status, "Connected. 2 players in this session.");
    EXPECT_EQ(reopened, status);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(same) << "the same dialog comes back";
    EXPECT_EQ(app::g_Settings.HostName, "127.0.0.1");
    for (int i = 0; i < 2000 && hostNet.m_nPlayers != 1; ++i) hostNet.Service(1);
    EXPECT_EQ(hostNet.m_nPlayers, 1); // the joiner left when its window closed
    EXPECT_GT(remoteLength, 2);
    gfx::Image im;
    ASSERT_TRUE(gfx::ReadPng(shot, im));
    const Pixels p = Count(im);
    EXPECT_GT(p.red, 5) << "the host's model";
    EXPECT_GT(p.magenta, 50) << "the host's marker";
}

// A connect to a port where nobody listens: the window keeps drawing through the wait, which
// then says why it failed. The chat log, once it holds more lines than it shows, shows its end.
TEST(NetworkPlay, AFailedConnectKeepsTheWindowDrawnAndTheChatLogShowsItsNewestLine)
{
    REQUIRE_DISPLAY();
    const ProgramFolder folder;
    const uint16_t nobody = FreePort();

    int drawnInWait = 0;
    bool atEnd = false;
    JoiningApp sandbox;
    auto* dialogs = static_cast<platform::ScriptedDialogs*>(&sandbox.GetDialogs());
    sandbox.onFrame = [&](JoiningApp& a) {
        if (a.frames == 2) a.PostCommand(app::kCmdNetwork);
        if (a.frames == 4) {
            app::NetworkDialog* d = a.NetworkDlg();
            ASSERT_NE(d, nullptr);
            platform::PeerOptions quick = Loopback();
            quick.connectTimeoutMs = 500;
            a.NetPlay().Session().SetOptions(quick);
            a.NetPlay().Session().ResetPeer();
            d->OnCommand(app::kIdNetConnect);
            d->hostName = "127.0.0.1";
            d->port = std::to_string(nobody);
            d->userName = "Gus";
            const int first = ImGui::GetFrameCount();
            a.NetPlay().Session().m_pfnEscapePressed = [&drawnInWait, first] {
                drawnInWait = ImGui::GetFrameCount() - first;
                return false;
            };
            d->OnCommand(app::kIdNetStart);
            for (int i = 0; i < 40; ++i) a.NetPlay().AppendChatLine("Hana", "line " + std::to_string(i));
        }
        if (a.frames == 8) {
            atEnd = a.NetworkDlg()->ChatLogAtEnd();
            a.PostClose();
        }
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);

    EXPECT_GT(drawnInWait, 3) << "frames drawn while connecting";
    ASSERT_FALSE(dialogs->Calls().empty());
    EXPECT_EQ(dialogs->Calls().front().text, "Failed to connect session: no answer from the host.");
    EXPECT_TRUE(atEnd);
}
