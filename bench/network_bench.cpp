// A host relaying to seven joining players on loopback: events delivered per second and the
// time from the host's step until every player holds that step's events.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "src/client_event_router.h"
#include "src/server_event_router.h"
#include "src/socket_stream.h"
#include "src/world.h"

namespace {

constexpr int players = 7;

std::uint16_t free_port_base()
{
    std::random_device rd;
    for (;;) {
        // The base lies from 20000 to 59999, so the highest port tried, base + 7, stays below
        // 65536. All eight in a row have to bind, or a new base is drawn.
        const std::uint16_t base = std::uint16_t(20000 + rd() % 40000);
        bool free = true;
        for (int k = 0; k <= players && free; ++k) {
            norvek::server_socket probe(SOCK_STREAM);
            free = probe.bind(std::uint16_t(base + k));
        }
        if (free) return base;
    }
}

// Yields instead of sleeping, so no sleep interval is added to the measured time. There is no time
// limit: a condition that never comes true blocks the benchmark.
template <class Condition>
void wait_for(Condition condition)
{
    while (!condition()) std::this_thread::yield();
}

void HostRelay(benchmark::State& state)
{
    const int events = int(state.range(0));
    NetworkSetup setup;
    setup.port = free_port_base();
    setup.number_of_players = players + 1;
    setup.client_delay = 32;
    const EventLogPlace logs{"/dev/null/", {}}; // no log files: the relay alone is measured

    World host(nullptr, logs);
    // The lambda refers to setup, which is declared before the worlds and so outlives them.
    host.setNetworkSetup([&] { return setup; });
    host.resetEventRouter(2);
    auto* server = dynamic_cast<ServerEventRouter*>(host.router());
    // Clients connect only once the host listens, and then one by one, each counted before the
    // next starts.
    wait_for([&] { return server->listening(); });
    std::vector<std::unique_ptr<World>> clients;
    for (int k = 0; k < players; ++k) {
        clients.push_back(std::make_unique<World>(nullptr, logs));
        clients.back()->setNetworkSetup([&] { return setup; });
        clients.back()->resetEventRouter(3);
        wait_for([&] { return server->clientCount() == std::size_t(k + 1); });
    }
    auto router = [](World& w) { return dynamic_cast<ClientEventRouter*>(w.router()); };
    for (int f = 0; f < 4; ++f) host.update();

    for (auto _ : state) {
        for (int e = 0; e < events; ++e)
            host.postEvent(Event{EVENT_ACTION, 1, 2, 0,
                                 new ActionEventData(qel::vector4(float(e), 0, 1, 1), nullptr, 0, 0)});
        // The turn counts are taken before the host's step; taken after it, they could already
        // include turns of this step, and the wait for two more would not end.
        std::vector<std::uint64_t> seen;
        for (auto& c : clients) seen.push_back(router(*c)->turns());
        host.update();
        for (std::size_t k = 0; k < clients.size(); ++k)
            wait_for([&] { return router(*clients[k])->turns() >= seen[k] + 2; });
        // Still timed: the clients' own updates are part of each iteration.
        for (auto& c : clients) c->update();
    }
    // Each event counts once for every player, so 100 events a step are 700 deliveries; with 0
    // events the rate is 0.
    state.counters["events/s"] =
        benchmark::Counter(double(state.iterations()) * events * players, benchmark::Counter::kIsRate);
}

} // namespace

// Time per iteration: one host step until all seven players hold its events.
BENCHMARK(HostRelay)->Arg(0)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
