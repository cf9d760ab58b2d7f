#pragma once
// A world stepped as the game steps its current scene: step notices, the update, and one more
// whole step when the world is behind its pace; the world is the current scene meanwhile. In a
// network game on loopback, a joining player steps after its host once the host's packets have
// reached it, so that it never waits on a frame the host has not sent.
#include <cstdint>
#include <functional>

#include "src/client_event_router.h"
#include "src/network_event_router.h"
#include "src/world.h"
#include "templates/current_scene.h"
#include "wait_until.h"

// after_update runs after each of the two updates, to look at a frame that has just run.
// The network setup of a test game on port: timeouts long enough that a busy machine drops no
// real player, short enough for the tests that wait for a bad one to be cut off.
inline NetworkSetup TestSetup(std::uint16_t port, int players)
{
    NetworkSetup s;
    s.port = port;
    s.number_of_players = players;
    s.client_delay = 32; // start frame 2
    s.join_timeout = 4000;
    s.pending_timeout = 8000;
    return s;
}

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

// A joining player's step after its host's: once the host has told it that every event of the
// host's frames has been sent, and only while it is behind the host. False when that never came.
template <class Step>
bool StepAfterTheHost(ClientEventRouter& player, World& world, std::uint32_t host_frame, Step step)
{
    if (!WaitUntil([&] { return player.hostFrames() >= host_frame || player.ended(); })) return false;
    if (player.ended()) return true;
    if (world.getFrame() < host_frame) step();
    return true;
}

// The joining player steps until it has caught up with the host or its connection has ended.
template <class Step>
bool CatchUpWithTheHost(ClientEventRouter& player, World& world, std::uint32_t host_frame, Step step)
{
    return WaitUntil([&] {
        step();
        return world.getFrame() >= host_frame || player.ended();
    });
}
