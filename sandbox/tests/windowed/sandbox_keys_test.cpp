// The sandbox window worked as a user works it: keys, clicks and typed text go through the
// framework's event routing (accelerators, dialogs, the 3D area's devices) as the window
// system delivers them.
#include "app/input_state.h"
#include "app/menu_resources.h"
#include "app/net_play.h"
#include "app/network_dialog.h"
#include "tests/windowed/sandbox_fixture.h"
#include "tests/windowed/test_app.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

platform::PeerOptions Loopback()
{
    platform::PeerOptions o;
    o.bindAddress = "127.0.0.1";
    o.peerTimeoutMs = 5000;
    return o;
}

uint16_t FreeLoopbackPort()
{
    platform::PeerSession probe(Loopback());
    if (probe.Host("x", "x", 0, app::kSandboxAppId) != platform::NetResult::Ok) return 0;
    const uint16_t port = probe.Port();
    probe.Close();
    return port;
}

// The window has the keyboard and the pointer rests at (x, y) of the window: the interface
// reads the pointer's place from the window system, not from pushed events.
void PointAt(SDL_Window* window, int x, int y)
{
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    SDL_WarpMouseInWindow(window, x, y);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    e.window.windowID = SDL_GetWindowID(window);
    SDL_PushEvent(&e);
}

void Type(SDL_Window* window, const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(window);
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
}

// A key pressed and released before the next frame, as a quick tap arrives.
void Tap(SDL_Keycode key)
{
    PushKey(key, true);
    PushKey(key, false);
}

struct Centre {
    int x, y;
};
Centre CentreOf(const std::array<float, 4>& r)
{
    return {static_cast<int>((r[0] + r[2]) / 2), static_cast<int>((r[1] + r[3]) / 2)};
}

// A suite of its own: the fixture is shared with other files.
class SandboxKeys : public SandboxApp {};

} // namespace

TEST_F(SandboxKeys, TheChatLineTakesTypingEnterSendsAndEmptiesItAndShortTapsCount)
{
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    TestApp sandbox;
    sandbox.NetPlay().Session().SetOptions(Loopback());
    sandbox.NetPlay().Session().ResetPeer();
    sandbox.LimidFPS = 0;
    struct Seen {
        bool focused = false;
        std::string afterEnter, log, afterReclick, afterBackspace;
        bool fits = false;
    } seen;
    Centre chat{}, log{};
    // Each step waits a few frames for the pointer and the events to arrive.
    sandbox.onFrame = [&](TestApp& a) {
        app::NetworkDialog* d = a.NetworkDlg();
        switch (a.frames) {
        case 2: a.PostCommand(app::kCmdNetwork); break;
        case 4:
            ASSERT_NE(d, nullptr);
            d->port = std::to_string(port);
            d->OnCommand(app::kIdNetStart);
            break;
        case 8: {
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->StartLabel(), "End") << d->Status();
            chat = CentreOf(d->ChatRect());
            log = {chat.x, static_cast<int>(d->ChatRect()[1]) - 30}; // the chat log above it
            int w = 0, h = 0;
            SDL_GetWindowSize(a.Window(), &w, &h);
            const platform::ModelessDialog::Bounds b = d->LastBounds();
            seen.fits = b.left >= 0 && b.top >= 0 && b.right <= w && b.bottom <= h;
            PointAt(a.Window(), chat.x, chat.y);
            break;
        }
        case 12: PushClick(a.Window(), chat.x, chat.y); break;
        case 15:
            seen.focused = d->ChatHasFocus();
            Type(a.Window(), "abc");
            break;
        case 18: Tap(SDLK_RETURN); break; // the dialogs' accelerator sends the line
        case 21: Type(a.Window(), "d"); break;
        case 24:
            seen.afterEnter = d->chatInput;
            seen.log = a.NetPlay().ChatLogText();
            PointAt(a.Window(), log.x, log.y);
            break;
        case 28: PushClick(a.Window(), log.x, log.y); break;
        case 31: PointAt(a.Window(), chat.x, chat.y); break;
        case 35: PushClick(a.Window(), chat.x, chat.y); break;
        case 38: Type(a.Window(), "xyz"); break;
        case 41:
            seen.afterReclick = d->chatInput;
            Tap(SDLK_BACKSPACE);
            break;
        case 44:
            seen.afterBackspace = d->chatInput;
            a.PostClose();
            break;
        case 300: a.PostClose(); break; // bounded whatever went wrong
        default: break;
        }
    };
    ASSERT_EQ(sandbox.Create(), 0);
    sandbox.Run();
    EXPECT_TRUE(seen.fits) << "the Network dialog lies inside the default window";
    EXPECT_TRUE(seen.focused) << "the click did not give the chat line the keyboard";
    EXPECT_NE(seen.log.find(">abc"), std::string::npos) << seen.log;
    EXPECT_EQ(seen.afterEnter, "d") << "the sent line stayed in the field";
    EXPECT_EQ(seen.afterReclick, "xyz") << "a click into a field selects its text, typing replaces it";
    EXPECT_EQ(seen.afterBackspace, "xy") << "a tap shorter than a frame was lost";
}

TEST_F(SandboxKeys, ScriptsReadTheMouseInTheThreeDAreasPixels)
{
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    int menu = 0, x = -1, y = -1;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            menu = a.MenuBarHeight();
            PointAt(a.Window(), 50, menu + 60);
        }
        if (a.frames == 8) {
            x = app::g_nMouseX;
            y = app::g_nMouseY;
            a.PostClose();
        }
    };
    ASSERT_EQ(sandbox.Create(), 0);
    sandbox.Run();
    EXPECT_GT(menu, 0);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60) << "the menu bar above the 3D area is not counted";
}

TEST_F(SandboxKeys, TheInputMapIsKeptInTheSettingsFile)
{
    // A map from an earlier run: Button 0 on W (not Up) and joystick button 6, Rotate
    // left/right on the third axis; Button 1 (Down by default) has nothing.
    std::string map = app::InitInput()->MapText();
    const auto replace = [&map](const std::string& from, const std::string& to) {
        const size_t at = map.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << map;
        map.replace(at, from.size(), to);
    };
    replace("21:K82", "21:K26 21:B5");
    replace("22:K81", "");
    replace("1:A0", "1:A2");
    fs::create_directories(fs::path(SettingsFile()).parent_path());
    { std::ofstream(SettingsFile()) << "InputMap=" << map << "\n"; }
    TestApp sandbox;
    int key = -2, button = -2, axis = -2, down = -2;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames != 2) return;
        platform::InputDeviceManager* input = a.InputDevices();
        ASSERT_NE(input, nullptr);
        key = input->KeyFor(21);
        button = input->ButtonFor(21);
        axis = input->AxisFor(1);
        down = input->KeyFor(22);
        input->SetButton(22, 7); // as the Configure Input dialog maps it
        a.PostClose();
    };
    ASSERT_EQ(sandbox.Create(), 0);
    sandbox.Run();
    EXPECT_EQ(key, SDL_SCANCODE_W);
    EXPECT_EQ(button, 5);
    EXPECT_EQ(axis, 2);
    EXPECT_EQ(down, SDL_SCANCODE_UNKNOWN);
    std::ifstream in(SettingsFile());
    std::string line, stored;
    while (std::getline(in, line))
        if (line.rfind("InputMap=", 0) == 0) stored = line.substr(9);
    std::istringstream entries(stored);
    std::vector<std::string> got{std::istream_iterator<std::string>(entries), {}};
    for (const char* e : {"21:K26", "21:B5", "22:B7", "1:A2", "23:K80"}) // 23: Left, by default
        EXPECT_NE(std::find(got.begin(), got.end(), e), got.end()) << e << " in " << stored;
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& e) { return e.rfind("22:K", 0) == 0; }), 0);
}
