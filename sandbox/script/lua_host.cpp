/*
 * Creates the model and scenario Lua states, runs their chunks and calls their event functions
 * under a memory bound and an instruction budget. CreateState fills a new state and runs its chunk
 * inside one protected call; CallEvent later copies the model variables into globals, runs the
 * handler and copies them back. BudgetScope opens a fresh budget around each such call, and the
 * count hook, the allocator and the charged library functions all draw on it. Errors end up in the
 * state's error slot instead of reaching the host. The budget, pen and slots are plain globals
 * without locking.
 */
#include "script/lua_host.h"

#include <lua.hpp>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "model/model_keys.h"
#include "model/model_vars.h"
#include "platform/random.h"
#include "platform/regular_file.h"
#include "script/chunk_reader.h"
#include "script/lua_charged_library.h"
#include "script/lua_patterns.h"
#include "script/lua_functions.h"
#include "script/scenario_functions.h"
#include "script/script_number.h"
#include "world/world.h"

namespace script {

lua_State* g_pModelLua = nullptr;
lua_State* g_pScenarioLua = nullptr;
std::string g_szScenarioText;
OutLines g_aScenarioOutLines = {};
int32_t g_nScenarioError = 0;
char g_szScenarioError[kErrorMessageSize] = {};
CScriptPen g_LuaPen;

namespace {

// Refers to one state's error code and message buffer, so the same code reports for either state.
struct ErrorSlot {
    int32_t& code;
    char (&message)[kErrorMessageSize];
};
ErrorSlot ModelSlot() { return {g_nModelScriptError, g_szModelScriptError}; }
ErrorSlot ScenarioSlot() { return {g_nScenarioError, g_szScenarioError}; }

void ClearSlot(ErrorSlot s)
{
    s.code = kLuaNoError;
    s.message[0] = '\0';
}
void SetSlot(ErrorSlot s, int code, const std::string& message)
{
    s.code = code;
    std::string text = LuaMessageText(message);
    // Two bytes are held back, one for the line end and one for the terminating zero. Were the
    // size 256, 254 bytes of message would remain.
    if (text.size() > kErrorMessageSize - 2) text.resize(kErrorMessageSize - 2);
    SetErrorMessage(s.message, text + "\n"); // the line end stays when the message is cut
}

// A protected call's status in the slots' numbering.
int SlotCode(int status)
{
    // LUA_ERRRUN takes the default branch. Creation does not come through here: CreateState stores
    // kLuaCompileError for whatever went wrong.
    switch (status) {
    case 0: return kLuaNoError;
    case LUA_ERRSYNTAX: return kLuaSyntaxError;
    case LUA_ERRMEM: return kLuaMemoryError;
    case LUA_ERRERR: return kLuaHandlerError;
    case LUA_ERRFILE: return kLuaFileError;
    default: return kLuaRuntimeError;
    }
}

// The error object at idx as text; values that are no string say what they are.
std::string ErrorObjectText(lua_State* L, int idx)
{
    // Numbers are accepted because lua_tolstring converts them. Other values are named by type,
    // without calling a __tostring that would run script code while an error is being handled.
    if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return std::string(s, len);
    }
    return std::string("(error object is a ") + lua_typename(L, lua_type(L, idx)) + " value)";
}

// --- the instruction budget and the memory bound -----------------------------------------

constexpr int kHookStep = 10000;
// Allocations a call over its budget may still make: enough for its error message.
constexpr size_t kSmallAllocation = 256;
// Shared by the states and their coroutines. It can fall below zero, since the hook subtracts a
// whole step at a time.
long g_nBudgetLeft = kLuaInstructionBudget;
// At 0 nothing is charged, so Lua work done outside a host call, such as closing a state, costs no
// budget.
int g_nCallDepth = 0; // host calls running

void BudgetHook(lua_State* L, lua_Debug*);

// The budget spent: an error now and at every instruction from here on.
void BudgetSpent(lua_State* L)
{
    // The hook has to be set before the error, because luaL_error does not return. With a count of
    // 1, a script that catches the error is stopped again at its next instruction.
    lua_sethook(L, BudgetHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "instruction limit reached");
}

// Counts the instructions of every thread of the state; once the budget is spent it raises an
// error at every instruction, so a script's own pcall cannot go on for long.
void BudgetHook(lua_State* L, lua_Debug*)
{
    // The thread's own count tells how many instructions have passed: kHookStep normally, 1 after
    // the budget was spent. New coroutines inherit the hook from the thread that creates them, so
    // their instructions are counted too.
    const int step = lua_gethookcount(L);
    g_nBudgetLeft -= step;
    // The check comes once a step, so a call can overrun by up to one step. A budget of 25000
    // would fall to 15000, 5000 and then -5000, and stop at instruction 30000.
    if (g_nBudgetLeft > 0) {
        // A coroutine that was stopped with a count of 1 keeps that count. When a later host call
        // with a fresh budget resumes it, this puts it back to the normal step.
        if (step != kHookStep) lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookStep);
        return;
    }
    BudgetSpent(L);
}

// Every state's allocator: keeps the state under kLuaMemoryLimit and charges what a host call
// allocates to its budget. A refused allocation is Lua's memory error; shrinking never fails.
void* BoundedAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    LuaStateUse& use = *static_cast<LuaStateUse*>(ud);
    if (nsize == 0) {
        std::free(ptr);
        use.bytes -= osize;
        return nullptr;
    }
    if (nsize > osize) {
        const size_t grow = nsize - osize;
        // Written as a subtraction so that the sum cannot overflow. It relies on use.bytes never
        // exceeding the limit, which holds because growth past it is refused here.
        if (grow > kLuaMemoryLimit - use.bytes) return nullptr;
        if (g_nCallDepth > 0) {
            // Whole-number division: growth smaller than kLuaBytesPerInstruction costs nothing.
            const long cost = static_cast<long>(grow / kLuaBytesPerInstruction);
            // Small growth still passes after the budget is spent, or Lua could not build the
            // message that reports it. Larger growth that the budget cannot pay for is refused
            // before any memory is taken.
            if (cost > g_nBudgetLeft && grow > kSmallAllocation) {
                g_nBudgetLeft = std::min(g_nBudgetLeft, 0L); // the call is over: the next count stops it
                return nullptr;
            }
            g_nBudgetLeft -= cost;
        }
    }
    void* p = std::realloc(ptr, nsize);
    // Lua relies on a shrink succeeding, so if realloc cannot do it the old block, which is still
    // valid, is handed back.
    if (p == nullptr) return nsize > osize ? nullptr : ptr;
    use.bytes = use.bytes - osize + nsize;
    use.peakBytes = std::max(use.peakBytes, use.bytes);
    return p;
}

LuaStateUse* UseOf(lua_State* L)
{
    void* ud = nullptr;
    // The allocator identifies states made by NewState. Any other state gives null, which callers
    // must test for.
    return lua_getallocf(L, &ud) == BoundedAlloc ? static_cast<LuaStateUse*>(ud) : nullptr;
}

int Panic(lua_State* L)
{
    // When a panic function returns, Lua ends the process, so this message is the last trace of
    // the error.
    std::fprintf(stderr, "Lua error outside a protected call: %s\n", lua_tostring(L, -1));
    return 0;
}

lua_State* NewState()
{
    // Made before the state because lua_newstate already allocates through BoundedAlloc and needs
    // the counters.
    auto* use = new LuaStateUse;
    lua_State* L = lua_newstate(BoundedAlloc, use);
    if (L == nullptr) {
        delete use;
        return nullptr;
    }
    lua_atpanic(L, Panic);
    return L;
}

void CloseState(lua_State* L)
{
    // Fetched before the close, since L is gone afterwards, and deleted after it, since lua_close
    // frees its blocks through the allocator, which still updates the counters.
    LuaStateUse* use = UseOf(L);
    lua_close(L);
    delete use;
}

// The script's pcall, xpcall or coroutine.resume (the upvalue), charged to the budget first.
int ChargedProtectedCall(lua_State* L)
{
    if (g_nCallDepth > 0) {
        // Charged before the call, so a loop of pcalls that each catch an error still uses up the
        // budget. The error is raised outside the wrapped function, so that very pcall cannot
        // catch it.
        g_nBudgetLeft -= kLuaProtectedCallCost;
        if (g_nBudgetLeft <= 0) return luaL_error(L, "instruction limit reached");
    }
    // The original function goes below its arguments. For pcall(f, 1, 2) the stack grows from
    // three values to four, and lua_call passes three arguments. Everything it returns is handed
    // on.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Replaces table[name] (a function) with its charged version.
void ChargeProtectedCall(lua_State* L, int table, const char* name)
{
    // Pushed twice: lua_gettable uses up the upper copy to fetch the function, and the lower one
    // remains as the key for lua_settable. The table index must be absolute or a pseudo-index,
    // because these pushes would shift a relative one.
    lua_pushstring(L, name);
    lua_pushstring(L, name);
    lua_gettable(L, table);
    lua_pushcclosure(L, ChargedProtectedCall, 1);
    lua_settable(L, table);
}

// A host call's fresh budget; nested host calls (a scenario function that rebuilds the model
// state) leave the outer call's budget as it was.
class BudgetScope {
public:
    explicit BudgetScope(lua_State* L) : L_(L), saved_(g_nBudgetLeft)
    {
        g_nBudgetLeft = kLuaInstructionBudget;
        ++g_nCallDepth;
        // Also undoes the count of 1 that a call which spent its budget leaves on this thread.
        lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookStep);
    }
    ~BudgetScope()
    {
        // The cost must be taken before the saved budget comes back. It reads the state's
        // counters, so the scope has to end before the state is closed. The cost may exceed the
        // budget, as the count can overrun.
        if (LuaStateUse* use = UseOf(L_)) use->lastCallCost = kLuaInstructionBudget - g_nBudgetLeft;
        --g_nCallDepth;
        g_nBudgetLeft = saved_;
    }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    lua_State* L_;
    long saved_;
};

// --- loading chunks ---------------------------------------------------------------------

// CR LF pairs read as LF.
std::string DropCarriageReturns(std::string_view text)
{
    // A CR without a following LF is kept: "a\r\nb\rc" becomes "a\nb\rc". Text that has been
    // through here once comes out unchanged.
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    return plain;
}

// Loads text as a chunk (precompiled chunks refused, CR LF read as LF, double-byte names made
// readable); its status, the function or the message on the stack.
int LoadChunk(lua_State* L, std::string_view text, const char* chunkName)
{
    // Lua tells a precompiled chunk by this first byte, so testing it alone is enough to keep such
    // chunks from the loader.
    if (!text.empty() && text[0] == LUA_SIGNATURE[0]) {
        lua_pushfstring(L, "%s: precompiled chunks are not accepted", chunkName);
        return LUA_ERRSYNTAX;
    }
    // Charged before the text is copied and compiled, so a text the budget cannot pay for is
    // refused first. At four bytes a step, 400000 bytes cost 100000 steps.
    ChargeLuaWork(L, static_cast<long>(text.size() / kTextBytesPerStep));
    const PreparedChunk chunk = PrepareChunk(DropCarriageReturns(text), CurrentChunkCodec());
    const int status = luaL_loadbuffer(L, chunk.text.data(), chunk.text.size(), chunkName);
    // The compiler's message may quote the substitute names PrepareChunk put in, so the script's
    // own are restored. The new message takes the old one's place, leaving one value on the stack
    // as callers expect.
    if (status != 0 && !chunk.symbols.empty() && lua_isstring(L, -1)) {
        const std::string message = RestoreChunkSymbols(lua_tostring(L, -1), chunk);
        lua_pop(L, 1);
        lua_pushlstring(L, message.data(), message.size());
    }
    return status;
}

// As Lua's loadstring does, answers the function, or nil and the message. Without a second
// argument the text itself serves as the chunk name.
int LoadString(lua_State* L)
{
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    const char* name = luaL_optstring(L, 2, s);
    if (LoadChunk(L, std::string_view(s, len), name) == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// The pieces a reader function gives, joined in the state (so they count in its memory); then
// as loadstring.
int Load(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    // Pins the reader at index 1 and the name at index 2, which also keeps the name's string alive
    // while its pointer is in use.
    lua_settop(L, 2);
    luaL_Buffer pieces;
    luaL_buffinit(L, &pieces);
    for (;;) {
        // Fetched by absolute index, because the buffer may keep pieces on the stack between
        // rounds. For the same reason each round must leave the stack as it was, apart from what
        // luaL_addvalue takes.
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1)) return luaL_error(L, "reader function must return a string");
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&pieces);
    }
    luaL_pushresult(&pieces);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    if (LoadChunk(L, std::string_view(text, len), name) == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// A file's chunk (a first line starting with "#" is blanked); status as LoadChunk.
int LoadFileChunk(lua_State* L, const char* path)
{
    std::string text;
    // Reading up to one byte past the limit lets the next test tell a file of exactly the limit
    // from a larger one.
    if (!platform::ReadRegularFile(path, text, kLuaMemoryLimit + 1)) {
        lua_pushfstring(L, "cannot open %s", path);
        return LUA_ERRFILE;
    }
    if (text.size() > kLuaMemoryLimit) { // a chunk larger than the state may hold
        lua_pushliteral(L, "not enough memory");
        return LUA_ERRMEM;
    }
    // Blanked and not removed, with its line end kept, so line numbers in error messages still
    // match the file.
    if (!text.empty() && text[0] == '#')
        for (size_t i = 0; i < text.size() && text[i] != '\n'; ++i) text[i] = ' ';
    lua_pushfstring(L, "@%s", path);
    // Copied out of Lua before the pop, after which the collector may free the string. The leading
    // "@" tells Lua that the chunk name is a file name.
    const std::string name = lua_tostring(L, -1);
    lua_pop(L, 1);
    return LoadChunk(L, text, name.c_str());
}

int LoadFile(lua_State* L)
{
    // The path is required: leaving it out is an argument error, where Lua's own loadfile would
    // read standard input.
    const char* path = luaL_checkstring(L, 1);
    if (LoadFileChunk(L, path) == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int DoFile(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    // The chunk's results land above the arguments already on the stack, so the difference in
    // height is the number of results.
    const int base = lua_gettop(L);
    if (LoadFileChunk(L, path) != 0) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

// math.random and math.randomseed on the sandbox's generator, so that replays repeat.
int MathRandom(lua_State* L)
{
    // The remainder keeps r below 1, so the results stay within the interval. It is drawn before
    // the arguments are checked, so even a call that fails advances the generator.
    const double r = static_cast<double>(platform::Rand() % platform::kRandMax) / platform::kRandMax;
    switch (lua_gettop(L)) {
    case 0: lua_pushnumber(L, r); break;
    case 1: {
        const int u = luaL_checkint(L, 1);
        luaL_argcheck(L, 1 <= u, 1, "interval is empty");
        // With u = 6, r = 0.5 gives 4, and an r just under 1 gives 6.
        lua_pushnumber(L, std::floor(r * u) + 1);
        break;
    }
    case 2: {
        const int l = luaL_checkint(L, 1), u = luaL_checkint(L, 2);
        luaL_argcheck(L, l <= u, 2, "interval is empty");
        // With l = 3 and u = 5, r = 0.5 gives floor(1.5) + 3 = 4.
        lua_pushnumber(L, std::floor(r * (u - l + 1)) + l);
        break;
    }
    default: return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}
int MathRandomSeed(lua_State* L)
{
    // Reseeds the generator that _RND draws from as well, not one private to the math library.
    platform::Srand(static_cast<unsigned int>(TruncToInt(luaL_checknumber(L, 1))));
    return 0;
}

void SetField(lua_State* L, int table, const char* name, lua_CFunction f)
{
    lua_pushstring(L, name);
    lua_pushcfunction(L, f);
    lua_settable(L, table);
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    // Opened through lua_call so that the opener runs as a C function with its own stack frame;
    // whatever it leaves there is dropped.
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// The libraries are opened first and then patched, since opening one afterwards would put the
// stock functions back. The coroutine table comes with the base library. The debug library is not
// opened; through it a script could replace the count hook.
void OpenLibraries(lua_State* L)
{
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    lua_getglobal(L, LUA_STRLIBNAME);
    OpenCountedPatterns(L, -1);
    lua_pop(L, 1);
    OpenChargedLibrary(L);
    // These four take the place of the base library's loaders, so text a script loads also passes
    // LoadChunk, with its charge and its refusal of precompiled chunks.
    SetField(L, LUA_GLOBALSINDEX, "loadstring", LoadString);
    SetField(L, LUA_GLOBALSINDEX, "load", Load);
    SetField(L, LUA_GLOBALSINDEX, "loadfile", LoadFile);
    SetField(L, LUA_GLOBALSINDEX, "dofile", DoFile);
    lua_getglobal(L, LUA_MATHLIBNAME);
    const int math = lua_gettop(L);
    SetField(L, math, "random", MathRandom);
    SetField(L, math, "randomseed", MathRandomSeed);
    lua_settop(L, math - 1);
    ChargeProtectedCall(L, LUA_GLOBALSINDEX, "pcall");
    ChargeProtectedCall(L, LUA_GLOBALSINDEX, "xpcall");
    lua_getglobal(L, LUA_COLIBNAME);
    const int co = lua_gettop(L);
    ChargeProtectedCall(L, co, "resume");
    lua_settop(L, co - 1);
}

// --- variables --------------------------------------------------------------------------

void PushVariables(lua_State* L)
{
    // Runs at creation and again before each event, so a global with a variable's name starts
    // every handler at the model's value, whatever the script left in it.
    for (int i = 0; i < model::g_nModelVars; ++i) {
        lua_pushstring(L, model::g_aModelVars[i].m_szName);
        lua_pushnumber(L, model::g_aModelVars[i].m_fValue);
        lua_settable(L, LUA_GLOBALSINDEX);
    }
}

void ReadBackVariables(lua_State* L)
{
    for (int i = 0; i < model::g_nModelVars; ++i) {
        model::CModelVar& v = model::g_aModelVars[i];
        lua_pushstring(L, v.m_szName);
        lua_gettable(L, LUA_GLOBALSINDEX);
        // A global the script set to nil or to something not numeric reads as 0.
        double r = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if (std::isnan(r)) r = 0.0;
        // Compared as doubles, before narrowing. An untouched variable comes back exactly as it
        // went out and is not marked, while assigning 0.1 to one that holds the float nearest 0.1
        // does mark it. The mark is also set before the clamp, so a value that clamps back to the
        // old one still counts as changed.
        if (r != static_cast<double>(v.m_fValue)) v.m_bChanged = 1;
        v.m_fValue = ScriptValueToFloat(r);
        v.Clamp();
    }
}

// --- creating states and calling events --------------------------------------------------

struct CreateCall {
    // Carries arguments in and results out through the single pointer lua_cpcall takes. The text
    // is a view, so the caller's string must outlive the call.
    std::string_view text;
    const char* chunkName;
    bool scenario;
    int status = 0;
    std::string message;
};

int ProtectedCreate(lua_State* L)
{
    CreateCall& c = *static_cast<CreateCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    RegisterLuaFunctions(L, ModelLuaFunctions());
    if (c.scenario) {
        // Later registrations replace earlier ones, so the scenario's versions must follow the
        // model table. In the same way a variable pushed below replaces a function of its name.
        RegisterLuaFunctions(L, ScenarioLuaOverrides());
        RegisterLuaFunctions(L, ScenarioOnlyLuaFunctions());
    }
    g_LuaPen.Reset();
    PushVariables(L);
    OpenLibraries(L);
    c.status = LoadChunk(L, c.text, c.chunkName);
    // The script's own errors are caught here; errors during the set-up above, such as running out
    // of memory, go to the lua_cpcall around this function.
    if (c.status == 0) c.status = lua_pcall(L, 0, 0, 0);
    if (c.status != 0) c.message = ErrorObjectText(L, -1);
    lua_settop(L, 0);
    return 0;
}

// A new state running text; null and code -1 in the slot when it fails.
lua_State* CreateState(std::string_view text, const char* chunkName, bool scenario, ErrorSlot slot)
{
    ClearSlot(slot);
    // Lua classifies characters by the C locale, so it is set before the chunk is compiled. It
    // applies to the whole process.
    std::setlocale(LC_CTYPE, "");
    lua_State* L = NewState();
    if (L == nullptr) {
        SetSlot(slot, kLuaCompileError, "not enough memory");
        return nullptr;
    }
    CreateCall c{text, chunkName, scenario, 0, {}};
    int status;
    {
        // The braces end the budget scope before the state can be closed below, because its
        // destructor still reads the state's counters.
        BudgetScope budget(L);
        status = lua_cpcall(L, ProtectedCreate, &c);
    }
    // The set-up itself failed, and lua_cpcall left the error object on the stack. This replaces
    // whatever status was recorded inside.
    if (status != 0) {
        c.status = status;
        c.message = ErrorObjectText(L, -1);
    }
    if (c.status != 0) {
        SetSlot(slot, kLuaCompileError, c.message);
        CloseState(L);
        return nullptr;
    }
    return L;
}

struct EventCall {
    const char* name;
    bool called = false;
    int status = 0;
    std::string message;
};

int ProtectedEvent(lua_State* L)
{
    EventCall& e = *static_cast<EventCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    PushVariables(L);
    lua_pushstring(L, e.name);
    lua_gettable(L, LUA_GLOBALSINDEX);
    // Null for nil, booleans, numbers and strings, so a global of such a type counts as no
    // handler. A missing OnFrame falls back to main; other missing events end here without being
    // called.
    if (lua_topointer(L, -1) == nullptr) {
        lua_pop(L, 1);
        if (std::strcmp(e.name, "OnFrame") != 0) return 0;
        lua_pushstring(L, "main");
        lua_gettable(L, LUA_GLOBALSINDEX);
    }
    e.called = true;
    e.status = lua_pcall(L, 0, 0, 0);
    if (e.status != 0) {
        e.message = ErrorObjectText(L, -1);
        lua_pop(L, 1);
    }
    // Runs after a failed handler too, so assignments made before the error are kept. The globals
    // may have metamethods that raise errors, which is why this stays inside the protected call.
    ReadBackVariables(L);
    return 0;
}

void CallEvent(lua_State* L, const char* name, ErrorSlot slot)
{
    EventCall e{name, false, 0, {}};
    int status;
    {
        BudgetScope budget(L);
        status = lua_cpcall(L, ProtectedEvent, &e);
    }
    // An error outside the handler's own pcall, such as one from copying the variables. The stack
    // is emptied because the state lives on for the next event.
    if (status != 0) {
        SetSlot(slot, SlotCode(status), ErrorObjectText(L, -1));
        lua_settop(L, 0);
    } else if (e.called) {
        // A handler that succeeds clears the previous error. An event without a handler leaves the
        // slot alone, so an earlier error stays visible.
        if (e.status != 0)
            SetSlot(slot, SlotCode(e.status), e.message);
        else
            ClearSlot(slot);
    }
    if (e.called) model::ApplyModelVariables();
}

} // namespace

lua_State* CreateModelLuaState(const std::string& text, const std::string& chunkName)
{
    return CreateState(text, chunkName.c_str(), false, ModelSlot());
}

void CloseModelLuaState(lua_State* state)
{
    if (state != nullptr) CloseState(state);
}

void CallModelLuaEvent(lua_State* state, const char* name)
{
    if (state != nullptr) CallEvent(state, name, ModelSlot());
}

ScenarioResult CreateScenarioState()
{
    // The old state goes first, so a script that fails to start leaves no scenario state at all.
    // The text comes from g_szScenarioText, which must have been filled beforehand.
    CloseScenarioState();
    g_pScenarioLua = CreateState(g_szScenarioText, "System.kxs", true, ScenarioSlot());
    if (g_pScenarioLua == nullptr) return {kScenarioFailed, g_szScenarioError};
    return {};
}

void CloseScenarioState()
{
    if (g_pScenarioLua == nullptr) return;
    lua_State* L = g_pScenarioLua;
    // Cleared before the close, so nothing that runs meanwhile can find a state being torn down.
    g_pScenarioLua = nullptr;
    CloseState(L);
}

int CallScenarioEvent(const char* name)
{
    // 1 means there is no state. A handler that fails still returns 0, its error being in the
    // scenario slot.
    if (g_pScenarioLua == nullptr) return 1;
    // Done before each event, so the lines hold what this event wrote and nothing older.
    ClearOutLines(g_aScenarioOutLines);
    // Reset before the handler runs, so OnInit finds the world unpaused and the keys unlocked, and
    // can change either itself.
    if (std::strcmp(name, "OnInit") == 0) {
        if (world::g_pWorld != nullptr) {
            world::g_pWorld->m_bPaused = 0;
            world::g_pWorld->m_nFrame = -1;
        }
        for (model::CModelKey& k : model::g_aModelKeys) k.m_nLock = 0;
    }
    CallEvent(g_pScenarioLua, name, ScenarioSlot());
    return 0;
}

ScenarioResult ReadScenarioFile(const std::string& path)
{
    std::string text;
    // On failure the previous text stays in place. On success the new text is only stored, and
    // takes effect at the next CreateScenarioState.
    if (const platform::ReadResult read = platform::ReadRegularFile(path, text); !read)
        return {kScenarioFailed, read.message};
    g_szScenarioText = DropCarriageReturns(text);
    return {};
}

void ModelLuaHost::CloseModelLuaState()
{
    lua_State* L = g_pModelLua;
    g_pModelLua = nullptr;
    // The qualifier is needed: inside the class the plain name would find this member and not the
    // free function.
    script::CloseModelLuaState(L);
    // The model's script goes with its state: whatever error it raised goes too.
    ClearSlot(ModelSlot());
}

bool ModelLuaHost::CreateModelLuaState(const std::string& text)
{
    // Also clears the error slot, so an error found after this call belongs to the new script.
    CloseModelLuaState();
    g_pModelLua = script::CreateModelLuaState(text, model::g_szModelFileName);
    return g_pModelLua != nullptr;
}

ModelLuaHost& TheModelLuaHost()
{
    static ModelLuaHost host;
    return host;
}

std::string LuaErrorText(bool scenario, int code, const char* message)
{
    // Handler and file errors fall under "runtime". A scenario syntax error reads "Scenario
    // statement error", two spaces, then the message.
    if (code == kLuaNoError) return std::string();
    const char* kind = code == kLuaCompileError ? "compile" : code == kLuaSyntaxError ? "statement"
                       : code == kLuaMemoryError ? "memory" : "runtime";
    return std::string(scenario ? "Scenario " : "Lua ") + kind + " error  " + message;
}

void ChargeLuaWork(lua_State* L, long steps)
{
    if (g_nCallDepth == 0) return;
    // Work that costs exactly what is left is allowed and brings the budget to 0, so the next
    // count stops the script. BudgetSpent does not return, so the subtraction below is reached
    // only when the work was affordable.
    if (steps > g_nBudgetLeft) { // refused: the work is not done, the call is over
        g_nBudgetLeft = std::min(g_nBudgetLeft, 0L);
        BudgetSpent(L);
    }
    g_nBudgetLeft -= steps;
}

LuaStateUse LuaUse(lua_State* state)
{
    // Returns a copy, so later allocations do not change it. Null, or a state with another
    // allocator, gives a default value.
    const LuaStateUse* use = state != nullptr ? UseOf(state) : nullptr;
    return use != nullptr ? *use : LuaStateUse{};
}

std::string LuaMessageText(std::string_view message) { return RestoreChunkNames(message); }

} // namespace script
