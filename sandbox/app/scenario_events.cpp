/*
 * Passes the application's scenario and model script calls on to the Lua hosts and carries out
 * requests to open or close a scenario. Two global flags hold the requests; RunScenarioRequests
 * clears a flag, measures the model's heading and hands it to LoadScenario. That reads the file,
 * rebuilds the scenario state and then resets the model, in this order. Closing a scenario means
 * loading System.kxs from the resource folder.
 */
#include "app/scenario_events.h"

#include "app/app_globals.h"
#include "app/sandbox_app.h"
#include "model/model_reset.h"
#include "platform/paths.h"
#include "world/world.h"

namespace app {

bool ReadScenarioFile(const std::string& path) { return script::ReadScenarioFile(path) == 0; }
void CreateScenarioState() { script::CreateScenarioState(); }
void CloseScenarioState() { script::CloseScenarioState(); }
void CallScenarioEvent(const char* name) { script::CallScenarioEvent(name); }
// The model state is read anew at every call: a scenario event may have rebuilt it.
void CallModelLuaEvent(const char* name) { script::CallModelLuaEvent(script::g_pModelLua, name); }
void CloseModelLuaState() { script::TheModelLuaHost().CloseModelLuaState(); }

void LoadScenario(const std::string& path, float heading, bool keepPlace)
{
    ReadScenarioFile(path);
    CreateScenarioState();
    // Without a world there is no model to reset, but the scenario state has still been rebuilt.
    if (world::g_pWorld != nullptr) model::ResetModelFull(*world::g_pWorld, heading, keepPlace);
}

bool g_bRequestOpenScenario = false, g_bRequestCloseScenario = false;

namespace {

// The model's heading: chip 0's nose about the vertical, 0 without chips.
float ModelHeading()
{
    const world::CWorld* w = world::g_pWorld;
    if (w == nullptr || w->m_nChips == 0) return 0.0f;
    const world::CChip& c = *w->m_apChips[0];
    // Row 2 of the rotation is the nose direction. With y dropped, only the turn about the
    // vertical counts; an unturned chip gives (0, 0, 1) and heading 0.
    const world::CVector3 z(c.m_mRot.m[2][0], 0.0f, c.m_mRot.m[2][2]);
    return -z.SignedAngleTo(world::CVector3(0, 0, 1), world::CVector3(0, 1, 0));
}

} // namespace

void RunScenarioRequests(CSandboxApp& app)
{
    // Close comes before open: with both flags set, System.kxs is loaded first and stays if the
    // dialog is then cancelled.
    if (g_bRequestCloseScenario) {
        g_bRequestCloseScenario = false;
        LoadScenario(platform::JoinPath(g_szResourceFolder, "System.kxs"), ModelHeading(), true);
        g_szScenarioPath = platform::JoinPath(g_szResourceFolder, "System.kxs");
        g_szScenarioName = "System.kxs";
    }
    if (g_bRequestOpenScenario) {
        g_bRequestOpenScenario = false;
        const float heading = ModelHeading();
        app.Pause(true);
        platform::FileDialogSpec spec;
        spec.title = "Open Scenario-Data";
        spec.filters = {{"Scenario-Data(*.kxs)", "*.kxs"}, {"All files(*.*)", "*.*"}};
        spec.defaultExtension = "kxs";
        spec.startFolder = platform::CurrentFolder();
        spec.fileMustExist = true;
        spec.pathMustExist = true;
        const std::optional<std::string> path = app.GetDialogs().OpenFile(spec);
        if (path) {
            LoadScenario(*path, heading, false);
            const platform::SplitPathParts parts = platform::SplitPath(*path);
            g_szScenarioPath = *path;
            g_szScenarioName = parts.name + parts.extension;
        }
        // Outside the test of path, so that a cancelled dialog also ends the pause.
        app.Pause(false);
    }
}

} // namespace app
