#pragma once
// The wire format of routed events. Numbers are little-endian 32-bit, strings a u32 length (at
// most 255) and the bytes, positions three floats. A packet is a u32 total length that counts
// itself, then events back to back; each event carries the writer's frame and its type.
//
// Everything read is checked: a packet that is too long, an oversized string or member count,
// an unknown event type or value tag, a non-finite position or an event cut short makes the
// packet broken, and nothing of a broken packet is handed on.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <vector>

#include <boost/any.hpp>

#include "src/event.h"

// The bytes of one packet being built or taken apart.
struct EventBuffer {
    std::vector<std::uint8_t> data; // sending: from the length slot on; receiving: the events only
    std::uint32_t position = 0;     // read position of the decoders
};

constexpr std::uint32_t max_wire_string = 255;
// Longest packet accepted, length field included.
constexpr std::uint32_t max_packet_length = 1u << 20;

// Appends the event stamped with the frame (first the length slot when the buffer is empty).
// Events that cannot travel are refused whole, with a warning, and nothing is appended: a kind
// outside the routed ones, a string over 255 bytes, a non-finite position.
bool serialize_event(EventBuffer& buffer, const Event& event, std::uint32_t frame);

// Appends tag and value; a value of a type without a tag is sent empty, with a warning. False
// for a string over 255 bytes or a non-finite vector, of which nothing is appended.
bool serialize_any(EventBuffer& buffer, const boost::any& value);

enum class Decoded {
    end,    // no bytes left
    event,  // one event decoded
    broken, // the bytes are no valid event; position is left where the fault was met
};

// Decodes the event at the buffer's position into a cleared record.
Decoded deserialize_event(EventBuffer& buffer, Event& event, std::uint32_t& frame);
// Decodes tag and value; false for an unknown tag or a value cut short.
bool deserialize_any(EventBuffer& buffer, boost::any& value);

// Patches the length in, writes the whole packet with one write, then empties the buffer. An
// empty buffer goes out as the empty packet 04 00 00 00. False when the stream failed.
bool write_packet(EventBuffer& buffer, std::ostream& out);

enum class PacketRead {
    ok,       // a whole packet, its events handed on in order
    failed,   // the stream ended or failed before the packet was whole
    broken,   // the packet's length or contents are invalid
};

using EventConsumer = std::function<void(const Event& event, std::uint32_t frame)>;

// Reads one packet and hands its events to the consumer, only when the whole packet is valid.
// A broken or cut packet hands on nothing and leaves the stream failed, so that the connection
// ends; the caller, which knows the peer, writes the line of a broken one. The packet's length,
// when read, goes to the last argument.
PacketRead read_packet(std::istream& in, EventBuffer& buffer, const EventConsumer& consumer,
                       std::uint32_t* length_read = nullptr);
