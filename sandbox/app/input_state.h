#pragma once
// The input record of a frame: the keyboard's and every joystick's events, mapped onto the 39
// actions of the action format, merged into one CInputState with held and pressed flags; the
// joystick values and the mouse published for the scripts; the request flags of the commands
// that the frame move carries out.

#include "platform/windowed/input_devices.h"

#include <cstdint>

namespace app {

constexpr int kInputAxes = 7;
constexpr int kInputButtons = 17;
constexpr int kInputSystemKeys = 4;
constexpr int kInputCommands = 11;
constexpr size_t kDeviceStateSize = 156; // one 32-bit value per action, in table order

// The commands, in their order in the state and in the device block.
enum EInputCommand {
    kInputInit = 0,
    kInputReset,
    kInputShowAbout,
    kInputZoomIn,
    kInputZoomOut,
    kInputResetView,
    kInputTurnUp,
    kInputTurnDown,
    kInputTurnLeft,
    kInputTurnRight,
    kInputYForce,
};

struct CInputState {
    float m_afAxes[kInputAxes] = {}; // actions 2, 1, 3, 4, 5, 6 and the hat
    int32_t m_abButtonHeld[kInputButtons] = {};
    int32_t m_abButtonPressed[kInputButtons] = {};
    int32_t m_abSystemHeld[kInputSystemKeys] = {};
    int32_t m_abSystemPressed[kInputSystemKeys] = {};
    int32_t m_abCommandHeld[kInputCommands] = {};
    int32_t m_abCommandPressed[kInputCommands] = {};
    // Requests of the menu commands, carried out and cleared by the frame move.
    int32_t m_bConfigureInput = 0;
    int32_t m_bConfigureDisplay = 0;
    int32_t m_bOpenChips = 0;
    int32_t m_bOpenLand = 0;
    int32_t m_bOpenGame = 0;
    int32_t m_bOpenScenario = 0;
    int32_t m_bCloseScenario = 0;
    int32_t m_bReload = 0;
    int32_t m_bLoadLog = 0;
    int32_t m_bSaveLog = 0;
};

// Joystick axes 1..6 and the hat as the scripts read them.
extern int32_t g_anAnalogInput[6];
extern int32_t g_nHatInput;
// The mouse in client pixels, its left, right and middle buttons and the Ctrl key.
extern int32_t g_nMouseX, g_nMouseY;
extern uint8_t g_abMouseButtons[3];
extern uint8_t g_bCtrlHeld;

// The 39 actions with their default keys and axes.
platform::ActionFormat InputActionFormat();

// Makes the device manager with the action format; every device gets the dead zone 500 and a
// zeroed state block. Null when the manager cannot be made (then nothing reaches the model).
std::unique_ptr<platform::InputDeviceManager> InitInput();
// The dead zone and a new zeroed block for one device.
void InitInputDevice(platform::InputDevice& device);
// Up to 10 buffered events of each device into the state, then the axes merged by magnitude.
void PollInput(CInputState& state, platform::InputDeviceManager* devices);
// Drains the events once, then every held and pressed flag 0 (axes and requests stay).
void ClearInputState(CInputState& state, platform::InputDeviceManager* devices);
// Every device's block zeroed, so that a key held across a pause counts as a new press.
void ZeroDeviceStates(platform::InputDeviceManager* devices);
// Frees every device's block, then the manager.
void CleanupInput(std::unique_ptr<platform::InputDeviceManager>& devices);

} // namespace app
