#pragma once
// Ports for network tests on loopback: a base port P with P .. P + count - 1 free when asked.
#include <cstdint>
#include <random>
#include <sys/socket.h>

#include "src/socket_stream.h"

inline std::uint16_t FreePortRange(int count)
{
    std::random_device rd;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::uint16_t base = std::uint16_t(20000 + rd() % 40000);
        bool free = true;
        for (int k = 0; k < count && free; ++k) {
            norvek::server_socket probe(SOCK_STREAM);
            free = probe.bind(std::uint16_t(base + k));
        }
        if (free) return base;
    }
    return 0;
}
