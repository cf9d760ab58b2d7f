/*
 * Wraps IPv4 sockets as standard iostreams and binds server sockets. Bytes written go straight to
 * the kernel with no output buffer, while reads are taken in blocks into a buffer that underflow
 * refills. The stream buffer owns its descriptor, whether handed in or opened by connect, and
 * closes it when destroyed or reconnected. Failures come back as false, short counts, EOF or
 * badbit.
 */
#include "src/socket_stream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvek {

namespace {
// overflow's answer for a byte sent and for EOF: any value other than EOF.
constexpr int overflow_done = 97;

// The address is already in network byte order and is stored as it is; only the port is converted.
sockaddr_in ipv4(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}
} // namespace

bool keep_alive(int socket)
{
    const int on = 1, idle = keep_alive_idle_seconds, interval = keep_alive_interval_seconds;
    // The probes fill the time left after the idle period, so a silent peer is given up at about
    // the limit; the division rounds down.
    const int probes = (keep_alive_limit_seconds - keep_alive_idle_seconds) / keep_alive_interval_seconds;
    const unsigned limit_ms = keep_alive_limit_seconds * 1000u;
    return ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
           ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
           ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit_ms, sizeof limit_ms) == 0;
}

socket_streambuf::socket_streambuf(int socket, std::size_t buffer_size)
    : socket_(socket), buffer_(buffer_size < 2 ? 2 : buffer_size, '\0')
{
    if (socket_ != invalid_socket) keep_alive(socket_);
}

socket_streambuf::socket_streambuf(std::uint32_t address, std::uint16_t port, std::size_t buffer_size)
    : buffer_(buffer_size < 2 ? 2 : buffer_size, '\0')
{
    connect(address, port);
}

socket_streambuf::~socket_streambuf() { close(); }

void socket_streambuf::close()
{
    if (socket_ != invalid_socket) ::close(socket_);
    // Forgetting the descriptor makes a second close harmless, as when the destructor follows an
    // explicit call.
    socket_ = invalid_socket;
}

bool socket_streambuf::connect(std::uint32_t address, std::uint16_t port)
{
    close();
    // Drops unread bytes of the previous connection, so they are not read as the new one's.
    setg(nullptr, nullptr, nullptr);
    // INADDR_NONE is what inet_addr returns for text it cannot parse.
    if (address == INADDR_NONE) return false;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const sockaddr_in sa = ipv4(address, port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(s);
        return false;
    }
    keep_alive(s);
    socket_ = s;
    return true;
}

std::streamsize socket_streambuf::xsputn(const char* s, std::streamsize n)
{
    if (socket_ == invalid_socket) return 0;
    // One packet, one logical send: short sends and interruptions are carried on. A peer that
    // is gone gives an error, not a signal.
    std::streamsize sent = 0;
    while (sent < n) {
        const ssize_t r = ::send(socket_, s + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        sent += r;
    }
    // Less than n after an error, which std::ostream::write turns into badbit.
    return sent;
}

socket_streambuf::int_type socket_streambuf::overflow(int_type c)
{
    if (socket_ == invalid_socket) return traits_type::eof();
    // EOF means there is no byte to add, and nothing is buffered that would need flushing.
    if (traits_type::eq_int_type(c, traits_type::eof())) return overflow_done;
    const char byte = traits_type::to_char_type(c);
    if (xsputn(&byte, 1) != 1) return traits_type::eof();
    return overflow_done;
}

socket_streambuf::int_type socket_streambuf::underflow()
{
    if (socket_ == invalid_socket) return traits_type::eof();
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Keeps the last byte read in slot 0, so one unget still works across a refill.
    buffer_[0] = egptr() ? egptr()[-1] : '\0';
    ssize_t r;
    do {
        r = ::recv(socket_, buffer_.data() + 1, buffer_.size() - 1, 0);
    } while (r < 0 && errno == EINTR);
    // An orderly close (0) and an error both end the input here.
    if (r <= 0) return traits_type::eof();
    // Reading starts at slot 1: after 5 received bytes the get area ends at slot 6.
    setg(buffer_.data(), buffer_.data() + 1, buffer_.data() + 1 + r);
    return traits_type::to_int_type(*gptr());
}

socket_stream::socket_stream(std::uint32_t address, std::uint16_t port)
    : socket_streambuf_holder(address, port), std::iostream(&buf)
{
    if (buf.handle() == invalid_socket) setstate(std::ios::badbit);
}

socket_stream::socket_stream(int socket) : socket_streambuf_holder(socket), std::iostream(&buf)
{
    if (buf.handle() == invalid_socket) setstate(std::ios::badbit);
}

server_socket::server_socket(int type) : type_(type) {}

server_socket::~server_socket()
{
    bound_ = false;
    if (socket_ != invalid_socket) ::close(socket_);
}

bool server_socket::bind(std::uint16_t port)
{
    if (bound_) return false;
    // A socket left by a failed bind is used again, so the caller may retry with another port.
    if (socket_ == invalid_socket) {
        socket_ = ::socket(AF_INET, type_ | SOCK_CLOEXEC, 0);
        if (socket_ < 0) {
            socket_ = invalid_socket;
            return false;
        }
        // A port of the last game may still wait out its closed connections.
        const int on = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in sa = ipv4(htonl(INADDR_ANY), port);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return false;
    bound_ = true;
    return true;
}

std::uint16_t server_socket::port() const
{
    if (!bound_) return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Asks the kernel, so the real number is returned even after binding port 0, where the system
    // picks one.
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

} // namespace norvek
