#pragma once
// The sandbox's per-frame update: the order of a frame's stages (FrameMove), from the menu's
// dialogs and file commands through the input, the model's keys and actuators, the sounds and
// one world step to the frame counters; the stages of their own are file commands, model
// actions, sounds and the put-back. FrameHost is what it asks of the application (pause,
// display, dialogs, network), so that the order can be run without a window.

#include "app/input_state.h"
#include "model/model_reader.h"
#include "world/vector3.h"

#include <cstdint>
#include <string>

namespace platform {
class Dialogs;
class InputDeviceManager;
} // namespace platform

namespace world {
class CChip;
class CWorld;
} // namespace world

namespace app {

class FrameHost {
public:
    virtual ~FrameHost() = default;
    virtual uint32_t Now() = 0; // milliseconds
    virtual void PauseFrames(bool pause) = 0;
    virtual bool InWindow() = 0; // false in full-screen mode
    // Switches between window and full screen; false when that failed.
    virtual bool SwitchFullscreen() = 0;
    // The failed-resize message, after which the application must end.
    virtual void ShowSwitchFailure() = 0;
    virtual void ResetDisplay() = 0;
    virtual platform::Dialogs& FileDialogs() = 0;
    virtual platform::InputDeviceManager* InputDevices() = 0;
    virtual void ConfigureInput() = 0;
    virtual void ConfigureDisplay() = 0;
    // Checks, then loads a model file.
    virtual model::ModelResult OpenModel(const std::string& path) = 0;
    virtual void ShowModelDataDialog() = 0;
    virtual void ShowSettingDialog() = 0;
    virtual void ShowNetworkDialog() {}
    virtual void RefreshNetworkStatus() {}
    // The model's state to the other players (the session keeps its own pace).
    virtual void SendModelState(uint32_t now) { (void)now; }
    // Mouse and Ctrl into the published input values.
    virtual void ReadMouse() {}
};

// Shown when Play finds a log that no longer fits the model.
inline constexpr const char* kLogMisfit = "The log does not fit the model any more: it cannot be played.";
inline constexpr const char* kLogDropped =
    "The model was reset or reloaded since the log was recorded: it cannot be played.";

// State kept between frames.
extern uint32_t g_nLastStatusTime;
extern bool g_bClearInputOnce;
extern uint8_t g_abSystemKeyPrev[kInputSystemKeys], g_abSystemKeyDown[kInputSystemKeys],
    g_abSystemKeyUp[kInputSystemKeys];
extern float g_fPowerSum; // the actuators' outputs of this frame
extern world::CVector3 g_vPrevCorePos;
extern int32_t g_nSecondTicks; // the frame counter that model resets leave alone
extern bool g_bShowAbout;

// Chip 0's heading as the resets take it (model::ChipResetHeading; 0 without chips).
float ModelHeading(const world::CWorld& world);

// Puts every frame-move state back to its start (between tests, and at start-up).
void ResetFrameMoveState();

// One frame; 0, or 1 when leaving full-screen mode for a dialog failed.
int FrameMove(FrameHost& host, CInputState& input);

} // namespace app
