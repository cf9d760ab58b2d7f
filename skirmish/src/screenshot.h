#pragma once
// Screenshot files "sc_000.png", "sc_001.png", ...: each takes the first number that no file
// in the folder has.

#include <string>

std::string first_free_screenshot_name(const std::string& folder = "");
