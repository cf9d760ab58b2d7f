#include "src/config_script.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <lua.hpp>

#include "src/failure_line.h"
#include "src/settings.h"

namespace {

// Lua numbers become ints by truncation; values no int holds saturate, NaN gives 0.
int to_int(lua_Number n)
{
    if (std::isnan(n)) return 0;
    if (n <= lua_Number(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (n >= lua_Number(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(n);
}

int number_arg(lua_State* L, int i) { return to_int(lua_tonumber(L, i)); }

// The string of argument 1 (numbers become their text); null when it has none.
const char* string_arg(lua_State* L) { return lua_tostring(L, 1); }

int enable_fullscreen(lua_State*)
{
    get_window_settings().flags |= 0x80000000u; // SDL_FULLSCREEN
    return 0;
}

int enable_frameskip(lua_State*)
{
    get_settings().frameskip = true;
    return 0;
}

int enable_nowait(lua_State*)
{
    get_settings().nowait = true;
    return 0;
}

int enable_noeffect(lua_State*)
{
    get_settings().noeffect = true;
    return 0;
}

int load_dso(lua_State* L)
{
    if (const char* s = string_arg(L)) get_settings().plugin_names.push_back(s);
    return 0;
}

// Sizes beyond this no display takes; the window system fails them without a word of ours.
constexpr int max_window_side = 8192;

int set_window_size(lua_State* L)
{
    // A size that cannot be used leaves the one the game has, with a line that says why.
    if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2)) {
        report_failure("set_window_size: width and height must be numbers; the window keeps its size");
        return 0;
    }
    const int width = number_arg(L, 1), height = number_arg(L, 2);
    if (width < 1 || height < 1 || width > max_window_side || height > max_window_side) {
        report_failure("set_window_size: " + std::to_string(width) + " x " + std::to_string(height) +
                       " is not a window size (1 to " + std::to_string(max_window_side) +
                       " each); the window keeps its size");
        return 0;
    }
    get_window_settings().width = width;
    get_window_settings().height = height;
    return 0;
}

int set_system_font(lua_State* L)
{
    if (const char* s = string_arg(L)) get_settings().system_font = s;
    return 0;
}

int set_player_name(lua_State* L)
{
    if (const char* s = string_arg(L)) get_settings().player_name = s;
    return 0;
}

int set_server_address(lua_State* L)
{
    const char* s = string_arg(L);
    if (!s) return 0;
    get_settings().server_address = s;
    if (lua_isnumber(L, 2)) get_settings().port = std::uint16_t(unsigned(number_arg(L, 2)));
    return 0;
}

int set_num_player(lua_State* L)
{
    get_settings().number_of_players = number_arg(L, 1);
    return 0;
}

int set_client_delay(lua_State* L)
{
    get_settings().client_delay = number_arg(L, 1);
    return 0;
}

std::string in_folder(const std::string& folder, const char* file)
{
    return folder.empty() ? file : folder + "/" + file;
}

} // namespace

void run_config_script() { run_config_script(""); }

void run_config_script(const std::string& folder)
{
    lua_State* L = luaL_newstate();
    if (!L) return;
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    const luaL_Reg functions[] = {
        {"enable_fullscreen", enable_fullscreen},
        {"enable_frameskip", enable_frameskip},
        {"enable_nowait", enable_nowait},
        {"enable_noeffect", enable_noeffect},
        {"load_dso", load_dso},
        {"set_window_size", set_window_size},
        {"set_system_font", set_system_font},
        {"set_player_name", set_player_name},
        {"set_server_address", set_server_address},
        {"set_num_player", set_num_player},
        {"set_client_delay", set_client_delay},
    };
    for (const luaL_Reg& f : functions) lua_register(L, f.name, f.func);
    for (const char* file : {"dso.lua", "config.lua"}) {
        const std::string path = in_folder(folder, file);
        // A missing script is no failure; one that cannot be read or run says why (it runs up
        // to its fault, the rest stays as it was).
        const int loaded = luaL_loadfile(L, path.c_str());
        if (loaded == 0 && lua_pcall(L, 0, 0, 0) == 0) continue;
        if (loaded != LUA_ERRFILE || std::filesystem::exists(path)) {
            const char* why = lua_tostring(L, -1);
            report_failure(why ? why : path + ": error");
        }
        lua_pop(L, 1); // the error message
    }
    lua_close(L);
}
