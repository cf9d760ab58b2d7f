// The event log as a file that outlives its program: one line per event whatever bytes a peer
// put into names and values, and on disk within a second of game steps.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_objects.h"
#include "src/event_log.h"
#include "src/event_router.h"
#include "src/network_event_router.h"
#include "src/server_event_router.h"
#include "temp_dir.h"
#include "test_seed.h"

using testobj::MakeCall;
using testobj::MakeCreate;
using testobj::Scene;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Text of up to 12 bytes of any value, control bytes and backslashes more often than not.
std::string AnyText(std::mt19937& r)
{
    static const char likely[] = {'\n', '\r', '\x1b', '\\', '\0', '\x7f', '\t', 'x', ' ', '['};
    std::string s(r() % 13, ' ');
    for (char& c : s) c = r() % 2 ? likely[r() % sizeof likely] : char(r() % 256);
    return s;
}

// Reads back the escaped form: \\ is a backslash, \xHH the byte of two hex digits.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
        } else if (s.at(i + 1) == '\\') {
            out += '\\';
            ++i;
        } else {
            EXPECT_EQ(s.at(i + 1), 'x');
            out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        }
    }
    return out;
}

bool HasControlByte(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

} // namespace

TEST(EventLogText, ControlBytesAreEscapedAndReadBackWhole)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain name", "plain name"},
        {"two\nlines", "two\\x0alines"},
        {"\x1b[2J", "\\x1b[2J"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f\r", "del\\x7f\\x0d"},
        {"caf\xc3\xa9", "caf\xc3\xa9"}, // UTF-8 stays as it is
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_control_bytes(text), escaped) << escaped;

    std::mt19937 r(TestSeed(5705));
    for (int i = 0; i < 2000; ++i) {
        const std::string text = AnyText(r);
        const std::string escaped = escape_control_bytes(text);
        ASSERT_FALSE(HasControlByte(escaped)) << escaped;
        ASSERT_EQ(Unescape(escaped), text) << escaped;
    }
}

TEST(EventLogText, EveryEventIsOneLineOfTheFileAndOfStandardOutput)
{
    TempDir dir;
    Scene scene;
    scene.factories["F"] = [](GameObjectPtr) { return GameObjectPtr(new testobj::Faction(nullptr)); };
    std::mt19937 r(TestSeed(5705));
    std::vector<std::string> names, values;
    std::string path;
    testing::internal::CaptureStdout();
    {
        EventRouter router(scene, {dir.file(""), [] { return std::time_t(42); }});
        path = router.logPath();
        for (int i = 0; i < 300; ++i) {
            const std::string name = AnyText(r), value = AnyText(r);
            names.push_back(name);
            values.push_back(value);
            const std::uint32_t kinds[] = {EVENT_COMMAND, EVENT_CALL, EVENT_SYSTEM};
            switch (r() % 4) {
            // No factory has the name: "fetchCreateEvent: <name>" on standard output.
            case 0: router.push(Event{EVENT_CREATE, 0, 0, 0, MakeCreate(CREATE_FACTION, 100u + i, name)}); break;
            default: router.push(Event{kinds[r() % 3], 1, 2, 0, MakeCall(name, value)}); break;
            }
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    std::istringstream out_lines(out);
    for (std::string line; std::getline(out_lines, line);) {
        EXPECT_EQ(line.rfind("fetchCreateEvent: ", 0), 0u) << line;
        EXPECT_FALSE(HasControlByte(line)) << line;
    }

    const std::string log = ReadFile(path);
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log.back(), '\n');
    std::istringstream in(log);
    std::size_t k = 0;
    for (std::string line; std::getline(in, line); ++k) {
        ASSERT_LT(k, names.size()) << "more lines than events";
        EXPECT_FALSE(HasControlByte(line)) << line;
        // The name, and the string value after it, come back whole from the line.
        const std::string escaped_name = escape_control_bytes(names[k]);
        ASSERT_NE(line.find(" " + escaped_name), std::string::npos) << line;
        EXPECT_EQ(Unescape(escaped_name), names[k]);
        if (line.find(" create ") == std::string::npos) {
            EXPECT_NE(line.find(escaped_name + " string " + escape_control_bytes(values[k])), std::string::npos) << line;
        }
    }
    EXPECT_EQ(k, names.size()) << "one line per event";
}

TEST(EventLogFile, IsOnDiskWithinASecondOfGameSteps)
{
    // The recording router logs as it is given an event, the host as it relays it.
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        Scene scene;
        NetworkSetup setup;
        setup.port = 0; // any free port; a game of one starts at once
        setup.number_of_players = 1;
        std::shared_ptr<IEventRouter> router = create_event_router(kind, scene, {dir.file(""), {}}, &setup);
        const std::string path = dynamic_cast<EventRouter&>(*router).logPath();
        ASSERT_FALSE(path.empty());
        for (int round = 1; round <= 3; ++round) {
            for (int i = 0; i < 5; ++i) router->push(Event{EVENT_DESTROY, 1, std::uint32_t(i), 0, nullptr});
            for (int step = 0; step < EventRouter::steps_between_flushes; ++step) {
                router->update();
                ++scene.frame;
            }
            const std::string log = ReadFile(path);
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5 * round) << log;
        }
    }
}
