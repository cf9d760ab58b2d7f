#include "app/frame_move.h"

#include "app/app_globals.h"
#include "app/camera.h"
#include "app/script_calls.h"
#include "model/actuators.h"
#include "model/course.h"
#include "model/game_data.h"
#include "model/log.h"
#include "model/log_file.h"
#include "model/model_keys.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "model/snapshots.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/windowed/dialogs.h"
#include "platform/windowed/midi_out.h"
#include "script/line_script.h"
#include "script/script_output.h"
#include "world/bullet_pool.h"
#include "world/environment.h"
#include "world/land.h"
#include "world/land_loader.h"
#include "world/particle_pool.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace app {

using world::CChip;
using world::CVector3;
using world::CWorld;

uint32_t g_nLastStatusTime = 0;
bool g_bClearInputOnce = false;
int32_t g_nHoldFrames = 0;
float g_fHoldHeading = 0.0f, g_fHoldHeight = 0.0f;
uint8_t g_abSystemKeyPrev[kInputSystemKeys] = {}, g_abSystemKeyDown[kInputSystemKeys] = {},
        g_abSystemKeyUp[kInputSystemKeys] = {};
float g_fPowerSum = 0.0f;
bool g_bEngineNoteOn = false;
int32_t g_nCrashCooldown = 0;
CVector3 g_vPrevCorePos;
int32_t g_nSecondTicks = 0;
bool g_bShowAbout = false;

namespace {

constexpr float kThreeDegrees = 0.05235988f;
constexpr float kNoLandBelow = -9000.0f;
constexpr float kEngineThreshold = 0.1f;
constexpr int32_t kMaxVelocity = 127;

const char* const kNonFiniteMessage = "The model's motion could not be computed any more: it was put back at the start.";
// Whether the last frame put the model back for that, and which model (by its building read):
// a model that cannot be computed from its start is put back every frame, and the user is told
// once, not in a box every frame.
bool g_bPutBackLastFrame = false;
uint32_t g_nPutBackModel = 0;

bool SoundOn() { return g_pMidiOut != nullptr && g_Settings.Sound == 1; }

// A bounded non-negative count from a float, so that huge or non-finite values never reach the
// integer conversion.
int BoundedCount(float v, int most)
{
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(most)) return most;
    return static_cast<int>(v);
}

// Shared steps of the file commands.
class FileCommand {
public:
    FileCommand(FrameHost& host, CInputState& input) : host_(host), input_(input) {}

    void ClearInput()
    {
        ClearInputState(input_, host_.InputDevices());
        g_bClearInputOnce = true;
    }
    // Pause and leave full screen; false (frame move returns 1) when that failed.
    bool Enter()
    {
        host_.PauseFrames(true);
        wasFullscreen_ = !host_.InWindow();
        if (wasFullscreen_ && !host_.SwitchFullscreen()) {
            host_.ShowSwitchFailure();
            return false;
        }
        return true;
    }
    void Leave()
    {
        if (wasFullscreen_ && !host_.SwitchFullscreen()) host_.ShowSwitchFailure();
        host_.ResetDisplay();
        host_.PauseFrames(false);
    }
    static void WorkingFolder()
    {
        if (!platform::ChangeFolder(g_Settings.CurrWorkDir)) g_Settings.CurrWorkDir = g_szDataFolder;
    }
    std::optional<std::string> Choose(bool save, const char* title, const char* filter, const char* pattern,
                                      const char* extension)
    {
        platform::FileDialogSpec spec;
        spec.title = title;
        spec.filters = {{filter, pattern}, {"All files(*.*)", "*.*"}};
        spec.defaultExtension = extension;
        spec.startFolder = g_Settings.CurrWorkDir;
        spec.fileMustExist = !save;
        spec.pathMustExist = !save;
        std::optional<std::string> path =
            save ? host_.FileDialogs().SaveFile(spec) : host_.FileDialogs().OpenFile(spec);
        if (path) g_Settings.CurrWorkDir = platform::SplitPath(*path).folder;
        return path;
    }
    // A command with a file dialog: input cleared, recording stopped, the request cleared, the
    // dialog between entering and leaving; chosen(path) after OK. False when leaving full
    // screen failed (the frame move then returns 1).
    template <typename F>
    bool Run(int32_t& request, bool save, const char* title, const char* filter, const char* pattern,
             const char* extension, F chosen)
    {
        ClearInput();
        model::StopRecording();
        request = 0;
        if (!Enter()) return false;
        WorkingFolder();
        if (std::optional<std::string> path = Choose(save, title, filter, pattern, extension)) chosen(*path);
        Leave();
        return true;
    }
    // A failed read's message in a box.
    void ShowFailure(const std::string& message)
    {
        host_.FileDialogs().MessageBox("", message, platform::MessageIcon::Error);
    }

private:
    FrameHost& host_;
    CInputState& input_;
    bool wasFullscreen_ = false;
};

void PlaceCoresOnLand(CWorld& w)
{
    for (int i = 0; i < w.m_nChips; ++i) {
        CChip& c = *w.m_apChips[i];
        if (c.m_nType != world::kTypeCore) continue;
        float y = world::LandHeightAt(w.m_pLand, 0.0f, 0.0f);
        if (y < kNoLandBelow) y = 0.0f;
        c.ComputeTreeCentre();
        c.m_vPos = CVector3(0.0f, 2.0f * c.m_fTreeRadius + y, 0.0f);
        c.ComputeTreeCentre();
        w.ResetTree(c, c);
    }
}

// The model's script starts again: its Lua state rebuilt, its error (Lua or line script) gone.
void RestartModelLua()
{
    CloseModelLuaState();
    if (model::g_nModelScriptKind == 1) CreateModelLuaState();
}

// A model's Lua state starts afresh, with its "OnInit", where a recording starts and where its
// playback starts, so that the script's own values are the same in both.
void RestartModelLuaForReplay()
{
    if (model::g_nModelScriptKind != 1) return;
    RestartModelLua();
    CallModelLuaEvent("OnInit");
}

// Carries out g_Log.m_nRequest. A log whose snapshots no longer fit the world (a model built or
// grown since they were taken) or that a reset or reload emptied is not played: the user is
// told.
void LogRequest(FrameHost& host, CWorld& w)
{
    model::CLogState& log = model::g_Log;
    switch (log.m_nRequest) {
    case model::kLogRequestRecord:
        model::StartRecording(w, g_nTargetChip);
        RestartModelLuaForReplay();
        break;
    case model::kLogRequestStop:
        log.m_nRequest = model::kLogRequestNone;
        model::StopRecording();
        log.m_nFrame = 0;
        log.m_nMode = model::kLogIdle;
        break;
    case model::kLogRequestPlay:
        model::StopRecording();
        if (log.m_nLength <= 0) {
            log.m_nMode = model::kLogIdle;
            if (log.m_bDropped) {
                log.m_nRequest = model::kLogRequestNone;
                host.FileDialogs().MessageBox("", kLogDropped, platform::MessageIcon::Error);
            }
            break;
        }
        log.m_nRequest = model::kLogRequestNone;
        if (!model::LogFitsWorld(w)) {
            log.m_nMode = model::kLogIdle;
            log.m_nFrame = 0;
            host.FileDialogs().MessageBox("", kLogMisfit, platform::MessageIcon::Error);
            break;
        }
        g_nTargetChip = model::g_CourseState.m_nSavedTarget;
        model::StartPlayback(w);
        RestartModelLuaForReplay();
        if (w.m_nChips > 0) g_vPrevCorePos = w.m_apChips[0]->m_vPos;
        log.m_nMode = model::kLogPlaying;
        break;
    default: break;
    }
}

// Where a log's land is looked for: the resources for the default land, else the data folder.
std::string LogLandPath(const std::string& name)
{
    return platform::JoinPath(name == "Land.x" ? g_szResourceFolder : g_szDataFolder, name);
}

// Loads a log (refused, with a message, when it is bad or its land cannot be found), loads its
// land when it is another one, and asks for playback.
void LoadLog(FrameHost& host, CWorld& w, const std::string& path)
{
    const auto landUsable = [](const std::string& name) {
        return name == g_szLandName || platform::FileExists(LogLandPath(name));
    };
    model::LoadedLog loaded;
    if (const model::LogResult read = model::LoadLogFile(w, path, g_Settings.CurrWorkDir, landUsable, &loaded); !read) {
        host.FileDialogs().MessageBox("", read.message, platform::MessageIcon::Error);
        return;
    }
    g_szModelPath = platform::JoinPath(g_Settings.CurrWorkDir, "temp.txt");
    g_szModelName = "temp.txt";
    if (loaded.landName != g_szLandName && world::LoadLand(w, LogLandPath(loaded.landName))) {
        g_szLandPath = LogLandPath(loaded.landName);
        g_szLandName = loaded.landName;
    }
    model::g_Log.m_nRequest = model::kLogRequestPlay;
}

// Init: recording stopped, the model back at the origin, heading 0, and the hold state
// restarted from there.
void InitModel(CWorld& w)
{
    model::StopRecording();
    g_fHoldHeading = 0.0f;
    g_nHoldFrames = 0;
    model::ResetModelAt(w, 0.0f, 0.0f, 0.0f);
    model::ResetModelFull(w, 0.0f, false);
    g_fHoldHeight = w.m_apChips[0]->m_vPos.y;
}

// Init held: the model kept at the origin (or at the course's start while a course is chosen)
// and turned 3 degrees a frame once it was held for more than 15 frames.
void HoldInit(CWorld& w)
{
    CChip& core = *w.m_apChips[0];
    model::CCourseState& course = model::g_CourseState;
    if (g_nHoldFrames > 15) {
        course.m_nCourse = 0;
        g_fHoldHeading += kThreeDegrees;
    } else if (course.m_nCourse > 0 && course.m_nCourse < model::kMaxGameCourses) {
        const model::CGameCourse& c = model::g_aGameCourses[course.m_nCourse];
        core.m_vPos = CVector3(c.m_afStart[0], c.m_afStart[1], c.m_afStart[2]);
        g_fHoldHeading = c.m_afStart[3] * 0.017453292f;
    }
    ++g_nHoldFrames;
    core.m_vPos.y = g_fHoldHeight;
    model::ResetModelAt(w, 0.0f, 0.0f, g_fHoldHeading);
    model::ResetModelFull(w, g_fHoldHeading, false);
    course.m_nNext = 0;
}

// Y Force: the model thrown up by its tree mass as it was at the start of the frame; joints do
// not break for three frames.
void LiftModel(CWorld& w, float treeMass)
{
    model::StopRecording();
    w.m_apChips[0]->m_vMomentum.y += 10.0f * treeMass;
    model::g_nNoBreakFrames = 3;
    w.m_bBreaking = 0;
}

void ViewActions(const int32_t* pressed)
{
    if (pressed[kInputShowAbout]) g_bShowAbout = !g_bShowAbout;
    if (pressed[kInputZoomIn]) g_fViewZoom = std::max(g_fViewZoom * 0.8f, kMinViewZoom);
    if (pressed[kInputZoomOut]) g_fViewZoom = std::min(g_fViewZoom * 1.25f, kMaxViewZoom);
    if (pressed[kInputResetView]) ResetView();
    if (pressed[kInputTurnUp]) g_fTurnPitch += kTurnPitchStep;
    if (pressed[kInputTurnDown]) g_fTurnPitch -= kTurnPitchStep;
    if (pressed[kInputTurnLeft]) g_fTurnYaw += kTurnYawStep;
    if (pressed[kInputTurnRight]) g_fTurnYaw -= kTurnYawStep;
}

// Reset: variables to their defaults, every core back on the land as it heads, the model's
// script started again, the pools emptied and both scripts told.
void ResetModel(CWorld& w)
{
    model::StopRecording();
    g_nHoldFrames = 0;
    g_nTargetChip = 0;
    model::ResetModelVariables();
    model::ApplyModelVariables();
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        g_fHoldHeading = model::ChipResetHeading(c);
        if (c.m_nType == world::kTypeCore) model::ResetChipOnLand(w, i, g_fHoldHeading);
    }
    RestartModelLua();
    model::EmptyPools();
    CallScenarioEvent("OnReset");
    if (model::g_nModelScriptKind == 1) CallModelLuaEvent("OnReset");
    g_fHoldHeight = w.m_apChips[0]->m_vPos.y;
}

// Reset held: the model respawned at the height it was reset to, turning 3 degrees a frame
// once it was held for more than 15 frames.
void HoldReset(CWorld& w)
{
    if (g_nHoldFrames > 15) g_fHoldHeading += kThreeDegrees;
    ++g_nHoldFrames;
    model::RespawnModel(w, g_fHoldHeight, g_fHoldHeading);
}

// Init, Reset and the view and camera commands of this frame's keys, after the dialogs and
// before the model's keys.
void CommandActions(CWorld& w, const CInputState& in)
{
    const int32_t* pressed = in.m_abCommandPressed;
    const int32_t* held = in.m_abCommandHeld;
    const float treeMass = w.m_apChips[0]->m_fTreeMass;
    if (pressed[kInputInit]) InitModel(w);
    else if (held[kInputInit]) HoldInit(w);
    if (pressed[kInputYForce]) LiftModel(w, treeMass);
    ViewActions(pressed);
    if (pressed[kInputReset]) ResetModel(w);
    else if (held[kInputReset]) HoldReset(w);
}

void PlayEngineNote()
{
    if (!SoundOn()) return;
    if (g_fPowerSum > kEngineThreshold) {
        if (!g_bEngineNoteOn) {
            g_pMidiOut->ShortMessage(0x1F5090u);
            g_bEngineNoteOn = true;
        }
    } else {
        g_pMidiOut->ShortMessage(0x005090u);
        g_bEngineNoteOn = false;
    }
}

void PlayCrashDrum(const CWorld& w)
{
    if (!SoundOn()) return;
    g_nCrashCooldown = std::max(0, g_nCrashCooldown - 1);
    const CChip& core = *w.m_apChips[0];
    const CChip& top = core.m_pTop != nullptr ? *core.m_pTop : core;
    int hits = 0;
    float impact = 0.0f;
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        if (c.m_pTop != &top && &c != &top) continue;
        for (int h : c.m_anHits) hits += h;
        impact = std::max(impact, c.m_fMaxImpact);
    }
    if (hits == 0 || g_nCrashCooldown != 0) return;
    const int v = BoundedCount(impact * 0.33333334f + 0.5f, kMaxVelocity);
    if (v <= 2) return;
    g_pMidiOut->ShortMessage(0x99u | 35u << 8 | static_cast<uint32_t>(v) << 16);
    g_pMidiOut->ShortMessage(0x99u | 42u << 8 | static_cast<uint32_t>(2 * v / 5) << 16);
    g_nCrashCooldown = 2;
}

// What the stages of one frame share.
struct Frame {
    FrameHost& host;
    CInputState& input;
    CWorld& w;
    uint32_t now;
    FileCommand file;
    float heading; // chip 0's heading when the current file command started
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

void OpenChips(Frame& f, const std::string& path)
{
    const model::ModelResult opened = f.host.OpenModel(path);
    if (!opened) f.file.ShowFailure(opened.message);
}

// The model file read again, the model kept where it stands and as it heads. No dialog.
void ReloadModel(Frame& f, const std::string&)
{
    CWorld& w = f.w;
    f.file.ClearInput();
    model::StopRecording();
    f.input.m_bReload = 0;
    f.host.PauseFrames(true);
    const float x = w.m_nChips > 0 ? w.m_apChips[0]->m_vPos.x : 0.0f;
    const float z = w.m_nChips > 0 ? w.m_apChips[0]->m_vPos.z : 0.0f;
    model::g_nModelLine = 0;
    model::ModelResult checked = model::LoadModelFile(g_szModelPath, true);
    if (checked && model::g_nModelReadChips == 0) checked = model::ModelFailure(model::kModelNeedCore);
    if (!checked) {
        f.file.ShowFailure(checked.message);
    } else {
        model::LoadModelFile(g_szModelPath, false);
        // The check above keeps a model without chips out, so chip 0 exists here.
        model::ResetModelAt(w, x, z, f.heading);
        model::ResetModelFull(w, f.heading, true);
    }
    f.host.PauseFrames(false);
}

void OpenLand(Frame& f, const std::string& path)
{
    if (const world::LandResult loaded = world::LoadLand(f.w, path); !loaded) {
        f.file.ShowFailure(loaded.message.empty() ? "Error  " : loaded.message);
        return;
    }
    const platform::SplitPathParts parts = platform::SplitPath(path);
    g_szLandPath = path;
    g_szLandName = parts.name + parts.extension;
    model::g_Log.m_nLength = model::g_Log.m_nFrame = 0;
    PlaceCoresOnLand(f.w);
    model::g_nNoBreakFrames = 90;
    f.w.m_bBreaking = 0;
    model::g_CourseState.m_nCourse = 0;
}

void OpenGame(Frame& f, const std::string& path)
{
    if (const model::GameDataResult game = model::LoadGameData(path)) {
        // The land the game names is looked for in the data folder and loaded.
        const platform::SplitPathParts parts = platform::SplitPath(game.value);
        const std::string landPath = platform::JoinPath(g_szDataFolder, game.value);
        if (world::LoadLand(f.w, landPath)) {
            g_szLandPath = landPath;
            g_szLandName = parts.name + parts.extension;
        }
    }
    model::ResetModelFull(f.w, 0.0f, false);
    // A new game: its first course, not started.
    model::g_CourseState.m_nCourse = 1;
    model::g_CourseState.m_nNext = 0;
    model::g_CourseState.m_nTimer = -1;
    model::g_CourseState.m_nCountdown = 0;
    model::g_CourseState.m_nResultCode = 0;
}

// The start-up scenario again; recording goes on. No dialog.
void CloseScenario(Frame& f, const std::string&)
{
    f.file.ClearInput();
    f.input.m_bCloseScenario = 0;
    LoadScenario(platform::JoinPath(g_szResourceFolder, "System.kxs"), f.heading, true);
}

void OpenScenario(Frame& f, const std::string& path) { LoadScenario(path, f.heading, false); }

void SaveLog(Frame& f, const std::string& path)
{
    const model::LogResult saved = model::SaveLogFile(f.w, path, g_szModelPath, g_szModelName, g_szLandName);
    if (!saved) f.file.ShowFailure(saved.message);
}

void LoadLogChosen(Frame& f, const std::string& path) { LoadLog(f.host, f.w, path); }

enum class FileDialogKind { None, Open, Save };

// A file command of the menu: its request, its file dialog and what it does with the chosen
// file. A command without a dialog does all of it in its action.
struct FileCommandRow {
    int32_t CInputState::*flag;
    FileDialogKind dialog;
    const char* title;
    const char* filter;
    const char* pattern;
    const char* extension;
    void (*action)(Frame& f, const std::string& path);
};

// The file commands in the order a frame carries them out.
const FileCommandRow kFileCommands[] = {
    {&CInputState::m_bOpenChips, FileDialogKind::Open, "Open Chips-Data", "Text(*.txt or *.kxd)", "*.txt;*.kxd",
     "txt;KXD", OpenChips},
    {&CInputState::m_bReload, FileDialogKind::None, nullptr, nullptr, nullptr, nullptr, ReloadModel},
    {&CInputState::m_bOpenLand, FileDialogKind::Open, "Open Land-Data", "Data(*.x)", "*.x", "x", OpenLand},
    {&CInputState::m_bOpenGame, FileDialogKind::Open, "Open Game-Data", "Game-Data(*.kxg)", "*.kxg", "kxg",
     OpenGame},
    {&CInputState::m_bCloseScenario, FileDialogKind::None, nullptr, nullptr, nullptr, nullptr, CloseScenario},
    {&CInputState::m_bOpenScenario, FileDialogKind::Open, "Open Scenario-Data", "Scenario-Data(*.kxs)", "*.kxs",
     "kxs", OpenScenario},
    {&CInputState::m_bSaveLog, FileDialogKind::Save, "Save Log", "Logdata(*.kxl)", "*.kxl", "kxl", SaveLog},
};
// Load Log comes after the log request of the frame and ends the frame.
const FileCommandRow kLoadLogCommand = {&CInputState::m_bLoadLog, FileDialogKind::Open, "Open Log-Data",
                                        "Logdata(*.kxl)", "*.kxl", "kxl", LoadLogChosen};

// Carries out the row's command when it was asked for. False when leaving full screen for its
// dialog failed.
bool RunFileCommand(Frame& f, const FileCommandRow& row)
{
    int32_t& request = f.input.*row.flag;
    if (request == 0) return true;
    f.heading = ModelHeading(f.w);
    if (row.dialog == FileDialogKind::None) {
        row.action(f, std::string());
        return true;
    }
    return f.file.Run(request, row.dialog == FileDialogKind::Save, row.title, row.filter, row.pattern,
                      row.extension, [&](const std::string& path) { row.action(f, path); });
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

// A chip whose state stopped being a number would take the model, the camera and the overlay
// with it: the model goes back to its start, as Init puts it, and the user is told once. False
// when leaving full screen for the message failed.
bool PutBackWhenNotFinite(Frame& f)
{
    if (world::AllChipsFinite(f.w)) {
        g_bPutBackLastFrame = false;
        return true;
    }
    InitModel(f.w);
    f.file.ClearInput();
    const bool told = g_bPutBackLastFrame && g_nPutBackModel == model::g_nModelBuilds;
    g_bPutBackLastFrame = true;
    g_nPutBackModel = model::g_nModelBuilds;
    if (told) return true;
    if (!f.file.Enter()) return false;
    f.host.FileDialogs().MessageBox("", kNonFiniteMessage, platform::MessageIcon::Warning);
    f.file.Leave();
    return true;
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
    Frame f{host, input, *world::g_pWorld, host.Now(), FileCommand(host, input), 0.0f};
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
    for (const FileCommandRow& row : kFileCommands)
        if (!RunFileCommand(f, row)) return 1;
    LogRequest(host, w);
    if (input.m_bLoadLog) return RunFileCommand(f, kLoadLogCommand) ? 0 : 1;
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
    if (!PutBackWhenNotFinite(f)) return 1;
    PlayCrashDrum(w);
    CountFrame(w);
    return 0;
}

} // namespace app
