#pragma once
// Input events of SDL turned into the scene's input payloads: keys, mouse buttons and mouse
// motion, with the drag that a left-button press starts and any other button event ends.

#include <SDL.h>

class World;

class EventPump {
public:
    // Hands the event to the scene's handler; events of other types are left alone.
    void dispatch(const SDL_Event& e, World& scene);
    bool dragging() const { return dragging_; }

private:
    bool dragging_ = false;
    float start_[2] = {0, 0};
};
