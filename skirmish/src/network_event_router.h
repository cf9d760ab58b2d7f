#pragma once
// What the host and the joining players' routers share: the place of the game they serve
// (settings taken when the router is made, the scene switch, status text, the clock), the
// ready gate, the turn measures, and the protocol's system messages.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "src/event_router.h"
#include "src/event_wire.h"

// The settings a network router works with, fixed when it is made, and the game's services it
// calls on the main thread only.
struct NetworkSetup {
    std::string server_address = "127.0.0.1";
    std::uint16_t port = 10031;
    int number_of_players = 2;
    int client_delay = 260; // milliseconds
    // How long a new connection may take to send its first packet, and how long an announced
    // player may take to take its seat on its own port, in milliseconds. A running connection has
    // no time-out: it lives as long as its peer (keep-alive finds a machine that went away).
    int join_timeout = 3000;
    int pending_timeout = 3000;
    std::function<void(const std::string& scene)> change_scene;
    std::function<void(int x, int y, const std::string& text)> draw_text;
    std::function<std::uint32_t()> ticks; // milliseconds; a steady clock when empty
};

// The setup from the game's settings, without services.
NetworkSetup network_setup_from_settings();

// The host's frame at which the players are told to start: client delay / 16, at least 2.
std::uint32_t network_start_frame(int client_delay);

// The system messages of the protocol.
Event system_event(const std::string& name, const boost::any& value = boost::any());
// The name of a system event; null for any other event.
const std::string* system_event_name(const Event& event);
// Kinds whose delay counts the receiver's updates (destroy, action, command); a network router
// holds such an event back on the machine that posts it until it is due, and sends it then,
// so that every machine runs it in the same frame. Other kinds are handled at once.
bool delay_waits_in_queue(std::uint32_t type);

// Ping (milliseconds between the ends of the last two turns) and turns per second of one
// connection: written by its thread, read by the main thread.
class TurnMeter {
public:
    void turnEnded(std::uint32_t now);
    int ping() const { return ping_; }
    int rps() const { return rps_; }
    // Turns since the connection began.
    std::uint64_t turns() const { return total_; }
    // "ping:P rps:R", or "waiting" when no turn has ended for longer than a stall may be taken
    // for a slow turn.
    std::string status(std::uint32_t now) const;
    static constexpr std::uint32_t stall_ms = 2000;

private:
    std::atomic<int> ping_{0};
    std::atomic<int> rps_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint32_t> last_turn_{0};
    std::uint32_t window_start_ = 0;
    int turns_ = 0;
};

class NetworkEventRouter : public EventRouter {
public:
    NetworkEventRouter(RoutedScene& scene, const EventLogPlace& place, NetworkSetup setup);

    bool isReady() override { return ready_.load(); }

protected:
    std::uint32_t ticks() const;
    const NetworkSetup& setup() const { return setup_; }
    void drawText(int x, int y, const std::string& text) const;
    // Sets the socket's receive time-out (none for 0), and sends small packets without
    // waiting: turns are small packets back and forth.
    static void prepareSocket(int socket, int milliseconds);

    std::atomic<bool> ready_{false};
    std::mutex mutex_;

private:
    NetworkSetup setup_;
};
