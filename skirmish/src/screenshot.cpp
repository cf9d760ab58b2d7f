/*
 * Tries the numbered names in turn and returns the first that cannot be opened for reading; after
 * 999 the number grows to four digits.
 */
#include "src/screenshot.h"

#include <cstdio>

std::string first_free_screenshot_name(const std::string& folder)
{
    const std::string prefix = folder.empty() ? "" : folder + "/";
    for (unsigned n = 0;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "sc_%03u.png", n);
        const std::string path = prefix + name;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return path;
        std::fclose(f);
    }
}
