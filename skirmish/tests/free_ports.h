#pragma once
// Ports for network tests on loopback: a base port P with P .. P + count - 1 free when asked.
// They are taken below the system's range of ephemeral ports: a port of that range may become
// the local end of any connection on the machine meanwhile, and a listener could then not bind
// it, so that a game would turn a player away.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "src/socket_stream.h"

// The first port the system hands out to connections of its own choosing.
inline int FirstEphemeralPort()
{
    int low = 0;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    if (!(range >> low) || low <= 0 || low > 65535) low = 32768;
    return low;
}

inline std::uint16_t FreePortRange(int count)
{
    constexpr int kFirst = 10000;
    const int span = std::max(FirstEphemeralPort() - count - kFirst, 1);
    std::random_device rd;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::uint16_t base = std::uint16_t(kFirst + rd() % unsigned(span));
        bool free = true;
        for (int k = 0; k < count && free; ++k) {
            norvek::server_socket probe(SOCK_STREAM);
            free = probe.bind(std::uint16_t(base + k));
        }
        if (free) return base;
    }
    ADD_FAILURE() << "no " << count << " free ports in a row";
    return 0;
}
