#pragma once
// The two Lua states: the model's, built from its "LUA" block, and the scenario's, built from
// the scenario file. Both see the model variables as globals and are driven by events
// ("OnInit", "OnFrame" or "main", "OnReset", "OnMode"). Every host step runs protected, and
// what a script can spend is bounded:
// - one host call: an instruction budget, which also pays for the bytes it allocates, the
//   errors it catches and the work the library does in C for it (pattern matching, loading
//   chunks, library loops over sizes it chooses: script/lua_patterns.h, lua_charged_library.h);
// - one state: a memory bound, its loaders' pieces included;
// - finalizers, which would run with the count hook off: none (no script can make one);
// - precompiled chunks: refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/model_reader.h"
#include "platform/file_result.h"
#include "script/script_output.h"
#include "script/script_pen.h"

struct lua_State;

namespace script {

extern lua_State* g_pModelLua;
extern lua_State* g_pScenarioLua;
// Text of the current scenario file.
extern std::string g_szScenarioText;

extern OutLines g_aScenarioOutLines;
extern int32_t g_nScenarioError;
extern char g_szScenarioError[kErrorMessageSize];

// The pen of the Lua line functions, shared by both states.
extern CScriptPen g_LuaPen;

// Error codes kept in the slots (the numbering of the scripts' original Lua version).
enum LuaErrorCode : int32_t {
    kLuaNoError = 0,
    kLuaCompileError = -1, // the state could not be built
    kLuaRuntimeError = 1,
    kLuaFileError = 2,
    kLuaSyntaxError = 3,
    kLuaMemoryError = 4,
    kLuaHandlerError = 5,
};

// Codes of reading the scenario file and building its state.
enum ScenarioError : int32_t {
    kScenarioOk = 0,
    kScenarioFailed = 1, // the file does not open, or the text does not load
};
// Their answer; a failure's message is the reason (the state's error text for a text that does
// not load).
using ScenarioResult = platform::FileResult<ScenarioError>;

// Instructions one host call may run before it fails with a runtime error: small enough that
// a script spinning in every "OnFrame" costs the frame a few milliseconds.
constexpr long kLuaInstructionBudget = 1000000;
// Bytes one call may allocate for each instruction of its budget: allocation counts against the
// budget, so that a call copying ever longer strings stops as soon as a spinning one does. Past
// the budget an allocation fails with Lua's memory error.
constexpr long kLuaBytesPerInstruction = 32;
// What a protected call of a script (pcall, xpcall, coroutine.resume) costs in instructions:
// catching an error takes far longer than an instruction, so that a loop of caught errors
// stops as soon as a spinning one does.
constexpr long kLuaProtectedCallCost = 1000;
// Bytes one state may hold; an allocation past it fails with Lua's memory error.
constexpr size_t kLuaMemoryLimit = size_t{32} << 20;

// Charges steps of work a library function does in C (matching, copying, shifting) to the
// running host call's budget, before it does them; steps past the budget are refused with the
// budget's runtime error. Outside a host call nothing is counted.
void ChargeLuaWork(lua_State* L, long steps);

// What a state of this host holds and has held, and what its last host call cost: its
// instructions, counted in the budget's steps (so up to one step fewer than ran), the bytes it
// allocated charged as instructions.
struct LuaStateUse {
    size_t bytes = 0;
    size_t peakBytes = 0;
    long lastCallCost = 0;
};
LuaStateUse LuaUse(lua_State* state);

// The model's state from text, with chunkName in messages; null (and code -1 in the model
// slot) when the text does not load or its top-level code fails.
lua_State* CreateModelLuaState(const std::string& text, const std::string& chunkName);
void CloseModelLuaState(lua_State* state);
// Runs event name in the model state (none: nothing happens).
void CallModelLuaEvent(lua_State* state, const char* name);

// Builds g_pScenarioLua from g_szScenarioText (the old state closed first); kScenarioFailed
// when it does not load.
ScenarioResult CreateScenarioState();
void CloseScenarioState();
// Runs event name in the scenario state; 1 when there is none, else 0.
int CallScenarioEvent(const char* name);

// Reads the scenario file into g_szScenarioText (CR LF read as LF); kScenarioFailed and the
// old text kept when it does not open.
ScenarioResult ReadScenarioFile(const std::string& path);

// The HUD's line for a slot: "Lua compile error  ...", "Scenario runtime error  ..." and so
// on; empty for code 0.
std::string LuaErrorText(bool scenario, int code, const char* message);

// The model reader's Lua host: builds and closes g_pModelLua, the chunk named after the
// model's file. Closing also clears the model script's error slot (line script or Lua), so
// that a new model, a reload or a reset starts without the old script's error.
class ModelLuaHost : public model::ModelScriptHost {
public:
    void CloseModelLuaState() override;
    bool CreateModelLuaState(const std::string& text) override;
};
ModelLuaHost& TheModelLuaHost();

// Applied to every message before it goes into a slot (names of the chunk reader put back).
std::string LuaMessageText(std::string_view message);

} // namespace script
