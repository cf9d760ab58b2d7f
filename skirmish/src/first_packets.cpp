/*
 * Collects the first packet of each waiting connection without blocking. The owner adds sockets,
 * polls the set from pollSet and calls service, which lets readMore take what has arrived and then
 * closes, keeps or hands on each connection. Entries stay in order of arrival, which is what makes
 * the first match in add the oldest.
 */
#include "src/first_packets.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::uint32_t peer_address(int socket)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    // Peers without an IPv4 address all get 0 and so share one per-address bound.
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET) return 0;
    return a.sin_addr.s_addr;
}

std::uint32_t length_of(const std::vector<std::uint8_t>& b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}
} // namespace

void FirstPackets::add(int socket, int tag, std::uint32_t now)
{
    const std::uint32_t address = peer_address(socket);
    const auto same = [&](const Pending& p) { return p.address == address; };
    // Closing one entry is enough, since each call adds only one. When the address is at its
    // bound, its own oldest goes and the total does not grow.
    if (std::size_t(std::count_if(pending_.begin(), pending_.end(), same)) >= bounds_.per_address)
        closeAt(std::size_t(std::find_if(pending_.begin(), pending_.end(), same) - pending_.begin()));
    else if (!pending_.empty() && pending_.size() >= bounds_.in_all)
        closeAt(0);
    pending_.push_back(Pending{socket, tag, address, now, {}});
}

void FirstPackets::pollSet(std::vector<pollfd>& fds) const
{
    for (const Pending& p : pending_) fds.push_back(pollfd{p.socket, POLLIN, 0});
}

FirstPackets::Read FirstPackets::readMore(Pending& p) const
{
    for (;;) {
        // The length first, then exactly the rest of the packet: what follows it is not read.
        if (p.bytes.size() >= 4) {
            const std::uint32_t length = length_of(p.bytes);
            // Must come before the subtraction below, which would wrap for a length smaller than
            // the bytes held.
            if (length < 4 || length > bounds_.max_length) return Read::broken;
            if (p.bytes.size() == length) return Read::whole;
        }
        // A packet of 700 bytes is asked for as 4, then 512, then 184.
        const std::size_t want = (p.bytes.size() < 4 ? 4 : length_of(p.bytes)) - p.bytes.size();
        std::uint8_t chunk[512];
        const ssize_t r = ::recv(p.socket, chunk, std::min(want, sizeof chunk), MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::waiting;
        if (r <= 0) return Read::gone;
        p.bytes.insert(p.bytes.end(), chunk, chunk + r);
    }
}

void FirstPackets::service(std::uint32_t now, std::uint32_t timeout, const Handler& handler)
{
    struct Done {
        Outcome outcome;
        int socket;
        int tag;
        std::vector<std::uint8_t> packet;
    };
    // Handed on after the walk: a handler may close connections of its own.
    std::vector<Done> done;
    for (std::size_t k = 0; k < pending_.size();) {
        const Read read = readMore(pending_[k]);
        if (read == Read::whole) {
            done.push_back(Done{Outcome::whole, pending_[k].socket, pending_[k].tag, std::move(pending_[k].bytes)});
            pending_.erase(pending_.begin() + std::ptrdiff_t(k));
        } else if (read == Read::broken) {
            done.push_back(Done{Outcome::broken, pending_[k].socket, pending_[k].tag, {}});
            // Erasing moves the next entry to k, so k advances only when an entry stays.
            closeAt(k);
        } else if (read == Read::gone || (timeout > 0 && now - pending_[k].since > timeout)) {
            closeAt(k);
        } else {
            ++k;
        }
    }
    for (const Done& d : done) handler(d.outcome, d.socket, d.tag, d.packet);
}

void FirstPackets::closeTag(int tag)
{
    // Walks backwards so that erasing does not shift entries still to be visited.
    for (std::size_t k = pending_.size(); k-- > 0;)
        if (pending_[k].tag == tag) closeAt(k);
}

void FirstPackets::closeAll()
{
    while (!pending_.empty()) closeAt(pending_.size() - 1);
}

void FirstPackets::closeAt(std::size_t k)
{
    ::close(pending_[k].socket);
    pending_.erase(pending_.begin() + std::ptrdiff_t(k));
}
