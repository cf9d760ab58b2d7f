// Failures the player must see: each writes its line to standard output and leaves it as the
// line the title shows; a network game that fails goes back to the title.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "free_ports.h"
#include "game_objects.h"
#include "src/client_event_router.h"
#include "src/config_script.h"
#include "src/event_wire.h"
#include "src/failure_line.h"
#include "src/plugin_host.h"
#include "src/server_event_router.h"
#include "src/settings.h"
#include "src/socket_stream.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The condition runs on the calling thread and may do work, such as driving a router's update().
// It is tested before the deadline, so it runs at least once.
bool WaitFor(const std::function<bool()>& condition, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A listening socket on a port of its own; port() tells which.
struct Listener {
    Listener()
    {
        // Port 0 lets the system pick a free port. Listening starts in the constructor, so a
        // client may connect before anyone accepts; the connection waits in the queue.
        socket.bind(0);
        ::listen(socket.handle(), 5);
    }
    std::uint16_t port() const { return socket.port(); }
    norvek::server_socket socket{SOCK_STREAM};
};

// A host of the protocol's first steps only: it answers the join with a port of its own, takes
// the player's second connection, reads one turn and hangs up.
void HostThatHangsUp(Listener& first, Listener& own)
{
    const int joining = ::accept(first.socket.handle(), nullptr, nullptr);
    {
        norvek::socket_stream s(joining);
        EventBuffer in, out;
        read_packet(s, in, [](const Event&, std::uint32_t) {});
        // The second listener has been open since its construction, so the player may connect as
        // soon as it learns this port number.
        serialize_event(out, system_event("setPort", int(own.port())), 0);
        write_packet(out, s);
    }
    norvek::socket_stream s(::accept(own.socket.handle(), nullptr, nullptr));
    EventBuffer in;
    read_packet(s, in, [](const Event&, std::uint32_t) {});
}

// The failure line and the settings are global, so they are put back around each test; otherwise
// one test's line or player count would leak into the next.
struct Fixture : testing::Test {
    void SetUp() override
    {
        clear_failure_line();
        get_settings() = GameSettings();
    }
    void TearDown() override
    {
        clear_failure_line();
        get_settings() = GameSettings();
        get_window_settings() = WindowSettings();
    }
    NetworkSetup RouterSetup(std::uint16_t port)
    {
        NetworkSetup s;
        s.port = port;
        s.client_delay = 32;
        s.join_timeout = 2000;
        // Counts changes to the title and ignores other scenes. The callback holds this, so it
        // must not be called after the fixture is gone.
        s.change_scene = [this](const std::string& scene) {
            if (scene == "title") ++titles;
        };
        return s;
    }
    std::atomic<int> titles{0};
    TempDir dir;
};

} // namespace

TEST_F(Fixture, NetworkGamesThatFailGoBackToTheTitleWithTheirLine)
{
    struct Case {
        const char* what;
        std::string line;
        // Brings the failure about; the router is kept until the line is there.
        std::function<std::shared_ptr<IEventRouter>(testobj::Scene&)> fail;
    };
    Listener first, own, taken;
    std::thread hanging;
    // The listener closes when the lambda returns, so a connection to this port finds nobody. The
    // three listeners above are still open, so it cannot be one of theirs.
    const std::uint16_t nobody = [] {
        Listener gone;
        return gone.port();
    }();
    const EventLogPlace logs{dir.file(""), {}};
    const Case cases[] = {
        {"nobody hosts", "connection failed",
         [&](testobj::Scene& scene) { return std::make_shared<ClientEventRouter>(scene, logs, RouterSetup(nobody)); }},
        {"the game's port is taken", "ServerEventRouter: cannot listen on port " + std::to_string(taken.port()),
         [&](testobj::Scene& scene) { return std::make_shared<ServerEventRouter>(scene, logs, RouterSetup(taken.port())); }},
        {"the connection is lost", "connection lost",
         [&](testobj::Scene& scene) {
             hanging = std::thread(HostThatHangsUp, std::ref(first), std::ref(own));
             return std::make_shared<ClientEventRouter>(scene, logs, RouterSetup(first.port()));
         }},
        {"the host ends the game", "the host ended the game",
         [&](testobj::Scene& scene) {
             const NetworkSetup s = RouterSetup(FreePortRange(2));
             testobj::Scene host_scene;
             auto host = std::make_shared<ServerEventRouter>(host_scene, logs, s);
             // The player must not be made earlier: with nobody listening yet, it could fail with
             // the line of the first case instead.
             EXPECT_TRUE(WaitFor([&] { return host->listening(); }));
             auto player = std::make_shared<ClientEventRouter>(scene, logs, s);
             // The host starts the player, then leaves.
             EXPECT_TRUE(WaitFor([&] {
                 // The host has to be driven by hand while the player joins. A nonzero client id
                 // is the sign that the host may leave.
                 host->update();
                 if (host->isReady()) ++host_scene.frame;
                 return player->clientId() != 0;
             }));
             host.reset();
             return player;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_failure_line();
        // Reset before the router exists, since the failure may come as early as its construction.
        titles = 0;
        testobj::Scene scene;
        testing::internal::CaptureStdout();
        std::shared_ptr<IEventRouter> router = c.fail(scene);
        // Both signs are awaited, because the line and the scene change need not come at the same
        // moment.
        const bool shown = WaitFor([&] {
            if (router) router->update();
            return titles > 0 && !failure_line().empty();
        });
        router.reset();
        // Destroying a std::thread that is still joinable ends the program, so the hanging host is
        // joined in the case that started it; later cases find it not joinable.
        if (hanging.joinable()) hanging.join();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(shown);
        EXPECT_EQ(failure_line(), c.line);
        EXPECT_NE(out.find(c.line + "\n"), std::string::npos) << out;
    }
}

TEST_F(Fixture, StartUpFailuresLeaveTheirLineAndSoundStartsNone)
{
    struct Case {
        const char* what;
        std::string config;       // config.lua of the case; none when empty
        const char* faction_dir;  // the plug-in folder, under the case's folder
        std::string line;         // the failure expected (its start); none when empty
        int players;              // what the configuration left
    };
    const Case cases[] = {
        {"no configuration, no faction folder", "", "faction", "no faction plug-in in ", 2},
        {"an empty faction folder", "", "empty", "no faction plug-in in ", 2},
        {"a configuration that runs", "set_num_player(4)\n", nullptr, "", 4},
        {"a syntax error", "set_num_player(3)\nset_window_size(= 1)\n", nullptr, "config.lua:2: ", 2},
        {"a run-time error after a setting", "set_num_player(3)\nerror('stop here')\n", nullptr, "config.lua:2: stop here", 3},
    };
    fs::create_directory(dir.file("empty"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_failure_line();
        get_settings() = GameSettings();
        // The cases share one folder, so the script of the case before must go; fs::remove does
        // not treat a missing file as an error.
        fs::remove(dir.file("config.lua"));
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the script runs.
        if (!c.config.empty()) std::ofstream(dir.file("config.lua")) << c.config;
        testing::internal::CaptureStdout();
        run_config_script(dir.file(""));
        if (c.faction_dir) {
            PluginHost host(nullptr);
            host.loadAll({}, dir.file(c.faction_dir));
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(get_settings().number_of_players, c.players);
        const std::string line = failure_line();
        if (c.line.empty()) {
            EXPECT_EQ(line, "");
            continue;
        }
        // The expected text is a fragment, so it is searched for in the line; the output must hold
        // the whole line with its line end.
        EXPECT_NE(line.find(c.line), std::string::npos) << line;
        EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
    }
}
