#include "platform/windowed/input_config_dialog.h"
#include "platform/windowed/input_devices.h"
#include "require_display.h"
#include "tests/windowed/test_app.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

using platform::DeviceEvent;
using platform::InputDeviceManager;
using platform::kKeyboardSemantic;

namespace {

platform::ActionFormat Format()
{
    platform::ActionFormat f;
    f.mapName = "Quill Game";
    f.actions = {
        {1, 0x24008201u, "Rotate left/right"}, {2, 0x24010202u, "Rotate up/down"},
        {7, 0x24004601u, "HatSwitch"},         {21, kKeyboardSemantic + 0xC8u, "Button 0"},
        {28, kKeyboardSemantic + 0x1Eu, "Button 7"}, {19, kKeyboardSemantic + 0x33u, "Turn Left"},
    };
    return f;
}

SDL_Event Key(SDL_Scancode sc, bool down, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

} // namespace

TEST(InputDevices, AxisScalingHatDirectionsAndKeyCodes)
{
    const struct {
        int value, deadZone, expected;
    } axes[] = {
        {0, 500, 0},          {32767, 500, 1000},  {-32768, 500, -1000}, {1000, 500, 0},
        {1638, 500, 0},       {16384, 500, 474},   {-16384, 500, -474},  {16384, 0, 500},
        {32767, 10000, 0},
    };
    for (const auto& a : axes)
        EXPECT_EQ(InputDeviceManager::ScaleAxis(a.value, a.deadZone, -1000, 1000), a.expected) << a.value;

    EXPECT_EQ(InputDeviceManager::HatDirection(SDL_HAT_CENTERED), 0xFFFFFFFFu);
    EXPECT_EQ(InputDeviceManager::HatDirection(SDL_HAT_UP), 0u);
    EXPECT_EQ(InputDeviceManager::HatDirection(SDL_HAT_RIGHT), 9000u);
    EXPECT_EQ(InputDeviceManager::HatDirection(SDL_HAT_LEFTUP), 31500u);

    EXPECT_EQ(InputDeviceManager::ScancodeOfKeyCode(0x1E), SDL_SCANCODE_A);
    EXPECT_EQ(InputDeviceManager::ScancodeOfKeyCode(0xC8), SDL_SCANCODE_UP);
    EXPECT_EQ(InputDeviceManager::ScancodeOfKeyCode(0x33), SDL_SCANCODE_COMMA);
    EXPECT_EQ(InputDeviceManager::ScancodeOfKeyCode(0x00), SDL_SCANCODE_UNKNOWN);
}

TEST(InputDevices, KeysFillTheKeyboardsBufferWhileItHasTheKeyboard)
{
    InputDeviceManager input;
    int added = 0;
    ASSERT_TRUE(input.Create(Format(), [&](platform::InputDevice& d) {
        ++added;
        d.SetDeadZone(500);
        d.state.assign(156, 0);
    }));
    ASSERT_GE(added, 1);
    platform::InputDevice& kb = *input.Devices().front();
    EXPECT_TRUE(kb.IsKeyboard());
    EXPECT_EQ(kb.state.size(), 156u);
    EXPECT_EQ(input.KeyFor(21), SDL_SCANCODE_UP);
    EXPECT_EQ(input.KeyFor(1), SDL_SCANCODE_UNKNOWN); // an axis has no key

    ASSERT_TRUE(kb.Acquire());
    input.HandleEvent(Key(SDL_SCANCODE_UP, true), true);
    input.HandleEvent(Key(SDL_SCANCODE_UP, true, true), true); // repeats are not changes
    input.HandleEvent(Key(SDL_SCANCODE_Q, true), true);        // not mapped
    input.HandleEvent(Key(SDL_SCANCODE_UP, false), true);
    std::vector<DeviceEvent> got;
    ASSERT_TRUE(kb.Poll());
    ASSERT_TRUE(kb.GetDeviceData(got, 10));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].appValue, 21u);
    EXPECT_EQ(got[0].data, 0x80u);
    EXPECT_EQ(got[1].data, 0u);

    // The buffer keeps the last 32 changes; they are read ten at a time.
    for (int i = 0; i < 20; ++i) {
        input.HandleEvent(Key(SDL_SCANCODE_A, true), true);
        input.HandleEvent(Key(SDL_SCANCODE_A, false), true);
    }
    size_t total = 0;
    while (kb.GetDeviceData(got, 10) && !got.empty()) {
        EXPECT_LE(got.size(), 10u);
        total += got.size();
    }
    EXPECT_EQ(total, 32u);

    // While a dialog has the keyboard the device cannot be had, and keys are not kept.
    input.HandleEvent(Key(SDL_SCANCODE_A, true), false);
    EXPECT_FALSE(kb.GetDeviceData(got, 10));
    EXPECT_FALSE(kb.Acquire());
    input.HandleEvent(Key(SDL_SCANCODE_A, false), true); // kept: the 3D area has the keyboard again
    EXPECT_TRUE(kb.Acquire());
    input.HandleEvent(Key(SDL_SCANCODE_A, true), true);
    ASSERT_TRUE(kb.GetDeviceData(got, 10));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, 0u);
    EXPECT_EQ(got[1].data, 0x80u);

    // Another key for an action.
    input.SetKey(28, SDL_SCANCODE_SPACE);
    input.HandleEvent(Key(SDL_SCANCODE_SPACE, true), true);
    input.HandleEvent(Key(SDL_SCANCODE_A, false), true);
    ASSERT_TRUE(kb.GetDeviceData(got, 10));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].appValue, 28u);
    input.ResetKeys();
    EXPECT_EQ(input.KeyFor(28), SDL_SCANCODE_A);
}

TEST(InputDevices, EveryKeyChangeWhileTheThreeDAreaHasTheKeyboardIsRead)
{
    // Random runs of key changes, changes of who has the keyboard (told with the next key, or
    // by the framework on its own) and polls: what arrives while the 3D area has the keyboard
    // is read, in order, whenever the next poll comes; nothing else is.
    InputDeviceManager input;
    ASSERT_TRUE(input.Create(Format(), [](platform::InputDevice& d) { d.state.assign(156, 0); }));
    platform::InputDevice& kb = *input.Devices().front();
    const SDL_Scancode keys[] = {SDL_SCANCODE_UP, SDL_SCANCODE_A, SDL_SCANCODE_COMMA};
    const uint32_t values[] = {21, 28, 19};
    uint32_t x = 99;
    const auto next = [&x](uint32_t n) { return ((x = x * 1103515245 + 12345) >> 16) % n; };
    for (int run = 0; run < 200; ++run) {
        std::vector<DeviceEvent> expected, read, got;
        bool allowed = next(2) == 0;
        input.SetKeyboardAllowed(allowed);
        kb.Acquire();
        kb.GetDeviceData(got, 32); // what an earlier run left
        for (int step = 0; step < 30; ++step) {
            switch (next(4)) {
            case 0: allowed = !allowed; input.SetKeyboardAllowed(allowed); break;
            case 1: allowed = next(2) == 0; [[fallthrough]]; // told with the key
            default: {
                const uint32_t k = next(3);
                const bool down = next(2) == 0;
                input.HandleEvent(Key(keys[k], down), allowed);
                if (allowed) expected.push_back({values[k], down ? 0x80u : 0u});
                if (next(3) == 0) { // a poll
                    kb.Acquire();
                    kb.Poll();
                    while (kb.GetDeviceData(got, 10) && !got.empty()) read.insert(read.end(), got.begin(), got.end());
                }
            }
            }
        }
        input.SetKeyboardAllowed(true);
        kb.Acquire();
        while (kb.GetDeviceData(got, 10) && !got.empty()) read.insert(read.end(), got.begin(), got.end());
        ASSERT_EQ(read.size(), expected.size()) << "run " << run;
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].appValue, expected[i].appValue) << "run " << run << " event " << i;
            EXPECT_EQ(read[i].data, expected[i].data) << "run " << run << " event " << i;
        }
    }
}

TEST(InputDevices, JoystickAxesAndHatReachTheirActions)
{
    InputDeviceManager input;
    ASSERT_TRUE(input.Create(Format(), [](platform::InputDevice& d) { d.SetDeadZone(500); }));
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 0, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Event e;
    auto pump = [&] {
        // A poll stops at the end-of-poll marker an earlier poll may have left in the queue
        // (a window loop that closed after one event); a second round reads what lies behind it.
        SDL_PumpEvents();
        for (int round = 0; round < 2; ++round)
            while (SDL_PollEvent(&e)) input.HandleEvent(e, true);
    };
    pump();
    ASSERT_EQ(input.Devices().size(), 2u);
    platform::InputDevice& js = *input.Devices()[1];
    EXPECT_FALSE(js.IsKeyboard());
    js.Acquire();
    std::vector<DeviceEvent> got;
    js.GetDeviceData(got, 10); // whatever the attach reported

    SDL_Joystick* handle = SDL_JoystickOpen(index);
    ASSERT_NE(handle, nullptr);
    SDL_JoystickSetVirtualAxis(handle, 0, 32767);
    SDL_JoystickSetVirtualAxis(handle, 1, 800); // inside the dead zone
    SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_RIGHT);
    SDL_JoystickUpdate();
    pump();
    ASSERT_TRUE(js.GetDeviceData(got, 10));
    bool sawAxis = false, sawHat = false;
    for (const DeviceEvent& ev : got) {
        if (ev.appValue == 1) {
            sawAxis = true;
            EXPECT_EQ(static_cast<int32_t>(ev.data), 1000);
        }
        EXPECT_NE(ev.appValue, 2u); // no change past the dead zone
        if (ev.appValue == 7) {
            sawHat = true;
            EXPECT_EQ(ev.data, 9000u);
        }
    }
    EXPECT_TRUE(sawAxis);
    EXPECT_TRUE(sawHat);

    SDL_JoystickClose(handle);
    SDL_JoystickDetachVirtual(index);
    pump();
    EXPECT_EQ(input.Devices().size(), 1u); // unplugged
}

TEST(InputDevices, JoystickButtonsAndAxesServeTheActionsTheyAreMappedTo)
{
    InputDeviceManager input;
    ASSERT_TRUE(input.Create(Format(), [](platform::InputDevice& d) { d.SetDeadZone(500); }));
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Event e;
    const auto pump = [&] {
        SDL_PumpEvents();
        for (int round = 0; round < 2; ++round)
            while (SDL_PollEvent(&e)) input.HandleEvent(e, true);
    };
    pump();
    ASSERT_EQ(input.Devices().size(), 2u);
    platform::InputDevice& js = *input.Devices()[1];
    js.Acquire();
    std::vector<DeviceEvent> got;
    js.GetDeviceData(got, 32);
    SDL_Joystick* handle = SDL_JoystickOpen(index);
    ASSERT_NE(handle, nullptr);
    input.NewControl(); // what the attach left

    // Unmapped buttons do nothing; the mapping dialog sees the button pressed and the axis moved.
    SDL_JoystickSetVirtualButton(handle, 2, SDL_PRESSED);
    SDL_JoystickUpdate();
    pump();
    ASSERT_TRUE(js.GetDeviceData(got, 32));
    EXPECT_TRUE(got.empty());
    std::optional<InputDeviceManager::Control> c = input.NewControl();
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->axis);
    EXPECT_EQ(c->number, 2);
    EXPECT_FALSE(input.NewControl().has_value()) << "held, not pressed again";
    SDL_JoystickSetVirtualAxis(handle, 3, -30000);
    SDL_JoystickUpdate();
    pump();
    c = input.NewControl();
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(c->axis);
    EXPECT_EQ(c->number, 3);
    js.GetDeviceData(got, 32);

    // Mapped: button 2 serves Button 7 (beside its key), axis 3 serves Rotate up/down.
    input.SetButton(28, 2);
    input.SetAxis(2, 3);
    SDL_JoystickSetVirtualButton(handle, 2, SDL_RELEASED);
    SDL_JoystickSetVirtualAxis(handle, 3, 32767);
    SDL_JoystickUpdate();
    pump();
    SDL_JoystickSetVirtualButton(handle, 2, SDL_PRESSED);
    SDL_JoystickUpdate();
    pump();
    ASSERT_TRUE(js.GetDeviceData(got, 32));
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const DeviceEvent& ev : got) seen.emplace_back(ev.appValue, ev.data);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1000u}, {28, 0u}, {28, 0x80u}}));
    EXPECT_EQ(input.KeyFor(28), SDL_SCANCODE_A);

    SDL_JoystickClose(handle);
    SDL_JoystickDetachVirtual(index);
    pump();
}

namespace {

// The shown window of the interface of that name ("dialog" or "dialog/child"), or null.
ImGuiWindow* Shown(const std::string& name)
{
    for (ImGuiWindow* w : GImGui->Windows) {
        // A child's name ends in its id: "dialog/child_0123ABCD".
        const std::string n = w->Name;
        if (w->Active && (n == name || (n.size() == name.size() + 9 && n.starts_with(name + "_")))) return w;
    }
    return nullptr;
}

// Presses the item of the label in that window on the next frame, as a click would.
void Press(const std::string& window, const char* label)
{
    if (ImGuiWindow* w = Shown(window)) ImGui::ActivateItem(ImHashStr(label, 0, w->ID));
}

} // namespace

TEST(InputDevices, TheConfigureInputDialogMapsAChosenActionToTheNextControlOfItsKind)
{
    REQUIRE_DISPLAY();
    InputDeviceManager input;
    ASSERT_TRUE(input.Create(Format(), nullptr));
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Event e;
    SDL_PumpEvents();
    for (int round = 0; round < 2; ++round)
        while (SDL_PollEvent(&e)) input.HandleEvent(e, true);
    ASSERT_EQ(input.Devices().size(), 2u);
    SDL_Joystick* handle = SDL_JoystickOpen(index);
    ASSERT_NE(handle, nullptr);
    const auto button = [&](int b, bool down) { SDL_JoystickSetVirtualButton(handle, b, down ? SDL_PRESSED : SDL_RELEASED); };
    const auto axis = [&](int a, int value) { SDL_JoystickSetVirtualAxis(handle, a, static_cast<Sint16>(value)); };

    // What a user does in the dialog, one step every few of its frames: choose "Button 7" (a key
    // action), move an axis (not taken), press a button (taken); choose "Rotate up/down" (an
    // axis action), press a button (not taken), move an axis (taken); Escape. Axes 4 and 5 are
    // a game controller's triggers, which start at one end.
    struct Seen {
        int buttonAfterAxis = 0, buttonAfterButton = 0, axisAfterButton = 0, axisAfterAxis = 0;
    } seen;
    const std::vector<std::function<void()>> steps = {
        [&] { Press("Configure Input/actions", "Button 7##action4"); },
        [&] { axis(3, -30000); },
        [&] {
            seen.buttonAfterAxis = input.ButtonFor(28);
            button(2, true);
        },
        [&] {
            seen.buttonAfterButton = input.ButtonFor(28);
            button(2, false);
            axis(3, 0);
        },
        [&] { Press("Configure Input/actions", "Rotate up/down##action1"); },
        [&] { button(1, true); },
        [&] {
            seen.axisAfterButton = input.AxisFor(2);
            axis(2, 32767);
        },
        [&] {
            seen.axisAfterAxis = input.AxisFor(2);
            PushKey(SDLK_ESCAPE, true);
        },
        [&] { PushKey(SDLK_ESCAPE, false); },
    };
    RecordingApp a;
    a.LimidFPS = 0;
    bool inDialog = false;
    int idles = 0, shownAt = -1;
    a.onIdle = [&](RecordingApp&) {
        if (!inDialog) return;
        // The steps begin once the list has been drawn. Each is taken up on the dialog's next
        // frame; the third frame after is well past it.
        if (shownAt < 0 && Shown("Configure Input/actions")) shownAt = idles;
        const int step = shownAt < 0 ? -1 : idles - shownAt;
        if (step >= 0 && step % 3 == 0 && step / 3 < static_cast<int>(steps.size()))
            steps[static_cast<size_t>(step / 3)]();
        SDL_JoystickUpdate();
        if (++idles == 1000) { // bounded whatever went wrong
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    };
    a.onFrame = [&](RecordingApp& app) {
        if (app.frames != 2) return;
        inDialog = true;
        platform::ConfigureInputDevices(app, input);
        inDialog = false;
        app.PostClose();
    };
    ASSERT_EQ(a.Create(), 0);
    a.Run();
    EXPECT_GE(shownAt, 0) << "the dialog's list of actions";
    EXPECT_LT(idles, 1000) << "the dialog did not end by Escape";
    EXPECT_EQ(seen.buttonAfterAxis, -1) << "a key action takes no axis";
    EXPECT_EQ(seen.buttonAfterButton, 2);
    EXPECT_EQ(seen.axisAfterButton, 1) << "an axis action takes no button";
    EXPECT_EQ(seen.axisAfterAxis, 2);
    EXPECT_EQ(input.KeyFor(28), SDL_SCANCODE_A) << "the button serves beside the key";
    SDL_JoystickClose(handle);
    SDL_JoystickDetachVirtual(index);
}

TEST(InputDevices, TheMapComesBackFromItsTextAndABadTextChangesNothing)
{
    InputDeviceManager input;
    ASSERT_TRUE(input.Create(Format(), nullptr));
    EXPECT_EQ(input.ButtonFor(21), -1);
    EXPECT_EQ(input.AxisFor(1), 0);
    EXPECT_EQ(input.AxisFor(2), 1);
    const uint32_t keyActions[] = {21, 28, 19}, axisActions[] = {1, 2};
    uint32_t x = 7;
    const auto next = [&x](uint32_t n) { return static_cast<int>(((x = x * 1103515245 + 12345) >> 16) % n); };
    for (int run = 0; run < 50; ++run) {
        for (uint32_t a : keyActions) {
            input.SetKey(a, next(4) == 0 ? SDL_SCANCODE_UNKNOWN : static_cast<SDL_Scancode>(4 + next(280)));
            input.SetButton(a, next(3) == 0 ? -1 : next(128));
        }
        for (uint32_t a : axisActions) input.SetAxis(a, next(4) == 0 ? -1 : next(16));
        const std::string text = input.MapText();
        InputDeviceManager other;
        ASSERT_TRUE(other.Create(Format(), nullptr));
        if (text.empty()) continue;
        ASSERT_TRUE(other.SetMapText(text)) << text;
        for (uint32_t a : keyActions) {
            EXPECT_EQ(other.KeyFor(a), input.KeyFor(a)) << text;
            EXPECT_EQ(other.ButtonFor(a), input.ButtonFor(a)) << text;
        }
        for (uint32_t a : axisActions) EXPECT_EQ(other.AxisFor(a), input.AxisFor(a)) << text;
        EXPECT_EQ(other.MapText(), text);
    }

    input.ResetMap();
    const std::string defaults = input.MapText();
    const char* bad[] = {
        "", " ", "21", "21:", "21:K", "21:X4", "21:K4 x", "99:K4", "21:A1", "1:K4", "1:B2", "7:A0",
        "21:K0", "21:K99999", "21:B128", "1:A16", "-1:K4", "21:K-4", "21:K4x", "21:K4:K5", "21:B1 28:K",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(input.SetMapText(text)) << text;
        EXPECT_EQ(input.MapText(), defaults) << text;
    }
}
