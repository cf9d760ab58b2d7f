/*
 * Each getter hands out one shared object, built on its first call.
 */
#include "src/settings.h"

GameSettings& get_settings()
{
    static GameSettings settings;
    return settings;
}

WindowSettings& get_window_settings()
{
    static WindowSettings settings;
    return settings;
}
