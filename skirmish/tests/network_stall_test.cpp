// A machine of a network game that is really stopped: one side of the game runs in a child
// process, which the test stops (SIGSTOP) for longer than a turn ever took, then lets go on
// (SIGCONT). The stopped machine keeps its connection, and the game goes on in step: both
// machines run the same events in the same frames.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "free_ports.h"
#include "game_objects.h"
#include "src/client_event_router.h"
#include "src/object_factories.h"
#include "src/server_event_router.h"
#include "src/socket_stream.h"
#include "src/world.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What the test tells the child: its side, the game's port, its folder, and the file through
// which it learns the frame to end at.
constexpr const char* kSide = "SKM_STALL_SIDE";
constexpr const char* kPort = "SKM_STALL_PORT";
constexpr const char* kFolder = "SKM_STALL_FOLDER";
constexpr const char* kEndFile = "SKM_STALL_END_FILE";

// Waits for the condition, at most the given time (generous: the machine may be busy).
bool WaitFor(const std::function<bool()>& condition, int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Factories : public ObjectFactories {
public:
    GameObjectPtr createFaction(const std::string& name) override
    {
        return name == "side" ? new testobj::Faction : nullptr;
    }
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr) override
    {
        return name == "unit" ? new testobj::Unit : nullptr;
    }
    GameObjectPtr createBuilding(const std::string&, GameObjectPtr) override { return nullptr; }
    GameObjectPtr createMaterial(const std::string&) override { return nullptr; }
    GameObjectPtr createGroup(IGameObjectIterator*) override { return nullptr; }
};

// One machine of the game: its world, stepped as the game steps it, with random orders of its
// own once it runs. The host keeps the game's pace (a step every 16 ms at most); the player
// steps whenever its router lets it.
class Side {
public:
    Side(bool host, std::uint16_t port, const std::string& folder)
        : host_(host), world_(&factories_, {folder, {}}), rng_(host ? 1u : 2u)
    {
        NetworkSetup s;
        s.port = port;
        s.number_of_players = 2;
        s.client_delay = 32;
        s.change_scene = [this](const std::string& scene) {
            if (scene == "title") ++titles;
        };
        setup_ = s;
        world_.setNetworkSetup([this] { return setup_; });
        set_current_scene_registry(&world_);
        world_.resetEventRouter(host ? 2 : 3);
        set_current_scene_registry(nullptr);
    }
    ~Side() { set_current_scene_registry(nullptr); }

    void step()
    {
        if (host_) {
            const auto now = Clock::now();
            if (now < next_step_) return;
            next_step_ = now + std::chrono::milliseconds(16);
        }
        set_current_scene_registry(&world_);
        const std::uint32_t before = world_.getFrame();
        world_.sendActivation();
        world_.update();
        world_.catchUp();
        if (world_.getFrame() != before && running()) play();
        set_current_scene_registry(nullptr);
        if (world_.getFrame() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Started, and this machine's id range known.
    bool running()
    {
        return world_.router()->isReady() && (host_ || dynamic_cast<ClientEventRouter*>(world_.router())->clientId());
    }
    std::uint32_t frame() { return world_.getFrame(); }
    ServerEventRouter* host() { return dynamic_cast<ServerEventRouter*>(world_.router()); }
    ClientEventRouter* player() { return dynamic_cast<ClientEventRouter*>(world_.router()); }
    std::string logPath() { return dynamic_cast<EventRouter*>(world_.router())->logPath(); }

    int titles = 0;

private:
    // A side of its own, then now and then an order or a command to one of its units.
    void play()
    {
        if (!faction_) {
            faction_ = Create(CREATE_FACTION, world_.newObjectId(), "side", 0);
            for (int i = 0; i < 3; ++i) units_.push_back(Create(CREATE_UNIT, world_.newObjectId(), "unit", faction_));
            return;
        }
        if (rng_() % 5) return;
        const std::uint32_t unit = units_[rng_() % units_.size()];
        if (rng_() % 2)
            world_.postEvent(Event{EVENT_ACTION, faction_, unit, 0,
                                   new ActionEventData(qel::vector4(float(rng_() % 500), 0, float(rng_() % 500), 1),
                                                       nullptr, 0, 0)});
        else
            world_.postEvent(Event{EVENT_COMMAND, faction_, unit, int(rng_() % 4), testobj::MakeCall("hold", int(rng_() % 9))});
    }
    std::uint32_t Create(std::uint32_t kind, std::uint32_t id, const char* name, std::uint32_t owner)
    {
        world_.postEvent(Event{EVENT_CREATE, 0, 0, 0, testobj::MakeCreate(kind, id, name, owner)});
        return id;
    }

    bool host_;
    Factories factories_;
    World world_;
    NetworkSetup setup_;
    std::mt19937 rng_;
    std::uint32_t faction_ = 0;
    std::vector<std::uint32_t> units_;
    Clock::time_point next_step_{};
};

// The log lines of frames before the end, without the lines of leaving.
std::vector<std::string> LinesBefore(const std::string& path, std::uint32_t end)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (std::stoul(line) < end && line.find(" disconnect ") == std::string::npos) lines.push_back(line);
    return lines;
}

// The frame to end at, once the test has written it; 0 before.
std::uint32_t EndFrame(const std::string& file)
{
    std::ifstream in(file);
    std::uint32_t end = 0;
    return in >> end ? end : 0;
}

} // namespace

// The child's part: one side of the game, until the frame the test names; then the side stays
// in the game until the test ends it.
TEST(NetworkStallPeer, DISABLED_RunsOneSideOfTheGame)
{
    const char* side = std::getenv(kSide);
    ASSERT_NE(side, nullptr) << "started by NetworkStall only";
    Side s(std::string(side) == "host", std::uint16_t(std::atoi(std::getenv(kPort))), std::getenv(kFolder));
    const std::string end_file = std::getenv(kEndFile);
    std::uint32_t end = 0;
    while (!end || s.frame() < end) {
        s.step();
        if (!end) end = EndFrame(end_file);
    }
    static volatile std::sig_atomic_t ended = 0;
    std::signal(SIGTERM, [](int) { ended = 1; });
    std::ofstream(end_file + ".part") << s.frame() << " " << s.titles << "\n";
    fs::rename(end_file + ".part", end_file + ".done");
    while (!ended) s.step(); // the side, with its log, ends when the test says so
}

TEST(NetworkStall, AMachineStoppedLongerThanAnyTurnGoesOnInStep)
{
    const char* env_seed = std::getenv("TEST_SEED");
    const unsigned seed = env_seed ? unsigned(std::strtoul(env_seed, nullptr, 10)) : std::random_device{}();
    const char* env_seconds = std::getenv("SKIRMISH_STALL_SECONDS");
    const int stall_seconds = env_seconds ? std::atoi(env_seconds) : 15;
    // Which machine is stopped: the host, or the joining player.
    const bool child_hosts = seed % 2 == 0;
    const std::string trace = "seed " + std::to_string(seed) + " (TEST_SEED), stopped for " +
                              std::to_string(stall_seconds) + " s (SKIRMISH_STALL_SECONDS): the " +
                              (child_hosts ? "host" : "player");
    std::printf("%s\n", trace.c_str());
    SCOPED_TRACE(trace);
    TempDir dir;
    const std::uint16_t port = FreePortRange(2);
    ASSERT_NE(port, 0);
    const std::string child_folder = dir.file("child"), end_file = dir.file("end");
    fs::create_directory(child_folder);
    fs::create_directory(dir.file("parent"));

    // The child's environment is made before the fork: between fork and exec nothing may take a
    // lock that another thread of this process held.
    std::vector<std::string> env{std::string(kSide) + "=" + (child_hosts ? "host" : "player"),
                                 std::string(kPort) + "=" + std::to_string(port),
                                 std::string(kFolder) + "=" + child_folder, std::string(kEndFile) + "=" + end_file};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();

    std::unique_ptr<Side> mine;
    if (!child_hosts) mine = std::make_unique<Side>(true, port, dir.file("parent"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execle(exe.c_str(), "peer", "--gtest_filter=NetworkStallPeer.DISABLED_RunsOneSideOfTheGame",
                 "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr), envp.data());
        ::_exit(127);
    }
    // The child ends with the test, however the test ends; only the child is signalled.
    struct Reaper {
        pid_t pid;
        ~Reaper()
        {
            if (pid <= 0) return;
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    } reaper{child};
    if (child_hosts) {
        // The player joins once the child's host listens.
        ASSERT_TRUE(WaitFor([&] {
            if (!mine) {
                norvek::server_socket probe(SOCK_STREAM);
                if (!probe.bind(port)) mine = std::make_unique<Side>(false, port, dir.file("parent"));
            } else {
                mine->step();
            }
            return mine && mine->running() && mine->frame() > 60;
        }, 120));
    } else {
        ASSERT_TRUE(WaitFor([&] {
            mine->step();
            return mine->running() && mine->host()->clientCount() == 1 && mine->frame() > 60;
        }, 120));
    }

    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    const std::uint32_t frame_at_stop = mine->frame();
    const auto stopped_until = Clock::now() + std::chrono::seconds(stall_seconds);
    while (Clock::now() < stopped_until) mine->step();
    const std::uint32_t frame_at_go = mine->frame();
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    if (child_hosts)
        EXPECT_LE(frame_at_go, frame_at_stop + 30) << "the player waits for its stopped host";
    else
        EXPECT_GT(frame_at_go, frame_at_stop + 100) << "the host goes on without its stopped player";

    // Both go on to a frame well past the stop; the player catches up at its own pace.
    std::uint32_t end = 0;
    ASSERT_TRUE(WaitFor([&] {
        mine->step();
        const std::uint32_t host_frames = child_hosts ? mine->player()->hostFrames() : mine->frame();
        return host_frames > frame_at_go + 30;
    }, 120));
    end = (child_hosts ? mine->player()->hostFrames() : mine->frame()) + 30;
    std::ofstream(end_file + ".new") << end << "\n";
    fs::rename(end_file + ".new", end_file);
    ASSERT_TRUE(WaitFor([&] {
        if (mine->frame() < end) mine->step();
        return mine->frame() >= end && fs::exists(end_file + ".done");
    }, 120)) << "frame " << mine->frame() << " of " << end;
    std::uint32_t child_frame = 0;
    int child_titles = -1;
    std::ifstream(end_file + ".done") >> child_frame >> child_titles;
    EXPECT_GE(child_frame, end);
    EXPECT_EQ(child_titles, 0) << "the stopped machine stays in the game";
    EXPECT_EQ(mine->titles, 0) << "the other machine stays in the game";

    // Ends the child's side (its log is written whole as the child ends), then this side.
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    reaper.pid = 0; // reaped
    const std::string my_log = mine->logPath();
    mine.reset();
    std::string child_log;
    for (const auto& entry : fs::directory_iterator(child_folder))
        if (entry.path().extension() == ".evt") child_log = entry.path().string();
    ASSERT_FALSE(child_log.empty());
    const std::vector<std::string> mine_lines = LinesBefore(my_log, end), child_lines = LinesBefore(child_log, end);
    EXPECT_GT(mine_lines.size(), 20u);
    EXPECT_EQ(mine_lines, child_lines) << "the same events in the same frames on both machines";
}
