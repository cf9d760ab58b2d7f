// What a hostile player at its most makes the other machines of a skirmish game hold: a host and
// one honest joining player, each a process of its own (so that each has its own RSS), and a
// hostile player of our own making in the bench's process that keeps just within the rate bound
// and the caps: it creates its factions and units up to the caps, destroys and re-creates them,
// sends odd names, and sends at the rate bound all the time. Each machine plays its own side.
// The players step after their host, frame by frame; the host's clock moves 16 ms a frame, as
// fast as the machines can step (SKIRMISH_BENCH_REAL_TIME=1: at the game's own pace). Reported:
// each machine's RSS, objects and factions (the hostile player's among them) at the start and
// every minute of the host's clock, for SKIRMISH_BENCH_MINUTES of it (10 when unset).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "../skirmish/tests/game_step.h"
#include "../skirmish/tests/hostile_player.h"
#include "../skirmish/tests/terrain_file.h"
#include "../skirmish/tests/walker.h"
#include "src/object_factories.h"
#include "src/server_event_router.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t frame_ms = 16;
// Frames into the game before the start is measured and the hostile player begins.
constexpr std::uint32_t warm_frames = 30;

// What a machine holds, as it reports it.
struct Held {
    double rss_mb = 0, peak_mb = 0;
    std::size_t objects = 0, factions = 0, hostile_objects = 0, hostile_factions = 0;
    std::uint32_t frame = 0;
};

// Shared by the three processes.
struct Shared {
    std::atomic<bool> listening{false}, started{false}, stop{false}, players_left{false}, failed{false}, hostile_ended{false};
    std::atomic<int> clients{0}, hostile_machine{0};
    std::atomic<std::uint32_t> host_ms{0}, host_frame{0}, player_frame{0}, hostile_frame{0};
    Held host_start, host_end, player_start, player_end;
};

double status_mb(const char* key)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return 0;
}

Held held(World& world, unsigned hostile)
{
    Held h;
    h.rss_mb = status_mb("VmRSS:");
    h.peak_mb = status_mb("VmHWM:");
    h.objects = world.objects().size();
    h.factions = world.factionSet().size();
    if (hostile != 0) std::tie(h.hostile_objects, h.hostile_factions) = HeldBy(world, hostile);
    h.frame = world.getFrame();
    return h;
}

void print(const char* who, std::uint32_t seconds, const Held& h)
{
    std::fprintf(stderr, "%-6s %4us  frame %7u  RSS %7.1f MB (peak %7.1f)  objects %5zu factions %3zu  hostile's: objects %4zu factions %2zu\n",
                 who, seconds, h.frame, h.rss_mb, h.peak_mb, h.objects, h.factions, h.hostile_objects, h.hostile_factions);
}

class Factories : public ObjectFactories {
public:
    GameObjectPtr createFaction(const std::string& name) override { return name == "side" ? new walk::Faction : nullptr; }
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) override
    {
        return name == "trooper" ? new walk::Walker(*world, std::move(owner), 2) : nullptr;
    }
    GameObjectPtr createBuilding(const std::string&, GameObjectPtr) override { return nullptr; }
    GameObjectPtr createMaterial(const std::string&) override { return nullptr; }
    GameObjectPtr createGroup(IGameObjectIterator*) override { return nullptr; }
    World* world = nullptr;
};

// One machine: its world on a 256 x 256 ground, 10 apart, so that each faction has a sight map.
struct Machine {
    Machine(const std::filesystem::path& logs, NetworkSetup setup, int router) : world(&factories, {logs.string(), {}})
    {
        factories.world = &world;
        std::filesystem::create_directories(logs);
        set_current_scene_registry(&world);
        const auto points = terrain_points(256, 256, [](int c, int r) { return 20.0f * std::sin(c * 0.05f) * std::cos(r * 0.04f); });
        const std::filesystem::path file = logs / "ground.ter";
        const auto bytes = terrain_bytes(0, 0, 2550, 2550, 10, points);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        world.setTerrain(file.string());
        world.setNetworkSetup([setup] { return setup; });
        world.resetEventRouter(router);
        set_current_scene_registry(nullptr);
    }
    void post(const Event& e)
    {
        set_current_scene_registry(&world);
        world.postEvent(e);
        set_current_scene_registry(nullptr);
    }
    // Its side and three troopers, once it knows its id range.
    void play()
    {
        if (side != 0 || !world.router()->isReady()) return;
        if (auto* c = dynamic_cast<ClientEventRouter*>(world.router()); c && c->clientId() == 0) return;
        side = world.newObjectId();
        post(Create(CREATE_FACTION, side, "side"));
        for (int k = 0; k < 3; ++k) post(Create(CREATE_UNIT, world.newObjectId(), "trooper", side));
    }
    void step()
    {
        play();
        StepAsTheGame(world, [] {});
    }
    Factories factories;
    World world;
    std::uint32_t side = 0;
};

NetworkSetup Setup(std::uint16_t port)
{
    NetworkSetup s;
    s.port = port;
    s.number_of_players = 3;
    s.client_delay = 32;
    return s;
}

// Waits for the condition while the game goes on; false when another process failed meanwhile.
template <class Ready>
bool Await(Shared& shared, Ready ready)
{
    return WaitUntil([&] { return ready() || shared.failed.load(); }, std::chrono::milliseconds(0)) && !shared.failed;
}

// The frame of the report after the given minutes: the host's clock and the players' frames agree.
std::uint32_t ReportFrame(std::uint32_t minutes) { return warm_frames + minutes * (60000 / frame_ms); }

void RunHost(Shared& shared, const std::filesystem::path& logs, std::uint16_t port, std::uint32_t minutes, bool real_time)
{
    std::atomic<std::uint32_t> clock{1000};
    NetworkSetup s = Setup(port);
    s.ticks = [&] { return clock.load(); };
    Machine host(logs / "host", s, 2);
    auto* router = dynamic_cast<ServerEventRouter*>(host.world.router());
    if (!WaitUntil([&] { return router->listening(); })) return;
    shared.listening = true;
    if (!Await(shared, [&] {
            shared.clients = int(router->clientCount());
            return router->isReady();
        }))
        return;
    auto next = Clock::now();
    for (std::uint32_t reported = 0;;) {
        clock += frame_ms;
        shared.host_ms = clock.load();
        host.step();
        const std::uint32_t frame = host.world.getFrame();
        shared.host_frame = frame;
        // Every player has had the frame before the next one, as in the tests' games.
        if (!Await(shared, [&] { return shared.player_frame >= frame && (shared.hostile_frame >= frame || shared.hostile_ended); }))
            return;
        if (frame == ReportFrame(reported)) {
            const Held h = held(host.world, unsigned(shared.hostile_machine.load()));
            print("host", reported * 60, h);
            (reported == 0 ? shared.host_start : shared.host_end) = h;
            shared.started = true;
            ++reported;
        }
        // On until the player has seen the last report's frame too.
        if (reported > minutes && shared.player_end.frame >= ReportFrame(minutes)) {
            shared.stop = true;
            // The players leave first, while their host still listens.
            WaitUntil([&] { return shared.players_left.load(); });
            return;
        }
        if (real_time) {
            next += std::chrono::milliseconds(frame_ms);
            std::this_thread::sleep_until(next);
        }
    }
}

void RunPlayer(Shared& shared, const std::filesystem::path& logs, std::uint16_t port)
{
    Machine player(logs / "player", Setup(port), 3);
    auto* router = dynamic_cast<ClientEventRouter*>(player.world.router());
    for (std::uint32_t handled = 0, reported = 0; !shared.stop;) {
        const std::uint32_t frame = shared.host_frame;
        if (frame == handled) {
            std::this_thread::yield();
            continue;
        }
        if (!StepAfterTheHost(*router, player.world, frame, [&] { player.step(); }) || router->ended()) {
            std::fprintf(stderr, "the honest player was cut off at frame %u\n", player.world.getFrame());
            shared.failed = true;
            return;
        }
        handled = frame;
        if (player.world.getFrame() >= ReportFrame(reported)) {
            const Held h = held(player.world, unsigned(shared.hostile_machine.load()));
            print("player", reported * 60, h);
            (reported == 0 ? shared.player_start : shared.player_end) = h;
            ++reported;
        }
        shared.player_frame = handled;
    }
}

// The hostile player: a batch at each frame of the host from the start on, within what the rate
// gives by the host's clock.
void RunHostile(Shared& shared, std::uint16_t port, std::uint64_t& sent_events, std::uint64_t& sent_bytes)
{
    RawPlayer hostile(port);
    CapFiller attack{69};
    for (std::uint32_t seen = 0; !shared.stop && !shared.failed;) {
        if (hostile.ended()) {
            std::fprintf(stderr, "the hostile player was cut off at host frame %u\n", seen);
            shared.hostile_ended = true;
            break;
        }
        const std::uint32_t frame = hostile.hostFrames();
        if (frame <= seen) {
            std::this_thread::yield();
            continue;
        }
        seen = frame;
        shared.hostile_machine = hostile.clientId();
        if (shared.started && hostile.clientId() != 0) {
            const std::vector<Event> batch = attack.pacedBatch(unsigned(hostile.clientId()), shared.host_ms);
            EventBuffer b;
            for (const Event& e : batch) serialize_event(b, e, 0);
            sent_events += batch.size();
            sent_bytes += b.data.empty() ? 0 : b.data.size() - 4;
            hostile.send(batch);
        }
        shared.hostile_frame = frame;
    }
    hostile.send({system_event("disconnect")});
    WaitUntil([&] { return hostile.ended(); });
}

void HostileMemory(benchmark::State& state)
{
    const char* env = std::getenv("SKIRMISH_BENCH_MINUTES");
    const std::uint32_t minutes = env ? std::uint32_t(std::atoi(env)) : 10, seconds = minutes * 60;
    const char* real = std::getenv("SKIRMISH_BENCH_REAL_TIME");
    const bool real_time = real && std::string(real) == "1";
    const std::filesystem::path logs = std::filesystem::temp_directory_path() / ("skirmish_hostile_memory_bench." + std::to_string(getpid()));
    for (auto _ : state) {
        std::filesystem::remove_all(logs);
        auto* shared = new (mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)) Shared;
        const std::uint16_t port = std::uint16_t(20000 + (getpid() * 16) % 10000);
        std::fflush(nullptr);
        const auto begun = Clock::now();
        const pid_t host = fork();
        if (host == 0) {
            RunHost(*shared, logs, port, minutes, real_time);
            if (!shared->stop) shared->failed = true;
            std::fflush(nullptr);
            _exit(0);
        }
        WaitUntil([&] { return shared->listening.load(); });
        const pid_t player = fork();
        if (player == 0) {
            RunPlayer(*shared, logs, port);
            std::fflush(nullptr);
            _exit(0);
        }
        WaitUntil([&] { return shared->clients >= 1 || shared->failed; });
        std::uint64_t events = 0, bytes = 0;
        RunHostile(*shared, port, events, bytes);
        waitpid(player, nullptr, 0);
        shared->players_left = true;
        waitpid(host, nullptr, 0);
        const double wall = std::chrono::duration<double>(Clock::now() - begun).count();
        std::uintmax_t log_bytes = 0;
        for (const auto& f : std::filesystem::recursive_directory_iterator(logs))
            if (f.is_regular_file() && f.path().extension() != ".ter") log_bytes += f.file_size();
        std::fprintf(stderr, "%u s of the host's clock in %.0f s; the hostile player sent %llu events, %llu bytes (%.0f a second of the host's clock); event logs %.1f MB\n",
                     seconds, wall, (unsigned long long)events, (unsigned long long)bytes, double(bytes) / seconds, double(log_bytes) / 1e6);
        if (shared->failed || shared->hostile_ended) {
            std::fprintf(stderr, "players joined %d, host frame %u, player %u, hostile player %u\n", shared->clients.load(),
                         shared->host_frame.load(), shared->player_frame.load(), shared->hostile_frame.load());
            state.SkipWithError("a machine failed or the hostile player was cut off; see above");
        }
        state.counters["host_rss_start_mb"] = shared->host_start.rss_mb;
        state.counters["host_rss_end_mb"] = shared->host_end.rss_mb;
        state.counters["player_rss_start_mb"] = shared->player_start.rss_mb;
        state.counters["player_rss_end_mb"] = shared->player_end.rss_mb;
        state.counters["hostile_objects"] = double(shared->host_end.hostile_objects);
        state.counters["hostile_factions"] = double(shared->host_end.hostile_factions);
        state.counters["hostile_bytes_per_s"] = double(bytes) / seconds;
        shared->~Shared();
        munmap(shared, sizeof(Shared));
        std::filesystem::remove_all(logs);
    }
}

} // namespace

BENCHMARK(HostileMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
