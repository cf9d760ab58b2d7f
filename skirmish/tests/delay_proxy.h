#pragma once
// A slow network on loopback for tests of network play: packets read whole from one socket and
// written to the other, after a random delay or a pause.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "raw_join.h"
#include "src/event_wire.h"
#include "src/network_event_router.h"
#include "src/socket_stream.h"
#include "wait_until.h"

// Bytes of one whole packet from the socket; empty when the connection ended or the packet
// cannot be one.
inline std::vector<std::uint8_t> ReadRawPacket(int socket)
{
    auto read_all = [&](std::uint8_t* to, std::size_t n) {
        for (std::size_t got = 0; got < n;) {
            const ssize_t k = ::recv(socket, to + got, n - got, 0);
            if (k <= 0) return false;
            got += std::size_t(k);
        }
        return true;
    };
    std::vector<std::uint8_t> bytes(4);
    if (!read_all(bytes.data(), 4)) return {};
    const std::uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
    if (length < 4 || length > max_packet_length) return {};
    bytes.resize(length);
    if (!read_all(bytes.data() + 4, length - 4)) return {};
    return bytes;
}

inline bool WriteRaw(int socket, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t k = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k <= 0) return false;
        sent += std::size_t(k);
    }
    return true;
}

// Accepts one connection when it comes; -1 when none came or stop was set first.
inline int AcceptWhenItComes(norvek::server_socket& listener, const std::atomic<bool>& stop)
{
    int s = -1;
    WaitUntil([&] {
        pollfd p{listener.handle(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) s = ::accept(listener.handle(), nullptr, nullptr);
        return s >= 0 || stop;
    });
    return s;
}

// A slow network between one player and the host: the player joins through the proxy's port,
// the proxy's own second port stands in for the player's port on the host, and every packet
// of the turns waits a random time before it goes on. A pause holds every packet, as a
// stopped machine would, until it ends.
class DelayProxy {
public:
    DelayProxy(std::uint16_t host_port, unsigned seed, int max_delay_ms)
        : first_(SOCK_STREAM), second_(SOCK_STREAM), rng_(seed), max_delay_ms_(max_delay_ms)
    {
        EXPECT_TRUE(first_.bind(0) && ::listen(first_.handle(), 1) == 0);
        EXPECT_TRUE(second_.bind(0) && ::listen(second_.handle(), 1) == 0);
        thread_ = std::thread([this, host_port] { run(host_port); });
    }
    ~DelayProxy()
    {
        stop_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
        }
        thread_.join();
        for (std::thread& t : pumps_) t.join();
        for (int s : sockets_) ::close(s);
    }
    std::uint16_t port() const { return first_.port(); }
    void pause(int milliseconds)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    }
    // Ends a pause at once.
    void resume()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_until_ = std::chrono::steady_clock::now();
    }

private:
    int keep(int s)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (s >= 0) sockets_.push_back(s);
        if (stop_ && s >= 0) ::shutdown(s, SHUT_RDWR);
        return s;
    }
    int connectTo(std::uint16_t port)
    {
        const int s = keep(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        return ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? s : -1;
    }
    void run(std::uint16_t host_port)
    {
        // The join: passed on, and the host's answer "setPort" turned to the proxy's second port;
        // the seat goes on as it came.
        const int player = keep(AcceptWhenItComes(first_, stop_));
        const int host = player >= 0 ? connectTo(host_port) : -1;
        if (host < 0) return;
        const std::vector<std::uint8_t> join = ReadRawPacket(player);
        if (join.empty() || !WriteRaw(host, join)) return;
        const std::vector<std::uint8_t> answer_bytes = ReadRawPacket(host);
        std::istringstream answer_in(std::string(answer_bytes.begin(), answer_bytes.end()));
        const JoinAnswer answer = ReadJoinAnswer(answer_in);
        const int own = answer.port;
        if (own == 0) return;
        EventBuffer out;
        serialize_event(out, system_event("setPort", int(second_.port())), 0);
        serialize_event(out, system_event("setSeat", answer.seat), 0);
        std::ostringstream bytes;
        write_packet(out, bytes);
        const std::string b = bytes.str();
        if (!WriteRaw(player, std::vector<std::uint8_t>(b.begin(), b.end()))) return;
        const int player_turns = keep(AcceptWhenItComes(second_, stop_));
        const int host_turns = player_turns >= 0 ? connectTo(std::uint16_t(own)) : -1;
        if (host_turns < 0) return;
        pumps_.emplace_back([=, this] { pump(player_turns, host_turns); });
        pumps_.emplace_back([=, this] { pump(host_turns, player_turns); });
    }
    void pump(int from, int to)
    {
        for (;;) {
            const std::vector<std::uint8_t> packet = ReadRawPacket(from);
            if (packet.empty()) break;
            std::chrono::steady_clock::time_point delayed;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                delayed = std::chrono::steady_clock::now() + std::chrono::milliseconds(rng_() % (max_delay_ms_ + 1));
            }
            // A pause holds the packet until it ends, also when it ends early.
            auto until = [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return std::max(paused_until_, delayed);
            };
            while (!stop_ && std::chrono::steady_clock::now() < until())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (stop_ || !WriteRaw(to, packet)) break;
        }
        ::shutdown(from, SHUT_RDWR);
        ::shutdown(to, SHUT_RDWR);
    }

    norvek::server_socket first_, second_;
    std::mutex mutex_;
    std::mt19937 rng_;                  // under mutex_
    std::chrono::steady_clock::time_point paused_until_{};  // under mutex_
    std::vector<int> sockets_;          // under mutex_
    const int max_delay_ms_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> pumps_;    // made by thread_ only
};

