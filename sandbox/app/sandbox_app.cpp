/*
 * Runs the sandbox application from start to exit: it wires scripts, model resets, network play,
 * input and sound together through global pointers, and implements the framework's hooks. The
 * constructor registers the hosts and reads the settings; OneTimeSceneInit then makes the world
 * that InitDeviceObjects dereferences to load the land and set the model on it. While running,
 * FrameMove and Render hand over to free functions, and OnIdle serves the network and the outside
 * editor. FinalCleanup saves the settings and frees the world, with worldMade_ telling the
 * destructor whether that still has to be done.
 */
#include "app/sandbox_app.h"

#include "app/app_folders.h"
#include "app/commands.h"
#include "app/title_picture.h"
#include "app/scenario_requests.h"
#include "app/script_requests.h"
#include "app/app_globals.h"
#include "app/camera.h"
#include "app/device_objects.h"
#include "app/escape_key.h"
#include "app/menu_resources.h"
#include "app/model_data_dialog.h"
#include "app/net_play.h"
#include "app/net_session.h"
#include "app/network_dialog.h"
#include "app/render.h"
#include "app/script_calls.h"
#include "app/setting_dialog.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/course.h"
#include "model/log.h"
#include "model/model_vars.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/windowed/input_config_dialog.h"
#include "platform/windowed/midi_out.h"
#include "platform/random.h"
#include "script/chunk_reader.h"
#include "script/rings.h"
#include "world/bullet_pool.h"
#include "world/environment.h"
#include "world/land.h"
#include "world/land_loader.h"
#include "world/world.h"

#include <cstdio>

namespace app {

using world::CChip;
using world::CWorld;

namespace {

// A land height at or below this counts as no land; InitDeviceObjects then uses height 0.
constexpr float kNoLandBelow = -100000.0f;

// What the model resets ask of the application.
class ResetHost : public model::ModelResetHost {
public:
    // The model script waits while the count-down is above 0, so setting it to 0 also ends such a
    // wait.
    void ClearLogAndCountdown() override
    {
        model::DropLog();
        model::g_CourseState.m_nCountdown = 0;
    }
    void SetTargetChip(int chip) override { g_nTargetChip = chip; }
    void CallScenarioEvent(const char* name) override { app::CallScenarioEvent(name); }
    void CallModelEvent(const char* name) override { CallModelLuaEvent(name); }
    void ResetRingsAndCompass() override
    {
        script::ResetRings();
        g_vCompassTarget = world::CVector3(0.0f, -1000000.0f, 0.0f);
    }
};
// Both hosts have static lifetime because the model and script modules keep plain pointers to
// them; the application's destructor unregisters them.
ResetHost g_resetHost;
AppScenarioHost g_scenarioHost;

// The scenario hears the event before the model does. The model is called only when its script is
// of the Lua kind (1); a line script (0) or no script (-1) gets no event.
void CallStartEvent(const char* name)
{
    CallScenarioEvent(name);
    if (model::g_nModelScriptKind == 1) CallModelLuaEvent(name);
}

void ResetVariables()
{
    model::ResetModelVariables();
    model::ApplyModelVariables();
}

} // namespace

// Leaves the application ready for the framework to create its window and device. The order
// matters: defaults go into g_Settings first, LoadSettings then works on top of them, and only
// afterwards are size, frame limit and working folder taken from the result.
CSandboxApp::CSandboxApp()
    : scriptHost_(std::make_unique<AppScriptHost>()),
      midiOpener_(platform::OpenMidiOut)
{
    net_ = std::make_unique<CNetSession>([this] { return &GetDialogs(); });
    net_->m_pfnEscapePressed = EscapePressed;
    // The connect wait keeps the window drawn (the dialog says "Wait...('Esc' to Cancel)").
    net_->m_pfnRunWait = [this](const std::function<bool()>& pass) {
        bool ran = false;
        // RunModal may return without having called the pass even once. The flag detects that, and
        // the loop below then runs the wait directly until the pass returns false, so the connect
        // wait is never skipped.
        RunModal([&] {
            ran = true;
            return pass();
        });
        if (!ran)
            while (pass()) {
            }
    };
    // The global is a borrowed pointer; net_ keeps ownership, and the destructor clears the global
    // only if it still points at this session.
    g_pNetSession = net_.get();
    net_->InitPeer();
    play_ = std::make_unique<CNetPlay>(*net_);
    g_pNetPlay = play_.get();
    g_Settings = Settings();
    g_Settings.Sound = 1;
    creationWidth_ = 640;
    creationHeight_ = 480;
    title_ = "Quillmorax 1.5.B19d";
    useDepthBuffer_ = true;
    // Integer division: 1000 / 30 gives 33. A limit of 0 means no limit, which is how the menu
    // mark in OneTimeSceneInit reads it.
    LimidFPS = 1000 / 30;
    m_bShowTitle = 1;
    model::SetModelResetHost(&g_resetHost);
    model::g_pfnApplyRegulation = ApplyRegulation;
    script::SetScriptHost(scriptHost_.get());
    model::SetModelScriptHost(&script::TheModelLuaHost());
    script::SetScenarioHost(&g_scenarioHost);
    SetMenu(app::MainMenu());
    // Two different functions share the name MainMenu: app::MainMenu supplies the menu resource,
    // AppFramework::MainMenu returns the framework's own menu. The regulation code keeps a pointer
    // to the latter, so the destructor has to take it back.
    SetRegulationMenu(&AppFramework::MainMenu());
    SetAccelerators(MainAccelerators(), DialogAccelerators());

    const AppFolders folders = FindAppFolders(platform::ProgramFolder(), platform::CurrentFolder());
    g_szProgramFolder = folders.program;
    g_szResourceFolder = folders.resources;
    g_szDataFolder = folders.data;
    g_Settings.CurrWorkDir = g_szDataFolder;
    g_Settings.LimidFPS = LimidFPS;
    // Loading can succeed and still leave a message in why, so the text is printed in both cases;
    // neither stops the start.
    if (std::string why; !LoadSettings(SettingsPath(), g_Settings, &why) || !why.empty())
        std::fprintf(stderr, "settings: %s\n", why.c_str());
    script::SetSystemCodePage(static_cast<int>(g_Settings.CodePage));
    // The loaded numbers come from a file and pass through the Usable functions before they become
    // the window size and frame limit.
    creationWidth_ = static_cast<int>(UsableWidth(g_Settings.Width));
    creationHeight_ = static_cast<int>(UsableHeight(g_Settings.Height));
    LimidFPS = UsableFrameLimit(g_Settings.LimidFPS);
    // A saved working folder that can no longer be entered is replaced by the data folder.
    if (!platform::ChangeFolder(g_Settings.CurrWorkDir)) g_Settings.CurrWorkDir = g_szDataFolder;
}

// Undoes the constructor's registrations, since the hosts and the network objects die with this
// object. Each global object pointer is cleared only when it still refers to what this instance
// owns, so another owner's pointer survives.
CSandboxApp::~CSandboxApp()
{
    // A start that failed part-way leaves its world and pools behind.
    if (worldMade_) {
        // The pools go before the world, the same order as in FinalCleanup.
        world::FreePools();
        delete world::g_pWorld;
        world::g_pWorld = nullptr;
    }
    if (g_pMidiOut == midi_.get()) g_pMidiOut = nullptr;
    if (g_pNetSession == net_.get()) g_pNetSession = nullptr;
    if (g_pNetPlay == play_.get()) g_pNetPlay = nullptr;
    model::SetModelResetHost(nullptr);
    script::SetScriptHost(nullptr);
    model::SetModelScriptHost(nullptr);
    script::SetScenarioHost(nullptr);
    if (g_pSandboxApp == this) g_pSandboxApp = nullptr;
    SetRegulationMenu(nullptr);
}

namespace {

// The menu's check marks from the settings and the frame limit.
void CheckMenuMarks(platform::Menu& menu, bool limitFps)
{
    const struct {
        int id;
        bool on;
    } marks[] = {
        {kCmdSound, g_Settings.Sound != 0},
        {kCmdShowShadow, g_Settings.ShowShadowFlag != 0},
        {kCmdShowDust, g_Settings.ShowDustFlag != 0},
        {kCmdDithering, g_Settings.DitherFlag != 0},
        {kCmdShowMeter, g_Settings.ShowMeter != 0},
        {kCmdShowRegulation, g_Settings.ShowRegulation != 0},
        {kCmdShowVariable, g_Settings.ShowVariable != 0},
        {kCmdShowMessage, g_Settings.ShowMessage != 0},
        {kCmdShowGhost, g_Settings.ShowGhost != 0},
        {kCmdShowCowl, g_Settings.ShowCowl != 0},
        {kCmdTextureAlpha, g_Settings.TextureAlpha != 0},
        {kCmdBackFaces, g_Settings.BackFaces != 0},
        {kCmdLimitFps, limitFps},
    };
    for (const auto& m : marks) menu.Check(m.id, m.on);
}

// The world, its pools and the environment as a start finds them.
void MakeWorld()
{
    g_vLightTint = world::CVector3(1.0f, 1.0f, 1.0f);
    g_vFogColor = world::CVector3(200.0f, 230.0f, 255.0f);
    for (int r : {world::kRegGravity, world::kRegAir, world::kRegTorque, world::kRegJet, world::kRegCamera})
        world::g_abRegulation[r] = 1;
    world::g_pWorld = new CWorld(1.0f / 30.0f, 10);
    world::CreatePools();
    world::g_vWind = world::CVector3();
}

// The default model and scenario from the resources; false when either is missing or bad.
bool LoadStartFiles()
{
    // The second folder change leaves the resource folder current, which is what lets the bare
    // file names below resolve. The || chain stops at the first failure, and the path and name
    // globals are then left untouched.
    if (!platform::ChangeFolder(g_szDataFolder) || !platform::ChangeFolder(g_szResourceFolder) ||
        model::LoadModelFile("Basic.txt", false) != 0 || !ReadScenarioFile("System.kxs"))
        return false;
    CreateScenarioState();
    g_szModelPath = platform::JoinPath(g_szResourceFolder, "Basic.txt");
    g_szModelName = "Basic.txt";
    // Only the land's name is recorded here; the land itself is loaded in InitDeviceObjects.
    g_szLandPath = platform::JoinPath(g_szResourceFolder, "Land.x");
    g_szLandName = "Land.x";
    g_szScenarioPath = platform::JoinPath(g_szResourceFolder, "System.kxs");
    g_szScenarioName = "System.kxs";
    return true;
}

// The model on the land at the origin, the course, log and frame state at their starts.
void PutModelAtStart(CWorld& w)
{
    PlaceCameraAt(w.m_apChips[0]->m_vPos);
    ResetVariables();
    // Only core chips are reset, each with heading 0.
    for (int i = 0; i < w.m_nChips; ++i)
        if (w.m_apChips[i]->m_nType == world::kTypeCore) model::ResetChipOnLand(w, i, 0.0f);
    model::ResetCourseState();
    model::g_Log = model::CLogState();
    ResetFrameMoveState();
    w.m_nFrame = 0;
    model::g_nNoBreakFrames = 90;
    ApplyRegulation(); // check marks, gravity and breaking from the flags
}

} // namespace

// Builds everything that outlives a device: input, sound, world, model and scenario. A non-zero
// return stops the start, and the world made so far is then freed through worldMade_.
int CSandboxApp::OneTimeSceneInit()
{
    // The title picture stands while the start-up runs.
    if (m_bShowTitle) {
        DrawTitlePicture(Device(), platform::JoinPath(g_szResourceFolder, "Title.png"));
        Present();
    }
    // The outside editor's channel; without a runtime folder there is none (no message), a
    // folder that others may open is refused.
    if (!platform::UserChannel::SocketPath(kEditorChannelFolder, kEditorChannelName).empty())
        if (const platform::ChannelResult opened = editorChannel_.Open(kEditorChannelFolder, kEditorChannelName); !opened)
            std::fprintf(stderr, "no editor hand-over: %s\n", opened.message.c_str());
    CheckMenuMarks(AppFramework::MainMenu(), LimidFPS != 0);
    inputDevices_ = InitInput();
    // The map the user made in Configure Input; one that does not fit keeps the defaults.
    if (inputDevices_ && !g_Settings.InputMap.empty()) inputDevices_->SetMapText(g_Settings.InputMap);
    SetInputDevices(inputDevices_.get());
    SwitchSound(g_Settings.Sound == 1);

    MakeWorld();
    // Set right after the world exists, so that a failure further down still gets it freed.
    worldMade_ = true;
    CWorld& w = *world::g_pWorld;
    ResetCameraState();
    ResetFrameState();
    // A model file that reads well but yields no chips also fails the start, since PutModelAtStart
    // and later code use chip 0.
    if (!LoadStartFiles() || w.m_nChips == 0) return platform::kHookFailed;
    PutModelAtStart(w);

    m_bShowTitle = 0;
    // The random sequence and the frame counter are both put at their start before OnInit, so the
    // scripts' first event begins from the same state on every run.
    platform::Srand(0);
    w.m_nFrame = 0;
    CallStartEvent("OnInit");
    return 0;
}

// Loads the meshes and the land, then sets the model down again, because its height depends on
// land that did not exist when PutModelAtStart ran. On failure deviceError_ names what could not
// be loaded.
int CSandboxApp::InitDeviceObjects()
{
    CWorld& w = *world::g_pWorld;
    platform::ChangeFolder(g_szResourceFolder);
    std::string failed;
    if (!InitDeviceMeshes(&failed)) {
        deviceError_ = "Cannot load " + failed;
        return platform::kHookFailed;
    }
    if (!world::LoadLand(w, "Land.x")) {
        deviceError_ = "Cannot load Land.x";
        return platform::kHookFailed;
    }
    ResetVariables();
    for (int i = 0; i < w.m_nChips; ++i) {
        CChip& c = *w.m_apChips[i];
        if (c.m_nType != world::kTypeCore) continue;
        // The height is taken at the origin, whatever the chip's x and z. For example, a result of
        // -100000 becomes 0, while 12.5 is kept.
        float y = world::LandHeightAt(w.m_pLand, 0.0f, 0.0f);
        if (y <= kNoLandBelow) y = 0.0f;
        c.m_vPos.y = y;
        // Unlike the first placement, this one keeps the heading that ChipResetHeading derives
        // from the chip.
        model::ResetChipOnLand(w, i, model::ChipResetHeading(c));
    }
    return 0;
}

// Counterpart of InvalidateDeviceObjects; the frame counter starts again from 0 once the device
// state is back.
int CSandboxApp::RestoreDeviceObjects()
{
    platform::ChangeFolder(g_szResourceFolder);
    std::string failed;
    if (!RestoreDeviceState(Device(), &failed)) {
        deviceError_ = "Cannot load " + failed;
        return platform::kHookFailed;
    }
    world::g_pWorld->m_nFrame = 0;
    return 0;
}

int CSandboxApp::InvalidateDeviceObjects()
{
    InvalidateDeviceState();
    return 0;
}

int CSandboxApp::DeleteDeviceObjects()
{
    DeleteDeviceMeshes();
    // The global is cleared after the meshes are deleted, so nothing can reach the old device
    // through it.
    g_pDevice = nullptr;
    return 0;
}

void CSandboxApp::Pause(bool pause)
{
    // Input states are zeroed both on pausing and on resuming, so that a key held across the
    // change does not go on acting.
    ZeroDeviceStates(inputDevices_.get());
    AppFramework::Pause(pause);
}

int CSandboxApp::FrameMove() { return app::FrameMove(*this, m_InputState); }

int CSandboxApp::Render()
{
    // Without a world, as after FinalCleanup, the frame is skipped and still reported as
    // successful.
    if (world::g_pWorld != nullptr) RenderScene(Device(), *world::g_pWorld, Fps(), &AppFramework::MainMenu());
    return 0;
}

// Shuts down in dependency order: incoming traffic stops first, then the world goes, and the
// settings are written while the window size and the input map can still be read.
int CSandboxApp::FinalCleanup()
{
    Pause(true);
    editorChannel_.Close();
    if (net_) net_->Close();
    if (worldMade_) {
        world::FreePools();
        delete world::g_pWorld;
        world::g_pWorld = nullptr;
        // Keeps the destructor from freeing the world a second time.
        worldMade_ = false;
    }
    CloseModelLuaState();
    // A window without area would store a useless size, so the previous one is kept.
    if (ClientWidth() > 0 && ClientHeight() > 0) {
        g_Settings.Width = static_cast<uint32_t>(ClientWidth());
        g_Settings.Height = static_cast<uint32_t>(ClientHeight());
    }
    // The map has to be copied out before CleanupInput takes the devices below.
    if (inputDevices_) g_Settings.InputMap = inputDevices_->MapText();
    if (std::string why; !SaveSettings(SettingsPath(), g_Settings, &why))
        std::fprintf(stderr, "settings: %s\n", why.c_str());
    SetInputDevices(nullptr);
    CleanupInput(inputDevices_);
    platform::ChangeFolder(g_szProgramFolder);
    // The borrowed pointer is cleared before its owner is reset, so it never dangles.
    g_pMidiOut = nullptr;
    midi_.reset();
    model::g_szModelScript.clear();
    g_szScenarioText.clear();
    CloseScenarioState();
    return 0;
}

// Reads the file twice: the first pass checks it and the second builds the model. A file that
// fails the check, or holds no chips, returns before the path globals and the working folder
// change.
model::ModelResult CSandboxApp::OpenModelFile(const std::string& path)
{
    CWorld& w = *world::g_pWorld;
    float x = 0.0f, z = 0.0f;
    if (w.m_nChips > 0) {
        // The new model appears where the old one stood. With chip 0 at (12, 3, -5), x = 12 and z
        // = -5 go to ResetModelAt; the height 3 is not carried over.
        x = w.m_apChips[0]->m_vPos.x;
        z = w.m_apChips[0]->m_vPos.z;
    }
    const model::ModelResult checked = model::LoadModelFile(path, true);
    if (!checked) return checked;
    // A model without chips would leave the world without the chip 0 everything follows.
    if (model::g_nModelReadChips == 0) return model::ModelFailure(model::kModelNeedCore);
    const platform::SplitPathParts parts = platform::SplitPath(path);
    g_Settings.CurrWorkDir = parts.folder;
    g_szModelPath = path;
    g_szModelName = parts.name + parts.extension;
    const model::ModelResult built = model::LoadModelFile(path, false);
    if (!built) return built;
    if (w.m_nChips > 0) {
        model::ResetModelAt(w, x, z, 0.0f);
        model::ResetModelFull(w, 0.0f, true);
    }
    return {};
}

void CSandboxApp::OpenModelOrShowError(const std::string& path)
{
    const model::ModelResult opened = OpenModelFile(path);
    if (!opened) GetDialogs().MessageBox("", opened.message, platform::MessageIcon::Error);
}

void CSandboxApp::OnDropFiles(const std::vector<std::string>& paths)
{
    // Several dropped files are opened one after another, so the last one that loads is the model
    // that stays.
    for (const std::string& path : paths) OpenModelOrShowError(path);
}

void CSandboxApp::OnIdle()
{
    // The network is served even before the application is ready, while editor messages stay in
    // the channel until it is.
    if (net_) net_->Service();
    if (!IsReady()) return;
    for (const platform::ChannelMessage& m : editorChannel_.Take()) {
        std::string path;
        // Message returns true only when it has a path to open; other messages just update the
        // editor object's state.
        if (editor_.Message(m.code, m.value, &path)) OpenModelOrShowError(path);
    }
}

void CSandboxApp::OnCommand(int id)
{
    // Commands that RunCommand does not take fall through to the framework.
    if (!RunCommand(*this, id)) AppFramework::OnCommand(id);
}

// Always closes the current output first, so switching on twice reopens it. When no output can be
// opened, g_pMidiOut stays null and the application runs without sound.
void CSandboxApp::SwitchSound(bool on)
{
    g_pMidiOut = nullptr;
    midi_.reset();
    if (on && midiOpener_) midi_ = midiOpener_();
    if (!midi_) return;
    // Channel 1 carries the engine note, channel 2 the dust noise (silent until its volume is
    // set), channel 10 the crash drum.
    g_pMidiOut = midi_.get();
    // Each value packs a MIDI message with the status in the lowest byte. 0x0007B1, for instance,
    // is status B1 (controller, channel 2), controller 7 (volume), value 0; it precedes the
    // note-on 0x3F4691, so that note starts unheard.
    for (uint32_t message : {0x7DC0u, 0x7EC1u, 0x0007B1u, 0x3F4691u}) g_pMidiOut->ShortMessage(message);
}

// Gives null for a closed dialog as well as for one never made, so callers need no separate check.
SettingDialog* CSandboxApp::SettingDlg() const
{
    return settingDlg_ && settingDlg_->IsOpen() ? settingDlg_.get() : nullptr;
}

NetworkDialog* CSandboxApp::NetworkDlg() const
{
    return networkDlg_ && networkDlg_->IsOpen() ? networkDlg_.get() : nullptr;
}

// Closing the dialog only hides it; requested again, the same dialog comes back.
void CSandboxApp::ShowNetworkDialog()
{
    if (networkDlg_) {
        if (!networkDlg_->IsOpen()) {
            networkDlg_->Reopen();
            OpenDialog(networkDlg_);
        }
        networkDlg_->Focus();
        return;
    }
    // The hooks fetch the world and the dialogs on each call instead of storing them, because
    // g_pWorld is replaced or cleared during the application's life.
    NetworkDialog::Hooks hooks;
    hooks.pause = [this](bool p) { Pause(p); };
    hooks.world = [] { return world::g_pWorld; };
    hooks.dialogs = [this]() -> platform::Dialogs& { return GetDialogs(); };
    hooks.programPath = platform::JoinPath(platform::ProgramFolder(), "sandbox");
    networkDlg_ = std::make_shared<NetworkDialog>(*play_, g_Settings, std::move(hooks));
    OpenDialog(networkDlg_);
}

void CSandboxApp::RefreshNetworkStatus()
{
    if (networkDlg_) networkDlg_->RefreshStatus(); // also while hidden
}

void CSandboxApp::SendModelState(uint32_t now)
{
    // Before the world is made and after it is freed there is nothing to send, and the call does
    // nothing.
    if (world::g_pWorld != nullptr) play_->SendModelState(*world::g_pWorld, now);
}

ModelDataDialog* CSandboxApp::ModelDataDlg() const
{
    return modelDataDlg_ && modelDataDlg_->IsOpen() ? modelDataDlg_.get() : nullptr;
}

uint32_t CSandboxApp::Now() { return platform::TimeMs(); }

// The dialogs are drawn inside the window, also in full-screen mode, so switching the display
// mode around them never happens and cannot fail.
void CSandboxApp::ShowSwitchFailure()
{
    DisplayErrorMsg("The display mode could not be changed for the dialog.", true);
}

void CSandboxApp::ConfigureInput()
{
    if (inputDevices_) platform::ConfigureInputDevices(*this, *inputDevices_);
}

void CSandboxApp::ReadMouse()
{
    // In the 3D area's pixels: the menu bar above it is not counted.
    const platform::MouseState m = Mouse();
    g_nMouseX = m.x;
    g_nMouseY = m.y;
    g_abMouseButtons[0] = m.left;
    g_abMouseButtons[1] = m.right;
    g_abMouseButtons[2] = m.middle;
    g_bCtrlHeld = CtrlHeld() ? 1 : 0;
}

void CSandboxApp::ShowSettingDialog()
{
    // An open dialog is left alone. A closed one is replaced by a new object, so it starts from
    // the current fog settings, unlike the network dialog, which is reused.
    if (SettingDlg() != nullptr) return;
    settingDlg_ = std::make_shared<SettingDialog>(g_Settings.FogLevel, g_vFogColor, GetDialogs());
    OpenDialog(settingDlg_);
}

void CSandboxApp::ShowModelDataDialog()
{
    if (ModelDataDlg() != nullptr) return;
    const CWorld& w = *world::g_pWorld;
    // A world without chips shows zeros in the header instead of reading chip 0.
    const CChip* core = w.m_nChips > 0 ? w.m_apChips[0] : nullptr;
    modelDataDlg_ = std::make_shared<ModelDataDialog>(
        ModelDataHeader(g_szModelName, core ? core->m_nTreeChips : 0, core ? core->m_nTreeCowls : 0,
                        core ? core->m_fTreeMass : 0.0f),
        ModelDataText(g_szModelPath));
    OpenDialog(modelDataDlg_);
}

} // namespace app
