#pragma once
// The join of a network game by hand, as a player of our own making takes it: "join" on the
// game's port, and on the port the host answers with, "seat" with the secret it gave.
#include <arpa/inet.h>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

#include "src/event_wire.h"
#include "src/network_event_router.h"
#include "src/socket_stream.h"

// What the host answered a join with: its "setPort" and "setSeat"; port 0 when it gave none.
struct JoinAnswer {
    int port = 0;
    std::string seat;
};

// Reads the host's answer to a join from the first connection.
inline JoinAnswer ReadJoinAnswer(std::istream& first)
{
    JoinAnswer answer;
    EventBuffer b;
    read_packet(first, b, [&](const Event& e, std::uint32_t) {
        const std::string* name = system_event_name(e);
        if (!name) return;
        const boost::any& value = payload_as<CallEventData>(e)->value;
        if (*name == "setPort") answer.port = ToInt(value);
        if (const std::string* seat = boost::any_cast<std::string>(&value); seat && *name == "setSeat")
            answer.seat = *seat;
    });
    return answer;
}

// Sends the seat on a connection to the player's port.
inline bool TakeSeat(std::ostream& own, const std::string& seat)
{
    EventBuffer b;
    serialize_event(b, system_event("seat", seat), 0);
    return write_packet(b, own);
}

// The connection of the player's turns, seated; null when the host gave no place or the seat
// was not taken. Reads and writes wait at most the given seconds, when any.
inline std::unique_ptr<norvek::socket_stream> JoinByHand(std::uint16_t port, int seconds = 0)
{
    const std::uint32_t loopback = inet_addr("127.0.0.1");
    const timeval tv{seconds, 0};
    JoinAnswer answer;
    {
        norvek::socket_stream first(loopback, port);
        if (!first.good()) return nullptr;
        if (seconds > 0) setsockopt(first.handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        EventBuffer b;
        serialize_event(b, system_event("join"), 0);
        if (!write_packet(b, first)) return nullptr;
        answer = ReadJoinAnswer(first);
    }
    if (answer.port == 0) return nullptr;
    auto s = std::make_unique<norvek::socket_stream>(loopback, std::uint16_t(answer.port));
    if (!s->good()) return nullptr;
    if (seconds > 0) {
        setsockopt(s->handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(s->handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    if (!TakeSeat(*s, answer.seat)) return nullptr;
    return s;
}
