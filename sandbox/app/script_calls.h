#pragma once
// The calls the application makes into the scripts, the other way round from script_requests.h
// and scenario_requests.h: the scenario file read, the scenario and model Lua states built and
// closed, their events raised, and Open and Close Scenario.

#include <string>

#include "script/lua_host.h"

namespace app {

// Text of the current scenario file.
using script::g_szScenarioText;

// Reads the scenario file; a failure (text unchanged) when it cannot be read.
script::ScenarioResult ReadScenarioFile(const std::string& path);
void CreateScenarioState();
void CloseScenarioState();
// Calls an event ("OnInit", "OnFrame", ...) of the scenario or of the model's Lua state.
void CallScenarioEvent(const char* name);
void CallModelLuaEvent(const char* name);
void CreateModelLuaState();
void CloseModelLuaState();

// Open Scenario and Close Scenario: reads the file (on failure the old text stays), rebuilds
// the scenario state and fully resets the model facing heading, in place or at the origin.
void LoadScenario(const std::string& path, float heading, bool keepPlace);

} // namespace app
