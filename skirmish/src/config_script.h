#pragma once
// The configuration scripts "dso.lua", then "config.lua", run in a fresh Lua state with the
// base library and the eleven setting functions, which write GameSettings and WindowSettings
// (src/settings.h). Missing files, script errors and wrong arguments are ignored. Effects
// accumulate over runs: flags stay on and plug-in names are appended again.

#include <string>

// From the working folder.
void run_config_script();
// From the given folder.
void run_config_script(const std::string& folder);
