#pragma once
// The functions only the scenario's Lua state has: balls, chips and rings placed and tested,
// models warped and pushed, the view, wind, land, key locks and regulation.

#include <span>

#include "script/lua_functions.h"

namespace script {

std::span<const CLuaFunction> ScenarioOnlyLuaFunctions();

} // namespace script
