#pragma once
// The process-wide settings the configuration script writes (see config_script.h).

#include <cstdint>
#include <string>
#include <vector>

struct GameSettings {
    bool noeffect = false;
    bool nowait = false;
    bool frameskip = false;
    int client_delay = 260; // milliseconds
    int number_of_players = 2;
    std::uint16_t port = 10031;
    std::string player_name = "hoge";
    std::string server_address = "127.0.0.1";
    std::string system_font = "resource/font16.f1b";
    std::vector<std::string> plugin_names; // in call order
};

struct WindowSettings {
    int width = 800;
    int height = 600;
    std::uint32_t flags = 0; // SDL video flags
};

GameSettings& get_settings();
WindowSettings& get_window_settings();
