// The scene's input handlers and picking.
#include <algorithm>
#include <cstdio>

#include <SDL.h>

#include "src/event.h"
#include "src/input_events.h"
#include "src/picking.h"
#include "src/settings.h"
#include "src/world.h"
#include "templates/notices.h"

SceneOverlay& scene_overlay()
{
    static SceneOverlay overlay;
    return overlay;
}

namespace {

// Window pixels to the 640 x 480 screen.
void to_screen(float& x, float& y)
{
    // The factors are 1/640 and 1/480. In a window of 1280 x 960 both divisors are 2, so pixel
    // (640, 480) becomes (320, 240).
    const WindowSettings& w = get_window_settings();
    x = x / (float(w.width) * 0.0015625f);
    y = y / (float(w.height) * 0.00208333f);
}

} // namespace

void World::setViewport(const int viewport[4])
{
    for (int i = 0; i < 4; ++i) viewport_[i] = viewport[i];
}

qel::vector4 World::pickRay(float x, float y) const
{
    // The window's size fills in on a local copy only, so until a viewport is set each call
    // follows the current window size.
    int viewport[4] = {viewport_[0], viewport_[1], viewport_[2], viewport_[3]};
    if (viewport[2] <= 0 || viewport[3] <= 0) {
        viewport[0] = viewport[1] = 0;
        viewport[2] = get_window_settings().width;
        viewport[3] = get_window_settings().height;
    }
    return pick_ray(camera, viewport, x, y);
}

// Recomputed from the camera's present eye, so the point can change without a mouse motion when
// the camera moves.
qel::vector4 World::pickGround() { return groundAlong(pick_direction); }

qel::vector4 World::groundAlong(const qel::vector4& direction)
{
    return pick_ground(camera.eye, direction, [this](const qel::vector4& p) { return terrain.getHeight(p); });
}

template <class Post>
void World::deliverInput(unsigned flag, Post post)
{
    // Copied first, since a handler may add or remove listeners. The player faction comes last and
    // gets the input without a flag test.
    const std::vector<GameObjectPtr> receivers(listeners.begin(), listeners.end());
    for (const GameObjectPtr& object : receivers)
        if (object->getListenFlags() & flag) post(object.get());
    if (player_faction) post(player_faction.get());
}

void World::onKey(boost::intrusive_ptr<KeyEvent> event)
{
    if (!event) return;
    if (event->type == SDL_KEYDOWN) {
        switch (event->sym) {
        case SDLK_t: scene_overlay().debug_overview = !scene_overlay().debug_overview; break;
        case SDLK_F9: path_finder.saveRegionMap("cmap.png"); break;
        // Posted through the router instead of switched here; the payload carries the opposite of
        // the present setting.
        case SDLK_F10: postSystemEvent(new CallEventData("enableSight", boost::any(!sight_enabled))); break;
        case SDLK_F8:
            for (const GameObjectPtr& object : update_list)
                if (object) std::printf("%u ", object->getId());
            std::fflush(stdout);
            break;
        default: break;
        }
    }
    // Debug keys are passed on too, and key releases as well as presses reach the listeners.
    deliverInput(LISTEN_KEY, [&](IGameObject* o) { post_key(nullptr, o, event); });
}

void World::onMouseButton(boost::intrusive_ptr<MouseButtonEvent> event)
{
    if (!event) return;
    // The ray needs window pixels, so it has to be cast before to_screen overwrites the position.
    event->ground = groundAlong(pickRay(event->x, event->y));
    to_screen(event->x, event->y);
    deliverInput(LISTEN_MOUSE_BUTTON, [&](IGameObject* o) { post_mouse_button(nullptr, o, event); });
    if (event->type == SDL_MOUSEBUTTONUP && event->button == SDL_BUTTON_LEFT) scene_overlay().selection_shown = false;
}

void World::onMouseMotion(boost::intrusive_ptr<MouseMotionEvent> event)
{
    if (!event) return;
    if (event->dragging) {
        SceneOverlay& o = scene_overlay();
        o.selection_shown = true;
        // Sorted so that a drag in any direction works: from (300, 200) to (100, 250) gives min
        // (100, 200) and max (300, 250). Taken before to_screen, as the rectangle is kept in
        // window pixels.
        o.selection_min[0] = std::min(event->x, event->start_x);
        o.selection_min[1] = std::min(event->y, event->start_y);
        o.selection_max[0] = std::max(event->x, event->start_x);
        o.selection_max[1] = std::max(event->y, event->start_y);
    }
    pick_direction = pickRay(event->x, event->y);
    // pickGround reads the direction stored just above, so these two lines cannot be swapped.
    pick_point = pickGround();
    to_screen(event->x, event->y);
    mouse[0] = event->x;
    mouse[1] = event->y;
    deliverInput(LISTEN_MOUSE_MOTION, [&](IGameObject* o) { post_mouse_motion(nullptr, o, event); });
}

void fill_drag_volume(const World& scene, MouseMotionEvent& event)
{
    // The corners go to pickRay as window pixels, so the volume has to be filled before
    // onMouseMotion converts the event's position.
    const float min_x = std::min(event.x, event.start_x), max_x = std::max(event.x, event.start_x);
    const float min_y = std::min(event.y, event.start_y), max_y = std::max(event.y, event.start_y);
    const float corners[4][2] = {{max_x, max_y}, {min_x, max_y}, {min_x, min_y}, {max_x, min_y}};
    const qel::vector4& eye = scene.viewCamera().eye;
    qel::vector4 far[4];
    for (int i = 0; i < 4; ++i) {
        const qel::vector4 d = scene.pickRay(corners[i][0], corners[i][1]);
        // The direction has unit length, so each far corner lies 1500 from the eye.
        far[i] = qel::vector4(eye.x + d.x * 1500, eye.y + d.y * 1500, eye.z + d.z * 1500, 1);
    }
    event.volume.setPoints(qel::vector4(eye.x, eye.y, eye.z, 1), far[0], far[1], far[2], far[3]);
}
