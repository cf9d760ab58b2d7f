#pragma once
// The scenario and model script calls the application makes. Until the script hosts exist the
// scenario is read and kept as text and the events do nothing.

#include <string>

namespace app {

// Text of the current scenario file.
extern std::string g_szScenarioText;

// Reads the scenario file; false (text unchanged) when it cannot be read.
bool ReadScenarioFile(const std::string& path);
void CreateScenarioState();
void CloseScenarioState();
// Calls an event ("OnInit", "OnFrame", ...) of the scenario or of the model's Lua state.
void CallScenarioEvent(const char* name);
void CallModelLuaEvent(const char* name);
void CloseModelLuaState();

} // namespace app
