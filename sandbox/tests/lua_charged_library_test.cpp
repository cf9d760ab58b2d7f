// Library work that runs in C, outside the count hook, charged to the call that starts it: each
// costly use ends at the budget (or the memory bound) of its call, the charged functions answer
// as the library's own on generated calls, and no script makes a finalizer, which would run
// with the hook off, when collecting or when its state closes.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <random>
#include <string>

#include "script/lua_host.h"
#include "script/script_output.h"
#include "test_seed.h"

using namespace script;

namespace {

// Owns one model Lua state for a scope. L is null when the text does not build, so the tests
// assert it before any event is called. The destructor closes the state, and copying is deleted
// because two owners would close the same state twice.
struct ModelState {
    explicit ModelState(const std::string& text) : L(CreateModelLuaState(text, "bounds.txt")) {}
    ~ModelState() { CloseModelLuaState(L); }
    ModelState(const ModelState&) = delete;
    ModelState& operator=(const ModelState&) = delete;
    lua_State* L;
};

// The error slot is global and outlives the state that filled it. Code and text are cleared
// together, so that a case cannot pass or fail on what the case before it left behind.
void ClearModelSlot()
{
    g_nModelScriptError = 0;
    g_szModelScriptError[0] = '\0';
}

} // namespace

TEST(ChargedLibrary, CostlyCallsEndWithinTheirBudgetAndMemory)
{
    const struct {
        const char* init;  // OnInit: what the costly call needs, built under a budget of its own
        const char* frame; // OnFrame: the costly use
        int code;          // its slot's code
        const char* message;
    } cases[] = {
        {"", "while true do string.rep('', 1e9) end", kLuaRuntimeError, "instruction limit"},
        {"", "string.rep('x', 1e9)", kLuaMemoryError, "not enough memory"},
        // The bytes it allocates past the budget are refused.
        {"", "while true do string.rep('xy', 100000) end", kLuaMemoryError, "not enough memory"},
        {"t = {} for i = 1, 100000 do t[i] = i end",
         "while true do table.insert(t, 1, 0) table.remove(t, 1) end", kLuaRuntimeError, "instruction limit"},
        {"t = {} for i = 1, 10 do t[i] = i end", "table.insert(t, -2000000000, 0)", kLuaRuntimeError,
         "instruction limit"},
        {"t = {} for i = 1, 100000 do t[i] = '' end", "while true do table.concat(t) end", kLuaRuntimeError,
         "instruction limit"},
        {"t = {} for i = 1, 100000 do t[-i] = i end", "while true do table.maxn(t) end", kLuaRuntimeError,
         "instruction limit"},
        {"t = {} for i = 1, 150000 do t[i] = (i * 7919) % 150000 end", "table.sort(t)", kLuaRuntimeError,
         "instruction limit"},
        {"t = {} for i = 1, 150000 do t[i] = i end", "table.sort(t, rawequal)", kLuaRuntimeError,
         "instruction limit"},
        {"t = {} for i = 1, 100000 do t[i] = 1000 end", "while true do table.foreachi(t, string.byte) end",
         kLuaRuntimeError, "instruction limit"},
        {"t = {} for i = 1, 100000 do t[i] = 1000 end", "while true do table.foreach(t, string.byte) end",
         kLuaRuntimeError, "instruction limit"},
        {"t = {} for i = 1, 7000 do t[i] = 65 end", "while true do unpack(t) end", kLuaRuntimeError,
         "instruction limit"},
        {"t = {} for i = 1, 7000 do t[i] = 65 end", "while true do string.char(unpack(t)) end", kLuaRuntimeError,
         "instruction limit"},
        {"s = string.rep('x', 7000)", "while true do s:byte(1, -1) end", kLuaRuntimeError, "instruction limit"},
        {"keep = {} for i = 1, 100000 do keep[i] = {} end", "while true do collectgarbage() end", kLuaRuntimeError,
         "instruction limit"},
        {"keep = {} for i = 1, 100000 do keep[i] = {} end",
         "collectgarbage('setpause', 0) collectgarbage('setstepmul', 0) while true do local t = {} end",
         kLuaRuntimeError, "instruction limit"},
        {"piece = string.rep('x', 1048576)",
         "local n = 0 load(function() n = n + 1 if n <= 1500 then return piece end end)", kLuaMemoryError,
         "not enough memory"},
        {"big = '--' .. string.rep('x', 1000000)", "while true do loadstring(big) end", kLuaRuntimeError,
         "instruction limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        ClearModelSlot();
        // Both pieces become bodies of functions, so nothing costly runs while the chunk loads.
        // What OnInit builds has to be global (t, s, keep, piece, big) for OnFrame to find it in
        // the later call.
        ModelState state(std::string("function OnInit() ") + c.init + " end function OnFrame() " + c.frame + " end");
        ASSERT_NE(state.L, nullptr) << g_szModelScriptError;
        CallModelLuaEvent(state.L, "OnInit");
        // A setup that ran out of budget would leave a half-built table, and OnFrame could then
        // fail for another reason or end too soon. The whole test stops here instead.
        ASSERT_EQ(g_nModelScriptError, 0) << g_szModelScriptError;
        CallModelLuaEvent(state.L, "OnFrame");
        EXPECT_EQ(g_nModelScriptError, c.code) << g_szModelScriptError;
        // The code alone does not tell why the call ended: a bad argument is a runtime error too.
        // The fragment shows that the limit was the cause.
        EXPECT_NE(std::string(g_szModelScriptError).find(c.message), std::string::npos) << g_szModelScriptError;
        const LuaStateUse use = LuaUse(state.L);
        // Instructions may run over the budget by a tenth, since a charge can land in one piece
        // near the end; the memory peak on the next line gets no such margin.
        EXPECT_LE(use.lastCallCost, kLuaInstructionBudget + kLuaInstructionBudget / 10);
        EXPECT_LE(use.peakBytes, kLuaMemoryLimit);
    }
    // The last case ended in an error on purpose, so the slot is emptied for the tests that
    // follow.
    ClearModelSlot();
}

TEST(ChargedLibrary, ChargedFunctionsAnswerAsBefore)
{
    // Traced: {5, 3, 9, 1} becomes {5, 7, 3, 9, 1, 4} after both inserts, remove gives r = 5, and
    // the sort leaves {1, 3, 4, 7, 9}. So unpack(t, 2, 3) is 3 and 4, and foreachi sums to 24.
    // maxn(big) is 10, the largest numeric key, although 2.5 and x are keys as well.
    ModelState state("function OnFrame()\n"
                     "  local t = {5, 3, 9, 1}\n"
                     "  table.insert(t, 2, 7) table.insert(t, 4) local r = table.remove(t, 1)\n"
                     "  table.sort(t) local u = {unpack(t, 2, 3)}\n"
                     "  local big = {} big[10] = 1 big[2.5] = 1 big.x = 1\n"
                     "  local n = 0 table.foreachi(t, function(i, v) n = n + v end)\n"
                     "  local sorted = {3, 1, 2} table.sort(sorted, function(a, b) return a > b end)\n"
                     "  out(0, table.concat(t, ','), ' ', r, ' ', u[1], u[2], ' ', table.maxn(big), ' ', n, ' ',\n"
                     "      string.rep('ab', 3), string.rep('', 5), string.rep('x', 0), ' ', select('#', string.byte('ABC', 2, -1)),\n"
                     "      ' ', string.char(72, 105), ' ', table.concat(sorted, '>'),\n"
                     "      ' ', collectgarbage('setstepmul', 5000) and collectgarbage('setstepmul', 200), ' ', type(newproxy))\n"
                     "  local long = string.rep('xyz', 1001)\n"
                     "  out(1, tostring(string.rep('a\\0b', 3) == 'a\\0ba\\0ba\\0b'), ' ', string.rep('abc', 7), ' ',\n"
                     "      string.rep(5, 2), ' ', #long, long:sub(-4), ' ', string.rep('x', -1), pcall(string.rep, 'x'))\n"
                     "end\n");
    ASSERT_NE(state.L, nullptr) << g_szModelScriptError;
    CallModelLuaEvent(state.L, "OnFrame");
    EXPECT_EQ(g_nModelScriptError, 0) << g_szModelScriptError;
    // Numbers come out with two decimals. The second setstepmul returns the value set by the
    // first, and 1000.00 shows that the 5000 asked for was held down to 1000. The closing nil says
    // that scripts have no newproxy.
    EXPECT_STREQ(g_aModelOutLines[0], "1,3,4,7,9 5.00 3.004.00 10.00 24.00 ababab 2.00 Hi 3>2>1 1000.00 nil");
    // The repeat with a zero byte is compared inside Lua, so only "true" has to pass through the
    // text line. string.rep(5, 2) is the string 55, which out writes as a number, 55.00. The
    // message names the function '?' because pcall calls it directly, without a name.
    EXPECT_STREQ(g_aModelOutLines[1], "true abcabcabcabcabcabcabc 55.00 3003.00zxyz false"
                                      "bad argument #2 to '?' (number expected, got no value)");
    ClearModelSlot();
}

TEST(ChargedLibrary, PrintIsChargedBeforeItWrites)
{
    ModelState state("function OnFrame() print(string.rep('x', 8000000)) end");
    ASSERT_NE(state.L, nullptr) << g_szModelScriptError;
    // print writes to standard output, not to the out lines, so the test has to capture that
    // stream around the event.
    testing::internal::CaptureStdout();
    CallModelLuaEvent(state.L, "OnFrame");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The fragment matters here: a memory error would mean that the string was not built and print
    // was not reached, and the empty output would then prove nothing about print.
    EXPECT_NE(std::string(g_szModelScriptError).find("instruction limit"), std::string::npos) << g_szModelScriptError;
    ClearModelSlot();
}

TEST(ChargedLibrary, NoScriptMakesAFinalizer)
{
    // Each way a script might ask for one, kept in a global; a finalizer that ran would write
    // its line (and a hostile one would never return).
    const char* const kTries[] = {
        "keep = newproxy(true) getmetatable(keep).__gc = function() out(0, 'finalized') end",
        "keep = setmetatable({}, {__gc = function() out(0, 'finalized') end})",
        "getmetatable('').__gc = function() out(0, 'finalized') end keep = 'x' .. 'y'",
    };
    for (const char* t : kTries) {
        SCOPED_TRACE(t);
        // The out lines are global and outlast each state, so they are emptied before a try; any
        // text found later was written during this try.
        ClearOutLines(g_aModelOutLines);
        ClearModelSlot();
        {
            // OnReset drops the one global reference and asks for a full collection, so a
            // finalizer set up by OnFrame would have its chance to run inside that event.
            ModelState state(std::string("function OnFrame() ") + t + " end function OnReset() keep = nil collectgarbage() end");
            ASSERT_NE(state.L, nullptr) << g_szModelScriptError;
            // The error slot is left unchecked on purpose. A try may fail outright, as the first
            // does where newproxy is nil, or run without effect; what counts is the empty line.
            CallModelLuaEvent(state.L, "OnFrame");
            CallModelLuaEvent(state.L, "OnReset");
            EXPECT_STREQ(g_aModelOutLines[0], "");
            CallModelLuaEvent(state.L, "OnFrame"); // one held as the state closes
        }
        // The state was closed by its destructor at the end of the block above, so a finalizer run
        // by the closing would have written its line by now.
        EXPECT_STREQ(g_aModelOutLines[0], "") << "closing ran a finalizer";
    }
    ClearOutLines(g_aModelOutLines);
    ClearModelSlot();
}

namespace {

// Lua that writes what a call gave back, and the tables it changed, as text.
const char* const kShow = R"(
local function text(v) return (type(v) == 'function' or type(v) == 'table') and type(v) or tostring(v) end
function show(...)
  local parts = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    if type(v) == 'table' then
      local keys = {}
      for k in pairs(v) do keys[#keys + 1] = k end
      table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
      local items = {}
      for _, k in ipairs(keys) do items[#items + 1] = text(k) .. '=' .. text(v[k]) end
      parts[#parts + 1] = '{' .. table.concat(items, ',') .. '}'
    elseif type(v) == 'function' then
      parts[#parts + 1] = 'function'
    else
      parts[#parts + 1] = type(v) .. ':' .. tostring(v)
    end
  end
  return table.concat(parts, ' ')
end
)";

// Compiles and runs a chunk and gives its single result as text. Asking pcall for exactly one
// result means that a chunk without a return yields nil, which becomes "(no text)"; failures to
// compile or run come back as "error: " and the message, so they can be compared like answers.
std::string RunChunk(lua_State* L, const std::string& chunk)
{
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) return std::string("error: ") + lua_tostring(L, -1);
    // The text is copied before the pop, because Lua may free the string once nothing on the stack
    // refers to it.
    std::string r = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(no text)";
    lua_pop(L, 1);
    return r;
}

} // namespace

TEST(ChargedLibrary, GeneratedCallsAnswerAsTheLibrarysOwn)
{
    // All choices come from this one generator, so the same seed gives the same calls in the same
    // order.
    std::mt19937 rng(TestSeed(7100));
    lua_State* stock = luaL_newstate();
    // The reference state gets the plain libraries and none of the host's charging. Base, string
    // and table are enough for show and for the functions under test.
    for (lua_CFunction open : {luaopen_base, luaopen_string, luaopen_table}) {
        lua_pushcfunction(stock, open);
        lua_call(stock, 0, 0);
    }
    ModelState ours("");
    ASSERT_NE(ours.L, nullptr) << g_szModelScriptError;
    // The chunk only defines functions and returns nothing, so "(no text)" means it loaded; a
    // failure would read "error: ...".
    ASSERT_EQ(RunChunk(stock, kShow), "(no text)");
    ASSERT_EQ(RunChunk(ours.L, kShow), "(no text)");
    // These are pieces of Lua source, not values. Each state builds its own tables and functions
    // from the same text, so a call that changes a table in one state leaves the other's alone.
    const char* const kValues[] = {"nil", "0", "1", "2", "3", "-1", "-4", "7", "2.5", "'2'", "''", "'abc'", "'a\\0b'",
                                   "{}", "{3, 1, 2}", "{'x', 'y', 'z', 'w'}", "{3, 'a', 1}", "{[-1] = 1, [5] = 2, x = 3}",
                                   "true", "rawequal", "function(a, b) return a > b end"};
    const char* const kCalls[] = {"string.rep", "string.byte", "string.char", "unpack", "table.insert", "table.remove",
                                  "table.concat", "table.maxn", "table.sort", "table.foreach", "table.foreachi"};
    for (int i = 0; i < 3000; ++i) {
        std::string args = "";
        // Zero to four arguments, so that missing arguments are tried as well. With n = 2 the
        // argument text is "v0, v1".
        const int n = static_cast<int>(rng() % 5);
        for (int a = 0; a < n; ++a) args += std::string(a > 0 ? ", " : "") + "v" + std::to_string(a);
        std::string chunk = "local v0, v1, v2, v3 = ";
        // The four locals get values whatever n is, so the chunk has the same shape for each
        // number of arguments.
        for (int a = 0; a < 4; ++a) chunk += std::string(a > 0 ? ", " : "") + kValues[rng() % std::size(kValues)];
        const std::string call = kCalls[rng() % std::size(kCalls)];
        // For table.insert with two arguments this gives show(pcall(table.insert, v0, v1)). pcall
        // turns an error into false and its message, so error texts are compared too. The result
        // is shown first and the four values afterwards, which brings out what insert, remove or
        // sort changed in place.
        chunk += "\nlocal r = show(pcall(" + call + (n > 0 ? ", " : "") + args + "))\nreturn r .. ' | ' .. show(v0, v1, v2, v3)";
        ASSERT_EQ(RunChunk(ours.L, chunk), RunChunk(stock, chunk)) << chunk;
    }
    // The reference state is closed by hand; the other one belongs to ModelState and closes with
    // it.
    lua_close(stock);
}
