/*
 * Wraps SDL key, button and motion events in new payload objects for the scene's handlers, and
 * remembers the left-button press so that later motion can carry the drag's start.
 */
#include "src/event_pump.h"

#include "src/input_events.h"
#include "src/world.h"

void EventPump::dispatch(const SDL_Event& e, World& scene)
{
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: scene.onKey(new KeyEvent(e.type, e.key.keysym.sym)); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        dragging_ = e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT;
        // Stays unchanged when the drag ends; it is read only while dragging_ is set.
        if (dragging_) start_[0] = e.button.x, start_[1] = e.button.y;
        scene.onMouseButton(new MouseButtonEvent(e.type, e.button.button, e.button.x, e.button.y));
        break;
    case SDL_MOUSEMOTION: {
        const float x = e.motion.x, y = e.motion.y;
        boost::intrusive_ptr<MouseMotionEvent> m =
            dragging_ ? new MouseMotionEvent(true, x, y, start_[0], start_[1]) : new MouseMotionEvent(false, x, y);
        // The volume is filled in before the handler receives the payload.
        if (dragging_) fill_drag_volume(scene, *m);
        scene.onMouseMotion(m);
        break;
    }
    default: break;
    }
}
