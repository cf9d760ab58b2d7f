/*
 * Builds the tables of C functions that Lua scripts see as globals and writes them into a state. A
 * row either carries its own C function or names a line-script builtin, which CallBuiltin reaches
 * through two upvalues stored at registration. The scenario state takes the model table first and
 * then its overrides, since a later registration of a name replaces the earlier one. Mouse
 * positions are kept per state between calls, while the drawing pen is one global that both states
 * share.
 */
#include "script/lua_functions.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <utility>
#include <string>

#include "model/model_keys.h"
#include "model/model_vars.h"
#include "platform/random.h"
#include "script/lua_host.h"
#include "script/script_builtins.h"
#include "script/script_host.h"
#include "script/script_number.h"
#include "world/world.h"

namespace script {

namespace {

ScriptHost& Host() { return CurrentScriptHost(); }

double Arg(lua_State* L, int i) { return lua_tonumber(L, i); }
int Return(lua_State* L, double v)
{
    lua_pushnumber(L, v);
    return 1;
}

// A row that calls a line-script builtin: upvalue 1 its row, upvalue 2 the argument rule.
int CallBuiltin(lua_State* L)
{
    // Registration stored the row number as a Lua number, so it is cast back to an index here.
    const CScriptBuiltin& b = g_aScriptBuiltins[static_cast<int>(lua_tonumber(L, lua_upvalueindex(1)))];
    const int rule = static_cast<int>(lua_tonumber(L, lua_upvalueindex(2)));
    // Slots past m_nArgs stay 0. A builtin may take at most three arguments, the size of this
    // array.
    double a[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < b.m_nArgs; ++i) {
        a[i] = Arg(L, i + 1);
        // An index of 2.9 reaches the builtin as 2 and -0.5 as zero, so a small negative fraction
        // still names index 0. An argument left out or not numeric is already 0 from lua_tonumber.
        if (rule & kLuaArgsTruncated) a[i] = std::trunc(a[i]);
    }
    // With both rule bits set, as in the Pixel rows, arguments (3.7, 5.2) are truncated to (3, 5)
    // and reach the builtin as (5, 3).
    if (rule & kLuaArgsSwapped) std::swap(a[0], a[1]);
    return Return(L, b.Call(a));
}

// The mouse as the model state sees it: frozen while Ctrl is held, buttons 0.
struct KeptMouse {
    int x = 0, y = 0;
};
// One pair for each state, because the two freeze under different conditions and must not
// overwrite each other's last position.
KeptMouse g_modelMouse, g_scenarioMouse;

template <bool Y>
int ModelMouse(lua_State* L)
{
    // Both coordinates are taken whichever one was asked for, so a frozen pair comes from one
    // moment. If _MX is read at (120, 80), Ctrl goes down and the mouse moves to (300, 10), _MY
    // still answers 80. The kept point is that of the last read before Ctrl, not of the key press
    // itself.
    if (!Host().CtrlHeld()) {
        g_modelMouse.x = Host().MouseX();
        g_modelMouse.y = Host().MouseY();
    }
    return Return(L, Y ? g_modelMouse.y : g_modelMouse.x);
}
template <ScriptHost::MouseButtonId B>
int ModelButton(lua_State* L)
{
    return Return(L, !Host().CtrlHeld() && Host().MouseButton(B) ? 1.0 : 0.0);
}

// The scenario sees the mouse only while Ctrl is held or the world is paused.
bool ScenarioMouseLive()
{
    // Without a world there is no pause to test, and Ctrl alone decides.
    return Host().CtrlHeld() || (world::g_pWorld != nullptr && world::g_pWorld->m_bPaused);
}
template <bool Y>
int ScenarioMouse(lua_State* L)
{
    // While the mouse is not live, the position of the last live read is answered, or 0 if there
    // was none since the reset.
    if (ScenarioMouseLive()) {
        g_scenarioMouse.x = Host().MouseX();
        g_scenarioMouse.y = Host().MouseY();
    }
    return Return(L, Y ? g_scenarioMouse.y : g_scenarioMouse.x);
}
template <ScriptHost::MouseButtonId B>
int ScenarioButton(lua_State* L)
{
    return Return(L, ScenarioMouseLive() && Host().MouseButton(B) ? 1.0 : 0.0);
}

// The real-side key flags (lock and log do not apply).
template <uint8_t model::CModelKey::*F>
int RealKey(lua_State* L)
{
    const int k = TruncToInt(Arg(L, 1));
    // The range test guards the array: a key number outside 0 to kModelKeys - 1 answers 0 instead
    // of raising an error. The member pointer F picks the flag, so one body serves held, down and
    // up.
    return Return(L, k >= 0 && k < model::kModelKeys ? model::g_aModelKeys[k].*F : 0.0);
}

template <float world::CChip::*F>
int ChipField(lua_State* L)
{
    // A number that finds no chip gives null and the script reads 0.
    const world::CChip* c = LineScriptChip(std::trunc(Arg(L, 1)));
    return Return(L, c != nullptr ? c->*F : 0.0);
}

world::CVector3 PointArgs(lua_State* L)
{
    // Lua numbers are doubles and the pen holds floats, so each coordinate is narrowed here.
    // Missing coordinates count as 0.
    return {ScriptValueToFloat(Arg(L, 1)), ScriptValueToFloat(Arg(L, 2)), ScriptValueToFloat(Arg(L, 3))};
}

int Move3D(lua_State* L)
{
    // Sets the start of the next 3D line without drawing.
    g_LuaPen.m_v3D = PointArgs(L);
    return Return(L, 0.0);
}
int Line3D(lua_State* L)
{
    // Has to come before the draw, which would otherwise run with a camera still marked stale.
    Host().RefreshStaleCamera();
    const world::CVector3 to = PointArgs(L);
    Host().DrawLine3D(g_LuaPen.m_v3D, to, g_LuaPen.m_nColour);
    // The end becomes the next start, so lines chain: after _MOVE3D(0,0,0), calling _LINE3D(1,0,0)
    // and _LINE3D(1,1,0) draws two joined segments.
    g_LuaPen.m_v3D = to;
    return Return(L, 0.0);
}
int Move2D(lua_State* L)
{
    // The 2D position is separate from the 3D one, so the two kinds of line can be mixed without
    // disturbing each other. They do share the colour.
    g_LuaPen.m_f2DX = ScriptValueToFloat(Arg(L, 1));
    g_LuaPen.m_f2DY = ScriptValueToFloat(Arg(L, 2));
    return Return(L, 0.0);
}
int Line2D(lua_State* L)
{
    Host().RefreshStaleCamera();
    const float x = ScriptValueToFloat(Arg(L, 1)), y = ScriptValueToFloat(Arg(L, 2));
    Host().DrawLine2D(g_LuaPen.m_f2DX, g_LuaPen.m_f2DY, x, y, g_LuaPen.m_nColour);
    g_LuaPen.m_f2DX = x;
    g_LuaPen.m_f2DY = y;
    return Return(L, 0.0);
}
int SetColour(lua_State* L)
{
    // The colour holds for later 2D and 3D lines of both states until it is set again or a new
    // state resets the pen. The script gets back the truncated value.
    g_LuaPen.m_nColour = TruncToInt(Arg(L, 1));
    return Return(L, g_LuaPen.m_nColour);
}
int SetTicks(lua_State* L)
{
    model::g_nTicks = TruncToInt(Arg(L, 1));
    return Return(L, model::g_nTicks);
}
// Draws from the same generator as math.random, so each call to one shifts what the other gives
// next. A draw of 32767 gives 1, so the upper end is included.
int Random(lua_State* L) { return Return(L, platform::Rand() * (1.0 / 32767.0)); }

int ModelOut(lua_State* L) { return LuaOut(L, g_aModelOutLines); }
int ScenarioOut(lua_State* L) { return LuaOut(L, g_aScenarioOutLines); }

// Rows by kind: a function of its own, a builtin as given, with indexes truncated, swapped.
constexpr CLuaFunction Own(const char* n, LuaCFunction f) { return {n, f, nullptr, 0}; }
// For builtins whose arguments, if they have any, must keep their fraction.
constexpr CLuaFunction Same(const char* n) { return {n, nullptr, n, kLuaArgsAsGiven}; }
// The second name lets a global run a builtin called something else: _TOP runs _EFFECT.
constexpr CLuaFunction Index(const char* n, const char* builtin = nullptr)
{
    return {n, nullptr, builtin != nullptr ? builtin : n, kLuaArgsTruncated};
}
constexpr CLuaFunction Pixel(const char* n) { return {n, nullptr, n, kLuaArgsTruncated | kLuaArgsSwapped}; }

const CLuaFunction kModelFunctions[] = {
    Own("out", ModelOut),
    Own("_MX", ModelMouse<false>),
    Own("_MY", ModelMouse<true>),
    Own("_ML", ModelButton<ScriptHost::kLeft>),
    Own("_MR", ModelButton<ScriptHost::kRight>),
    Own("_MM", ModelButton<ScriptHost::kMiddle>),
    Same("_DT"), Same("_FPS"), Same("_TICKS"),
    Own("_SETTICKS", SetTicks),
    Index("_KEY"), Index("_KEYDOWN"), Index("_KEYUP"),
    Index("_ANALOG"), Index("_HAT"),
    Same("_CHIPS"), Same("_WEIGHT"), Same("_WIDTH"), Same("_HEIGHT"), Same("_FACE"), Same("_ZOOM"),
    Index("_OX"), Index("_OY"), Index("_OZ"),
    Index("_X"), Index("_Y"), Index("_Z"),
    Index("_H"),
    Index("_AX"), Index("_AY"), Index("_AZ"),
    Index("_EX"), Index("_EY"), Index("_EZ"),
    Index("_GX"), Index("_GY"), Index("_GZ"),
    Index("_XX"), Index("_XY"), Index("_XZ"), Index("_YX"), Index("_YY"), Index("_YZ"),
    Index("_ZX"), Index("_ZY"), Index("_ZZ"),
    Index("_QX"), Index("_QY"), Index("_QZ"), Index("_QW"),
    Index("_RX"), Index("_RY"), Index("_RZ"),
    Index("_LX"), Index("_LY"), Index("_LZ"),
    Index("_VX"), Index("_VY"), Index("_VZ"),
    Index("_FX"), Index("_FY"), Index("_FZ"),
    Index("_WX"), Index("_WY"), Index("_WZ"),
    Pixel("_CCD"), Pixel("_RED"), Pixel("_GREEN"), Pixel("_BLUE"),
    Index("_BYE"), Index("_SPLIT"),
    Own("_RND", Random),
    Same("_TODEG"), Same("_TORAD"),
    Index("_TYPE"), Index("_OPTION"), Index("_EFFECT"), Index("_DIR"), Index("_POWER"), Index("_COLOR"),
    Own("_USER1", ChipField<&world::CChip::m_fUser1>),
    Own("_USER2", ChipField<&world::CChip::m_fUser2>),
    Index("_ANGLE"), Index("_SPRING"), Index("_DAMPER"), Index("_BRAKE"),
    Index("_PARENT"),
    Index("_TOP", "_EFFECT"),
    Index("_M"), Index("_I"), Index("_MOBJ"), Index("_IOBJ"), Index("_E"), Index("_T"),
    Own("_MOVE3D", Move3D),
    Own("_LINE3D", Line3D),
    Own("_MOVE2D", Move2D),
    Own("_LINE2D", Line2D),
    Own("_SETCOLOR", SetColour),
};
// Adding or removing a row means changing kModelLuaFunctions in the header too, or the build stops
// here.
static_assert(std::size(kModelFunctions) == kModelLuaFunctions);

// Each name here is also in kModelFunctions, so registering these replaces globals and adds none.
// They must be registered after the model table, or the model's versions would win.
const CLuaFunction kScenarioOverrides[] = {
    Own("out", ScenarioOut),
    Own("_MX", ScenarioMouse<false>),
    Own("_MY", ScenarioMouse<true>),
    Own("_ML", ScenarioButton<ScriptHost::kLeft>),
    Own("_MR", ScenarioButton<ScriptHost::kRight>),
    Own("_MM", ScenarioButton<ScriptHost::kMiddle>),
    Own("_KEY", RealKey<&model::CModelKey::m_bRealHeld>),
    Own("_KEYDOWN", RealKey<&model::CModelKey::m_bRealDown>),
    Own("_KEYUP", RealKey<&model::CModelKey::m_bRealUp>),
};

} // namespace

// The spans point at static arrays and stay valid for the whole run.
std::span<const CLuaFunction> ModelLuaFunctions() { return kModelFunctions; }
std::span<const CLuaFunction> ScenarioLuaOverrides() { return kScenarioOverrides; }

void RegisterLuaFunctions(lua_State* L, std::span<const CLuaFunction> fns)
{
    for (const CLuaFunction& f : fns) {
        lua_pushstring(L, f.m_szName);
        if (f.m_pf != nullptr) {
            lua_pushcclosure(L, f.m_pf, 0);
        } else {
            // The builtin is looked up by name once, here, and later calls use its row number. The
            // push order fixes the upvalue numbers CallBuiltin reads: row first, rule second.
            lua_pushnumber(L, FindLineScriptBuiltin(f.m_szBuiltin));
            lua_pushnumber(L, f.m_nRule);
            lua_pushcclosure(L, CallBuiltin, 2);
        }
        lua_settable(L, LUA_GLOBALSINDEX);
    }
}

void ResetKeptMouse() { g_modelMouse = g_scenarioMouse = KeptMouse(); }

int LuaOut(lua_State* L, OutLines& lines)
{
    const int n = lua_gettop(L);
    if (n == 0) return 0;
    const int line = TruncToInt(lua_tonumber(L, 1));
    if (line < 0 || line >= kOutLines) return 0;
    std::string text;
    // Stops once the text fills a line, so further arguments are not even formatted.
    for (int i = 2; i <= n && text.size() < static_cast<size_t>(kOutLineSize); ++i) {
        switch (lua_type(L, i)) {
        case LUA_TNUMBER: text += FormatOutNumber(lua_tonumber(L, i)); break;
        case LUA_TSTRING:
            // A string that reads as a number, such as "10", is formatted like the number, so both
            // print alike.
            if (lua_isnumber(L, i)) {
                text += FormatOutNumber(lua_tonumber(L, i));
            } else {
                size_t len = 0;
                const char* s = lua_tolstring(L, i, &len);
                // At most one line's worth is copied, however long the script's string is. The
                // length comes from Lua, so zero bytes inside the string do not end the copy.
                text.append(s, len < static_cast<size_t>(kOutLineSize) ? len : static_cast<size_t>(kOutLineSize));
            }
            break;
        case LUA_TNIL: text += "nil"; break;
        case LUA_TBOOLEAN: text += lua_toboolean(L, i) ? "true" : "false"; break;
        default: {
            char buf[64];
            // Tables, functions, userdata and threads print as type and address. No __tostring
            // metamethod is called, so no script code runs from here.
            std::snprintf(buf, sizeof buf, "%s:%p", lua_typename(L, lua_type(L, i)), lua_topointer(L, i));
            text += buf;
        }
        }
    }
    SetOutLine(lines, line, text);
    return 0;
}

} // namespace script
