// A sandbox host on 127.0.0.1 under the attacks a session must outlast, with figures to set
// side by side across commits: the host's frames a second while a joined player floods it
// with pings it never reads the answers of, how long a real join takes while 8 addresses
// send 5,000 connection requests a second, and what each player shows after its host stopped
// answering for 30 s.
#include <benchmark/benchmark.h>

#include "app/net_play.h"
#include "app/network_dialog.h"
#include "platform/clock.h"
#include "platform/peer_session.h"
#include "platform/windowed/dialogs.h"
#include "world/world.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps the sessions made here on the loopback interface: both the sandboxes' own and the bare
// ones that look for a port or send the pings.
platform::PeerOptions Loopback()
{
    platform::PeerOptions o;
    o.bindAddress = "127.0.0.1";
    return o;
}

// Hosting on port 0 lets the system choose a free port. The number is read before the probe is
// destroyed at the return, and nothing holds it afterwards, so host on it straight away.
uint16_t FreePort()
{
    platform::PeerSession probe(Loopback());
    probe.Host("x", "x", 0, app::kSandboxAppId);
    return probe.Port();
}

// One sandbox's network side: its session, its play and its dialog (never drawn).
struct Sandbox {
    // Members are built in this order and destroyed in reverse: net's callback points at dialogs,
    // play refers to net, and dialog, made last, uses play and settings. The callbacks capture
    // this, so a Sandbox must stay where it was built.
    platform::ScriptedDialogs dialogs;
    app::CNetSession net{[this] { return &dialogs; }, Loopback()};
    app::CNetPlay play{net};
    app::Settings settings;
    world::CWorld world{1.0f / 30.0f, 10};
    std::unique_ptr<app::NetworkDialog> dialog;
    explicit Sandbox(const std::string& name)
    {
        net.InitPeer();
        settings.PlayerName = name;
        // The hooks hand the dialog this sandbox's own world and scripted dialogs, so that several
        // players can live in one process.
        app::NetworkDialog::Hooks hooks;
        hooks.world = [this] { return &world; };
        hooks.dialogs = [this]() -> platform::Dialogs& { return dialogs; };
        dialog = std::make_unique<app::NetworkDialog>(play, settings, std::move(hooks));
    }
    // One frame's network work, as the run loop and frame move do it.
    void Frame(uint32_t now)
    {
        net.Service();
        play.SendModelState(world, now);
    }
    void Show(const char* who)
    {
        // With no drawing to keep the dialog up to date, its texts are refreshed by hand before
        // they are read.
        dialog->RefreshStatus();
        std::printf("  %s: status \"%s\", button \"%s\", port %s, players:", who, dialog->Status().c_str(),
                    dialog->StartLabel().c_str(), dialog->port.c_str());
        for (const std::string& line : play.PlayerLines()) std::printf(" [%s]", line.c_str());
        std::printf("\n");
        for (const auto& c : dialogs.Calls()) std::printf("    message: %s\n", c.text.c_str());
    }
};

// Host and guest share one thread, and ConnectSession holds it until the join ends. Its escape
// callback, polled during that wait, is therefore used to run the host's frames, without which
// nobody would answer the guest. Players already joined go in others so that they keep being
// serviced too. Returning false means escape is not pressed, and the wait goes on.
bool Join(Sandbox& guest, Sandbox& host, uint16_t port, const std::vector<Sandbox*>& others = {})
{
    guest.net.m_pfnEscapePressed = [&] {
        host.Frame(platform::TimeMs());
        for (Sandbox* o : others) o->Frame(platform::TimeMs());
        return false;
    };
    return guest.net.ConnectSession("127.0.0.1", guest.settings.PlayerName, port, app::kSandboxAppId) == 1;
}

void PingFlood(benchmark::State& state)
{
    double meanFps = 0, worstFps = 0, longestMs = 0, honestLost = 0;
    for (auto _ : state) {
        Sandbox host("Hana"), honest("Ben");
        host.play.m_bDialogMade = honest.play.m_bDialogMade = true;
        host.play.Connect();
        honest.play.Connect();
        const uint16_t port = FreePort();
        host.net.HostSession("Flood", "Hana", port, app::kSandboxAppId);
        Join(honest, host, port);
        // The flooder: a player of its own that joins and then only sends.
        platform::PeerSession mob(Loopback());
        mob.Connect("127.0.0.1", port, "Mob", app::kSandboxAppId);
        // LocalId stays 0 until the flooder has joined. Both ends are serviced in turn on this
        // thread, and after 5 s the wait is given up.
        for (uint32_t t = platform::TimeMs(); mob.LocalId() == 0 && platform::TimeMs() - t < 5000;) {
            mob.Service(1);
            host.Frame(platform::TimeMs());
            honest.Frame(platform::TimeMs());
        }
        const platform::PlayerId to = mob.HostId();
        std::atomic<bool> stop{false};
        std::thread flood([&] { // 32,000 pings a second, the replies never read
            uint8_t ping[app::kPingBytes] = {app::NET_PING, 0};
            for (uint32_t start = platform::TimeMs(), sent = 0; !stop;) {
                // Sends whatever is due by the clock, so a late wake-up is made good: 3 ms after
                // the start the total is brought up to 96. The clock counts whole milliseconds, so
                // pings leave in bursts of 32 or more.
                for (; sent < (platform::TimeMs() - start) * 32; ++sent) mob.SendToPlayer(to, ping, sizeof ping, false);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // The host's frames, at most 30 a second, for 10 s.
        std::vector<int> perSecond(10, 0);
        const uint32_t start = platform::TimeMs();
        uint32_t last = start;
        for (uint32_t now = start; now - start < 10000; now = platform::TimeMs()) {
            host.Frame(now);
            honest.Frame(now);
            ++perSecond[std::min<size_t>((now - start) / 1000, 9)];
            const uint32_t after = platform::TimeMs();
            // Measured from the end of one frame to the end of the next, sleep included, so an
            // undisturbed loop already shows about 33 ms.
            longestMs = std::max<double>(longestMs, after - last);
            last = after;
            const uint32_t next = now + 33;
            // The difference is taken as signed: a frame of 20 ms leaves 13 to sleep, one of 50 ms
            // gives -17 and no sleep, where the unsigned value would be a huge wait. Lost time is
            // not caught up, as the next frame counts from its own start.
            if (static_cast<int32_t>(next - after) > 0) platform::SleepMs(next - after);
        }
        stop = true;
        // The thread uses mob, to and stop by reference, so it must end before they go out of
        // scope.
        flood.join();
        meanFps = 0;
        // Ten buckets of one second each: 30 frames in each add up to a mean of 30.
        for (int n : perSecond) meanFps += n / 10.0;
        worstFps = *std::min_element(perSecond.begin(), perSecond.end());
        // Becomes 1 if the honest player has no id left or the host counts fewer than two players,
        // otherwise 0.
        honestLost = honest.net.m_idLocal == 0 || host.net.m_nPlayers < 2;
    }
    state.counters["host_fps_mean"] = meanFps;
    state.counters["host_fps_worst_second"] = worstFps;
    state.counters["longest_frame_ms"] = longestMs;
    state.counters["honest_lost"] = honestLost;
}

void JoinDuringManyAddressFlood(benchmark::State& state)
{
    std::vector<double> times;
    int joined = 0;
    for (auto _ : state) {
        Sandbox host("Hana");
        const uint16_t port = FreePort();
        host.net.HostSession("Flood", "Hana", port, app::kSandboxAppId);
        std::vector<int> fds;
        // Eight loopback addresses, with last numbers 2 to 9, so that the host sees eight
        // different senders, apart from the real guest. The sockets do not block, which lets the
        // thread below empty them without waiting.
        for (int i = 2; i <= 9; ++i) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(i));
            bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
            fds.push_back(fd);
        }
        std::atomic<bool> stop{false};
        // Whole requests a millisecond: 5000 gives 5, and anything below 1000 gives 0. Arg(0) thus
        // runs the same sockets and thread without sending, as the figure to compare with.
        const auto perMs = static_cast<uint32_t>(state.range(0) / 1000);
        std::thread flood([&] { // requests from 8 addresses, never answered
            uint8_t datagram[2 + sizeof(ENetProtocolConnect)] = {};
            // The highest peer id is ENet's mark for a sender that has no peer yet. These two
            // bytes are the short form of the header, without a send time, and the connect command
            // follows them directly.
            const uint16_t peerId = htons(ENET_PROTOCOL_MAXIMUM_PEER_ID);
            std::memcpy(datagram, &peerId, 2);
            ENetProtocolConnect c{};
            c.header.command = ENET_PROTOCOL_COMMAND_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
            c.header.channelID = 0xFF;
            c.mtu = htonl(ENET_HOST_DEFAULT_MTU);
            c.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
            c.channelCount = htonl(2);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            uint32_t id = 1;
            for (uint32_t start = platform::TimeMs(), sent = 0; !stop;) {
                for (; sent < (platform::TimeMs() - start) * perMs; ++sent) {
                    // A new id each time, because ENet drops a connect that repeats the address
                    // and id of one it already has.
                    c.connectID = ++id;
                    std::memcpy(datagram + 2, &c, sizeof c);
                    sendto(fds[sent % fds.size()], datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                }
                uint8_t drop[64];
                // Replies are read and thrown away so that they do not pile up in the sockets. An
                // empty socket makes recv return -1, which ends its loop.
                for (int fd : fds)
                    while (recv(fd, drop, sizeof drop, 0) > 0) {
                    }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        for (uint32_t t = platform::TimeMs(); platform::TimeMs() - t < 500; platform::SleepMs(16))
            host.Frame(platform::TimeMs()); // the flood is on
        Sandbox guest("Aki");
        const uint32_t start = platform::TimeMs();
        // The host serviced once a frame, as the run loop does, within the guest's wait.
        uint32_t lastFrame = 0;
        // Unlike Join, which runs the host at each poll, this holds it to one frame per 16 ms, so
        // the join time includes the wait for the host's next frame. lastFrame starts at 0 so that
        // the first poll runs a frame at once.
        guest.net.m_pfnEscapePressed = [&] {
            if (platform::TimeMs() - lastFrame >= 16) host.Frame(lastFrame = platform::TimeMs());
            return false;
        };
        const bool ok = guest.net.ConnectSession("127.0.0.1", "Aki", port, app::kSandboxAppId) == 1;
        // A failed try adds its waiting time as well, so read the times together with the joined
        // count.
        times.push_back(platform::TimeMs() - start);
        joined += ok;
        stop = true;
        // The thread must have ended before the sockets it uses are closed.
        flood.join();
        for (int fd : fds) close(fd);
    }
    std::sort(times.begin(), times.end());
    // With the five iterations set below, this is index 2, the third of the sorted times.
    state.counters["join_ms_median"] = times[times.size() / 2];
    state.counters["join_ms_worst"] = times.back();
    state.counters["joined"] = joined;
    state.counters["tries"] = static_cast<double>(times.size());
}

// Gives no counters: the result is the printed state of each player before the stall, after it,
// and once a newcomer has tried to join.
void HostStallOf30s(benchmark::State& state)
{
    for (auto _ : state) {
        Sandbox host("Hana"), a("Aki"), b("Ben");
        for (Sandbox* s : {&host, &a, &b}) {
            s->play.m_bDialogMade = true;
            s->play.Connect();
        }
        const uint16_t port = FreePort();
        host.net.HostSession("Stall", "Hana", port, app::kSandboxAppId);
        Join(a, host, port);
        Join(b, host, port, {&a});
        const auto run = [](std::vector<Sandbox*> who, uint32_t ms) {
            for (uint32_t start = platform::TimeMs(); platform::TimeMs() - start < ms; platform::SleepMs(16))
                for (Sandbox* s : who) s->Frame(platform::TimeMs());
        };
        run({&host, &a, &b}, 1000);
        std::printf("before the stall:\n");
        host.Show("host");
        a.Show("Aki ");
        b.Show("Ben ");
        // The stall is made by leaving the host out of the frames. Its socket stays open, so the
        // port remains taken while nothing is answered.
        run({&a, &b}, 30000); // the host does not answer
        run({&host, &a, &b}, 15000);
        std::printf("15 s after a 30 s stall of the host (session port %u):\n", port);
        host.Show("host");
        a.Show("Aki ");
        b.Show("Ben ");
        Sandbox d("Dee");
        d.play.m_bDialogMade = true;
        d.play.Connect();
        // Sandbox a stands in the host's place only to get its frames. The newcomer connects to
        // the port, and since a, host and b are all serviced, whichever of them holds it can
        // answer.
        const bool joined = Join(d, a, port, {&host, &b});
        run({&host, &a, &b, &d}, 1000);
        std::printf("a newcomer at the session's port: %s\n", joined ? "joined" : "failed");
        d.Show("Dee ");
        b.Show("Ben ");
    }
}

} // namespace

BENCHMARK(PingFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
// Connection requests a second, from 8 addresses.
BENCHMARK(JoinDuringManyAddressFlood)->Arg(0)->Arg(5000)->Iterations(5)->Unit(benchmark::kMillisecond);
// One iteration runs for at least 47 s (1 + 30 + 15 + 1), so the count is fixed to keep the
// library from repeating it.
BENCHMARK(HostStallOf30s)->Iterations(1)->Unit(benchmark::kMillisecond);
