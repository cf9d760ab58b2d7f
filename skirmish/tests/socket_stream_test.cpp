#include <arpa/inet.h>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/event_wire.h"
#include "src/socket_stream.h"

using norvek::server_socket;
using norvek::socket_stream;
using norvek::socket_streambuf;

namespace {
// Every blocking call of these tests gives up after a few seconds.
void BoundTime(int fd)
{
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

const std::uint32_t loopback = inet_addr("127.0.0.1");

struct Listener {
    Listener() : server(SOCK_STREAM)
    {
        EXPECT_TRUE(server.bind(0));
        port = server.port();
        EXPECT_NE(port, 0);
        EXPECT_EQ(listen(server.handle(), 5), 0);
        BoundTime(server.handle());
    }
    int accept() const
    {
        const int fd = ::accept(server.handle(), nullptr, nullptr);
        if (fd >= 0) BoundTime(fd);
        return fd;
    }
    server_socket server;
    std::uint16_t port = 0;
};

// A stream buffer over one end of a socket pair, with its protected operations reachable.
struct PairBuf : socket_streambuf {
    explicit PairBuf(int fd) : socket_streambuf(fd, 8) { BoundTime(fd); }
    using socket_streambuf::overflow;
};

struct Pair {
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~Pair()
    {
        if (fd[1] >= 0) close(fd[1]);
    }
    void closePeer()
    {
        close(fd[1]);
        fd[1] = -1;
    }
    int fd[2];
};

Event Destroy(std::uint32_t from, std::uint32_t to) { return Event{EVENT_DESTROY, from, to, 0, nullptr}; }
} // namespace

TEST(SocketStream, PacketsBothWaysOverLoopbackAndAClosedPeer)
{
    Listener listener;
    auto accepted = std::async(std::launch::async, [&] { return listener.accept(); });
    socket_stream client(loopback, listener.port);
    ASSERT_TRUE(client.good());
    BoundTime(client.handle());
    auto host_end = std::make_unique<socket_stream>(accepted.get());
    socket_stream& host = *host_end;
    ASSERT_TRUE(host.good());

    auto send = [](std::ostream& out, std::initializer_list<Event> events, std::uint32_t frame) {
        EventBuffer b;
        for (const Event& e : events) serialize_event(b, e, frame);
        return write_packet(b, out);
    };
    auto receive = [](std::istream& in, std::vector<std::uint32_t>* senders) {
        EventBuffer b;
        return read_packet(in, b, [&](const Event& e, std::uint32_t) { senders->push_back(e.sender); });
    };
    std::vector<std::uint32_t> at_host, at_client;
    // Turns as the routers run them: the client sends then receives, the host the other way.
    for (std::uint32_t turn = 0; turn < 3; ++turn) {
        ASSERT_TRUE(send(client, {Destroy(turn, 1)}, turn));
        ASSERT_EQ(receive(host, &at_host), PacketRead::ok);
        ASSERT_TRUE(send(host, {Destroy(100 + turn, 1), Destroy(200 + turn, 1)}, turn));
        ASSERT_EQ(receive(client, &at_client), PacketRead::ok);
    }
    ASSERT_TRUE(send(client, {}, 9)); // the empty packet
    ASSERT_EQ(receive(host, &at_host), PacketRead::ok);
    EXPECT_EQ(at_host, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(at_client, (std::vector<std::uint32_t>{100, 200, 101, 201, 102, 202}));

    // A large packet crosses many receive refills.
    EventBuffer big;
    for (std::uint32_t i = 0; i < 2000; ++i) serialize_event(big, Destroy(i, i), i);
    ASSERT_TRUE(write_packet(big, host));
    std::vector<std::uint32_t> many;
    ASSERT_EQ(receive(client, &many), PacketRead::ok);
    EXPECT_EQ(many.size(), 2000u);

    // The host goes away: the client's next receive fails.
    host_end.reset();
    std::vector<std::uint32_t> none;
    EXPECT_EQ(receive(client, &none), PacketRead::failed);
    EXPECT_TRUE(client.fail());
    EXPECT_TRUE(none.empty());
}

TEST(SocketStream, NothingListeningGivesABadStream)
{
    std::uint16_t port;
    {
        Listener closed; // bound and released again: nothing listens there now
        port = closed.port;
    }
    socket_stream s(loopback, port);
    EXPECT_FALSE(s.good());
    char c;
    s.read(&c, 1);
    EXPECT_TRUE(s.fail());
    s.clear();
    s.write("x", 1);
    EXPECT_TRUE(s.bad());
    socket_stream no_address(INADDR_NONE, port);
    EXPECT_TRUE(no_address.bad());
    socket_stream no_socket(norvek::invalid_socket);
    EXPECT_TRUE(no_socket.bad());
}

TEST(SocketStream, ServerSocketBindsOnce)
{
    Listener holder;
    server_socket other(SOCK_STREAM);
    EXPECT_FALSE(other.bind(holder.port)); // held by a listening socket
    EXPECT_FALSE(other.isBound());
    EXPECT_NE(other.handle(), norvek::invalid_socket); // stays open, unbound
    EXPECT_TRUE(other.bind(0));
    const int fd = other.handle();
    EXPECT_FALSE(other.bind(0));
    EXPECT_EQ(other.handle(), fd);
}

TEST(SocketStreambuf, PeerClosingEndsAPendingRead)
{
    Pair pair;
    PairBuf buf(pair.fd[0]);
    std::iostream in(&buf);
    ASSERT_EQ(write(pair.fd[1], "xy", 2), 2);
    pair.closePeer();
    char dest[5] = {'-', '-', '-', '-', '-'};
    in.read(dest, 5);
    EXPECT_EQ(in.gcount(), 2);
    EXPECT_TRUE(in.fail());
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(std::string(dest, 5), "xy---");
}

TEST(SocketStreambuf, PutBackByteAndRefills)
{
    Pair pair;
    PairBuf buf(pair.fd[0]);
    std::iostream in(&buf);
    // The buffer holds 7 received bytes a refill; the byte before each refill stays for unget.
    ASSERT_EQ(write(pair.fd[1], "abcdefghij", 10), 10);
    EXPECT_EQ(in.get(), 'a');
    in.unget();
    in.unget(); // the put-back byte before any data is 0
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.get(), 0);
    char seven[7];
    in.read(seven, 7);
    EXPECT_EQ(std::string(seven, 7), "abcdefg");
    EXPECT_EQ(in.get(), 'h'); // second refill
    in.unget();
    in.unget();
    EXPECT_EQ(in.get(), 'g');
}

TEST(SocketStreambuf, OverflowAnswers97AndSendsEveryWriteAtOnce)
{
    Pair pair;
    PairBuf buf(pair.fd[0]);
    EXPECT_EQ(buf.overflow(std::char_traits<char>::eof()), 97);
    EXPECT_EQ(buf.overflow('z'), 97);
    std::ostream out(&buf);
    out.write("0123456789", 10); // longer than the buffer: no put area holds it back
    out << 'q';
    char got[16] = {};
    ASSERT_EQ(read(pair.fd[1], got, sizeof got), 12);
    EXPECT_EQ(std::string(got, 12), "z0123456789q");
    // After the peer is gone a send fails instead of raising a signal.
    pair.closePeer();
    out.write("abc", 3);
    out.write("abc", 3);
    EXPECT_TRUE(out.bad());
    PairBuf none(norvek::invalid_socket);
    EXPECT_EQ(none.overflow('a'), std::char_traits<char>::eof());
}

TEST(SocketStream, EveryConnectionHasKeepAlive)
{
    // A machine that went away is found by the keep-alive probes within the limit, also with
    // data unacknowledged.
    Listener l;
    socket_stream connected(loopback, l.port);
    socket_stream accepted(l.accept());
    for (const socket_stream* s : {&connected, &accepted}) {
        const int fd = s->handle();
        int on = 0, idle = 0, interval = 0, probes = 0;
        unsigned limit_ms = 0;
        socklen_t n = sizeof on;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &n), 0);
        n = sizeof idle;
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &n);
        n = sizeof interval;
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &n);
        n = sizeof probes;
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, &n);
        n = sizeof limit_ms;
        getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit_ms, &n);
        EXPECT_EQ(on, 1);
        EXPECT_EQ(idle + interval * probes, norvek::keep_alive_limit_seconds);
        EXPECT_EQ(limit_ms, norvek::keep_alive_limit_seconds * 1000u);
    }
}
