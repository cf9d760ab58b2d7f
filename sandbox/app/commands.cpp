/*
 * Turns a menu or shortcut id into a change of state. RunCommand tries the id as a regulation, a
 * display setting and a view through small lookups, then falls to a switch for the rest. Some
 * commands act at once on the settings, the check marks and the world; others, such as opening
 * files or driving the log, leave a request flag behind. Changes to the world are skipped while
 * there is none, and a later ApplyRegulation brings gravity and breaking in line with the flags.
 */
#include "app/commands.h"

#include "app/app_globals.h"
#include "app/camera.h"
#include "app/frame_move.h"
#include "app/menu_resources.h"
#include "app/network_dialog.h"
#include "app/render.h"
#include "app/script_calls.h"
#include "app/sandbox_app.h"
#include "model/log.h"
#include "platform/windowed/dialogs.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/world.h"

#include <cstdint>

namespace app {

namespace {

// Not owned here. While it is null, ApplyRegulation skips the check marks but still updates the
// world.
platform::Menu* g_pRegulationMenu = nullptr;

// Whole milliseconds per frame: 1000 / 30 is 33 in integer arithmetic. The menu mark and the
// toggle compare with exactly this value.
constexpr unsigned kFrameLimit = 1000 / 30;

// The regulation items in g_abRegulation's order.
constexpr int kRegulationItems[world::kRegulationCount] = {kCmdGravity, kCmdAirResistance, kCmdWheelTorque, kCmdJet,
                                                           kCmdUnbreakable, kCmdScript, kCmdCcd};

// The view items A..J in view-type order.
constexpr int kViewItems[kViewTypes] = {kCmdViewA, kCmdViewB, kCmdViewC, kCmdViewD, kCmdViewE,
                                kCmdViewF, kCmdViewG, kCmdViewH, kCmdViewI, kCmdViewJ};

// Replaces the whole vector, so a sideways gravity set elsewhere is lost as well.
void SetGravity(bool on)
{
    if (world::g_pWorld != nullptr) world::g_pWorld->m_vGravity = world::CVector3(0.0f, on ? -9.807f : 0.0f, 0.0f);
}

// The sense is reversed: a set unbreakable flag gives m_bBreaking 0.
void SetBreaking()
{
    if (world::g_pWorld != nullptr) world::g_pWorld->m_bBreaking = world::g_abRegulation[world::kRegUnbreakable] ? 0 : 1;
}

// The stored display setting an item flips, or null.
uint32_t* DisplaySetting(int id)
{
    switch (id) {
    case kCmdShowShadow: return &g_Settings.ShowShadowFlag;
    case kCmdShowDust: return &g_Settings.ShowDustFlag;
    case kCmdShowCowl: return &g_Settings.ShowCowl;
    case kCmdShowGhost: return &g_Settings.ShowGhost;
    case kCmdDithering: return &g_Settings.DitherFlag;
    case kCmdTextureAlpha: return &g_Settings.TextureAlpha;
    case kCmdBackFaces: return &g_Settings.BackFaces;
    case kCmdShowMeter: return &g_Settings.ShowMeter;
    case kCmdShowRegulation: return &g_Settings.ShowRegulation;
    case kCmdShowMessage: return &g_Settings.ShowMessage;
    case kCmdShowVariable: return &g_Settings.ShowVariable;
    default: return nullptr;
    }
}

// The result indexes both kRegulationItems and g_abRegulation. Since 0 is a valid index, callers
// must test for >= 0 and not for non-zero.
int RegulationOf(int id)
{
    for (int r = 0; r < world::kRegulationCount; ++r)
        if (kRegulationItems[r] == id) return r;
    return -1;
}

int ViewOf(int id)
{
    for (int v = 0; v < kViewTypes; ++v)
        if (kViewItems[v] == id) return v;
    return -1;
}

// The next root chip after the followed one that has not broken off; 0 when there is none.
int NextRootChip(const world::CWorld& w, int after)
{
    // The search starts past the followed chip and stops at the end of the array: with unbroken
    // roots at 0, 4 and 9, repeated calls from 0 give 4, 9 and then 0 again through the last
    // return.
    for (int i = after + 1; i < w.m_nChips; ++i) {
        const world::CChip* c = w.m_apChips[i];
        if (c != nullptr && c->m_pParent == nullptr && c->m_nState != world::kChipBroken) return i;
    }
    return 0;
}

void SelectView(platform::Menu& menu, int type)
{
    // Choosing the view already shown moves on to the next model. The test has to come before
    // g_nViewType is overwritten, or every choice would count as a repeat.
    if (type == g_nViewType && world::g_pWorld != nullptr) g_nTargetChip = NextRootChip(*world::g_pWorld, g_nTargetChip);
    g_nViewType = type;
    for (int v = 0; v < kViewTypes; ++v) menu.Check(kViewItems[v], v == type);
    menu.Check(kCmdUserView, false);
}

void SetFrameLimit(CSandboxApp& app, unsigned ms)
{
    app.LimidFPS = ms;
    g_Settings.LimidFPS = ms;
    // The step is 1/30 whatever the limit, so lifting the limit does not change the time simulated
    // per step.
    if (world::g_pWorld != nullptr) world::g_pWorld->SetStep(1.0f / 30.0f);
    app.MainMenu().Check(kCmdLimitFps, ms == kFrameLimit);
}

void SetSound(CSandboxApp& app, bool on)
{
    g_Settings.Sound = on ? 1 : 0;
    app.MainMenu().Check(kCmdSound, on);
    app.SwitchSound(on);
}

// A regulation flag switched, with its mark and what follows from it.
void ToggleRegulation(platform::Menu& menu, int id, int r)
{
    world::g_abRegulation[r] = world::g_abRegulation[r] ? 0 : 1;
    menu.Check(id, world::g_abRegulation[r] != 0);
    // Gravity and breaking have a copy in the world that must be refreshed; for the other
    // regulations the flag and its mark are all that changes here.
    if (r == world::kRegGravity) SetGravity(world::g_abRegulation[r] != 0);
    if (r == world::kRegUnbreakable) SetBreaking();
}

// Save Log asks for its dialog only when something was recorded.
void RequestSaveLog(CSandboxApp& app)
{
    // A recording in progress first gets its length from the current frame, so that what is
    // recorded so far counts. At frame 0 the length is 0 and the message appears.
    if (model::g_Log.m_nMode == model::kLogRecording) model::g_Log.m_nLength = model::g_Log.m_nFrame;
    if (model::g_Log.m_nLength < 1) app.GetDialogs().MessageBox("", "No Log-Data!", platform::MessageIcon::Exclamation);
    else app.m_InputState.m_bSaveLog = 1;
}

// Sound on, the display settings and the frame limit at their defaults.
void ResetSettings(CSandboxApp& app)
{
    platform::Menu& menu = app.MainMenu();
    // Skipped when the sound is already on, so that SwitchSound is not called without a change.
    if (g_Settings.Sound == 0) SetSound(app, true);
    // DisplaySetting has a case for each item in these two lists, which is what makes the
    // dereference valid; an item added here needs one there. The meter, regulation, message and
    // variable displays keep their state.
    for (int item : {kCmdShowShadow, kCmdShowDust, kCmdDithering, kCmdShowCowl, kCmdTextureAlpha}) {
        *DisplaySetting(item) = 1;
        menu.Check(item, true);
    }
    for (int item : {kCmdShowGhost, kCmdBackFaces}) {
        *DisplaySetting(item) = 0;
        menu.Check(item, false);
    }
    SetFrameLimit(app, kFrameLimit);
}

} // namespace

void SetRegulationMenu(platform::Menu* menu) { g_pRegulationMenu = menu; }

void ApplyRegulation()
{
    if (g_pRegulationMenu != nullptr)
        for (int r = 0; r < world::kRegulationCount; ++r)
            g_pRegulationMenu->Check(kRegulationItems[r], world::g_abRegulation[r] != 0);
    SetGravity(world::g_abRegulation[world::kRegGravity] != 0);
    SetBreaking();
}

bool RunCommand(CSandboxApp& app, int id)
{
    platform::Menu& menu = app.MainMenu();
    // Ids found by these three lookups return before the switch, so a case for one of them down
    // there would not be reached.
    if (const int r = RegulationOf(id); r >= 0) {
        ToggleRegulation(menu, id, r);
        return true;
    }
    if (uint32_t* setting = DisplaySetting(id)) {
        *setting = *setting ? 0 : 1;
        menu.Check(id, *setting != 0);
        return true;
    }
    if (const int v = ViewOf(id); v >= 0) {
        SelectView(menu, v);
        return true;
    }
    switch (id) {
    case kCmdShowForces:
        g_bShowForces = g_bShowForces ? 0 : 1;
        menu.Check(id, g_bShowForces != 0);
        return true;
    // Requests like this one set a flag to 1, so repeating the command before the flag is taken up
    // still makes a single request.
    case kCmdOpenChips: app.m_InputState.m_bOpenChips = 1; return true;
    case kCmdOpenLand: app.m_InputState.m_bOpenLand = 1; return true;
    case kCmdOpenGame: app.m_InputState.m_bOpenGame = 1; return true;
    case kCmdOpenScenario: app.m_InputState.m_bOpenScenario = 1; return true;
    case kCmdCloseScenario: app.m_InputState.m_bCloseScenario = 1; return true;
    case kCmdReloadChips: app.m_InputState.m_bReload = 1; return true;
    case kCmdConfigureInput: app.m_InputState.m_bConfigureInput = 1; return true;
    case kCmdConfigureDisplay: app.m_InputState.m_bConfigureDisplay = 1; return true;
    case kCmdLogRecord: model::g_Log.m_nRequest = model::kLogRequestRecord; return true;
    case kCmdLogStop: model::g_Log.m_nRequest = model::kLogRequestStop; return true;
    case kCmdLogPlay: model::g_Log.m_nRequest = model::kLogRequestPlay; return true;
    case kCmdLoadLog:
        // As in RequestSaveLog, a recording in progress has its length settled first.
        if (model::g_Log.m_nMode == model::kLogRecording) model::g_Log.m_nLength = model::g_Log.m_nFrame;
        app.m_InputState.m_bLoadLog = 1;
        return true;
    case kCmdSaveLog: RequestSaveLog(app); return true;
    case kCmdOnMode: g_bOnModeRequest = 1; return true;
    case kCmdAbout:
        g_bShowAbout = !g_bShowAbout;
        menu.Check(id, g_bShowAbout);
        return true;
    // Counts as handled even without the dialog or the focus, when nothing is sent.
    case kCmdDialogEnter:
        // Enter in the network dialog's chat line sends it.
        if (NetworkDialog* d = app.NetworkDlg(); d != nullptr && d->ChatHasFocus()) d->Post(kIdNetSend);
        return true;
    // This and the next two flip their request instead of setting it, so a second command undoes
    // the first if the flag has not changed in between.
    case kCmdShowModelData: g_bRequestModelDataDlg = !g_bRequestModelDataDlg; return true;
    case kCmdExtra: g_bRequestSettingDlg = !g_bRequestSettingDlg; return true;
    case kCmdNetwork: g_bRequestNetworkDlg = !g_bRequestNetworkDlg; return true;
    // From 33 the limit goes to 0; from any other value it goes to 33.
    case kCmdLimitFps: SetFrameLimit(app, app.LimidFPS == kFrameLimit ? 0 : kFrameLimit); return true;
    case kCmdSound: SetSound(app, g_Settings.Sound == 0); return true;
    case kCmdResetSetting: ResetSettings(app); return true;
    default: return false;
    }
}

} // namespace app
