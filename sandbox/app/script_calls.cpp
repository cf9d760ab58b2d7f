/*
 * Makes the application's calls into the scenario and model scripts by forwarding them to the Lua
 * hosts. LoadScenario joins the steps of a scenario change.
 */
#include "app/script_calls.h"

#include "app/app_globals.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "platform/paths.h"
#include "world/world.h"

namespace app {

script::ScenarioResult ReadScenarioFile(const std::string& path) { return script::ReadScenarioFile(path); }
void CreateScenarioState() { script::CreateScenarioState(); }
void CloseScenarioState() { script::CloseScenarioState(); }
void CallScenarioEvent(const char* name) { script::CallScenarioEvent(name); }
// The model state is read anew at every call: a scenario event may have rebuilt it.
void CallModelLuaEvent(const char* name) { script::CallModelLuaEvent(script::g_pModelLua, name); }
void CloseModelLuaState() { script::TheModelLuaHost().CloseModelLuaState(); }
void CreateModelLuaState() { script::TheModelLuaHost().CreateModelLuaState(model::g_szModelScript); }

void LoadScenario(const std::string& path, float heading, bool keepPlace)
{
    // Path and name change only after a successful read, so they go on matching the scenario text
    // in use.
    if (ReadScenarioFile(path)) {
        const platform::SplitPathParts parts = platform::SplitPath(path);
        g_szScenarioPath = path;
        g_szScenarioName = parts.name + parts.extension;
    }
    // Also runs after a failed read, which rebuilds the state from the old text.
    CreateScenarioState();
    if (world::g_pWorld != nullptr) model::ResetModelFull(*world::g_pWorld, heading, keepPlace);
}

} // namespace app
