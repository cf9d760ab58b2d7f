#pragma once
// The scenario and model script calls the application makes, on the Lua hosts.

#include <string>

#include "script/lua_host.h"

namespace app {

// Text of the current scenario file.
using script::g_szScenarioText;

// Reads the scenario file; false (text unchanged) when it cannot be read.
bool ReadScenarioFile(const std::string& path);
void CreateScenarioState();
void CloseScenarioState();
// Calls an event ("OnInit", "OnFrame", ...) of the scenario or of the model's Lua state.
void CallScenarioEvent(const char* name);
void CallModelLuaEvent(const char* name);
void CloseModelLuaState();

// Open Scenario and Close Scenario: reads the file (on failure the old text stays), rebuilds
// the scenario state and fully resets the model facing heading, in place or at the origin.
void LoadScenario(const std::string& path, float heading, bool keepPlace);

// The menu's Open Scenario and Close Scenario, carried out by the next frame move.
extern bool g_bRequestOpenScenario, g_bRequestCloseScenario;
class CSandboxApp;
// Open Scenario asks for a file ("*.kxs") and loads it with the model moved to the origin;
// Close Scenario loads the resources' System.kxs with the model kept in place.
void RunScenarioRequests(CSandboxApp& app);

} // namespace app
