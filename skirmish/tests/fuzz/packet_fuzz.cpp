// libFuzzer target of the packet reader. Any bytes: read as a packet stream and decoded as raw
// events must never crash, and whatever the reader accepts the writer must send again and the
// reader must read back the same.

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "src/event_wire.h"

namespace {
std::string encode(const std::vector<std::pair<Event, std::uint32_t>>& events)
{
    EventBuffer b;
    for (const auto& [e, frame] : events)
        if (!serialize_event(b, e, frame)) __builtin_trap(); // the reader accepted it
    std::ostringstream out;
    write_packet(b, out);
    return out.str();
}

std::vector<std::pair<Event, std::uint32_t>> decode(const std::string& bytes, PacketRead* result)
{
    std::istringstream in(bytes);
    EventBuffer b;
    std::vector<std::pair<Event, std::uint32_t>> got;
    *result = read_packet(in, b, [&](const Event& e, std::uint32_t f) { got.emplace_back(e, f); });
    return got;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The decoders' warnings would drown the fuzzer's own output.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // A stream of packets, as a connection delivers them.
    {
        std::istringstream in(bytes);
        EventBuffer b;
        std::size_t handed = 0;
        while (read_packet(in, b, [&](const Event&, std::uint32_t) { ++handed; }) == PacketRead::ok) {
            if (handed > size) __builtin_trap(); // every event takes bytes
        }
    }

    // The same bytes as the events of one packet body.
    {
        EventBuffer b;
        b.data.assign(data, data + size);
        Event e;
        std::uint32_t frame;
        while (deserialize_event(b, e, frame) == Decoded::event) {
            if (b.position > b.data.size()) __builtin_trap();
        }
    }

    // Whatever is read is sent again unchanged in meaning.
    PacketRead first;
    const auto events = decode(bytes, &first);
    if (first == PacketRead::ok) {
        const std::string again = encode(events);
        PacketRead second;
        const auto events2 = decode(again, &second);
        if (second != PacketRead::ok || events2.size() != events.size()) __builtin_trap();
        if (encode(events2) != again) __builtin_trap();
    }
    return 0;
}
