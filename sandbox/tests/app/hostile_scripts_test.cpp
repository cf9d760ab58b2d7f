// Generated careless and hostile Lua scripts (endless loops, recursion, growing strings and
// tables, coroutines, errors, finalizers, costly patterns, loaders, library loops in C) in the
// model's and the scenario's state, event after event, while the default car drives: every
// call ends within its budget, no state outgrows its bound, every state closes, and the car
// keeps driving. The seed is printed; HOSTILE_SCRIPT_SEED sets it.
#include "tests/app/frame_fixture.h"

#include <lua.hpp>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// What one event's body does; "N" is replaced by a count from tiny to far past the budget.
const char* const kBodies[] = {
    "while true do end",
    "local n = 0 for i = 1, N do n = n + i end",
    "local function f(n) return 1 + f(n + 1) end f(1)",
    "local function f(n) return f(n + 1) end f(1)",
    "local s = 'x' while true do s = s .. s end",
    "local s = '' while true do s = s .. 'abc' end",
    "keep = keep or {} while true do keep[#keep + 1] = {#keep} end",
    "local t = {} for i = 1, N do t[i] = string.rep('y', i % 100) end",
    "local s = string.rep('z', N * 1000) s = s .. s",
    "local t = {} for i = 1, N do t[#t + 1] = tostring(i) end local s = table.concat(t)",
    "co = coroutine.wrap(function() while true do coroutine.yield(string.rep('c', 999)) end end) "
    "while true do co() end",
    "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
    "cos = cos or {} for i = 1, N do cos[#cos + 1] = coroutine.create(function() end) end",
    "error('boom')",
    "error({})",
    "undefined_function()",
    "while true do pcall(function() while true do end end) end",
    "while true do pcall(error) end",
    "local t = setmetatable({}, {__index = function(t, k) return t[k + 1] end}) local v = t[1]",
    "x = (x or 0) + 1",
    "local p = newproxy and newproxy(true) if p then getmetatable(p).__gc = function() while true do end end end "
    "collectgarbage()",
    "keep = setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
    "string.find(string.rep('a', N), '.-.-.-b')",
    "string.match(string.rep('a', N % 50), string.rep('a*', 30) .. 'b')",
    "local s = string.rep('ab', N) while true do s = s:gsub('(a)(b)', '%2%1') end",
    "local n = 0 local f = load(function() n = n + 1 if n < N then return string.rep('x', 65536) end end)",
    "while true do loadstring(string.rep('-', N)) end",
    "local t = {} for i = 1, N do t[i] = i end while true do table.insert(t, 1, 0) end",
    "while true do string.rep('', N) end",
    "collectgarbage('setstepmul', 0) collectgarbage('setpause', 0) while true do local t = {} end",
    "local t = {} for i = 1, N do t[i] = (i * 7919) % N end table.sort(t, rawequal) table.sort(t)",
};
const char* const kCounts[] = {"10", "1000", "100000", "100000000"};

std::string Body(std::mt19937& rng)
{
    std::string body = kBodies[rng() % std::size(kBodies)];
    const size_t n = body.find('N');
    if (n != std::string::npos) body.replace(n, 1, kCounts[rng() % std::size(kCounts)]);
    if (rng() % 3 == 0) body = "pcall(function() " + body + " end)";
    return body;
}

// A chunk whose top level and events each do something drawn from kBodies; a top level that
// fails leaves the state unbuilt, which the car must survive as well.
std::string Script(std::mt19937& rng, std::initializer_list<const char*> events)
{
    std::string text = rng() % 4 == 0 ? Body(rng) + "\n" : std::string();
    for (const char* e : events) text += std::string("function ") + e + "() " + Body(rng) + " end\n";
    return text;
}

unsigned Seed()
{
    const char* s = std::getenv("HOSTILE_SCRIPT_SEED");
    return s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 58u;
}

} // namespace

class HostileScriptsTest : public FrameTest {
protected:
    void TearDown() override
    {
        script::CloseScenarioState();
        script::g_szScenarioText.clear();
        FrameTest::TearDown();
    }
    // The state's last call kept to its budget (counted in the budget's steps, so with one
    // step to spare) and the state to its memory bound.
    static void ExpectBounded(lua_State* L, const std::string& what)
    {
        if (L == nullptr) return;
        const script::LuaStateUse use = script::LuaUse(L);
        EXPECT_LE(use.lastCallCost, script::kLuaInstructionBudget + script::kLuaInstructionBudget / 10) << what;
        EXPECT_LE(use.peakBytes, script::kLuaMemoryLimit) << what;
        EXPECT_LE(static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024, script::kLuaMemoryLimit) << what;
    }
};

TEST_F(HostileScriptsTest, EveryCallEndsWithinItsBoundsAndTheCarKeepsDriving)
{
    const ModelLuaStatesBuilt luaStates;
    const unsigned seed = Seed();
    std::printf("HOSTILE_SCRIPT_SEED=%u\n", seed);
    std::mt19937 rng(seed);
    const std::string car = ReadFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt");
    for (int run = 0; run < 8; ++run) {
        const std::string modelLua = Script(rng, {"OnInit", "OnFrame", "OnReset"});
        script::g_szScenarioText = Script(rng, {"OnInit", "OnFrame", "OnReset", "OnMode"});
        SCOPED_TRACE("seed " + std::to_string(seed) + " run " + std::to_string(run) + "\nmodel:\n" + modelLua +
                     "scenario:\n" + script::g_szScenarioText);
        Load("hostile.txt", car + "Lua {\n" + modelLua + "}\n");
        app::CreateScenarioState();
        ExpectBounded(script::g_pScenarioLua, "scenario built");
        ExpectBounded(script::g_pModelLua, "model built");
        for (const char* e : {"OnInit", "OnReset"}) {
            app::CallScenarioEvent(e);
            ExpectBounded(script::g_pScenarioLua, std::string("scenario ") + e);
            app::CallModelLuaEvent(e);
            ExpectBounded(script::g_pModelLua, std::string("model ") + e);
        }
        const world::CVector3 start = Core().m_vPos;
        Key(SDL_SCANCODE_UP, true);
        for (int f = 0; f < 30; ++f) {
            if (f % 10 == 0) {
                app::CallScenarioEvent("OnMode");
                ExpectBounded(script::g_pScenarioLua, "scenario OnMode");
            }
            app::CallScenarioEvent("OnFrame");
            ExpectBounded(script::g_pScenarioLua, "scenario OnFrame");
            Frame(); // the model's OnFrame
            ExpectBounded(script::g_pModelLua, "model OnFrame");
        }
        Key(SDL_SCANCODE_UP, false);
        const world::CVector3 moved = Core().m_vPos - start;
        EXPECT_GT(moved.x * moved.x + moved.z * moved.z, 0.25f) << "the car drives half a unit in a second";
    }
}
