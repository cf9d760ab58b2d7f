// The sandbox application opening files: models from the menu, dropped on the window or
// handed over by the outside editor (and what cannot be read), the model-data dialog, and
// scenarios opened and closed from the menu.
#include "app/app_globals.h"
#include "app/camera.h"
#include "app/commands.h"
#include "app/device_objects.h"
#include "app/editor_handover.h"
#include "app/frame_move.h"
#include "app/menu_resources.h"
#include "app/model_data_dialog.h"
#include "app/render.h"
#include "app/sandbox_app.h"
#include "app/scenario_requests.h"
#include "app/script_calls.h"
#include "app/setting_dialog.h"
#include "app/title_picture.h"
#include "model/log.h"
#include "model/model_reader.h"
#include "platform/paths.h"
#include "platform/windowed/image_file.h"
#include "platform/windowed/midi_out.h"
#include "require_display.h"
#include "script/chunk_reader.h"
#include "script/rings.h"
#include "tests/bad_files.h"
#include "tests/file_text.h"
#include "tests/temp_folder.h"
#include "tests/windowed/test_app.h"
#include "world/environment.h"
#include "world/land.h"
#include "world/world.h"
#include "tests/windowed/sandbox_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <imgui.h>

// Failed opens come first, so each can be checked against the start-up model, then one good open
// and the dialog that shows it. The steps sit two frames apart because posted commands and dialog
// answers take effect between frames, not inside the callback.
TEST_F(SandboxApp, OpensModelsAndShowsTheModelData)
{
    WriteFile(dir_ / "Data/empty.txt", "Val{} Key{} Body{}");
    WriteFile(dir_ / "Data/bad.txt", "Val {}\nKey {}\nBody { Core() { N:Chip(foo=1) } }");
    // The CRLF endings and the leading comment are there for the dialog check below, which expects
    // exactly these bytes back. The Core and its one Chip give the count of 2.
    WriteFile(dir_ / "Data/two.txt", "// two chips\r\nVal {}\r\nKey {}\r\nBody {\r\n Core() { N:Chip() { } }\r\n}\r\n");
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    // The hook runs after the frame counter goes up and before the application's own FrameMove, so
    // frame 2 still sees the world as frame 1 left it.
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            const int chips = world::g_pWorld->m_nChips;
            EXPECT_EQ(a.OpenModelFile(dir_ / "Data/empty.txt"), model::kModelNeedCore);
            EXPECT_EQ(world::g_pWorld->m_nChips, chips) << "the model stays";
            EXPECT_EQ(a.OpenModelFile(dir_ / "Data/bad.txt"), model::kModelUnknownParam);
            EXPECT_EQ(world::g_pWorld->m_nChips, chips);
            EXPECT_EQ(a.OpenModelFile(dir_ / "Data/missing.txt"), model::kModelFileNotOpen);
            EXPECT_EQ(app::g_szModelName, "Basic.txt");
            // Copied by value before the next open, which puts another model's chips in the world.
            // Only x and z are compared afterwards; the height is left open.
            const world::CVector3 was = world::g_pWorld->m_apChips[0]->m_vPos;
            EXPECT_EQ(a.OpenModelFile(dir_ / "Data/two.txt"), 0);
            EXPECT_EQ(world::g_pWorld->m_nChips, 2);
            const world::CVector3 now = world::g_pWorld->m_apChips[0]->m_vPos;
            EXPECT_EQ(now.x, was.x) << "the new model stands where the old one was";
            EXPECT_EQ(now.z, was.z);
            EXPECT_EQ(app::g_szModelName, "two.txt");
            EXPECT_EQ(platform::JoinPath(app::g_Settings.CurrWorkDir, ""), dir_ / "Data/");
            a.PostCommand(app::kCmdShowModelData);
        }
        if (a.frames == 4) {
            app::ModelDataDialog* d = a.ModelDataDlg();
            // A failed ASSERT returns from this callback only, not from the test. The run goes on,
            // and frame 6 still closes the window.
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->Caption(), "Model-Data");
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: the weight's digits may be anything.
            EXPECT_EQ(d->Header().rfind("two.txt  Chips=2 (Cowl=0), Weight=", 0), 0u) << d->Header();
            EXPECT_EQ(d->Text(), "// two chips\r\nVal {}\r\nKey {}\r\nBody {\r\n Core() { N:Chip() { } }\r\n}\r\n");
            d->Post(1);
        }
        if (a.frames == 6) {
            EXPECT_EQ(a.ModelDataDlg(), nullptr);
            a.PostClose();
        }
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
}

TEST_F(SandboxApp, SurvivesDroppedFoldersAndPipesAndWritesItsSettingsAfterwards)
{
    const std::vector<BadFile> bad = MakeBadFiles(dir_, ".txt");
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            for (const BadFile& b : bad) {
                SDL_Event e{};
                e.type = SDL_DROPFILE;
                // SDL hands the ownership of a dropped file's name to whoever takes the event, who
                // releases it with SDL_free. The name must therefore come from SDL's own
                // allocator, not point into the test's string.
                e.drop.file = SDL_strdup(b.path.c_str());
                e.drop.windowID = SDL_GetWindowID(a.Window());
                SDL_PushEvent(&e);
            }
            // The menu's check mark and the setting are changed together so that they agree when
            // the settings are written at the end.
            a.MainMenu().Check(app::kCmdShowGhost, true);
            app::g_Settings.ShowGhost = 1; // a setting changed in this run
        }
        if (a.frames == 4) a.PostClose();
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    EXPECT_EQ(app::g_szModelName, "Basic.txt") << "the model stays";
    const auto& calls = sandbox.Scripted().Calls();
    // One message for each bad path, no more and no fewer. The count is fatal because the loop
    // after it would pass on an empty list.
    ASSERT_EQ(calls.size(), bad.size());
    for (const auto& c : calls) EXPECT_EQ(c.text, model::FormatModelError(model::kModelFileNotOpen, 0));
    EXPECT_NE(ReadFile(SettingsFile()).find("ShowGhost=1\n"), std::string::npos);
}

TEST(AppReaders, RefuseFoldersPipesAndFailingReads)
{
    TempFolder dir;
    for (const BadFile& b : MakeBadFiles(dir, ".png")) {
        gfx::Image image;
        EXPECT_FALSE(gfx::ReadPng(b.path, image)) << b.what;
        EXPECT_EQ(app::ModelDataText(b.path), "") << b.what;
        // A marker set anew for every path: a refused read must leave the previous scenario text
        // alone, not empty it.
        app::g_szScenarioText = "kept";
        EXPECT_FALSE(app::ReadScenarioFile(b.path)) << b.what;
        EXPECT_EQ(app::g_szScenarioText, "kept") << b.what;
    }
    // The text is a global, so the marker is taken out again for the tests that follow in this
    // process.
    app::g_szScenarioText.clear();
}

TEST_F(SandboxApp, TheOutsideEditorHandsOverAModelPath)
{
    WriteFile(dir_ / "Data/two.txt", "Val {}\nKey {}\nBody {\n Core() { N:Chip() { } }\n}\n");
    // Spells a path as the editor sends it: code 0 starts, each code 1 carries two characters with
    // the first in the low byte, code 2 asks for the open. "AB" travels as 0x4241; an odd last
    // character leaves the high byte zero.
    const auto spell = [](const std::string& path) {
        std::vector<platform::ChannelMessage> m{{0, 0}};
        // Each character passes through uint8_t before it is widened, since a negative char, such
        // as a UTF-8 byte, would otherwise set all the higher bits.
        for (size_t i = 0; i < path.size(); i += 2)
            m.push_back({1, static_cast<uint8_t>(path[i]) |
                                (i + 1 < path.size() ? static_cast<uint32_t>(static_cast<uint8_t>(path[i + 1])) << 8 : 0u)});
        m.push_back({2, 0});
        return m;
    };
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    std::string socket;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            socket = a.EditorChannel().Path();
            ASSERT_EQ(socket, dir_ / "run/Quillmorax3D/editor");
            // The unreadable path goes first, so the good one also shows that a failed hand-over
            // does not stop the next.
            ASSERT_TRUE(platform::UserChannel::Send(socket, spell(dir_ / "Data/missing.txt")));
            ASSERT_TRUE(platform::UserChannel::Send(socket, spell(dir_ / "Data/two.txt")));
        }
        if (a.frames == 5) a.PostClose();
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    EXPECT_EQ(app::g_szModelName, "two.txt");
    ASSERT_EQ(sandbox.Scripted().Calls().size(), 1u) << "the missing file's error";
    EXPECT_EQ(sandbox.Scripted().Calls()[0].text, model::FormatModelError(model::kModelFileNotOpen, 0));
    // The application object still exists here, so the socket must have gone by the end of Run,
    // not in a destructor.
    EXPECT_FALSE(fs::exists(socket)) << "the channel closes with the program";
}

// Feeds messages straight to the buffer, without a channel or window. In the table a zero byte
// ends the pair: 0x0041 adds only "A" and 0x4200 adds nothing. The unknown code 7 changes nothing,
// and code 0 empties the buffer whatever its value.
TEST(EditorHandOver, PathBufferMessages)
{
    app::EditorHandOver h;
    std::string open;
    const struct {
        uint32_t code, value;
        const char* path; // the buffer afterwards
    } steps[] = {
        {1, 0x4241, "AB"}, {1, 0x0041, "ABA"}, {1, 0x4200, "ABA"}, {7, 0x4343, "ABA"}, {0, 0x4444, ""},
        {1, 0x2F78, "x/"},
    };
    for (const auto& s : steps) {
        EXPECT_FALSE(h.Message(s.code, s.value, &open));
        EXPECT_EQ(h.Path(), s.path) << s.code << " " << s.value;
    }
    // Only code 2 returns true and hands out the path. It does not empty the buffer, so the
    // appends below continue after "x/".
    EXPECT_TRUE(h.Message(2, 0, &open));
    EXPECT_EQ(open, "x/");
    // Appends beyond the buffer's room are dropped, never written past it.
    for (int i = 0; i < 200; ++i) h.Message(1, 0x6261, nullptr);
    // The loop offers 400 characters on top of the 2 already held, and the buffer ends exactly
    // full.
    EXPECT_EQ(h.Path().size(), app::kEditorPathMax);
    EXPECT_EQ(h.Path().substr(0, 4), "x/ab");
}

TEST_F(SandboxApp, TheModelDataDialogIsSizedFromTheWindowAndReachesEveryLine)
{
    // A model with a line far wider than any window and more lines than a small one shows.
    std::string model = "// " + std::string(240, 'w') + "\nVal {}\nKey {}\nBody {\n Core() { N:Chip() { } }\n}\n";
    for (int i = 0; i < 120; ++i) model += "// line " + std::to_string(i) + "\n";
    WriteFile(dir_ / "Data/wide.txt", model);
    for (const auto& [width, height] : {std::pair{640, 480}, {1280, 1024}}) {
        fs::create_directories(fs::path(SettingsFile()).parent_path());
        // Written before the application is created, so that it starts at this size. The folder
        // has to be made first because the fixture only names it.
        WriteFile(SettingsFile(), "Width=" + std::to_string(width) + "\nHeight=" + std::to_string(height) + "\n");
        TestApp sandbox;
        sandbox.LimidFPS = 0;
        platform::ModelessDialog::Bounds bounds;
        app::ModelDataLayout layout;
        float lineWidth = 0;
        int menu = 0, shown = 0;
        sandbox.onFrame = [&](TestApp& a) {
            if (a.frames == 2) {
                ASSERT_EQ(a.OpenModelFile(dir_ / "Data/wide.txt"), 0);
                a.PostCommand(app::kCmdShowModelData);
            }
            // The counter moves only in frames where the dialog exists, so it counts from the
            // dialog's first appearance, whichever frame that is.
            if (a.ModelDataDlg() != nullptr && ++shown == 3) { // drawn twice: its size has settled
                bounds = a.ModelDataDlg()->LastBounds();
                layout = a.ModelDataDlg()->Layout();
                // Measured inside the frame, while ImGui's context and font exist; after Run it
                // would be too late.
                lineWidth = ImGui::CalcTextSize(("// " + std::string(240, 'w')).c_str()).x;
                menu = a.MenuBarHeight();
                a.PostClose();
            }
        };
        ASSERT_EQ(sandbox.Create(), 0);
        EXPECT_EQ(sandbox.Run(), 0);
        const std::string what = std::to_string(width) + "x" + std::to_string(height);
        // Proves that the measurements were taken, and that no further frame with the dialog
        // followed the close; otherwise the checks below would judge empty bounds.
        ASSERT_EQ(shown, 3) << what;
        EXPECT_GE(bounds.left, 0) << what;
        EXPECT_LE(bounds.right, width) << what;
        // The configured height is that of the area below the menu bar, so the window's bottom
        // edge lies at height + menu.
        EXPECT_LE(bounds.bottom, height + menu) << what;
        EXPECT_GE(bounds.right - bounds.left, width - 2 * app::kModelDataMargin[0] - 1) << what;
        EXPECT_GE(bounds.bottom - bounds.top, height - 2 * app::kModelDataMargin[1] - 1 - 8) << what;
        // Both scroll bars reach the ends of the text: the widest line and the last.
        EXPECT_GE(layout.scrollMaxX + layout.boxWidth, lineWidth) << what;
        EXPECT_GT(layout.scrollMaxY, 0) << what;
    }
}

TEST(ModelDataDialog, TextOfTheModelFile)
{
    TempFolder dir;
    EXPECT_EQ(app::ModelDataHeader("car.txt", 12, 1, 3.5f), "car.txt  Chips=12 (Cowl=1), Weight=3.500000");
    const std::string longLine(300, 'x');
    // 254 + 2 + 1 bytes: a cut at 255 would split the two-byte letter, so the first piece must
    // stop at 254 and the letter starts the next one.
    const std::string utf8 = std::string(254, 'a') + "\xC3\xA9" + "b"; // an accented letter across the cut
    const struct {
        std::string file, text;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"}, // each line once
        {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
        {longLine + "\n", std::string(255, 'x') + "\r\n" + std::string(45, 'x') + "\r\n"},
        {utf8 + "\n", std::string(254, 'a') + "\r\n\xC3\xA9" + "b\r\n"},
        {"", ""},
    };
    // Pieces hold at most 255 bytes and each ends in CRLF, also where the file had a bare LF or no
    // line end: 300 characters become 255 and 45.
    for (const auto& c : cases) {
        WriteFile(dir / "m.txt", c.file);
        EXPECT_EQ(app::ModelDataText(dir / "m.txt"), c.text) << c.file;
    }
    EXPECT_EQ(app::ModelDataText(dir / "none.txt"), "");
    // A file larger than the text holds is cut after its last whole piece.
    std::string big;
    // Each line becomes 100 characters and CRLF, 102 bytes, so the whole would need 102000.
    for (int i = 0; i < 1000; ++i) big += std::string(100, 'y') + "\n";
    WriteFile(dir / "big.txt", big);
    const std::string text = app::ModelDataText(dir / "big.txt");
    EXPECT_LT(text.size(), app::kModelDataTextSize);
    EXPECT_EQ(text.size() % 102, 0u);
    // With the two checks above, this pins the cut: only whole pieces are kept, and one more would
    // reach the size limit.
    EXPECT_GT(text.size(), app::kModelDataTextSize - 103);
}

TEST_F(SandboxApp, OpensAndClosesAScenarioFromTheMenu)
{
    TestApp sandbox;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            // The answer is queued before the command, because the scripted dialog takes the place
            // of a user. Frame 3 then checks that the cancelled choice left the scenario's name as
            // it was.
            a.Scripted().QueueFile(std::nullopt); // cancelled: nothing changes
            a.Command(app::kCmdOpenScenario);
        }
        if (a.frames == 3) {
            EXPECT_EQ(app::g_szScenarioName, "System.kxs");
            a.Scripted().QueueFile((dir_ / "Resources/Rings.kxs"));
            a.Command(app::kCmdOpenScenario);
        }
        if (a.frames == 5) {
            EXPECT_EQ(app::g_szScenarioName, "Rings.kxs");
            EXPECT_EQ(script::g_nScenarioError, 0) << script::g_szScenarioError;
            EXPECT_EQ(script::g_aRings[0].m_nState, 1);
            // A y of -1000000 is the value found again once the scenario is closed, so anything
            // above it shows that the scenario has set a target.
            EXPECT_GT(app::g_vCompassTarget.y, -1000000.0f);
            a.Command(app::kCmdCloseScenario);
        }
        if (a.frames == 7) {
            EXPECT_EQ(app::g_szScenarioName, "System.kxs");
            EXPECT_EQ(script::g_aRings[0].m_nState, 0);
            EXPECT_EQ(app::g_vCompassTarget.y, -1000000.0f);
            a.PostClose();
        }
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    const auto& calls = sandbox.Scripted().Calls();
    // The cancelled choice counts as well as the successful one, while closing asks for no file.
    // Being fatal, the count also ensures that the list is not empty before its last entry is
    // read.
    ASSERT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == "open"; }), 2);
    EXPECT_EQ(calls.back().caption, "Open Scenario-Data");
}
