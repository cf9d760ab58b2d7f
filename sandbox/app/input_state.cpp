/*
 * Turns buffered device events into the frame's input state. Each event's application value is
 * mapped to an index that serves both as the position in the action table and as the 4-byte slot
 * in the device's own block. The blocks remember each device's last values between polls, which is
 * how a new key press is told from a held key and how the axes of several devices are merged. A
 * device takes part only while its block has full size, so InitInputDevice must run before
 * polling, and CleanupInput ends it.
 */
#include "app/input_state.h"

#include <cmath>
#include <cstring>

namespace app {

int32_t g_anAnalogInput[6] = {};
int32_t g_nHatInput = 0;
int32_t g_nMouseX = 0, g_nMouseY = 0;
uint8_t g_abMouseButtons[3] = {};
uint8_t g_bCtrlHeld = 0;

namespace {

using platform::kKeyboardSemantic;

// First index of each group: axes 0 to 6, buttons 7 to 23, system keys 24 to 27, commands 28 to
// 38. Slot 38 ends at byte 156, which is kDeviceStateSize.
constexpr size_t kFirstButton = 7, kFirstSystem = 24, kFirstCommand = 28;
constexpr size_t kEventsPerPoll = 10;

// Index of the action in the table (and in the device block) for an application value.
int ActionIndex(uint32_t value)
{
    if (value >= 1 && value <= 7) return static_cast<int>(value - 1);
    if (value >= 21 && value <= 37) return static_cast<int>(kFirstButton + value - 21);
    if (value >= 38 && value <= 41) return static_cast<int>(kFirstSystem + value - 38);
    // Commands: Init 10 .. Show About 12, Zoom-in 13, Zoom-out 14, Y Force 15, Reset View 16,
    // Turn Up 17 .. Turn Right 20; the block keeps them in the command order.
    static const int commands[] = {kInputInit,   kInputReset,    kInputShowAbout, kInputZoomIn,
                                   kInputZoomOut, kInputYForce,   kInputResetView, kInputTurnUp,
                                   kInputTurnDown, kInputTurnLeft, kInputTurnRight};
    // Value 15 looks up commands[5], which is kInputYForce (10), and gives 28 + 10 = 38; value 16
    // gives 28 + 5 = 33.
    if (value >= 10 && value <= 20) return static_cast<int>(kFirstCommand) + commands[value - 10];
    // Values such as 0, 8, 9 or 42 belong to no action, and PollInput skips them.
    return -1;
}

// The state axis an action feeds: actions 1 and 2 swap places.
int StateAxis(int action)
{
    if (action == 0) return 1;
    if (action == 1) return 0;
    return action;
}

// The swap is its own inverse, so the scripts get the axes in action order: entry 0 reads state
// axis 1, the one action 0 feeds. The casts cut fractions towards zero.
void Publish(const CInputState& state)
{
    for (int a = 0; a < 6; ++a) g_anAnalogInput[a] = static_cast<int32_t>(state.m_afAxes[StateAxis(a)]);
    g_nHatInput = static_cast<int32_t>(state.m_afAxes[6]);
}

// The block accessors below do not check bounds, so this test has to come before them.
bool Usable(const platform::InputDevice& d) { return d.state.size() >= kDeviceStateSize; }

// Axis slots hold float bits and key slots hold int32_t in the same byte block; memcpy reads
// either without alignment or aliasing trouble.
float BlockAxis(const platform::InputDevice& d, int action)
{
    float v;
    std::memcpy(&v, d.state.data() + 4 * action, 4);
    return v;
}
void SetBlockAxis(platform::InputDevice& d, int action, float v) { std::memcpy(d.state.data() + 4 * action, &v, 4); }
int32_t BlockValue(const platform::InputDevice& d, int action)
{
    int32_t v;
    std::memcpy(&v, d.state.data() + 4 * action, 4);
    return v;
}
void SetBlockValue(platform::InputDevice& d, int action, int32_t v) { std::memcpy(d.state.data() + 4 * action, &v, 4); }

// Held and pressed flags of a button, system key or command action.
void Flags(CInputState& s, int action, int32_t*& held, int32_t*& pressed)
{
    // The action must be 7 or more, since an axis index would make the subtraction wrap around.
    if (action < static_cast<int>(kFirstSystem)) {
        held = &s.m_abButtonHeld[action - kFirstButton];
        pressed = &s.m_abButtonPressed[action - kFirstButton];
    } else if (action < static_cast<int>(kFirstCommand)) {
        held = &s.m_abSystemHeld[action - kFirstSystem];
        pressed = &s.m_abSystemPressed[action - kFirstSystem];
    } else {
        held = &s.m_abCommandHeld[action - kFirstCommand];
        pressed = &s.m_abCommandPressed[action - kFirstCommand];
    }
}

} // namespace

platform::ActionFormat InputActionFormat()
{
    platform::ActionFormat f;
    f.bufferSize = 32;
    f.axisMin = -1000;
    f.axisMax = 1000;
    f.mapName = "Quill Game";
    // The order of this list must match ActionIndex, and the first number of each entry is the
    // value it decodes. An action added or moved here needs the same change there, in the group
    // offsets and in kDeviceStateSize.
    f.actions = {
        {1, 0x24008201u, "Rotate left/right"}, {2, 0x24010202u, "Rotate up/down"},
        {3, 0x24018203u, "Rotate in/out"},     {4, 0x24034204u, "Rotate X"},
        {5, 0x2402C205u, "Rotate Y"},          {6, 0x24024206u, "Rotate Z"},
        {7, 0x24004601u, "HatSwitch"},
    };
    // Up, Down, Left, Right, Z, X, C, A, S, D, V, B, F, G, Q, W, E.
    static const uint32_t buttons[kInputButtons] = {0xC8, 0xD0, 0xCB, 0xCD, 0x2C, 0x2D, 0x2E, 0x1E, 0x1F,
                                                    0x20, 0x2F, 0x30, 0x21, 0x22, 0x10, 0x11, 0x12};
    for (uint32_t i = 0; i < kInputButtons; ++i)
        f.actions.push_back({21 + i, kKeyboardSemantic + buttons[i], "Button " + std::to_string(i)});
    static const uint32_t system[kInputSystemKeys] = {0x23, 0x24, 0x31, 0x32}; // H, J, N, M
    for (uint32_t i = 0; i < kInputSystemKeys; ++i)
        f.actions.push_back({38 + i, kKeyboardSemantic + system[i], "System " + std::to_string(i)});
    // Listed in EInputCommand order and not by value, so Y Force (15) comes last, at table index
    // 38.
    const platform::InputAction commands[] = {
        {10, kKeyboardSemantic + 0x16, "Init"},      {11, kKeyboardSemantic + 0x13, "Reset"},
        {12, kKeyboardSemantic + 0x14, "Show About"}, {13, kKeyboardSemantic + 0x17, "Zoom-in"},
        {14, kKeyboardSemantic + 0x18, "Zoom-out"},   {16, kKeyboardSemantic + 0x19, "Reset View"},
        {17, kKeyboardSemantic + 0x25, "Turn Up"},    {18, kKeyboardSemantic + 0x26, "Turn Down"},
        {19, kKeyboardSemantic + 0x33, "Turn Left"},  {20, kKeyboardSemantic + 0x34, "Turn Right"},
        {15, kKeyboardSemantic + 0x15, "Y Force"},
    };
    for (const auto& c : commands) f.actions.push_back(c);
    return f;
}

void InitInputDevice(platform::InputDevice& d)
{
    d.SetDeadZone(500);
    // All-zero bytes mean 0.0 for an axis slot and "up" for a key slot.
    d.state.assign(kDeviceStateSize, 0);
}

// The other functions here accept a null manager, so a caller can pass on a failed result
// unchanged.
std::unique_ptr<platform::InputDeviceManager> InitInput()
{
    auto devices = std::make_unique<platform::InputDeviceManager>();
    const bool made = devices->Create(InputActionFormat(), InitInputDevice);
    if (!made) devices.reset();
    return devices;
}

void PollInput(CInputState& s, platform::InputDeviceManager* devices)
{
    if (devices == nullptr) return;
    // Pressed flags last for one poll. Held flags are kept, because they change only when an event
    // arrives.
    std::memset(s.m_abButtonPressed, 0, sizeof s.m_abButtonPressed);
    std::memset(s.m_abSystemPressed, 0, sizeof s.m_abSystemPressed);
    std::memset(s.m_abCommandPressed, 0, sizeof s.m_abCommandPressed);
    const std::vector<platform::InputDevice*> list = devices->Devices();
    std::vector<platform::DeviceEvent> events;
    for (platform::InputDevice* d : list) {
        // A device whose block was freed (while the input is configured) is left out.
        if (!Usable(*d)) continue;
        d->Acquire();
        d->Poll();
        // On failure the block keeps its last values, and they still count in the merge below.
        if (!d->GetDeviceData(events, kEventsPerPoll)) continue;
        for (const platform::DeviceEvent& e : events) {
            const int action = ActionIndex(e.appValue);
            if (action < 0) continue;
            const int32_t v = static_cast<int32_t>(e.data);
            if (action < static_cast<int>(kFirstButton)) {
                // The block stores the negated reading. Zeroing the merged axis lets it shrink:
                // going from 800 to 300 would otherwise leave the larger old value in place.
                SetBlockAxis(*d, action, -static_cast<float>(v));
                s.m_afAxes[StateAxis(action)] = 0.0f;
                continue;
            }
            const int32_t down = v == 0x80 ? 1 : 0;
            int32_t *held, *pressed;
            Flags(s, action, held, pressed);
            // A press is a change from up to down in this device's block. A key tapped between two
            // polls ends with pressed 1 and held 0, so the tap is not lost.
            if (BlockValue(*d, action) == 0 && down) *pressed = 1;
            *held = down;
            SetBlockValue(*d, action, down);
        }
    }
    // Merging waits until all devices' events are read, as a later device's event may zero an axis
    // again. If one device rests at -800 and another reports -200, the axis becomes -800; on equal
    // magnitude the earlier device wins.
    for (platform::InputDevice* d : list) {
        if (!Usable(*d)) continue;
        for (int a = 0; a < kInputAxes; ++a) {
            float& merged = s.m_afAxes[StateAxis(a)];
            const float v = BlockAxis(*d, a);
            if (std::fabs(v) > std::fabs(merged)) merged = v;
        }
        Publish(s);
    }
}

void ClearInputState(CInputState& s, platform::InputDeviceManager* devices)
{
    // Polling comes first, so that the waiting events are consumed and the flags they set are
    // cleared below. The blocks still record keys that are down, so such a key is no new press
    // until it is released. With null devices the flags are cleared all the same.
    PollInput(s, devices);
    std::memset(s.m_abButtonHeld, 0, sizeof s.m_abButtonHeld);
    std::memset(s.m_abButtonPressed, 0, sizeof s.m_abButtonPressed);
    std::memset(s.m_abSystemHeld, 0, sizeof s.m_abSystemHeld);
    std::memset(s.m_abSystemPressed, 0, sizeof s.m_abSystemPressed);
    std::memset(s.m_abCommandHeld, 0, sizeof s.m_abCommandHeld);
    std::memset(s.m_abCommandPressed, 0, sizeof s.m_abCommandPressed);
}

void ZeroDeviceStates(platform::InputDeviceManager* devices)
{
    if (devices == nullptr) return;
    // The blocks keep their size, so the devices stay usable; the merged axes in CInputState are
    // not touched.
    for (platform::InputDevice* d : devices->Devices()) std::fill(d->state.begin(), d->state.end(), 0);
}

void CleanupInput(std::unique_ptr<platform::InputDeviceManager>& devices)
{
    if (devices == nullptr) return;
    // An emptied block fails Usable. The caller's pointer is null afterwards, which makes a second
    // call do nothing.
    for (platform::InputDevice* d : devices->Devices()) d->state.clear();
    devices.reset();
}

} // namespace app
