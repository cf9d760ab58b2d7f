// An idle network game of skirmish on loopback: a host and its joining players, each a world in
// this process stepped at the game's pace (a step every 16 ms), with nothing to send. Reported:
// the process's CPU per second of play (100 is one core) and each connection's turns a second.
// One player is the local game alone, the measure of the stepping itself.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "src/client_event_router.h"
#include "src/object_factories.h"
#include "src/server_event_router.h"
#include "src/world.h"
#include "templates/current_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each factory method returns null, so no faction, unit or other object is ever made through it,
// which suits a game meant to stay idle.
struct NoFactories : ObjectFactories {
    GameObjectPtr createFaction(const std::string&) override { return nullptr; }
    GameObjectPtr createUnit(const std::string&, GameObjectPtr) override { return nullptr; }
    GameObjectPtr createBuilding(const std::string&, GameObjectPtr) override { return nullptr; }
    GameObjectPtr createMaterial(const std::string&) override { return nullptr; }
    GameObjectPtr createGroup(IGameObjectIterator*) override { return nullptr; }
};

// User plus system time of the whole process, with all its threads. A difference of two calls
// therefore covers every world's stepping and networking together, not one machine's share.
double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Several worlds share this process, so each is made the current scene only for its own step and
// the pointer is cleared afterwards.
void step(World& world)
{
    set_current_scene_registry(&world);
    world.sendActivation();
    world.update();
    world.catchUp();
    set_current_scene_registry(nullptr);
}

void IdleGame(benchmark::State& state)
{
    const int players = int(state.range(0));
    const char* env = std::getenv("SKIRMISH_BENCH_SECONDS");
    const double seconds = env ? std::atof(env) : 10.0;
    // The port stays within 20000 to 29999 and differs between processes running side by side: pid
    // 1234 gives 19744 % 10000 = 9744, so port 29744, and pid 1235 gives 29760.
    const std::uint16_t port = std::uint16_t(20000 + (getpid() * 16) % 10000);
    const std::filesystem::path logs = std::filesystem::temp_directory_path() / "skirmish_net_idle_bench";
    std::filesystem::create_directories(logs);
    for (auto _ : state) {
        // Declared before the worlds, which hold its address, so it is destroyed after them.
        NoFactories factories;
        std::vector<std::unique_ptr<World>> worlds;
        NetworkSetup setup;
        setup.port = port;
        setup.number_of_players = players;
        setup.client_delay = 32;
        for (int k = 0; k < players; ++k) {
            worlds.push_back(std::make_unique<World>(&factories, EventLogPlace{logs.string(), {}}));
            worlds.back()->setNetworkSetup([setup] { return setup; });
            set_current_scene_registry(worlds.back().get());
            // A lone world takes router 0; otherwise the first world takes 2, the host's, and the
            // others take 3, a client's. The casts below rely on this.
            worlds.back()->resetEventRouter(players == 1 ? 0 : k == 0 ? 2 : 3);
            set_current_scene_registry(nullptr);
            if (k == 0 && players > 1)
                while (!dynamic_cast<ServerEventRouter*>(worlds[0]->router())->listening())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Players join one at a time: the next world is made only when the host counts k
            // clients. There is no timeout here.
            if (k > 0)
                while (dynamic_cast<ServerEventRouter*>(worlds[0]->router())->clientCount() < std::size_t(k))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Into the game, then measured.
        for (int k = 0; k < 30; ++k)
            for (auto& w : worlds) step(*w);
        // Only worlds from index 1 on have a client router. With one player the loop is empty and
        // the sum stays 0.
        std::uint64_t turns_before = 0;
        for (std::size_t k = 1; k < worlds.size(); ++k)
            turns_before += dynamic_cast<ClientEventRouter*>(worlds[k]->router())->turns();
        const double cpu0 = cpu_seconds();
        const auto begun = Clock::now();
        auto next = begun;
        while (Clock::now() - begun < std::chrono::duration<double>(seconds)) {
            for (auto& w : worlds) step(*w);
            // The deadline moves on from the last deadline, not from now, so a late step is caught
            // up and the average pace holds.
            next += std::chrono::milliseconds(16);
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(Clock::now() - begun).count();
        const double cpu = cpu_seconds() - cpu0;
        std::uint64_t turns = 0;
        for (std::size_t k = 1; k < worlds.size(); ++k)
            turns += dynamic_cast<ClientEventRouter*>(worlds[k]->router())->turns();
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        // An average over the joining players' connections: with 8 players, 4200 turns in 10 s are
        // 4200 / 10 / 7 = 60.
        state.counters["turns_per_s"] = players > 1 ? double(turns - turns_before) / wall / double(players - 1) : 0.0;
        state.counters["frame"] = double(worlds[0]->getFrame());
        // Players first: each says it leaves while its host still listens.
        while (worlds.size() > 1) worlds.pop_back();
    }
    std::filesystem::remove_all(logs);
}

} // namespace

// One iteration already lasts the whole measured span. Real time is used because the thread mostly
// sleeps between steps.
BENCHMARK(IdleGame)->Arg(1)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
