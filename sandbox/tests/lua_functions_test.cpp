// The functions both Lua states share: their table, where they differ from the line script's
// builtins, the mouse and keys each state sees and the shared pen.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "drive_wheels.h"
#include "model/actuators.h"
#include "file_text.h"
#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "script/line_script.h"
#include "script/lua_functions.h"
#include "script/lua_host.h"
#include "script/scenario_functions.h"
#include "script/script_builtins.h"
#include "script_fixture.h"
#include "world/bullet_pool.h"
#include "world/particle_pool.h"
#include "world/world.h"

using namespace script;

namespace {

// Gives each test a world with three chips read from a short model text, a model state, a scenario
// state and a host that records what scripts draw. The states are made last, when the world, the
// host and the chips they look at are in place.
class LuaFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        world_ = std::make_unique<world::CWorld>(1.0f / 30.0f, 10);
        world::g_pWorld = world_.get();
        SetScriptHost(&host);
        ResetKeptMouse();
        // Keys held or pressed by tests before this one would show through _KEY and _KEYDOWN.
        for (model::CModelKey& k : model::g_aModelKeys) k = model::CModelKey{};
        // The text makes three chips in this order: 0 is the core with user1 = 7, 1 the chip with
        // effect 3 and user2 = 8, 2 the rudder with angle 20. The tests refer to them by these
        // indexes.
        model::ModelLexer lex("Val { P(default=0, max=100) } Key {} Body { Core(user1=7) { "
                              "N:Chip(effect=3, user2=8) { N:Rudder(angle=20) {} } } }");
        ASSERT_EQ(model::ReadModel(lex, false), 0);
        // Chip i sits at (i + 0.5, 2i, 0), so x is 0.5, 1.5 or 2.5 and y is 0, 2 or 4. A position
        // read through a script therefore tells which chip the index reached.
        for (int i = 0; i < world_->m_nChips; ++i) world_->m_apChips[i]->m_vPos = world::CVector3(i + 0.5f, 2.0f * i, 0);
        ASSERT_TRUE(Model(""));
        ASSERT_EQ(CreateScenarioState(), 0) << g_szScenarioError;
    }
    void TearDown() override
    {
        // Both states close while the host and the world are still set. Only then is the host
        // removed and are the chips cleared.
        CloseModelLuaState(g_pModelLua);
        g_pModelLua = nullptr;
        CloseScenarioState();
        g_szScenarioText.clear();
        SetScriptHost(nullptr);
        world_->ClearChips();
        model::g_nChips = 0;
        // The global table holds plain pointers to chips of this world, so each is emptied along
        // with the count; a later test would otherwise find pointers to chips that are gone.
        for (world::CChip*& c : model::g_apChips) c = nullptr;
        model::ClearModelVariables();
        model::ClearModelKeys();
        for (model::CModelKey& k : model::g_aModelKeys) k = model::CModelKey{};
        world::g_pWorld = nullptr;
    }
    // Replaces the model state. The old one is closed first, as the global is the only pointer to
    // it; on a failed build the global is null and the answer false.
    bool Model(const std::string& text)
    {
        CloseModelLuaState(g_pModelLua);
        g_pModelLua = CreateModelLuaState(text, "m.txt");
        return g_pModelLua != nullptr;
    }
    // The value of a Lua expression in a state.
    static double Eval(lua_State* L, const std::string& expr)
    {
        // The expression is assigned to the global R and read back from there. A result that is
        // not a number reads as 0.
        EXPECT_EQ(luaL_dostring(L, ("R = " + expr).c_str()), 0) << expr << ": " << lua_tostring(L, -1);
        lua_getglobal(L, "R");
        const double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    double Lua(const std::string& expr) { return Eval(g_pModelLua, expr); }
    double Scene(const std::string& expr) { return Eval(g_pScenarioLua, expr); }
    // Calls a builtin of the line script directly, with arguments not given passed as 0. The name
    // has to be one the line script knows, since the index found is used at once.
    static double Line(const char* name, double a = 0, double b = 0, double c = 0)
    {
        const double args[3] = {a, b, c};
        return g_aScriptBuiltins[FindLineScriptBuiltin(name)].Call(args);
    }

    std::unique_ptr<world::CWorld> world_;
    RecordingScriptHost host;
};

} // namespace

TEST_F(LuaFunctions, TablesHoldEachNameOnceAndEveryFunctionReturnsOneNumber)
{
    std::set<std::string> model;
    for (const CLuaFunction& f : ModelLuaFunctions()) {
        EXPECT_TRUE(model.insert(f.m_szName).second) << f.m_szName;
        // An entry without a function of its own is served by the line script's builtin it names,
        // so that name has to be found there.
        if (f.m_pf == nullptr) {
            EXPECT_GE(FindLineScriptBuiltin(f.m_szBuiltin), 0) << f.m_szName;
        }
    }
    EXPECT_EQ(model.size(), static_cast<size_t>(kModelLuaFunctions));
    std::set<std::string> overrides;
    for (const CLuaFunction& f : ScenarioLuaOverrides()) {
        // An override replaces a function the model state already has, so it adds no name. The
        // scenario's total is therefore the model's names plus the scenario-only ones inserted
        // below.
        EXPECT_EQ(model.count(f.m_szName), 1u) << f.m_szName;
        overrides.insert(f.m_szName);
    }
    EXPECT_EQ(overrides.size(), 9u);
    std::set<std::string> scenario = model;
    for (const CLuaFunction& f : ScenarioOnlyLuaFunctions()) EXPECT_TRUE(scenario.insert(f.m_szName).second) << f.m_szName;
    EXPECT_EQ(scenario.size(), static_cast<size_t>(kScenarioLuaFunctions));

    // Called without arguments (every argument 0) no function raises an error; each gives
    // one number, out none.
    for (lua_State* L : {g_pModelLua, g_pScenarioLua}) {
        for (const std::string& name : L == g_pModelLua ? model : scenario) {
            lua_getglobal(L, name.c_str());
            ASSERT_TRUE(lua_isfunction(L, -1)) << name;
            // LUA_MULTRET keeps every result on the stack, so the stack height counts them. This
            // relies on the stack being empty before each call, which the settop at the end of the
            // loop sees to.
            ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << name << ": " << lua_tostring(L, -1);
            if (name == "out") {
                EXPECT_EQ(lua_gettop(L), 0);
            } else if (L == g_pModelLua) {
                EXPECT_EQ(lua_gettop(L), 1) << name;
                // One number is demanded of the model state only; in the scenario the functions
                // just have to run without an error.
                EXPECT_TRUE(lua_isnumber(L, -1)) << name;
            }
            lua_settop(L, 0);
        }
    }
}

TEST_F(LuaFunctions, IndexesTruncateBeforeTheyAreChecked)
{
    // Cell 5 * 64 + 3 = 323 is the only one set here, so exchanged arguments read 0. The value
    // packs three five-bit parts, 31, 16 and 1; _RED takes the top one and scales it by 1/32,
    // giving 0.96875.
    host.ccd[5 * 64 + 3] = (31 << 10) | (16 << 5) | 1;
    // The rows run in order and some depend on earlier ones: _TICKS() answers 12 because
    // _SETTICKS(12.7) ran just before. Truncation goes toward zero, so -0.5 and -0.9 become index
    // 0, while -1 stays outside and gives 0.
    const struct {
        const char* lua;
        double expected;
    } cases[] = {
        {"_X(-0.5)", 0.5},           // chip 0; the line script refuses -0.5
        {"_X(1.9)", 1.5},
        {"_X(3)", 0},                // three chips: 0, 1, 2
        {"_Y(2.5)", 4},
        {"_CCD(3, 5)", (31 << 10) | (16 << 5) | 1}, // column 5, row 3
        {"_RED(3, 5)", 31 * 0.03125},
        {"_CCD(5, 3)", 0},
        {"_TOP(1)", 3},              // the EFFECT parameter
        {"_EFFECT(1)", 3},
        {"_PARENT(2)", 1},
        {"_PARENT(0)", -1},
        {"_ANGLE(0)", -1},           // no joint holds the core
        {"_ANGLE(2)", 20},
        {"_USER1(0)", 7},
        {"_USER2(1.2)", 8},
        {"_USER1(-1)", 0},
        {"_GX(99)", 0},
        {"_QW(-0.9)", 1},
        {"_OY(0)", -1000000},        // no balls
        {"_KEY(-0.5)", 0},
        {"_I(0, -0.5, 2.9)", 0},
        {"_SETTICKS(12.7)", 12},
        {"_TICKS()", 12},
        {"_SETCOLOR(255.9)", 255},
        {"_TODEG(math.pi)", 180},
        {"_CHIPS()", 3},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Lua(c.lua), c.expected) << c.lua;
        EXPECT_DOUBLE_EQ(Scene(c.lua), c.expected) << c.lua << " (scenario)";
    }
    EXPECT_EQ(Line("_X", -0.5), 0);
    // The two languages take the arguments in opposite order: (5, 3) in the line script and (3, 5)
    // in Lua reach the same cell.
    EXPECT_EQ(Line("_CCD", 5, 3), Lua("_CCD(3, 5)"));
    EXPECT_EQ(Line("_TOP", 1), 0); // the line script's _TOP is the top chip
    const double r = Lua("_RND()");
    // Both ends are accepted: the number may be exactly 0 or exactly 1.
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 1);
}

TEST_F(LuaFunctions, EachStateSeesTheMouseAndKeysItsOwnWay)
{
    host.mouseX = 10;
    host.mouseY = 20;
    host.buttons[ScriptHost::kLeft] = true;
    model::g_aModelKeys[4].m_bHeld = 1;
    model::g_aModelKeys[5].m_bRealDown = 1;

    // The model state: live without Ctrl; with Ctrl frozen and no buttons.
    EXPECT_EQ(Lua("_MX()"), 10);
    EXPECT_EQ(Lua("_ML()"), 1);
    host.ctrl = true;
    host.mouseX = 30;
    host.mouseY = 40;
    EXPECT_EQ(Lua("_MX()"), 10);
    // Y was not read before Ctrl went down, yet it is frozen at 20 and not 40: the earlier read of
    // _MX() kept both coordinates.
    EXPECT_EQ(Lua("_MY()"), 20);
    EXPECT_EQ(Lua("_ML()"), 0);

    // The scenario: live with Ctrl or while paused, else the last value so read, buttons 0.
    EXPECT_EQ(Scene("_MX()"), 30);
    EXPECT_EQ(Scene("_ML()"), 1);
    host.ctrl = false;
    host.mouseX = 50;
    // The scenario keeps 30, its own last live reading, while the model state was frozen at 10.
    // The two kept positions are separate.
    EXPECT_EQ(Scene("_MX()"), 30);
    EXPECT_EQ(Scene("_ML()"), 0);
    world_->m_bPaused = 1;
    // The pause alone makes the mouse live again, with Ctrl still up, so the new 50 comes through.
    EXPECT_EQ(Scene("_MX()"), 50);
    // The host has only the left button set, so _MM() is 0 although the reading is live.
    EXPECT_EQ(Scene("_MM()"), 0);

    // Keys: the model sees the model side, the scenario the device side.
    EXPECT_EQ(Lua("_KEY(4)"), 1);
    EXPECT_EQ(Scene("_KEY(4)"), 0);
    // Key 5 is down on the device side only and key 4 held on the model side only, so each state
    // has to answer 1 for one key and 0 for the other. The index 5.5 truncates to 5.
    EXPECT_EQ(Lua("_KEYDOWN(5.5)"), 0);
    EXPECT_EQ(Scene("_KEYDOWN(5.5)"), 1);
    EXPECT_EQ(Scene("_KEYDOWN(17)"), 0);
}

TEST_F(LuaFunctions, LinesBringAStaleCameraUpFirstAndThePenLastsAcrossFrames)
{
    // Loading the text only defines the two functions. The first frame therefore draws with the
    // starting pen, white and at the origin, and OnInit's colour and position count only once the
    // event is called below.
    ASSERT_TRUE(Model("function OnFrame() _LINE3D(1, 2, 3) _MOVE2D(0.5, 0.5) _LINE2D(-1, 1) end "
                      "function OnInit() _SETCOLOR(255) _MOVE3D(1, 1, 1) end"));
    host.cameraStale = true;
    CallModelLuaEvent(g_pModelLua, "OnFrame");
    // Two lines are drawn but the camera is updated once: the first line brings it up to date and
    // the second finds it so.
    EXPECT_EQ(host.cameraUpdates, 1);
    ASSERT_EQ(host.lines.size(), 2u);
    EXPECT_EQ(host.lines[0].colour, 0xFFFFFF);
    EXPECT_EQ(host.lines[0].x1, 0);
    EXPECT_EQ(host.lines[0].z2, 3);
    EXPECT_EQ(host.lines[1].x1, 0.5f);
    EXPECT_TRUE(host.lines[1].flat);
    CallModelLuaEvent(g_pModelLua, "OnInit");
    CallModelLuaEvent(g_pModelLua, "OnFrame");
    // The count is still 1, since nothing marked the camera stale between the two frames.
    EXPECT_EQ(host.cameraUpdates, 1);
    ASSERT_EQ(host.lines.size(), 4u);
    // Colour 255 and start x = 1 were set in OnInit, an event of its own, and the line of the next
    // frame uses both.
    EXPECT_EQ(host.lines[2].colour, 255);
    EXPECT_EQ(host.lines[2].x1, 1);
    // Making a state starts the shared pen anew.
    ASSERT_EQ(CreateScenarioState(), 0);
    CallModelLuaEvent(g_pModelLua, "OnFrame");
    // The model state drew this line, but making the scenario state reset the pen they share;
    // without that, the colour 255 would still be in force.
    EXPECT_EQ(host.lines[4].colour, 0xFFFFFF);
    EXPECT_EQ(host.lines[4].x1, 0);
}

namespace {

// What the variables drive: every chip's power and the angle of the joint that holds it.
std::vector<float> DrivenParameters(const world::CWorld& w)
{
    // The order is fixed: power and joint angle chip by chip, with 0 for a chip that no joint
    // holds, then the variables. Two lists taken from the same world can therefore be compared
    // element by element.
    std::vector<float> p;
    for (int i = 0; i < w.m_nChips; ++i) {
        const world::CChip& c = *w.m_apChips[i];
        p.push_back(c.m_fPower);
        p.push_back(c.m_pJoint != nullptr ? c.m_pJoint->m_fAngle : 0.0f);
    }
    for (int i = 0; i < model::g_nModelVars; ++i) p.push_back(model::g_aModelVars[i].m_fValue);
    return p;
}

} // namespace

TEST(LuaModelScript, DrivesTheDefaultCarAsTheLineScriptDoes)
{
    world::CWorld w(1.0f / 30.0f, 10);
    world::g_pWorld = &w;
    world::CreatePools();
    MakePlane(w, 0.0f);
    // The line script is appended to the model's own text, and the Lua state below gets the same
    // two assignments, so both are written against the same variables.
    const std::string text = ReadFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt") +
                             "Script { SPEED = SPEED + 300 STEER = 10 }";
    model::ModelLexer lex(text);
    ASSERT_EQ(model::ReadModel(lex, false), 0);
    ASSERT_EQ(model::g_nModelScriptKind, 0);
    lua_State* L = CreateModelLuaState("function OnFrame()\n  SPEED = SPEED + 300\n  STEER = 10\nend\n", "car.txt");
    ASSERT_NE(L, nullptr) << g_szModelScriptError;
    model::ResetModelAt(w, 0, 0, 0);
    model::ResetModelFull(w, 0, true);
    const world::CVector3 start = w.m_apChips[0]->m_vPos;
    // Frame by frame from the same variables, each script gives the same parameters.
    for (int f = 0; f < 60; ++f) {
        // Both scripts have to start from the same values. SPEED = SPEED + 300 builds on what is
        // there, so without the restore the Lua script would add its 300 on top of the line
        // script's 300.
        std::vector<float> saved;
        for (int i = 0; i < model::g_nModelVars; ++i) saved.push_back(model::g_aModelVars[i].m_fValue);
        RunLineScript();
        const std::vector<float> byLine = DrivenParameters(w);
        for (int i = 0; i < model::g_nModelVars; ++i) model::g_aModelVars[i].m_fValue = saved[i];
        // Restoring the variables is not enough, because the line script's run has already reached
        // the chips. Applying them puts the chips back in step before Lua runs.
        model::ApplyModelVariables();
        CallModelLuaEvent(L, "OnFrame");
        // The floats are compared exactly, with no tolerance, since both scripts do the same
        // arithmetic from the same start.
        ASSERT_EQ(DrivenParameters(w), byLine) << "frame " << f;
        // The world moves on once per frame, after both scripts have run, with the parameters the
        // Lua script left.
        model::DriveActuators(w);
        w.Step();
    }
    EXPECT_EQ(g_nModelScriptError, 0) << g_szModelScriptError;
    // Guards against an empty success: two scripts that both left the car standing would agree in
    // each frame as well.
    EXPECT_GT((w.m_apChips[0]->m_vPos - start).Length(), 1.0f); // it went somewhere
    CloseModelLuaState(L);
    w.ClearChips();
    // There is no fixture here, so the globals are emptied by hand before the local world goes out
    // of scope.
    model::g_nChips = 0;
    for (world::CChip*& c : model::g_apChips) c = nullptr;
    model::ClearModelVariables();
    model::g_szModelScript.clear();
    world::FreePools();
    world::g_pWorld = nullptr;
}
