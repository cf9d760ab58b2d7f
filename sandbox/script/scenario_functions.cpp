#include "script/scenario_functions.h"

namespace script {

std::span<const CLuaFunction> ScenarioOnlyLuaFunctions() { return {}; }

} // namespace script
