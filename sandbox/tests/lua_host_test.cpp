// The model and scenario Lua states: creation, events, the variables they exchange, out, the
// error slots and the refusals that keep a script from taking the program down.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "model/model_keys.h"
#include "model/model_reader.h"
#include "model/model_vars.h"
#include "platform/random.h"
#include "script/chunk_reader.h"
#include "script/lua_functions.h"
#include "script/lua_host.h"
#include "script/script_builtins.h"
#include "script_fixture.h"
#include "file_text.h"
#include "temp_folder.h"
#include "world/world.h"

using namespace script;

namespace {

// Two variables: SPEED in -10..10 (default 2) and GEAR in 1..5.
void MakeVariables()
{
    model::ClearModelVariables();
    model::g_nModelVars = 2;
    // The change flags start at 0, so a flag found set after an event was set by that event or by
    // the making of the state.
    model::g_aModelVars[0].m_bChanged = model::g_aModelVars[1].m_bChanged = 0;
    model::CModelVar& speed = model::g_aModelVars[0];
    std::strcpy(speed.m_szName, "SPEED");
    speed.m_fMin = -10;
    speed.m_fMax = 10;
    speed.m_fValue = speed.m_fDefault = 2;
    model::CModelVar& gear = model::g_aModelVars[1];
    std::strcpy(gear.m_szName, "GEAR");
    gear.m_fMin = 1;
    gear.m_fMax = 5;
    gear.m_fValue = gear.m_fDefault = 3;
}

// Gives each test two known variables, empty out lines and a recording host, but no world and no
// state. Tests make states through Model or Scenario, after the variables exist, because a state
// takes them in when it is created.
class LuaHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeVariables();
        ClearOutLines(g_aModelOutLines);
        ClearOutLines(g_aScenarioOutLines);
        ResetKeptMouse();
        SetScriptHost(&host);
    }
    void TearDown() override
    {
        // The states are closed first, while the host and the variables are still there.
        CloseModel();
        CloseScenarioState();
        g_szScenarioText.clear();
        SetScriptHost(nullptr);
        model::ClearModelVariables();
    }
    // Closes the old state and builds a new one. After a failed build g_pModelLua is null and the
    // reason is in the model's error slot. The name car.txt turns up in messages as [string
    // "car.txt"].
    bool Model(const std::string& text)
    {
        CloseModel();
        g_pModelLua = CreateModelLuaState(text, "car.txt");
        return g_pModelLua != nullptr;
    }
    void CloseModel()
    {
        CloseModelLuaState(g_pModelLua);
        g_pModelLua = nullptr;
    }
    // The scenario is built from the global text, not from an argument, so the text is stored
    // before the state is made.
    bool Scenario(const std::string& text)
    {
        g_szScenarioText = text;
        return CreateScenarioState() == 0;
    }
    void Event(const char* name) { CallModelLuaEvent(g_pModelLua, name); }
    // A global number of the model state.
    double Global(const char* name)
    {
        // A global that is missing or not a number reads as 0, so tests expect values other than 0
        // from here.
        lua_getglobal(g_pModelLua, name);
        const double v = lua_tonumber(g_pModelLua, -1);
        lua_pop(g_pModelLua, 1);
        return v;
    }
    static float Speed() { return model::g_aModelVars[0].m_fValue; }
    static std::string ModelMessage() { return g_szModelScriptError; }

    RecordingScriptHost host;
};

} // namespace

TEST_F(LuaHost, EventsRunAndReadTheVariablesBack)
{
    // SPEED starts at 2 with the range -10 to 10, which explains the values: 50 and 1e300 end at
    // 10, text and 0/0 at 0, and writing 2 again is no change. The row with 'late' shows that
    // variables are read back even when the event fails. In the last row looking up the handler
    // raises the error, before anything is called.
    const struct {
        const char* script;
        const char* event;
        float speed;
        bool changed;
        int code;
        const char* message; // fragment; "" for none
    } cases[] = {
        {"function OnInit() SPEED = 5 end", "OnInit", 5, true, 0, ""},
        {"function OnFrame() SPEED = SPEED + 1 end", "OnFrame", 3, true, 0, ""},
        {"function OnReset() SPEED = 2 end", "OnReset", 2, false, 0, ""},
        {"function main() SPEED = 7 end", "OnFrame", 7, true, 0, ""},
        {"function main() SPEED = 7 end", "OnReset", 2, false, 0, ""},
        {"OnInit = 5 SPEED = 9", "OnInit", 2, false, 0, ""}, // no function: no read-back either
        {"x = 1", "OnFrame", 2, false, kLuaRuntimeError, "attempt to call"},
        {"function OnFrame() SPEED = 50 end", "OnFrame", 10, true, 0, ""},
        {"function OnFrame() SPEED = 'fast' end", "OnFrame", 0, true, 0, ""},
        {"function OnFrame() SPEED = 0/0 end", "OnFrame", 0, true, 0, ""},
        {"function OnFrame() SPEED = 1e300 end", "OnFrame", 10, true, 0, ""},
        {"function OnFrame() SPEED = 3 error('late') end", "OnFrame", 3, true, kLuaRuntimeError, "late"},
        {"function OnFrame() error({}) end", "OnFrame", 2, false, kLuaRuntimeError, "(error object is a table value)"},
        {"function OnFrame() error() end", "OnFrame", 2, false, kLuaRuntimeError, "(error object is a nil value)"},
        {"function OnFrame() error(string.rep('e', 1000)) end", "OnFrame", 2, false, kLuaRuntimeError, "eeee"},
        {"function OnFrame() while true do end end", "OnFrame", 2, false, kLuaRuntimeError, "instruction limit"},
        {"function OnFrame() while true do pcall(function() while true do end end) end end", "OnFrame", 2, false,
         kLuaRuntimeError, "instruction limit"},
        {"function OnFrame() coroutine.wrap(function() while true do end end)() end", "OnFrame", 2, false,
         kLuaRuntimeError, "instruction limit"},
        {"setmetatable(_G, {__index = function(t, k) error('undeclared ' .. k) end})", "OnReset", 2, false,
         kLuaRuntimeError, "undeclared OnReset"},
    };
    for (const auto& c : cases) {
        // Earlier rows leave SPEED and its flag altered. They are reset before the state is made,
        // because the new state copies the values in as it is built.
        MakeVariables();
        ASSERT_TRUE(Model(c.script)) << c.script << ": " << ModelMessage();
        Event(c.event);
        EXPECT_FLOAT_EQ(Speed(), c.speed) << c.script;
        EXPECT_EQ(model::g_aModelVars[0].m_bChanged != 0, c.changed) << c.script;
        EXPECT_EQ(g_nModelScriptError, c.code) << c.script;
        EXPECT_NE(ModelMessage().find(c.message), std::string::npos) << c.script << ": " << ModelMessage();
        // The row that raises 1000 letters tests this bound: its message has to be cut to fit the
        // slot. Even so the text still ends in a line break, as checked below.
        EXPECT_LT(ModelMessage().size(), static_cast<size_t>(kErrorMessageSize));
        if (c.code != 0) {
            EXPECT_EQ(ModelMessage().back(), '\n');
        }
        // An event leaves the Lua stack as it found it, also after an error. Anything left over
        // would pile up, since events run frame after frame.
        EXPECT_EQ(lua_gettop(g_pModelLua), 0) << c.script;
    }
}

TEST_F(LuaHost, AnErrorStaysUntilTheNextCallSucceeds)
{
    // n survives between calls, so the first call fails and the second succeeds, which empties
    // both the code and the text.
    ASSERT_TRUE(Model("n = 0 function OnFrame() n = n + 1 if n == 1 then error('first') end end"));
    Event("OnFrame");
    EXPECT_EQ(g_nModelScriptError, kLuaRuntimeError);
    // After the budget of a runaway call is spent the next call has a fresh one.
    Event("OnFrame");
    EXPECT_EQ(g_nModelScriptError, 0);
    EXPECT_STREQ(g_szModelScriptError, "");
    // done is set before the endless loop, so only the first call spends its whole budget. The
    // second skips the loop and gets as far as SPEED = 4.
    ASSERT_TRUE(Model("function OnFrame() if not done then done = true while true do end end SPEED = 4 end"));
    Event("OnFrame");
    EXPECT_EQ(g_nModelScriptError, kLuaRuntimeError);
    Event("OnFrame");
    EXPECT_EQ(g_nModelScriptError, 0) << ModelMessage();
    EXPECT_FLOAT_EQ(Speed(), 4);
}

TEST_F(LuaHost, StatesThatDoNotBuildLeaveTheirSlot)
{
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"x = = 1", "[string \"car.txt\"]:1:"},
        {"\n\nerror('top')", "[string \"car.txt\"]:3: top"},
        {"while true do end", "instruction limit"},
        {"\x1bLuaQ\x00\x01", "precompiled"},
        {"error(setmetatable({}, {}))", "(error object is a table value)"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Model(c.text)) << c.text;
        // While a state is being built, errors raised by running code count as compile errors too;
        // the runtime code is left to events.
        EXPECT_EQ(g_nModelScriptError, kLuaCompileError) << c.text;
        EXPECT_NE(ModelMessage().find(c.message), std::string::npos) << c.text << ": " << ModelMessage();
        // rfind with position 0 can match only at the very start, so this checks a prefix.
        EXPECT_EQ(LuaErrorText(false, g_nModelScriptError, g_szModelScriptError).rfind("Lua compile error  ", 0), 0u);
    }
    // A good state clears the slot; the variables are globals before the chunk runs.
    ASSERT_TRUE(Model("START = SPEED"));
    EXPECT_EQ(g_nModelScriptError, 0);
    EXPECT_EQ(Global("START"), 2);

    // The scenario names every chunk "System.kxs" and answers 1 while it has no state.
    EXPECT_EQ(CreateScenarioState(), 0); // an empty text builds
    EXPECT_FALSE(Scenario("function ("));
    EXPECT_EQ(g_nScenarioError, kLuaCompileError);
    EXPECT_NE(std::string(g_szScenarioError).find("[string \"System.kxs\"]"), std::string::npos);
    // A scenario state existed just before, built from the empty text. A failed build leaves none,
    // not the former one.
    EXPECT_EQ(g_pScenarioLua, nullptr);
    EXPECT_EQ(CallScenarioEvent("OnFrame"), 1);
    EXPECT_EQ(LuaErrorText(true, kLuaMemoryError, "x"), "Scenario memory error  x");
    EXPECT_EQ(LuaErrorText(true, kLuaSyntaxError, "x"), "Scenario statement error  x");
    EXPECT_EQ(LuaErrorText(false, kLuaRuntimeError, "x"), "Lua runtime error  x");
    EXPECT_EQ(LuaErrorText(false, 0, "x"), "");
}

TEST_F(LuaHost, ScriptsLoadOnlyTextChunks)
{
    TempFolder dir;
    const std::string bin = (dir / "f.out"), text = (dir / "f.lua");
    // string.dump itself works, so B holds a real precompiled chunk made by the same Lua.
    // loadstring must refuse it by returning nil and a message, which land in F and LMSG, while
    // source text still loads and G becomes 42.
    ASSERT_TRUE(Model("B = string.dump(function() return 1 end)\n"
                      "F, LMSG = loadstring(B)\n"
                      "G = loadstring('return 6 * 7')()\n"
                      "H = load(function() local p = P P = nil return p end)\n"));
    lua_getglobal(g_pModelLua, "F");
    EXPECT_TRUE(lua_isnil(g_pModelLua, -1));
    lua_getglobal(g_pModelLua, "LMSG");
    EXPECT_NE(std::string(lua_tostring(g_pModelLua, -1)).find("precompiled"), std::string::npos);
    lua_pop(g_pModelLua, 2);
    EXPECT_EQ(Global("G"), 42);

    // Files: a binary one is refused by loadfile and dofile; a text one runs, CR LF and all.
    {
        lua_getglobal(g_pModelLua, "B");
        size_t n = 0;
        // The length is taken along because a dumped chunk contains zero bytes; read as a C string
        // it would be cut short and the file would not be the chunk.
        const char* b = lua_tolstring(g_pModelLua, -1, &n);
        WriteFile(bin, std::string(b, n));
        lua_pop(g_pModelLua, 1);
    }
    // The first line starts with # and has to be skipped. The string in D goes on after a
    // backslash at the end of the line, so it becomes a, line break, b only if CR LF counts as a
    // single line end.
    WriteFile(text, "#!/comment line\r\nD = 'a\\\r\nb'\r\nreturn 5, 6\r\n");
    // loadfile reports a refusal by returning nil and a message, but dofile raises an error, so it
    // is called through pcall to catch the text in DMSG.
    const std::string code = "LF = loadfile('" + bin + "') OK, DMSG = pcall(dofile, '" + bin + "')\n"
                             "X, Y = dofile('" + text + "')";
    ASSERT_EQ(luaL_dostring(g_pModelLua, code.c_str()), 0) << lua_tostring(g_pModelLua, -1);
    lua_getglobal(g_pModelLua, "LF");
    EXPECT_TRUE(lua_isnil(g_pModelLua, -1));
    lua_getglobal(g_pModelLua, "DMSG");
    EXPECT_NE(std::string(lua_tostring(g_pModelLua, -1)).find("precompiled"), std::string::npos);
    lua_pop(g_pModelLua, 2);
    EXPECT_EQ(Global("X"), 5);
    EXPECT_EQ(Global("Y"), 6);
    lua_getglobal(g_pModelLua, "D");
    EXPECT_STREQ(lua_tostring(g_pModelLua, -1), "a\nb");
    lua_pop(g_pModelLua, 1);
}

TEST_F(LuaHost, OutWritesItsStatesLines)
{
    const struct {
        const char* call;
        int line;
        std::string text;
    } cases[] = {
        {"out(3, 'v=', 1.5, nil, true)", 3, "v=1.50niltrue"},
        {"out(0, '12')", 0, "12.00"},
        {"out(0, false, ' ', -2)", 0, "false -2.00"},
        {"out(24.9, 'last')", 24, "last"},
        {"out(-0.5, 'first')", 0, "first"},
        {"out(7, string.rep('x', 300))", 7, std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Model(std::string("function OnFrame() ") + c.call + " end"));
        ClearOutLines(g_aModelOutLines);
        Event("OnFrame");
        EXPECT_EQ(g_nModelScriptError, 0) << c.call << ModelMessage();
        EXPECT_EQ(std::string(g_aModelOutLines[c.line]), c.text) << c.call;
    }
    ASSERT_TRUE(Model("function OnFrame() out(5, {}) out(30, 1) out() out(6, 1e300, 'end') end"));
    Event("OnFrame");
    // What follows "table:" is an address that differs from run to run, so only the beginning is
    // compared.
    EXPECT_EQ(std::string(g_aModelOutLines[5]).rfind("table:", 0), 0u);
    EXPECT_EQ(std::strlen(g_aModelOutLines[6]), 255u); // 301 digits cut
    EXPECT_EQ(g_aModelOutLines[6][0], '1');

    // The scenario's out writes the scenario's lines, which each of its events empties first.
    ASSERT_TRUE(Scenario("function OnFrame() out(1, 'scene') end function OnReset() end"));
    ClearOutLines(g_aModelOutLines);
    EXPECT_EQ(CallScenarioEvent("OnFrame"), 0);
    EXPECT_STREQ(g_aScenarioOutLines[1], "scene");
    EXPECT_STREQ(g_aModelOutLines[1], "");
    CallScenarioEvent("OnReset");
    EXPECT_STREQ(g_aScenarioOutLines[1], "");
}

TEST_F(LuaHost, ScenarioOnInitResumesTheWorldAndUnlocksTheKeys)
{
    world::CWorld w(1.0f / 30.0f, 10);
    world::g_pWorld = &w;
    // The world starts paused, at frame 12 and with the keys locked, so each thing OnInit resets
    // has a value it must move away from.
    w.m_bPaused = 1;
    w.m_nFrame = 12;
    for (model::CModelKey& k : model::g_aModelKeys) k.m_nLock = 1;
    ASSERT_TRUE(Scenario("function OnInit() PAUSED_SEEN = 1 end"));
    CallScenarioEvent("OnFrame"); // no function: nothing but a runtime error
    // The failed OnFrame leaves the pause alone, so the resume seen below comes from OnInit and
    // not from just any scenario event.
    EXPECT_EQ(w.m_bPaused, 1);
    EXPECT_EQ(g_nScenarioError, kLuaRuntimeError);
    CallScenarioEvent("OnInit");
    EXPECT_EQ(w.m_bPaused, 0);
    EXPECT_EQ(w.m_nFrame, -1);
    for (const model::CModelKey& k : model::g_aModelKeys) EXPECT_EQ(k.m_nLock, 0);
    EXPECT_EQ(g_nScenarioError, 0);
    // The world is local to this test, so the global pointer is cleared before it goes; TearDown
    // then runs without a world.
    world::g_pWorld = nullptr;
}

TEST_F(LuaHost, MathRandomDrawsFromTheSandboxSequence)
{
    ASSERT_TRUE(Model("function OnFrame() A = math.random() B = math.random(10) C = math.random(5, 7) "
                      "math.randomseed(0) D = math.random() end"));
    // Seeding comes right before the event because scripts draw from the same sequence as the rest
    // of the program. A draw in between would shift every number.
    platform::Srand(0);
    Event("OnFrame");
    platform::LcgRandom r(0);
    // The remainder is at most 32766, so the quotient is at least 0 and below 1. With the factor
    // 10 and floor this gives 1 to 10, and with the span 3 and offset 5 it gives 5 to 7, both ends
    // included.
    const double a = static_cast<double>(r.Next() % 32767) / 32767;
    const double b = std::floor(static_cast<double>(r.Next() % 32767) / 32767 * 10) + 1;
    const double c = std::floor(static_cast<double>(r.Next() % 32767) / 32767 * 3) + 5;
    EXPECT_DOUBLE_EQ(Global("A"), a);
    EXPECT_DOUBLE_EQ(Global("B"), b);
    EXPECT_DOUBLE_EQ(Global("C"), c);
    // Seeding with 0 inside the script starts the sequence over, so D is its first number, 38, and
    // equals A.
    EXPECT_DOUBLE_EQ(Global("D"), 38.0 / 32767);
    // 7719 is the second number after seed 0. D took the first through the script, so the
    // program's own draw carries on where the script stopped.
    EXPECT_EQ(platform::Rand(), 7719); // the same sequence goes on outside the script
}

TEST_F(LuaHost, ScenarioFilesReadWithoutCarriageReturnsAndKeepTheOldTextWhenMissing)
{
    TempFolder dir;
    const std::string path = (dir / "s.kxs");
    // The CR also stands between a backslash and its line break inside a string. Taking out each
    // CR leaves the backslash directly before the line break, as Lua expects, and the string reads
    // a, line break, b.
    WriteFile(path, "function OnInit()\r\n out(0, 'a\\\r\nb')\r\nend\r\n");
    ASSERT_EQ(ReadScenarioFile(path), 0);
    EXPECT_EQ(g_szScenarioText, "function OnInit()\n out(0, 'a\\\nb')\nend\n");
    EXPECT_EQ(ReadScenarioFile((dir / "none.kxs")), 1);
    // The failed read reports 1 and leaves the global text as it was, so the state made next is
    // still built from the first file.
    EXPECT_EQ(g_szScenarioText.substr(0, 8), "function");
    ASSERT_EQ(CreateScenarioState(), 0) << g_szScenarioError;
    CallScenarioEvent("OnInit");
    EXPECT_STREQ(g_aScenarioOutLines[0], "a\nb");
    // 100012 characters, with a statement at each end, so that a read that stopped early or lost a
    // piece would show in the comparison.
    const std::string big = "x = 1\n" + std::string(100000, ' ') + "y = 2\n";
    WriteFile(path, big);
    ASSERT_EQ(ReadScenarioFile(path), 0);
    EXPECT_EQ(g_szScenarioText, big);
}

TEST_F(LuaHost, TheSettingsCodePageReadsDoubleByteScriptsUnderAUtf8Locale)
{
    // The state takes the user's character type locale; here it is UTF-8, which no double-byte
    // script is written in.
    const char* old = std::getenv("LC_ALL");
    // The value is copied at once, because the pointer from getenv may no longer hold after setenv
    // changes the same variable.
    const std::string saved = old != nullptr ? old : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    // The cleanup sits in a destructor so that it also runs when an ASSERT leaves the test early;
    // otherwise later tests would run under the changed locale and code page.
    struct Restore {
        bool had;
        std::string value;
        ~Restore()
        {
            SetSystemCodePage(0);
            if (had) setenv("LC_ALL", value.c_str(), 1);
            else unsetenv("LC_ALL");
            // This takes the locale from the environment, so it has to come after LC_ALL is put
            // back.
            std::setlocale(LC_CTYPE, "");
        }
    } restore{old != nullptr, saved};
    // A string whose second byte is a backslash, and a name of two double-byte letters.
    const std::string text = "s = \"\x95\x5c\"\n\x96\xbc\x91\x4f = 5\nN = #s + \x96\xbc\x91\x4f\n";
    SetSystemCodePage(0);
    // 0x5c is the backslash. Taken as a character of its own it escapes the closing quote, and the
    // string runs on into the line break, which is a syntax error.
    EXPECT_FALSE(Model(text)) << "read as single bytes, the string does not end";
    // None of these settings is taken up: SystemCodePage() answers 0 after each.
    for (const int codePage : {1252, 65001, -1}) {
        SetSystemCodePage(codePage);
        EXPECT_EQ(SystemCodePage(), 0) << codePage;
    }
    // The code page is set before the state is made, since the chunk is read during creation.
    // Under 932, 0x95 is a lead byte and the 0x5c after it belongs to the same character, so the
    // quote ends the string.
    SetSystemCodePage(932);
    EXPECT_EQ(SystemCodePage(), 932);
    ASSERT_TRUE(Model(text)) << ModelMessage();
    // The length counts bytes, not characters: #s is 2, and with the 5 from the double-byte name
    // the sum is 7.
    EXPECT_EQ(Global("N"), 7);
}
