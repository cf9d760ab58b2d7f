// The configuration scripts against the settings they leave.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/config_script.h"
#include "src/failure_line.h"
#include "src/settings.h"

namespace fs = std::filesystem;

namespace {

// The settings and the failure line are shared by the whole process, so they are reset both before
// and after each test; the scripts live in a temporary folder of the test's own.
class ConfigScriptTest : public ::testing::Test {
protected:
    ConfigScriptTest()
    {
        // mkdtemp replaces the six X characters in place, so the template has to be a string that
        // can be written to.
        std::string tmpl = (fs::temp_directory_path() / "config-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        Reset();
    }
    ~ConfigScriptTest() override
    {
        fs::remove_all(dir);
        Reset();
    }
    static void Reset()
    {
        // Assigns to the shared objects and does not replace them, so references that a test took
        // earlier stay good and show the defaults again.
        get_settings() = GameSettings();
        get_window_settings() = WindowSettings();
        clear_failure_line();
    }
    void Write(const char* file, const std::string& text)
    {
        // Empty text means no such file, and removing it keeps a script of an earlier case from
        // running again.
        if (text.empty()) {
            fs::remove(dir / file);
            return;
        }
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the script is run.
        std::ofstream(dir / file) << text;
    }
    // Does not reset the settings: successive runs add up unless the test calls Reset() itself.
    void Run(const std::string& dso, const std::string& config)
    {
        Write("dso.lua", dso);
        Write("config.lua", config);
        run_config_script(dir.string());
    }
    fs::path dir;
};

} // namespace

TEST_F(ConfigScriptTest, EachFunctionAndItsArguments)
{
    const GameSettings& g = get_settings();
    const WindowSettings& w = get_window_settings();
    // The checks capture g and w by reference and are called after the run, so they see what that
    // script left. Bad arguments are not treated alike: the window size, address and names keep
    // their old value, while the player count and the delay become 0. The port wraps to 16 bits,
    // so 70000 is stored as 4464.
    struct Case {
        const char* what;
        std::string config;
        std::function<bool()> holds;
    } cases[] = {
        {"no call keeps every default", "x = 1",
         [&] {
             return w.width == 800 && w.height == 600 && w.flags == 0 && g.number_of_players == 2 &&
                    g.port == 10031 && g.client_delay == 260 && g.player_name == "hoge" &&
                    g.server_address == "127.0.0.1" && g.system_font == "resource/font16.f1b" &&
                    !g.noeffect && !g.nowait && !g.frameskip && g.plugin_names.empty();
         }},
        {"window size truncates", "set_window_size(1024.9, 768)", [&] { return w.width == 1024 && w.height == 768; }},
        {"window size from numeric strings", "set_window_size('640', '480')",
         [&] { return w.width == 640 && w.height == 480; }},
        {"window size needs two numbers", "set_window_size(1024)", [&] { return w.width == 800 && w.height == 600; }},
        {"window size ignores a table", "set_window_size({}, 768)", [&] { return w.width == 800 && w.height == 600; }},
        {"fullscreen", "enable_fullscreen()", [&] { return w.flags == 0x80000000u; }},
        {"flags", "enable_frameskip() enable_nowait() enable_noeffect()",
         [&] { return g.frameskip && g.nowait && g.noeffect; }},
        {"address and port", "set_server_address('127.0.0.2', 4000)",
         [&] { return g.server_address == "127.0.0.2" && g.port == 4000; }},
        {"address alone keeps the port", "set_server_address('localhost')",
         [&] { return g.server_address == "localhost" && g.port == 10031; }},
        {"port as unsigned 16 bits", "set_server_address('h', 70000)", [&] { return g.port == 70000 - 65536; }},
        {"address needs a string", "set_server_address(nil, 5)", [&] { return g.server_address == "127.0.0.1" && g.port == 10031; }},
        {"a number is taken as its text", "set_player_name(42)", [&] { return g.player_name == "42"; }},
        {"a name needs a string", "set_player_name()", [&] { return g.player_name == "hoge"; }},
        {"font", "set_system_font('resource/other.f1b')", [&] { return g.system_font == "resource/other.f1b"; }},
        {"players and delay", "set_num_player(4.7) set_client_delay(32)",
         [&] { return g.number_of_players == 4 && g.client_delay == 32; }},
        {"non-numbers give 0", "set_num_player('x') set_client_delay(nil)",
         [&] { return g.number_of_players == 0 && g.client_delay == 0; }},
        {"an error stops the rest of that script", "set_num_player(3) error('stop') set_client_delay(1)",
         [&] { return g.number_of_players == 3 && g.client_delay == 260; }},
        {"a syntax error changes nothing", "set_num_player(3", [&] { return g.number_of_players == 2; }},
        {"the base library is there, others are not", "if io == nil and type(print) == 'function' then set_num_player(9) end",
         [&] { return g.number_of_players == 9; }},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults, or a value left by the case before could satisfy its
        // check.
        Reset();
        Run("", c.config);
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

TEST_F(ConfigScriptTest, AWindowSizeThatCannotBeUsedIsRefusedWithALine)
{
    const WindowSettings& w = get_window_settings();
    struct Case {
        const char* config;
        int width, height; // what the settings hold after it
        bool refused;      // with a line that names the call
    };
    // Both sides must be from 1 to 8192, and one bad side refuses the pair: (640, 0) keeps 800 x
    // 600, not 640 wide. The value 1e300 is beyond the range of an int, and 0/0 is NaN in Lua,
    // which no range comparison accepts.
    const Case cases[] = {
        {"set_window_size(640, 480)", 640, 480, false},
        {"set_window_size(8192, 8192)", 8192, 8192, false},
        {"set_window_size(1, 1)", 1, 1, false},
        {"set_window_size(100000, 100000)", 800, 600, true},
        {"set_window_size(8193, 600)", 800, 600, true},
        {"set_window_size(1e300, -1e300)", 800, 600, true},
        {"set_window_size(-640, 0)", 800, 600, true},
        {"set_window_size(640, 0)", 800, 600, true},
        {"set_window_size(0/0, 480)", 800, 600, true},
        {"set_window_size('big', 600)", 800, 600, true},
        {"set_window_size(640)", 800, 600, true},
        {"set_window_size({}, 768)", 800, 600, true},
    };
    for (const Case& c : cases) {
        Reset();
        clear_failure_line();
        // Capture starts just before the run and ends right after it, so the output examined
        // belongs to this case alone.
        testing::internal::CaptureStdout();
        Run("", c.config);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(w.width, c.width) << c.config;
        EXPECT_EQ(w.height, c.height) << c.config;
        // Finding the prefix at position 0 means the line begins with the name of the call. An
        // accepted size must leave no such line, and the same text must also reach standard
        // output.
        EXPECT_EQ(failure_line().rfind("set_window_size: ", 0) == 0, c.refused) << c.config << ": " << failure_line();
        EXPECT_EQ(out.find("set_window_size: ") != std::string::npos, c.refused) << c.config << ": " << out;
    }
    clear_failure_line();
}

TEST_F(ConfigScriptTest, DsoScriptRunsFirstAndEffectsAccumulate)
{
    // Both scripts set the player name, so the one left shows which ran last; plugin names are
    // appended and so keep the order of the runs.
    Run("load_dso('faction/a.dso') set_player_name('first') enable_nowait()",
        "load_dso('faction/b.dso') set_player_name('second')");
    EXPECT_EQ(get_settings().plugin_names, (std::vector<std::string>{"faction/a.dso", "faction/b.dso"}));
    EXPECT_EQ(get_settings().player_name, "second");

    get_settings().nowait = false; // as the F11 key does
    // Only dso.lua is rewritten. config.lua still loads its one plugin, so this run adds two names
    // to the two already there, which makes 4.
    Write("dso.lua", "load_dso('faction/a.dso')");
    run_config_script(dir.string());
    EXPECT_EQ(get_settings().plugin_names.size(), 4u) << "names are appended again";
    EXPECT_FALSE(get_settings().nowait) << "this run no longer switches it on";

    // A broken dso.lua does not keep config.lua from running; missing files do nothing.
    Run("this is not lua", "set_num_player(5)");
    EXPECT_EQ(get_settings().number_of_players, 5);
    // Needed because missing scripts leave settings as they are: the 5 from the run above would
    // otherwise remain.
    Reset();
    Run("", "");
    EXPECT_EQ(get_settings().number_of_players, 2);
}

TEST_F(ConfigScriptTest, WorkingFolderByDefault)
{
    Write("config.lua", "set_client_delay(77)");
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    run_config_script();
    // The working folder belongs to the whole process and this one is deleted when the test ends,
    // so it is put back before anything is checked.
    fs::current_path(here);
    EXPECT_EQ(get_settings().client_delay, 77);
}
