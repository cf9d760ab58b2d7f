// A host on 127.0.0.1 under hostile peers: the bytes its ENet holds while eight connected
// strangers each start two fragmented 32 MB packets they never finish, and how long a real
// player's join takes while a flood of connection requests that never answer goes on.
#include <benchmark/benchmark.h>

#include "hostile_enet.h"
#include "platform/clock.h"
#include "platform/peer_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

constexpr platform::AppId kApp{{0x81, 0xA8, 0x3B, 0x95, 0x07, 0x3B, 0x45, 0xB4, 0xA5, 0x67, 0x81, 0x0F, 0x97, 0xF9, 0x9B, 0x77}};

// The process's resident memory in MB.
double ResidentMb()
{
    // The first two fields of statm are the total and the resident size in pages: 25,600 resident
    // pages of 4,096 bytes give 100 MB. If the file can't be read the result is 0.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

platform::PeerOptions Loopback()
{
    platform::PeerOptions o;
    o.bindAddress = "127.0.0.1";
    return o;
}

void FragmentAttack(benchmark::State& state)
{
    hostile_enet::CountEnetHeap();
    double peakMb = 0, rssBefore = 0, rssAfter = 0;
    for (auto _ : state) {
        platform::PeerSession host(Loopback());
        host.Host("Bloat", "Hana", 0, kApp);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = host.Port();
        std::vector<ENetHost*> rogues;
        std::vector<ENetPeer*> peers;
        for (int i = 0; i < 8; ++i) {
            // A client-only ENet host with one peer, two channels and no bandwidth limit. The
            // connect call below only queues its request; nothing is sent until the rogue is
            // serviced.
            rogues.push_back(enet_host_create(nullptr, 1, 2, 0, 0));
            peers.push_back(enet_host_connect(rogues.back(), &address, 2, 0));
        }
        // One round for both sides. Counting is on only around the host's own service call, since
        // the rogues use ENet in the same process and their allocations would otherwise be added
        // to the host's. Received packets belong to the receiver and have to be destroyed here.
        const auto service = [&] {
            hostile_enet::Heap().counting = true;
            host.Service(1);
            hostile_enet::Heap().counting = false;
            ENetEvent e;
            for (ENetHost* r : rogues)
                while (enet_host_service(r, &e, 0) > 0)
                    if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        };
        // Ends as soon as all eight are connected, or after 5 s with however many are.
        for (uint32_t start = platform::TimeMs(); platform::TimeMs() - start < 5000;) {
            service();
            if (std::all_of(peers.begin(), peers.end(), [](ENetPeer* p) { return p->state == ENET_PEER_STATE_CONNECTED; }))
                break;
        }
        rssBefore = ResidentMb();
        const size_t before = hostile_enet::Heap().bytes;
        // The peak restarts from the bytes held now, so that the difference taken later is growth
        // under the fragments and not a higher mark left by the handshakes.
        hostile_enet::Heap().peak = before;
        // Eight rogues with two packets of 32 MB announce 512 MB in all; a host that set aside
        // each whole packet at its first fragment would show about that much.
        for (size_t i = 0; i < rogues.size(); ++i)
            for (int k = 0; k < 2; ++k) hostile_enet::StartFragmentedPacket(rogues[i], peers[i], 32u << 20);
        for (int k = 0; k < 100; ++k) service();
        peakMb = static_cast<double>(hostile_enet::Heap().peak - before) / (1 << 20);
        rssAfter = ResidentMb();
        // Destroying a rogue's host frees its peer too, so the pointers in peers need no release
        // of their own.
        for (ENetHost* r : rogues) enet_host_destroy(r);
    }
    state.counters["host_enet_MB"] = peakMb;
    state.counters["rss_MB_before"] = rssBefore;
    state.counters["rss_MB_after"] = rssAfter;
}

void JoinDuringFlood(benchmark::State& state)
{
    double joinMs = 0;
    int joined = 0;
    for (auto _ : state) {
        platform::PeerSession host(Loopback());
        host.Host("Flood", "Hana", 0, kApp);
        // A plain UDP socket that is never read, so whatever the host answers to these requests
        // stays unanswered.
        const int raw = socket(AF_INET, SOCK_DGRAM, 0);
        uint32_t id = 1;
        // A hundred requests, each with its own id, wait at the host before the guest exists; the
        // guest thus joins a host already under load.
        for (int k = 0; k < 100; ++k) hostile_enet::SendConnectRequest(raw, host.Port(), id++);
        host.Service(0);
        platform::PeerSession guest(Loopback());
        const uint32_t start = platform::TimeMs();
        guest.Connect("127.0.0.1", host.Port(), "Aki", kApp);
        // The host serviced once a frame (33 ms), the flood going on at 60 requests a second.
        while (guest.LocalId() == 0 && platform::TimeMs() - start < 60000) {
            for (int k = 0; k < 2; ++k) hostile_enet::SendConnectRequest(raw, host.Port(), id++);
            host.Service(0);
            // Paces the loop: the guest is serviced over and over for 33 ms while the host gets a
            // single call, so a handshake that needs several host replies takes several frames.
            for (uint32_t f = platform::TimeMs(); platform::TimeMs() - f < 33;) guest.Service(1);
        }
        // After a timeout this is about 60,000 and joined stays 0, so the two counters have to be
        // read together.
        joinMs = platform::TimeMs() - start;
        joined += guest.LocalId() != 0;
        close(raw);
    }
    state.counters["join_ms"] = joinMs;
    state.counters["joined"] = joined;
}

} // namespace

// A single pass, because the counters hold the values of the last one only.
BENCHMARK(FragmentAttack)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(JoinDuringFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
