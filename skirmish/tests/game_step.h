#pragma once
// A world stepped as the game steps its current scene: step notices, the update, and one more
// whole step when the world is behind its pace; the world is the current scene meanwhile.
#include <functional>

#include "src/world.h"
#include "templates/current_scene.h"

// after_update runs after each of the two updates, to look at a frame that has just run.
inline void StepAsTheGame(World& world, const std::function<void()>& after_update)
{
    set_current_scene_registry(&world);
    world.sendActivation();
    world.update();
    after_update();
    world.catchUp();
    after_update();
    set_current_scene_registry(nullptr);
}
