// A model whose Lua block does not build (a syntax error, or an error raised at its top level)
// shows its "Lua compile error" line on the overlay, whichever way the model was opened:
// dropped on the window, chosen with File > Open, read again with Ctrl+U, or read again by the
// scenario's _RELOAD.
#include "app/app_globals.h"
#include "app/hud.h"
#include "app/hud_pass.h"
#include "app/menu_resources.h"
#include "app/sandbox_app.h"
#include "script/lua_host.h"
#include "script/script_output.h"
#include "tests/file_text.h"
#include "tests/windowed/sandbox_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kBody = "Val {}\nKey {}\nBody {\n Core() { N:Chip() { } }\n}\n";

// The overlay's line for the model's script, or "" when it draws none.
std::string ModelScriptLine()
{
    struct Measure : app::HudTextMeasure {
        int Width(app::HudFont, std::string_view text) const override { return 8 * static_cast<int>(text.size()); }
    };
    app::HudInput in = app::GatherHudInput(800, 600);
    in.showMessage = true;
    app::HudState state;
    app::HudDrawList list;
    app::BuildHudTexts(in, state, Measure(), list);
    for (const app::HudText& t : list.texts)
        if (t.text.rfind("Lua ", 0) == 0 || t.text.rfind("Script Error", 0) == 0) return t.text;
    return "";
}

} // namespace

TEST_F(SandboxApp, AModelLuaBlockThatDoesNotBuildShowsItsErrorWhateverOpenedIt)
{
    const struct {
        const char* what;
        const char* lua;
        const char* message; // part of Lua's message
    } kinds[] = {
        {"syntax error", "function OnFrame()\n  if x end\nend\n", "'then' expected"},
        {"error at the top level", "error('at the top')\n", "at the top"},
    };
    const std::string model = dir_ / "Data/m.txt";
    const std::string dropped = dir_ / "Data/dropped.txt";
    const std::string scenario = dir_ / "Data/reload.kxs";
    WriteFile(scenario, "done = false\nfunction OnFrame() if not done then done = true _RELOAD() end end\n");
    for (const auto& kind : kinds) {
        const std::string broken = kBody + "Lua {\n" + kind.lua + "}\n";
        WriteFile(dropped, broken);
        // Each way of opening: what it does to the (good) model open at its frame.
        const struct {
            const char* path;
            std::function<void(TestApp&)> open;
        } ways[] = {
            {"drop",
             [&](TestApp& a) {
                 SDL_Event e{};
                 e.type = SDL_DROPFILE;
                 e.drop.file = SDL_strdup(dropped.c_str());
                 e.drop.windowID = SDL_GetWindowID(a.Window());
                 SDL_PushEvent(&e);
             }},
            {"File > Open",
             [&](TestApp& a) {
                 a.Scripted().QueueFile(dropped);
                 a.Command(app::kCmdOpenChips);
             }},
            {"Ctrl+U",
             [&](TestApp& a) {
                 WriteFile(model, broken);
                 a.Command(app::kCmdReloadChips);
             }},
            {"_RELOAD",
             [&](TestApp& a) {
                 WriteFile(model, broken);
                 a.Scripted().QueueFile(scenario);
                 a.Command(app::kCmdOpenScenario);
             }},
        };
        TestApp sandbox;
        sandbox.LimidFPS = 0;
        size_t way = 0;
        int opened = 0; // the frame at which the way was taken
        sandbox.onFrame = [&](TestApp& a) {
            if (a.frames < 2) return;
            if (way == std::size(ways)) {
                a.PostClose();
                return;
            }
            SCOPED_TRACE(std::string(kind.what) + ", " + ways[way].path);
            if (opened == 0) {
                // A good model first: its script runs and shows no error.
                WriteFile(model, kBody + "Lua {\nfunction OnFrame() end\n}\n");
                ASSERT_EQ(a.OpenModelFile(model), 0);
                EXPECT_EQ(ModelScriptLine(), "");
                ways[way].open(a);
                opened = a.frames;
            } else if (a.frames == opened + 3) {
                const std::string line = ModelScriptLine();
                EXPECT_EQ(line.rfind("Lua compile error  ", 0), 0u) << line;
                EXPECT_NE(line.find(kind.message), std::string::npos) << line;
                EXPECT_EQ(script::g_pModelLua, nullptr);
                ++way;
                opened = 0;
            }
        };
        ASSERT_EQ(sandbox.Create(), 0);
        EXPECT_EQ(sandbox.Run(), 0);
        EXPECT_EQ(way, std::size(ways)) << kind.what;
        for (const auto& c : sandbox.Scripted().Calls()) EXPECT_NE(c.kind, "message") << c.text;
    }
}
