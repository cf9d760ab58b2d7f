#pragma once
// Connections whose first packet is awaited, all on one thread without blocking: each is read as
// its bytes come, handed on once its first packet is whole, and closed when it takes longer than
// the time-out or sends a length that no first packet has. Their number is bounded for each
// address and in all; a new connection past a bound ends the oldest one of its address, or of
// all, so that connections that stay silent never keep a real newcomer out: it sends its packet
// at once and is done long before it would be the oldest.

#include <cstdint>
#include <functional>
#include <vector>

#include <poll.h>

class FirstPackets {
public:
    struct Bounds {
        std::size_t per_address = 8;
        std::size_t in_all = 64;
        std::uint32_t max_length = 4096; // of the first packet, its length field included
    };
    explicit FirstPackets(const Bounds& bounds) : bounds_(bounds) {}
    ~FirstPackets() { closeAll(); }
    FirstPackets(const FirstPackets&) = delete;
    FirstPackets& operator=(const FirstPackets&) = delete;

    // Takes an accepted socket; the tag says where it came from. Counts as now.
    void add(int socket, int tag, std::uint32_t now);
    // The sockets to wait on, appended.
    void pollSet(std::vector<pollfd>& fds) const;

    enum class Outcome {
        whole,  // the first packet, length field included; the socket is the handler's now
        broken, // a length no first packet has; the socket is closed
    };
    using Handler = std::function<void(Outcome outcome, int socket, int tag, const std::vector<std::uint8_t>& packet)>;
    // Reads what has come, without waiting, and hands on each connection that is done. Those
    // older than the time-out (milliseconds; none for 0) and those whose peer ended are closed.
    void service(std::uint32_t now, std::uint32_t timeout, const Handler& handler);
    // Closes every connection of the tag.
    void closeTag(int tag);
    void closeAll();
    std::size_t size() const { return pending_.size(); }

private:
    struct Pending {
        int socket;
        int tag;
        std::uint32_t address;
        std::uint32_t since;
        std::vector<std::uint8_t> bytes;
    };
    enum class Read { whole, broken, waiting, gone };
    Read readMore(Pending& p) const;
    void closeAt(std::size_t k);

    Bounds bounds_;
    std::vector<Pending> pending_; // oldest first
};
