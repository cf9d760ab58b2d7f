#pragma once
// The player's side of the sample game: it sets the scene up, selects troopers under a
// dragged box, sends the selection to a clicked ground point, moves the camera and draws a
// small text display.

#include <cstdint>
#include <vector>

#include "src/input_events.h"
#include "src/world_interface.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"

class IWorld;

namespace sample {

// Enters the scene "sample", setting it up the first time.
void start_game();
// Enters a network game as its host (router kind 2, scene "host") or as a joining player
// (kind 3, scene "join"): every machine founds its own faction with troopers and a depot once
// its game runs, and commands only those.
void start_network_game(int router_kind);

class Commander : public GameObjectParts<IInputListener> {
public:
    void update() override;
    void draw() override;
    unsigned getListenFlags() const override { return LISTEN_KEY | LISTEN_MOUSE_BUTTON | LISTEN_MOUSE_MOTION; }
    int getDrawOrder() const override { return 100; }
    bool isDead() const override { return dead_; }
    bool isInputListener() const override { return true; }
    void handleDie(const Event& e) override;
    void handleMouseButton(const Event& e) override;
    void handleMouseMotion(const Event& e) override;

    // The player's troopers, by id.
    std::vector<std::uint32_t> troopers;
    std::uint32_t player = 0;
    // In a network game the commander founds the player's side at its first step.
    bool network = false;

private:
    void foundSide(IWorld* w);

    void selectInside(const qel::PickVolume& volume);
    void orderTo(const qel::vector4& point);
    void drawMinimap(IWorld& w);

    bool dead_ = false;
    bool dragged_ = false;
    bool player_chosen_ = false;
    qel::PickVolume drag_volume_;
    std::uint32_t minimap_pass_ = ~0u;
};

} // namespace sample
