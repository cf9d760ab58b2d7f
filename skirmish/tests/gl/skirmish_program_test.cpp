// The program as a user starts it: it opens its window, runs the title scene and ends
// cleanly when asked to close; without a display it reports the failure and exits non-zero.
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/image.h"
#include "require_display.h"
#include "wait_until.h"
#include "x_keys.h"

namespace fs = std::filesystem;

namespace {

struct Child {
    pid_t pid = -1;
    fs::path out, err;
};

// Starts the program in the folder (its own when empty) with stdout and stderr in files;
// display may be null.
Child Start(const char* display, fs::path folder = {}, const std::string& tag = "")
{
    Child c;
    const fs::path exe = SKIRMISH_EXE;
    if (folder.empty()) folder = exe.parent_path();
    const std::string stem =
        (fs::temp_directory_path() / ("skirmish-" + std::to_string(::getpid()) + tag)).string();
    c.out = stem + ".out";
    c.err = stem + ".err";
    c.pid = ::fork();
    if (c.pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        if (!std::freopen(c.out.c_str(), "w", stdout) || !std::freopen(c.err.c_str(), "w", stderr)) ::_exit(127);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The program unloads the GL driver when it closes its window: the driver's own leaks
        // can then no longer be told from ours (the unit tests check ours).
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (display)
            ::setenv("DISPLAY", display, 1);
        else
            ::unsetenv("DISPLAY");
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return c;
}

// The child's wait status once it has ended, or -1 while it runs.
int Ended(const Child& c)
{
    int status = 0;
    return ::waitpid(c.pid, &status, WNOHANG) == c.pid ? status : -1;
}

// Waits for the child's end; when it does not come, the child is killed and the result is -1.
int WaitOrKill(const Child& c)
{
    int status = -1;
    WaitUntil([&] { return (status = Ended(c)) != -1; }, std::chrono::milliseconds(20));
    if (status != -1) return status;
    ::kill(c.pid, SIGKILL);
    int ignored = 0;
    ::waitpid(c.pid, &ignored, 0);
    return -1;
}

std::string Read(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Output(const Child& c) { return "stdout:\n" + Read(c.out) + "\nstderr:\n" + Read(c.err); }

// Presses the key in the child's window until done() holds, again every second: the window
// may not listen to keys yet, and a busy machine is slow to answer.
bool PressUntil(const Child& c, const char* key, const std::function<bool()>& done)
{
    auto last = std::chrono::steady_clock::time_point{};
    return WaitUntil(
        [&] {
            if (done()) return true;
            if (std::chrono::steady_clock::now() - last >= std::chrono::seconds(1)) {
                press_key_in_window_of(c.pid, key);
                last = std::chrono::steady_clock::now();
            }
            return false;
        },
        std::chrono::milliseconds(20));
}

// The highest numbered screenshot sc_NNN.png of the folder, -1 for none.
int LastScreenshot(const fs::path& dir)
{
    int last = -1;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 10 && name.starts_with("sc_") && name.ends_with(".png"))
            last = std::max(last, std::atoi(name.c_str() + 3));
    }
    return last;
}

fs::path ScreenshotFile(const fs::path& dir, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "sc_%03d.png", number);
    return dir / name;
}

// Presses F12 until a new screenshot is there, then reads it once it is written whole.
// Where a title shot is lit: the rate counter is white text at the top left on black; the
// failure's line is a line of text lower on the left.
struct LitPixels {
    std::uint32_t opaque = 0;
    int corner = 0, line = 0, elsewhere = 0;
};
LitPixels Lit(const qel::Image& shot)
{
    LitPixels lit;
    for (std::uint32_t y = 0; y < shot.height; ++y)
        for (std::uint32_t x = 0; x < shot.width; ++x) {
            const std::uint32_t p = shot.at(x, y);
            lit.opaque += (p >> 24) == 255u ? 1 : 0;
            if ((p & 0xFFFFFFu) == 0) continue;
            (x < 80 && y < 30 ? lit.corner : y >= 380 && y < 440 ? lit.line : lit.elsewhere)++;
        }
    return lit;
}

bool Shoot(const Child& c, const fs::path& dir, qel::Image& shot)
{
    const int before = LastScreenshot(dir);
    return PressUntil(c, "F12", [&] { return LastScreenshot(dir) > before; }) &&
           WaitUntil([&] { return shot.load(ScreenshotFile(dir, LastScreenshot(dir)).string()); },
                     std::chrono::milliseconds(20));
}

void Remove(const Child& c)
{
    fs::remove(c.out);
    fs::remove(c.err);
}

} // namespace

TEST(SkirmishProgram, RunsTheTitleSceneAndQuitsCleanlyWhenClosed)
{
    REQUIRE_DISPLAY();
    const Child c = Start(std::getenv("DISPLAY"));
    ASSERT_GT(c.pid, 0);
    // Up once its window shows; a signal before the window library is up would just end it.
    EXPECT_TRUE(WaitUntil([&] { return window_shown(c.pid) || Ended(c) != -1; }, std::chrono::milliseconds(20)));
    EXPECT_EQ(Ended(c), -1) << "ended by itself\n" << Output(c);
    ::kill(c.pid, SIGTERM); // the window library turns it into a quit request
    const int status = WaitOrKill(c);
    ASSERT_NE(status, -1) << "did not quit\n" << Output(c);
    ASSERT_TRUE(WIFEXITED(status)) << Output(c);
    EXPECT_EQ(WEXITSTATUS(status), 0) << Output(c);
    EXPECT_EQ(Read(c.err).find("font"), std::string::npos) << "the system font loads\n" << Output(c);
    Remove(c);
}

TEST(SkirmishProgram, WithoutADisplayReportsTheFailureAndExitsNonZero)
{
    const Child c = Start(nullptr);
    ASSERT_GT(c.pid, 0);
    const int status = WaitOrKill(c);
    ASSERT_NE(status, -1) << "did not end\n" << Output(c);
    ASSERT_TRUE(WIFEXITED(status)) << Output(c);
    EXPECT_EQ(WEXITSTATUS(status), 1) << Output(c);
    EXPECT_FALSE(Read(c.err).empty()) << "the reason is written";
    Remove(c);
}

// A folder of its own for the program, sharing the built resources (and, when asked, the
// faction plug-ins).
fs::path MakeRunFolder(bool with_factions)
{
    std::string tmpl = (fs::temp_directory_path() / "skirmish-shots-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    const fs::path bin = fs::path(SKIRMISH_EXE).parent_path();
    fs::create_directory_symlink(bin / "resource", dir / "resource");
    if (with_factions) fs::create_directory_symlink(bin / "faction", dir / "faction");
    return dir;
}

TEST(SkirmishProgram, F12SavesTheWindowAsTheFirstFreeScreenshot)
{
    REQUIRE_DISPLAY();
    const fs::path dir = MakeRunFolder(false);
    std::ofstream(dir / "sc_000.png") << "taken";
    const Child c = Start(std::getenv("DISPLAY"), dir);
    ASSERT_GT(c.pid, 0);
    // The window appears, and listens to keys, only once the program is up: press until it
    // has saved one.
    qel::Image first, second;
    ASSERT_TRUE(Shoot(c, dir, first)) << Output(c);
    // Any key puts away the failure's line: a shot taken after one shows the title without it.
    // (An F12 still queued from the first shot may come before the key, so shoot until then.)
    ASSERT_TRUE(PressUntil(c, "x", [&] { return Shoot(c, dir, second) && Lit(second).line == 0; })) << Output(c);
    ::kill(c.pid, SIGTERM);
    const int status = WaitOrKill(c);
    ASSERT_NE(status, -1) << "did not quit\n" << Output(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output(c);
    // Without a faction there is nothing to play: said on standard output and on the title.
    EXPECT_NE(Read(c.out).find("no faction plug-in in faction/"), std::string::npos) << Output(c);

    for (const qel::Image* shot : {&first, &second}) {
        SCOPED_TRACE(shot == &first ? "first shot" : "second shot");
        EXPECT_EQ(shot->width, 800u);
        EXPECT_EQ(shot->height, 600u);
        const LitPixels lit = Lit(*shot);
        EXPECT_EQ(lit.opaque, shot->width * shot->height);
        EXPECT_GT(lit.corner, 20);
        EXPECT_EQ(lit.elsewhere, 0);
    }
    EXPECT_GT(Lit(first).line, 100) << "the failure shown until a key";
    Remove(c);
    fs::remove_all(dir);
}

namespace {

// A run folder whose configuration names its own network port.
fs::path MakeNetworkRunFolder(std::uint16_t port)
{
    std::string tmpl = (fs::temp_directory_path() / "skirmish-net-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    const fs::path bin = fs::path(SKIRMISH_EXE).parent_path();
    fs::create_directory_symlink(bin / "faction", dir / "faction");
    fs::create_directory_symlink(bin / "resource", dir / "resource");
    std::ofstream(dir / "config.lua") << "set_window_size(320, 240)\n"
                                      << "set_server_address(\"127.0.0.1\", " << port << ")\n"
                                      << "set_num_player(2)\n";
    return dir;
}

// True when a TCP port on every local address can be bound now (nobody listens there).
bool PortIsFree(std::uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    const bool free = ::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    ::close(s);
    return free;
}

// True when a TCP connection to or from the local port is established (the joining player is in).
bool ConnectionEstablished(std::uint16_t port)
{
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line); // the column names
    char want[8];
    std::snprintf(want, sizeof want, ":%04X", unsigned(port));
    while (std::getline(tcp, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state;
        in >> slot >> local >> remote >> state;
        if (state == "01" && (local.ends_with(want) || remote.ends_with(want))) return true;
    }
    return false;
}

// Everything the event logs of a run folder hold.
std::string EventLogs(const fs::path& dir)
{
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".evt") all += Read(entry.path());
    return all;
}

// The player's troopers are drawn blue: where they stand in a screenshot.
struct BlueSpot {
    int pixels = 0;
    double x = 0, y = 0;
};

// Blue pixels right of the column from_x (all when 0).
BlueSpot FindBlue(const qel::Image& shot, std::uint32_t from_x = 0)
{
    BlueSpot s;
    for (std::uint32_t y = 0; y < shot.height; ++y)
        for (std::uint32_t x = from_x; x < shot.width; ++x) {
            const std::uint32_t p = shot.at(x, y);
            const int r = int(p & 0xFF), b = int(p >> 16 & 0xFF);
            if (b > 200 && b > r + 60) {
                ++s.pixels;
                s.x += x;
                s.y += y;
            }
        }
    if (s.pixels) s.x /= s.pixels, s.y /= s.pixels;
    return s;
}

} // namespace

TEST(SkirmishProgram, TwoWindowsPlayTheSampleFactionOverLoopback)
{
    REQUIRE_DISPLAY();
    std::uint16_t port = 0;
    std::random_device rd;
    for (int i = 0; i < 100 && !port; ++i) {
        const std::uint16_t p = std::uint16_t(20000 + rd() % 40000);
        if (PortIsFree(p) && PortIsFree(std::uint16_t(p + 1))) port = p;
    }
    ASSERT_NE(port, 0);
    const fs::path host_dir = MakeNetworkRunFolder(port), join_dir = MakeNetworkRunFolder(port);
    const Child host = Start(std::getenv("DISPLAY"), host_dir, "-host");
    const Child join = Start(std::getenv("DISPLAY"), join_dir, "-join");
    ASSERT_GT(host.pid, 0);
    ASSERT_GT(join.pid, 0);
    // H on the host's title until it listens; J on the other's title until it plays over its own
    // port, the next one (later presses reach its game scene, which ignores them).
    EXPECT_TRUE(PressUntil(host, "h", [&] { return !PortIsFree(port); })) << Output(host);
    EXPECT_TRUE(PressUntil(join, "j", [&] { return ConnectionEstablished(std::uint16_t(port + 1)); })) << Output(join);
    // Play until both machines hold both factions: F8 lists the ids of the game's objects.
    const auto listed = [](const std::string& out, const std::string& id) {
        for (std::size_t at = out.find(id + ' '); at != std::string::npos; at = out.find(id + ' ', at + 1))
            if (at == 0 || !std::isdigit(static_cast<unsigned char>(out[at - 1]))) return true;
        return false;
    };
    for (const Child* c : {&host, &join})
        EXPECT_TRUE(PressUntil(*c, "F8", [&] {
            const std::string out = Read(c->out);
            return listed(out, "2415919106") && listed(out, "536870913");
        })) << Output(*c);
    ::kill(join.pid, SIGTERM);
    ::kill(host.pid, SIGTERM);
    const int join_status = WaitOrKill(join), host_status = WaitOrKill(host);
    EXPECT_TRUE(WIFEXITED(host_status) && WEXITSTATUS(host_status) == 0) << Output(host);
    EXPECT_TRUE(WIFEXITED(join_status) && WEXITSTATUS(join_status) == 0) << Output(join);
    // Each machine founds its faction first: the host's ids start at 9 * 2^28, the player's
    // (client id 2) at 2 * 2^28; both logs hold both factions.
    for (const fs::path& dir : {host_dir, join_dir}) {
        const std::string log = EventLogs(dir);
        EXPECT_NE(log.find(" create 0 2415919106 sample"), std::string::npos) << dir << "\n" << log.substr(0, 2000);
        EXPECT_NE(log.find(" create 0 536870913 sample"), std::string::npos) << dir << "\n" << log.substr(0, 2000);
    }
    Remove(host);
    Remove(join);
    fs::remove_all(host_dir);
    fs::remove_all(join_dir);
}

TEST(SkirmishProgram, SampleTroopersAreSelectedByADragAndSentByAClick)
{
    REQUIRE_DISPLAY();
    const fs::path dir = MakeRunFolder(true);
    const Child c = Start(std::getenv("DISPLAY"), dir);
    ASSERT_GT(c.pid, 0);
    // Enter until the game shows the troopers (the window may not listen to keys yet).
    qel::Image before;
    BlueSpot at;
    WaitUntil([&] {
        press_key_in_window_of(c.pid, "Return");
        if (Shoot(c, dir, before)) at = FindBlue(before);
        return at.pixels > 30;
    });
    ASSERT_GT(at.pixels, 30) << "the player's troopers are drawn\n" << Output(c);
    // Around them the ground is lit by their sight: brighter than ground never seen.
    auto green = [&](int x0, int y0) {
        double sum = 0;
        for (int y = y0; y < y0 + 40; ++y)
            for (int x = x0; x < x0 + 40; ++x) sum += double(before.at(std::uint32_t(x), std::uint32_t(y)) >> 8 & 0xFF);
        return sum / 1600;
    };
    EXPECT_GT(green(int(at.x) - 100, int(at.y) - 20), 60) << "seen ground";
    EXPECT_LT(green(20, 300), 40) << "ground never seen";

    // Select them with a box around them, then click the ground to their right.
    // A screenshot between the two: the drag has been handled in a frame of its own.
    drag_in_window_of(c.pid, int(at.x) - 90, int(at.y) - 70, int(at.x) + 90, int(at.y) + 70);
    qel::Image after;
    ASSERT_TRUE(Shoot(c, dir, after)) << Output(c);
    drag_in_window_of(c.pid, int(at.x) + 250, int(at.y), int(at.x) + 250, int(at.y));
    // Troopers appear right of where they stood (however slowly this machine draws).
    const std::uint32_t right = std::uint32_t(at.x) + 40;
    const int right_before = FindBlue(before, right).pixels;
    int right_after = right_before;
    WaitUntil(
        [&] {
            if (Shoot(c, dir, after)) right_after = FindBlue(after, right).pixels;
            return right_after >= right_before + 30;
        },
        std::chrono::milliseconds(500));
    EXPECT_GE(right_after, right_before + 30) << "they walk towards the clicked point";

    ::kill(c.pid, SIGTERM);
    const int status = WaitOrKill(c);
    ASSERT_NE(status, -1) << "did not quit\n" << Output(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output(c);
    Remove(c);
    fs::remove_all(dir);
}

TEST(SkirmishProgram, TheSampleFactionStartsItsGameFromTheTitleByEnter)
{
    REQUIRE_DISPLAY();
    const fs::path dir = MakeRunFolder(true);
    const Child c = Start(std::getenv("DISPLAY"), dir);
    ASSERT_GT(c.pid, 0);
    // The ground fills the middle of the window once the game scene runs.
    auto ground_shown = [](const qel::Image& shot) {
        int lit = 0, total = 0;
        for (std::uint32_t y = shot.height / 4; y < shot.height * 3 / 4; y += 4)
            for (std::uint32_t x = shot.width / 4; x < shot.width * 3 / 4; x += 4, ++total)
                if ((shot.at(x, y) & 0xFFFFFFu) != 0) ++lit;
        return lit > total / 2;
    };
    qel::Image shot;
    ASSERT_TRUE(Shoot(c, dir, shot)) << Output(c);
    EXPECT_FALSE(ground_shown(shot)) << "the title first";
    // Enter until the game shows (the window may not listen to keys yet).
    EXPECT_TRUE(WaitUntil([&] {
        press_key_in_window_of(c.pid, "Return");
        return Shoot(c, dir, shot) && ground_shown(shot);
    })) << Output(c);
    ::kill(c.pid, SIGTERM);
    const int status = WaitOrKill(c);
    ASSERT_NE(status, -1) << "did not quit\n" << Output(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output(c);
    const std::string out = Read(c.out);
    EXPECT_NE(out.find("faction/sample.dso loaded."), std::string::npos) << Output(c);
    EXPECT_NE(out.find("faction sample added."), std::string::npos) << Output(c);
    EXPECT_NE(out.find("GL_RENDERER: "), std::string::npos) << "the OpenGL report";
    Remove(c);
    fs::remove_all(dir);
}
