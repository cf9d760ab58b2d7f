#include "script/lua_charged_library.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "script/lua_host.h"

namespace script {

namespace {

// The library's own functions, the same in every state.
lua_CFunction g_byte, g_char, g_unpack, g_insert, g_remove, g_concat, g_sort, g_foreach, g_foreachi,
    g_collect;

// Values one call may push: the stack holds no more.
constexpr long kMaxResults = LUAI_MAXCSTACK;

// More than any budget: a charge is never cut to less than it costs.
constexpr long long kMostSteps = 1LL << 40;

long Clamp(long long n, long long most) { return static_cast<long>(std::max(0LL, std::min(n, most))); }

bool IsTable(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
bool IsNumber(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
bool IsNone(lua_State* L, int i) { return lua_isnoneornil(L, i); }
// A number argument as the library's int arguments read it.
int Int(lua_State* L, int i) { return static_cast<int>(lua_tointeger(L, i)); }

// A string position as the library reads it: negative counts from the end.
long long RelativePosition(long long pos, size_t len)
{
    if (pos < 0) pos += static_cast<long long>(len) + 1;
    return pos >= 0 ? pos : 0;
}

// string.rep built by doubling in a buffer of the state: the library's own appends one copy at
// a time, as many times as asked, even of an empty string. The result is the same.
int Rep(lua_State* L)
{
    size_t l = 0;
    const char* s = luaL_checklstring(L, 1, &l);
    const int n = luaL_checkint(L, 2);
    if (n <= 0 || l == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    // A result past the state's bound is the memory error the library's loop would end in.
    if (static_cast<size_t>(n) > kLuaMemoryLimit / l) lua_newuserdata(L, kLuaMemoryLimit + 1);
    const size_t total = l * static_cast<size_t>(n);
    char* out = static_cast<char*>(lua_newuserdata(L, total));
    std::memcpy(out, s, l);
    for (size_t done = l; done < total;) {
        const size_t k = std::min(done, total - done);
        std::memcpy(out + done, out, k);
        done += k;
    }
    lua_pushlstring(L, out, total);
    return 1;
}

int Byte(lua_State* L)
{
    if (lua_isstring(L, 1) && (IsNone(L, 2) || IsNumber(L, 2)) && (IsNone(L, 3) || IsNumber(L, 3))) {
        size_t l = 0;
        lua_tolstring(L, 1, &l);
        long long first = RelativePosition(IsNone(L, 2) ? 1 : lua_tointeger(L, 2), l);
        long long last = RelativePosition(IsNone(L, 3) ? first : lua_tointeger(L, 3), l);
        first = std::max(first, 1LL);
        last = std::min(last, static_cast<long long>(l));
        ChargeLuaWork(L, Clamp(last - first + 1, kMaxResults) * kPushedValueCost);
    }
    return g_byte(L);
}

int Char(lua_State* L)
{
    ChargeLuaWork(L, lua_gettop(L) * kPushedValueCost);
    return g_char(L);
}

int Unpack(lua_State* L)
{
    if (IsTable(L, 1) && (IsNone(L, 2) || IsNumber(L, 2)) && (IsNone(L, 3) || IsNumber(L, 3))) {
        const long long first = IsNone(L, 2) ? 1 : Int(L, 2);
        const long long last = IsNone(L, 3) ? static_cast<long long>(lua_objlen(L, 1)) : Int(L, 3);
        ChargeLuaWork(L, Clamp(last - first + 1, kMaxResults) * kPushedValueCost);
    }
    return g_unpack(L);
}

// table.insert(t, pos, v) moves the elements from pos to the end up by one.
int Insert(lua_State* L)
{
    if (lua_gettop(L) == 3 && IsTable(L, 1) && IsNumber(L, 2)) {
        const long long end = static_cast<long long>(lua_objlen(L, 1)) + 1;
        ChargeLuaWork(L, Clamp(end - Int(L, 2), kMostSteps) * kMovedElementCost);
    }
    return g_insert(L);
}

// table.remove(t, pos) moves the elements after pos down by one.
int Remove(lua_State* L)
{
    if (IsTable(L, 1) && (IsNone(L, 2) || IsNumber(L, 2))) {
        const long long end = static_cast<long long>(lua_objlen(L, 1));
        const long long pos = IsNone(L, 2) ? end : Int(L, 2);
        if (1 <= pos && pos <= end) ChargeLuaWork(L, Clamp(end - pos, kMostSteps) * kMovedElementCost);
    }
    return g_remove(L);
}

// table.concat visits the elements from i to j, and stops at the first that is no string: the
// same visit, counted first.
int Concat(lua_State* L)
{
    if (IsTable(L, 1) && (IsNone(L, 2) || lua_isstring(L, 2)) && (IsNone(L, 3) || IsNumber(L, 3)) &&
        (IsNone(L, 4) || IsNumber(L, 4))) {
        const long long first = IsNone(L, 3) ? 1 : Int(L, 3);
        const long long last = IsNone(L, 4) ? static_cast<long long>(lua_objlen(L, 1)) : Int(L, 4);
        long steps = 0;
        for (long long i = first; i <= last; ++i) {
            lua_rawgeti(L, 1, static_cast<int>(i));
            const bool text = lua_isstring(L, -1);
            lua_pop(L, 1);
            if (!text) break;
            steps += kJoinedElementCost;
            if (steps >= 1024) {
                ChargeLuaWork(L, steps);
                steps = 0;
            }
        }
        ChargeLuaWork(L, steps);
    }
    return g_concat(L);
}

// table.maxn: the largest positive number among the keys, 0 when there is none.
int Maxn(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number most = 0;
    long steps = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER) most = std::max(most, lua_tonumber(L, -1));
        steps += kVisitedEntryCost;
        if (steps >= 1024) {
            ChargeLuaWork(L, steps);
            steps = 0;
        }
    }
    ChargeLuaWork(L, steps);
    lua_pushnumber(L, most);
    return 1;
}

// A C function (the upvalue) called where the library calls a script's function once an
// element, charged at every call.
int ChargedCall(lua_State* L)
{
    ChargeLuaWork(L, kChargedCallCost);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// A C function at argument i charged at every call; a Lua function's instructions count anyway.
void ChargeCallsOf(lua_State* L, int i)
{
    if (!lua_iscfunction(L, i)) return;
    lua_pushvalue(L, i);
    lua_pushcclosure(L, ChargedCall, 1);
    lua_replace(L, i);
}

// The comparison table.sort makes without an order function, charged at every call.
int ChargedLessThan(lua_State* L)
{
    ChargeLuaWork(L, kSortComparisonCost);
    lua_pushboolean(L, lua_lessthan(L, 1, 2));
    return 1;
}

int Sort(lua_State* L)
{
    if (IsTable(L, 1)) {
        if (IsNone(L, 2)) {
            lua_settop(L, 1);
            lua_pushcfunction(L, ChargedLessThan);
        } else {
            ChargeCallsOf(L, 2);
        }
    }
    return g_sort(L);
}

int Foreach(lua_State* L)
{
    if (IsTable(L, 1)) ChargeCallsOf(L, 2);
    return g_foreach(L);
}

int Foreachi(lua_State* L)
{
    if (IsTable(L, 1)) ChargeCallsOf(L, 2);
    return g_foreachi(L);
}

// print: each value through the global tostring, tab-separated, charged by its length.
int Print(lua_State* L)
{
    const int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (s == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
        ChargeLuaWork(L, static_cast<long>(len / kTextBytesPerStep));
        if (i > 1) std::fputs("\t", stdout);
        std::fputs(s, stdout);
        lua_pop(L, 1);
    }
    std::fputs("\n", stdout);
    return 0;
}

// collectgarbage: a collection or a step is charged by the heap it walks; the step multiplier
// stays where one step cannot become a whole collection (0 means no limit to the collector).
int CollectGarbage(lua_State* L)
{
    const char* option = IsNone(L, 1) ? "collect" : lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
    if (std::strcmp(option, "collect") == 0 || std::strcmp(option, "step") == 0) {
        const long long bytes = static_cast<long long>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024;
        ChargeLuaWork(L, static_cast<long>(bytes / kCollectBytesPerStep));
    } else if (std::strcmp(option, "setstepmul") == 0 && (IsNone(L, 2) || IsNumber(L, 2))) {
        const long long asked = IsNone(L, 2) ? 0 : lua_tointeger(L, 2);
        lua_settop(L, 1);
        lua_pushinteger(L, std::clamp<long long>(asked, 1, kMaxGcStepMultiplier));
    }
    return g_collect(L);
}

// Replaces table[name] with f, keeping the library's own in *original.
void Replace(lua_State* L, int table, const char* name, lua_CFunction f, lua_CFunction* original)
{
    lua_getfield(L, table, name);
    if (original != nullptr) *original = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (original != nullptr && *original == nullptr) return; // not there: nothing to charge
    lua_pushcfunction(L, f);
    lua_setfield(L, table, name);
}

} // namespace

void OpenChargedLibrary(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, LUA_STRLIBNAME);
    const int string = lua_gettop(L);
    Replace(L, string, "rep", Rep, nullptr);
    Replace(L, string, "byte", Byte, &g_byte);
    Replace(L, string, "char", Char, &g_char);
    lua_getglobal(L, LUA_TABLIBNAME);
    const int table = lua_gettop(L);
    Replace(L, table, "insert", Insert, &g_insert);
    Replace(L, table, "remove", Remove, &g_remove);
    Replace(L, table, "concat", Concat, &g_concat);
    Replace(L, table, "maxn", Maxn, nullptr);
    Replace(L, table, "sort", Sort, &g_sort);
    Replace(L, table, "foreach", Foreach, &g_foreach);
    Replace(L, table, "foreachi", Foreachi, &g_foreachi);
    Replace(L, LUA_GLOBALSINDEX, "unpack", Unpack, &g_unpack);
    Replace(L, LUA_GLOBALSINDEX, "print", Print, nullptr);
    Replace(L, LUA_GLOBALSINDEX, "collectgarbage", CollectGarbage, &g_collect);
    // The only way a script makes a finalizer.
    lua_pushnil(L);
    lua_setglobal(L, "newproxy");
    lua_settop(L, top);
}

} // namespace script
