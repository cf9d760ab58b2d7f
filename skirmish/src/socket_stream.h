#pragma once
// Blocking IPv4 TCP connections as standard streams: a stream buffer over one socket that
// sends every write at once and receives through a buffer, the stream built on it, and a bound
// listening socket.
//
// Every connection a stream holds has TCP keep-alive on: a peer that is only stopped or slow
// keeps its connection however long it waits, one that ended closes it, and a machine that
// went away is found by the keep-alive probes (after keep_alive_limit_seconds of silence at
// most), so that a read on a live connection needs no time-out of its own.

#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

namespace norvek {

constexpr int invalid_socket = -1;
constexpr std::size_t stream_buffer_size = 1024;
// Keep-alive: the first probe after this many idle seconds, then one every interval; a peer
// that answers none in the limit (also with data unacknowledged) is taken for gone.
constexpr int keep_alive_idle_seconds = 10;
constexpr int keep_alive_interval_seconds = 5;
constexpr int keep_alive_limit_seconds = 40;

// Turns keep-alive on for a connected socket as described above; false when the system refused.
bool keep_alive(int socket);

class socket_streambuf : public std::streambuf {
public:
    // Takes ownership of an open socket (invalid_socket for none).
    socket_streambuf(int socket, std::size_t buffer_size);
    // Connects to an IPv4 address in network byte order and a port in host byte order.
    socket_streambuf(std::uint32_t address, std::uint16_t port, std::size_t buffer_size);
    ~socket_streambuf() override;
    socket_streambuf(const socket_streambuf&) = delete;
    socket_streambuf& operator=(const socket_streambuf&) = delete;

    // Drops the current connection and connects anew; 255.255.255.255 fails at once. True when
    // a socket is now held.
    bool connect(std::uint32_t address, std::uint16_t port);
    int handle() const { return socket_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize showmanyc() override { return 0; }
    int_type underflow() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return 0; }

private:
    void close();

    int socket_ = invalid_socket;
    // Byte 0 keeps one put-back byte, the rest receives.
    std::vector<char> buffer_;
};

namespace detail {
struct socket_streambuf_holder {
    template <class... A>
    explicit socket_streambuf_holder(A... a) : buf(a..., stream_buffer_size)
    {
    }
    socket_streambuf buf;
};
} // namespace detail

// A stream over one connection; bad from the start when no socket is held.
class socket_stream : private detail::socket_streambuf_holder, public std::iostream {
public:
    socket_stream(std::uint32_t address, std::uint16_t port);
    explicit socket_stream(int socket);
    socket_stream(const socket_stream&) = delete;
    socket_stream& operator=(const socket_stream&) = delete;

    socket_streambuf* rdbuf() { return &buf; }
    int handle() const { return buf.handle(); }
};

// A socket bound to a port on every local address; the caller listens and accepts on it.
class server_socket {
public:
    explicit server_socket(int type);
    virtual ~server_socket();
    server_socket(const server_socket&) = delete;
    server_socket& operator=(const server_socket&) = delete;

    // False when already bound, when no socket can be made, or when the port is taken (the
    // socket then stays open and unbound).
    bool bind(std::uint16_t port);
    int handle() const { return socket_; }
    bool isBound() const { return bound_; }
    // The bound local port (useful after binding port 0); 0 when unbound.
    std::uint16_t port() const;

private:
    int type_;
    int socket_ = invalid_socket;
    bool bound_ = false;
};

} // namespace norvek
