#pragma once
// The C functions the Lua states register as globals. Most share a line-script builtin's
// meaning: their arguments go through lua_tonumber, indexes are truncated toward zero before
// they are checked, and every function returns one number (out returns none). No function
// raises a Lua error.

#include <span>

#include "script/script_output.h"

struct lua_State;

namespace script {

using LuaCFunction = int (*)(lua_State*);

// How a row's arguments reach a line-script builtin.
enum LuaArgRule : int {
    kLuaArgsAsGiven = 0,
    kLuaArgsTruncated = 1, // indexes: toward zero first
    kLuaArgsSwapped = 2,   // the two arguments exchanged (the camera image's column and row)
};

struct CLuaFunction {
    const char* m_szName;
    LuaCFunction m_pf;        // set: a function of its own
    const char* m_szBuiltin;  // otherwise the line-script builtin called
    int m_nRule;              // LuaArgRule bits
};

constexpr int kModelLuaFunctions = 99;
constexpr int kScenarioLuaFunctions = 152;

// The model state's functions.
std::span<const CLuaFunction> ModelLuaFunctions();
// The scenario's own versions of nine of them.
std::span<const CLuaFunction> ScenarioLuaOverrides();

// Registers fns as globals; a name already registered by an earlier call is replaced.
void RegisterLuaFunctions(lua_State* L, std::span<const CLuaFunction> fns);

// The kept mouse values of the two states; start at 0.
void ResetKeptMouse();

// out(line, values...) writing into lines: the body of both states' versions.
int LuaOut(lua_State* L, OutLines& lines);

} // namespace script
