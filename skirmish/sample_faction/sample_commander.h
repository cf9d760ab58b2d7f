#pragma once
// The player's side of the sample game: it sets the scene up, selects troopers under a
// dragged box, sends the selection to a clicked ground point, moves the camera and draws a
// small text display.

#include <cstdint>
#include <vector>

#include "src/input_events.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"

namespace sample {

// Enters the scene "sample", setting it up the first time.
void start_game();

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

private:
    void selectInside(const qel::PickVolume& volume);
    void orderTo(const qel::vector4& point);

    bool dead_ = false;
    bool dragged_ = false;
    qel::PickVolume drag_volume_;
};

} // namespace sample
