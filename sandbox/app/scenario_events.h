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
void CreateModelLuaState();
void CloseModelLuaState();

// Open Scenario and Close Scenario: reads the file (on failure the old text stays), rebuilds
// the scenario state and fully resets the model facing heading, in place or at the origin.
void LoadScenario(const std::string& path, float heading, bool keepPlace);

} // namespace app
