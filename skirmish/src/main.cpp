// skirmish: reads its configuration, opens the game window and runs the scenes.
#include <cstdio>
#include <stdexcept>

#include <SDL.h>

#include "src/config_script.h"
#include "src/game.h"

int main(int, char**)
{
    try {
        run_config_script();
        get_game().run();
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
