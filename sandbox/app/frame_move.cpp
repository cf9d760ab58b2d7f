#include "app/frame_move.h"

#include "app/app_globals.h"
#include "app/file_commands.h"
#include "app/frame_sounds.h"
#include "app/model_actions.h"
#include "app/motion_put_back.h"
#include "model/actuators.h"
#include "model/course.h"
#include "model/log.h"
#include "model/model_keys.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "world/environment.h"
#include "world/world.h"

#include <cstring>

namespace app {

using world::CVector3;
using world::CWorld;

uint32_t g_nLastStatusTime = 0;
bool g_bClearInputOnce = false;
uint8_t g_abSystemKeyPrev[kInputSystemKeys] = {}, g_abSystemKeyDown[kInputSystemKeys] = {},
        g_abSystemKeyUp[kInputSystemKeys] = {};
float g_fPowerSum = 0.0f;
CVector3 g_vPrevCorePos;
int32_t g_nSecondTicks = 0;
bool g_bShowAbout = false;

namespace {

// What the stages of one frame share.
struct Frame {
    FrameHost& host;
    CInputState& input;
    CWorld& w;
    uint32_t now;
    FileCommand file;
};

// A dialog asked for from the menu: recording stopped, the request cleared, the dialog shown
// between entering and leaving. False when leaving full screen failed.
bool DialogRequest(Frame& f, bool& request, void (FrameHost::*show)())
{
    if (!request) return true;
    model::StopRecording();
    request = false;
    if (!f.file.Enter()) return false;
    (f.host.*show)();
    f.file.Leave();
    return true;
}

void NetworkStatus(Frame& f)
{
    if (f.now - g_nLastStatusTime <= 1000u) return;
    g_nLastStatusTime = f.now;
    f.host.RefreshNetworkStatus();
}

// Course timing, and whether joints may break this frame (not for a while after a land or a
// lift, never under U).
void CourseAndBreaking(CWorld& w)
{
    model::UpdateCourse(w, model::g_Log.m_nMode != model::kLogIdle);
    if (model::g_nNoBreakFrames >= 0) {
        --model::g_nNoBreakFrames;
        w.m_bBreaking = 0;
    } else {
        w.m_bBreaking = world::g_abRegulation[world::kRegUnbreakable] ? 0 : 1;
    }
}

// The devices polled, or the input cleared once after a file command.
void ReadInput(Frame& f)
{
    if (g_bClearInputOnce) {
        ClearInputState(f.input, f.host.InputDevices());
        g_bClearInputOnce = false;
    } else {
        PollInput(f.input, f.host.InputDevices());
    }
}

// The input configuration frees every device's state block while it runs and makes new ones.
void ConfigureInputRequest(Frame& f)
{
    if (!f.input.m_bConfigureInput) return;
    f.input.m_bConfigureInput = 0;
    f.host.PauseFrames(true);
    platform::InputDeviceManager* devices = f.host.InputDevices();
    if (devices != nullptr)
        for (platform::InputDevice* d : devices->Devices()) d->state.clear();
    f.host.ConfigureInput();
    if (devices != nullptr)
        for (platform::InputDevice* d : devices->Devices()) InitInputDevice(*d);
    f.host.PauseFrames(false);
}

void ConfigureDisplayRequest(Frame& f)
{
    if (!f.input.m_bConfigureDisplay) return;
    f.input.m_bConfigureDisplay = 0;
    f.host.PauseFrames(true);
    f.host.ConfigureDisplay();
    f.host.PauseFrames(false);
}

// This frame's edges of the four System keys (the scenario reads them).
void SystemKeyEdges(const CInputState& input)
{
    for (int i = 0; i < kInputSystemKeys; ++i) {
        const uint8_t heldNow = input.m_abSystemHeld[i] != 0 ? 1 : 0;
        g_abSystemKeyDown[i] = !g_abSystemKeyPrev[i] && heldNow;
        g_abSystemKeyUp[i] = g_abSystemKeyPrev[i] && !heldNow;
        g_abSystemKeyPrev[i] = heldNow;
    }
}

void ModelKeys(const CInputState& input)
{
    uint8_t held[model::kModelKeys];
    for (int k = 0; k < model::kModelKeys; ++k) held[k] = input.m_abButtonHeld[k] != 0 ? 1 : 0;
    model::StepModelKeys(held, model::CurrentKeyLog());
}

// While a course counts down, the model stands and the race timer stays at 0.
void CourseCountdown(CWorld& w)
{
    model::CCourseState& course = model::g_CourseState;
    if (course.m_nCountdown <= 0) return;
    world::StopAllChips(w);
    --course.m_nCountdown;
    course.m_nTimer = 0;
}

// The log's frame, the tick counters and chip 0's place at the end of the frame.
void CountFrame(const CWorld& w)
{
    model::AdvanceLogFrame();
    ++model::g_nTicks;
    ++g_nSecondTicks;
    g_vPrevCorePos = w.m_apChips[0]->m_vPos;
}

} // namespace

float ModelHeading(const CWorld& world)
{
    return world.m_nChips > 0 ? model::ChipResetHeading(*world.m_apChips[0]) : 0.0f;
}

void ResetFrameMoveState()
{
    g_nLastStatusTime = 0;
    g_bClearInputOnce = false;
    g_nHoldFrames = 0;
    g_fHoldHeading = g_fHoldHeight = 0.0f;
    std::memset(g_abSystemKeyPrev, 0, sizeof g_abSystemKeyPrev);
    std::memset(g_abSystemKeyDown, 0, sizeof g_abSystemKeyDown);
    std::memset(g_abSystemKeyUp, 0, sizeof g_abSystemKeyUp);
    g_fPowerSum = 0.0f;
    g_bEngineNoteOn = false;
    g_nCrashCooldown = 0;
    g_vPrevCorePos = CVector3();
    g_nSecondTicks = 0;
    g_bShowAbout = false;
}

int FrameMove(FrameHost& host, CInputState& input)
{
    if (world::g_pWorld == nullptr) return 0;
    Frame f{host, input, *world::g_pWorld, host.Now(), FileCommand(host, input)};
    CWorld& w = f.w;

    if (!DialogRequest(f, g_bRequestNetworkDlg, &FrameHost::ShowNetworkDialog)) return 1;
    NetworkStatus(f);
    if (w.m_bStopped) return 0;
    host.ReadMouse();
    host.SendModelState(f.now);
    if (!w.m_bPaused) CourseAndBreaking(w);
    ReadInput(f);
    ConfigureInputRequest(f);
    ConfigureDisplayRequest(f);
    if (!RunFileCommands(host, input, w, f.file)) return 1;
    LogRequest(host, w);
    if (input.m_bLoadLog) return RunLoadLogCommand(host, input, w, f.file) ? 0 : 1;
    if (!DialogRequest(f, g_bRequestModelDataDlg, &FrameHost::ShowModelDataDialog)) return 1;
    if (!DialogRequest(f, g_bRequestSettingDlg, &FrameHost::ShowSettingDialog)) return 1;
    // Everything below works on chip 0.
    if (w.m_nChips == 0) return 0;

    CommandActions(w, input);
    SystemKeyEdges(input);
    ModelKeys(input);
    if (w.m_bPaused || w.m_bStopped) return 0;
    model::RelaxModelVariables();
    g_fPowerSum = model::DriveActuators(w);
    PlayEngineNote();
    CourseCountdown(w);
    w.Step(input.m_abCommandHeld[kInputInit] != 0 || input.m_abCommandHeld[kInputReset] != 0);
    if (!PutBackWhenNotFinite(host, f.file, w)) return 1;
    PlayCrashDrum(w);
    CountFrame(w);
    return 0;
}

} // namespace app
