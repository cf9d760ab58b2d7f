#pragma once
// Keyboard and joysticks read through a table of actions: each action has the application's
// value, a semantic that says which key or axis serves it by default, and a name. Every device
// keeps a buffer of the changes of its mapped controls (the last 32; older ones are dropped)
// that the application drains a few at a time.
//
// Values in the events: keys and buttons 0x80 pressed, 0 released; axes -1000..1000 past a
// dead zone; a hat its direction in hundredths of degrees clockwise from up, 0xFFFFFFFF when
// centred.

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Semantics: a keyboard key is kKeyboardSemantic + its PC key code (0x1E is A, 0xC8 Up); a
// joystick axis has 2 in bits 8..11 and its number (1 = X, 2 = Y, 3 = Z, 4 = Rx, 5 = Ry,
// 6 = Rz) in the low byte; the point-of-view hat has 6 in bits 8..11.
constexpr uint32_t kKeyboardSemantic = 0x81000400u;
bool IsKeySemantic(uint32_t semantic);
bool IsAxisSemantic(uint32_t semantic);
bool IsHatSemantic(uint32_t semantic);

struct InputAction {
    uint32_t appValue;
    uint32_t semantic;
    std::string name;
};

struct ActionFormat {
    std::vector<InputAction> actions;
    uint32_t bufferSize = 32;
    int32_t axisMin = -1000, axisMax = 1000;
    std::string mapName;
};

struct DeviceEvent {
    uint32_t appValue;
    uint32_t data;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    const std::string& Name() const { return name_; }
    bool IsKeyboard() const { return keyboard_; }

    // The device gives data only while acquired; the keyboard cannot be acquired while a
    // dialog has the keyboard.
    bool Acquire();
    void Unacquire() { acquired_ = false; }
    bool Poll() { return acquired_; }
    // Up to max buffered events, oldest first, into out; false (out empty) when not acquired.
    bool GetDeviceData(std::vector<DeviceEvent>& out, size_t max);
    // Dead zone of the axes in hundredths of a per cent of their travel (500 = 5 %).
    void SetDeadZone(int deadZone) { deadZone_ = deadZone < 0 ? 0 : deadZone > 10000 ? 10000 : deadZone; }
    int DeadZone() const { return deadZone_; }

    // The application's block for this device.
    std::vector<uint8_t> state;

private:
    friend class InputDeviceManager;
    void Push(uint32_t appValue, uint32_t data);

    std::string name_;
    bool keyboard_ = false;
    bool acquired_ = false;
    bool canAcquire_ = true;
    int deadZone_ = 0;
    size_t capacity_ = 32;
    std::deque<DeviceEvent> buffer_;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID id_ = -1;
    std::vector<int32_t> lastAxis_;
    std::vector<uint32_t> lastHat_;
    std::vector<uint8_t> seenButtons_; // for NewControl: buttons held at its last look
    std::vector<bool> seenAxisPast_;   // and axes past half their travel
};

class InputDeviceManager {
public:
    using AddDevice = std::function<void(InputDevice&)>;

    InputDeviceManager();
    ~InputDeviceManager();
    InputDeviceManager(const InputDeviceManager&) = delete;
    InputDeviceManager& operator=(const InputDeviceManager&) = delete;

    // Builds the maps and finds the keyboard and the attached joysticks, calling added for each
    // (joysticks plugged in later are added when they arrive).
    bool Create(const ActionFormat& format, AddDevice added);
    std::vector<InputDevice*> Devices();

    // Every window event; keyboardAllowed tells whether the 3D area has the keyboard.
    void HandleEvent(const SDL_Event& event, bool keyboardAllowed);
    // Whether the 3D area has the keyboard, whenever that changes: the keyboard can be
    // acquired only while it does.
    void SetKeyboardAllowed(bool allowed);

    // The key that serves an action (SDL_SCANCODE_UNKNOWN: none).
    SDL_Scancode KeyFor(uint32_t appValue) const;
    void SetKey(uint32_t appValue, SDL_Scancode key);
    // The action's table of keys back to the semantics' defaults.
    void ResetKeys();
    // The joystick button (of every joystick) that serves a key action as well; -1: none.
    int ButtonFor(uint32_t appValue) const;
    void SetButton(uint32_t appValue, int button);
    // The joystick axis (0 = X .. 5 = Rz) that serves an axis action; -1: none.
    int AxisFor(uint32_t appValue) const;
    void SetAxis(uint32_t appValue, int axis);
    // Keys, buttons and axes back to the semantics' defaults (no buttons).
    void ResetMap();

    // The whole map as text, "action:Kscancode", "action:Bbutton" and "action:Aaxis" entries
    // separated by blanks, for the settings file. SetMapText takes such a text; one that does
    // not parse, or names actions, kinds or numbers the format does not have, changes nothing
    // and gives false.
    std::string MapText() const;
    bool SetMapText(const std::string& text);

    // A control of a joystick that was just worked: a button pressed or an axis pushed past
    // half its travel since the last call (or since the joystick came), for the mapping dialog.
    struct Control {
        bool axis = false;
        int number = 0;
    };
    std::optional<Control> NewControl();

    const ActionFormat& Format() const { return format_; }
    // Empties every device's buffer: what was pressed meanwhile is not read.
    void DropBufferedEvents();

    // Converts an axis reading -32768..32767 to the action range with the dead zone.
    static int32_t ScaleAxis(int value, int deadZone, int32_t min, int32_t max);
    // SDL hat bits to hundredths of degrees, 0xFFFFFFFF centred.
    static uint32_t HatDirection(Uint8 hat);
    // The PC key code's SDL scancode, SDL_SCANCODE_UNKNOWN for codes without one.
    static SDL_Scancode ScancodeOfKeyCode(uint32_t keyCode);

private:
    void AddJoystick(int index);
    InputDevice& NewDevice();

    ActionFormat format_;
    AddDevice added_;
    std::vector<std::unique_ptr<InputDevice>> devices_;
    std::vector<std::pair<uint32_t, SDL_Scancode>> keys_;  // action -> key
    std::vector<std::pair<uint32_t, int>> buttons_;        // action -> joystick button
    std::vector<std::pair<uint32_t, int>> axes_;           // action -> axis number
    std::vector<uint32_t> hats_;                           // actions of hat 0
    bool joystickSystem_ = false;
};

} // namespace platform
