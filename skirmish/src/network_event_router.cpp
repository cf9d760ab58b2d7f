/*
 * Gives network routers their common parts: the setup taken from the settings, system events, the
 * rule for delayed kinds, turn measures and socket options. Services in the setup may be left
 * empty: ticks then uses a steady clock and drawText does nothing.
 */
#include "src/network_event_router.h"

#include <algorithm>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "src/settings.h"

NetworkSetup network_setup_from_settings()
{
    const GameSettings& s = get_settings();
    NetworkSetup setup;
    setup.server_address = s.server_address;
    setup.port = s.port;
    setup.number_of_players = s.number_of_players;
    setup.client_delay = s.client_delay;
    return setup;
}

std::uint32_t network_start_frame(int client_delay)
{
    // The default delay of 260 ms gives frame 16 by integer division; a delay of 20 ms would give
    // 1 and is raised to 2.
    return std::uint32_t(std::max(client_delay / 16, 2));
}

Event system_event(const std::string& name, const boost::any& value)
{
    return Event{EVENT_SYSTEM, 0, 0, 0, new CallEventData(name, value)};
}

const std::string* system_event_name(const Event& e)
{
    if (e.type != EVENT_SYSTEM) return nullptr;
    const CallEventData* call = payload_as<CallEventData>(e);
    return call ? &call->name : nullptr;
}

bool delay_waits_in_queue(std::uint32_t type)
{
    return type == EVENT_DESTROY || type == EVENT_ACTION || type == EVENT_COMMAND;
}

void TurnMeter::turnEnded(std::uint32_t now)
{
    ping_ = int(now - last_turn_.load());
    last_turn_ = now;
    // turns_ and window_start_ are not atomic because only turnEnded touches them, so a single
    // thread must make these calls.
    ++turns_;
    ++total_;
    // The rate is the count of turns in a window that closes at the first turn more than 1000 ms
    // after it opened. Until then the previous rate stands.
    if (now - window_start_ > 1000) {
        rps_ = turns_;
        turns_ = 0;
        window_start_ = now;
    }
}

std::string TurnMeter::status(std::uint32_t now) const
{
    if (total_ == 0 || now - last_turn_.load() > stall_ms) return "waiting";
    return "ping:" + std::to_string(ping_.load()) + " rps:" + std::to_string(rps_.load());
}

NetworkEventRouter::NetworkEventRouter(RoutedScene& scene, const EventLogPlace& place, NetworkSetup setup)
    : EventRouter(scene, place), setup_(std::move(setup))
{
}

std::uint32_t NetworkEventRouter::ticks() const
{
    if (setup_.ticks) return setup_.ticks();
    using namespace std::chrono;
    // The origin is fixed at the first call and shared by all routers, so their times can be
    // compared.
    static const steady_clock::time_point origin = steady_clock::now();
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now() - origin).count());
}

void NetworkEventRouter::drawText(int x, int y, const std::string& text) const
{
    if (setup_.draw_text) setup_.draw_text(x, y, text);
}

void NetworkEventRouter::prepareSocket(int socket, int milliseconds)
{
    if (socket < 0) return;
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (milliseconds <= 0) return;
    // The time is split because tv_usec must stay below a million: 1500 ms becomes 1 s and 500000
    // microseconds.
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}
