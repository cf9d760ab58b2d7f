#pragma once
// The configuration scripts "dso.lua", then "config.lua", run in a fresh Lua state with the
// base library and the eleven setting functions, which write GameSettings and WindowSettings
// (src/settings.h). Missing files and wrong arguments are ignored; a script that cannot be
// read or run is reported as a failure with Lua's message (src/failure_line.h), and what it
// set before its fault stays. Effects accumulate over runs: flags stay on and plug-in names
// are appended again.

#include <string>

// From the working folder.
void run_config_script();
// From the given folder.
void run_config_script(const std::string& folder);
