// The sandbox application in this process: start-up from a folder of start-up files, the
// dialogs of the settings and of the model, opening models, and the settings written at exit.
#include "app/app_globals.h"
#include "app/camera.h"
#include "app/commands.h"
#include "app/editor_handover.h"
#include "app/title_picture.h"
#include "app/device_objects.h"
#include "app/frame_move.h"
#include "app/menu_resources.h"
#include "app/render.h"
#include "app/scenario_requests.h"
#include "app/script_calls.h"
#include "app/model_data_dialog.h"
#include "app/sandbox_app.h"
#include "app/setting_dialog.h"
#include "model/log.h"
#include "model/model_reader.h"
#include "platform/paths.h"
#include "platform/windowed/image_file.h"
#include "script/chunk_reader.h"
#include "script/rings.h"
#include "world/land.h"
#include "platform/windowed/midi_out.h"
#include "require_display.h"
#include "tests/bad_files.h"
#include "tests/file_text.h"
#include "tests/temp_folder.h"
#include "tests/windowed/test_app.h"
#include "world/environment.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The application with a hook into its frames, scripted dialogs and recorded MIDI.
class TestApp : public app::CSandboxApp {
public:
    // Dialogs are answered from a queue and recorded instead of waiting for a user. The MIDI
    // opener runs when the application opens its output, so with the sound off it is not called
    // and midi stays null.
    TestApp()
    {
        SetDialogs(std::make_unique<platform::ScriptedDialogs>());
        SetMidiOpener([this] {
            auto out = std::make_unique<platform::RecordingMidiOut>();
            // The plain pointer is taken before the move, because the application owns the output
            // from then on. It points to the latest output opened and is good just as long as the
            // application keeps that one.
            midi = out.get();
            return std::unique_ptr<platform::MidiOut>(std::move(out));
        });
    }
    // The cast holds because the constructor installed ScriptedDialogs; a test that set other
    // dialogs would break it.
    platform::ScriptedDialogs& Scripted() { return static_cast<platform::ScriptedDialogs&>(GetDialogs()); }
    // As the menu or a shortcut sends it.
    void Command(int id) { OnCommand(id); }

    // Called at the start of each frame move, before the application's own work. A failed ASSERT
    // inside it leaves that one call, and the run goes on with the next frame; a test should
    // therefore post its close where an earlier failure does not skip it.
    std::function<void(TestApp&)> onFrame;
    // Raised before the hook runs, so the hook sees 1 in the first frame.
    int frames = 0;
    platform::RecordingMidiOut* midi = nullptr;
    std::vector<uint32_t> midiAtEnd;

protected:
    int FrameMove() override
    {
        ++frames;
        if (onFrame) onFrame(*this);
        return CSandboxApp::FrameMove();
    }
    int FinalCleanup() override
    {
        // Copied before the base class cleans up, since the output belongs to the application and
        // may not outlive this call.
        if (midi) midiAtEnd = midi->messages;
        return CSandboxApp::FinalCleanup();
    }
};

// A clean program folder (start-up files in "Resources", an empty "Data") as the current
// folder, and a settings folder of its own.
class SandboxApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        old_ = fs::current_path();
        // The tests work on a copy, so they can delete or replace start-up files without touching
        // the real ones.
        fs::copy(SANDBOX_RESOURCES_DIR, dir_ / "Resources", fs::copy_options::recursive);
        fs::create_directory(dir_ / "Data");
        // The variables must be set before a TestApp is constructed: the stored settings are
        // already in effect when its constructor returns.
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1), 0);
        fs::create_directory(dir_ / "run");
        // The XDG base directory specification wants the runtime folder open to its owner alone,
        // mode 0700. The editor's channel is created below it.
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1), 0);
        fs::current_path(dir_.Path());
        // What commands of an earlier test changed.
        for (uint8_t& r : world::g_abRegulation) r = 1;
        // These are globals of the process, and a new TestApp alone does not bring them back to a
        // known state.
        app::g_bShowForces = 0;
        app::g_bRequestModelDataDlg = app::g_bRequestSettingDlg = app::g_bRequestNetworkDlg = false;
        app::ResetCameraState();
        app::g_bShowAbout = false;
    }
    void TearDown() override
    {
        // Leaves the temporary folder first; dir_ is destroyed after TearDown, and the current
        // folder should not be one that is being removed.
        fs::current_path(old_);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_RUNTIME_DIR");
    }
    // Names the file without creating it. The application makes it on its own; a test that needs
    // it beforehand has to create the folders too.
    std::string SettingsFile() const { return dir_ / "config/Quillmorax3D/Quill.ini"; }

    TempFolder dir_;
    fs::path old_;
};

} // namespace

TEST_F(SandboxApp, StartsRunsTheSettingDialogAndWritesTheSettingsAtExit)
{
    const std::string shot = dir_ / "window.png";
    TestApp sandbox;
    // Red is in the low byte: 0x112233 is red 0x33 = 51, green 0x22 = 34 and blue 0x11 = 17, which
    // is what the fog colour shows in frame 9. The text writes the same number, so it reads blue
    // first.
    sandbox.Scripted().QueueColor(0x112233u); // the colour chooser's answer
    sandbox.onFrame = [&](TestApp& a) {
        // Posted commands and dialog buttons take effect later in the run, so each step here is
        // checked three frames after it was posted.
        if (a.frames == 3) a.PostCommand(app::kCmdExtra);
        if (a.frames == 6) {
            app::SettingDialog* d = a.SettingDlg();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->Caption(), "Setting Dialog");
            // Position 1 is the step that ends at a fog level of 600.
            EXPECT_EQ(d->SliderPosition(), 1);
            EXPECT_EQ(d->ColourText(), "FFE6C8");
            d->Post(app::kIdFogColourSet);
        }
        if (a.frames == 9) {
            app::SettingDialog* d = a.SettingDlg();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->ColourText(), "112233");
            EXPECT_EQ(app::g_vFogColor.x, 51.0f);
            EXPECT_EQ(app::g_vFogColor.y, 34.0f);
            EXPECT_EQ(app::g_vFogColor.z, 17.0f);
            d->SetSliderPosition(3);
            // Moving the slider changes the setting at once, before OK is posted. The levels
            // double from 300, so position 3 is 300 * 8 = 2400.
            EXPECT_EQ(app::g_Settings.FogLevel, 2400.0f);
            d->Post(app::kIdOk);
        }
        if (a.frames == 12) {
            EXPECT_EQ(a.SettingDlg(), nullptr);
        }
        // Asked for ten frames before the close, so that the picture is written by the time it is
        // read after Run.
        if (a.frames == 20) a.RequestScreenshot(shot);
        if (a.frames == 30) a.PostClose(); // the window is closed
    };
    ASSERT_EQ(sandbox.Create(), 0);
    ASSERT_NE(world::g_pWorld, nullptr);
    EXPECT_GT(world::g_pWorld->m_nChips, 1);
    EXPECT_EQ(sandbox.m_bShowTitle, 0);
    EXPECT_EQ(app::g_szModelName, "Basic.txt");
    EXPECT_EQ(app::g_szLandName, "Land.x");
    EXPECT_EQ(app::g_szScenarioName, "System.kxs");
    EXPECT_NE(app::g_szScenarioText.find("function OnInit"), std::string::npos);
    EXPECT_EQ(app::g_Settings.CurrWorkDir, dir_ / "Data");
    EXPECT_TRUE(sandbox.MainMenu().IsChecked(app::kCmdSound));
    EXPECT_FALSE(sandbox.MainMenu().IsChecked(app::kCmdShowGhost));
    EXPECT_TRUE(sandbox.MainMenu().IsChecked(app::kCmdLimitFps));
    // The value is a time between frames in milliseconds: 1000 / 30 is 33, rounded down.
    EXPECT_EQ(sandbox.LimidFPS, 33u);
    // The model stands on the land.
    const world::CChip& core = *world::g_pWorld->m_apChips[0];
    // The ground is measured at x = 0, z = 0, so the check relies on the model starting there.
    const float ground = world::LandHeightAt(world::g_pWorld->m_pLand, 0.0f, 0.0f);
    EXPECT_GT(core.m_vPos.y, ground);
    EXPECT_LT(core.m_vPos.y, ground + 5.0f);

    EXPECT_EQ(sandbox.Run(), 0);
    // The close posted in frame 30 ends the run without another frame move.
    EXPECT_EQ(sandbox.frames, 30);
    // The world is gone once Run returns. Whatever a test wants to know about it has to be read in
    // onFrame.
    EXPECT_EQ(world::g_pWorld, nullptr);
    // The start-up messages, then the dust noise's volume on channel 2, the engine note on
    // channel 1 and the crash drum's notes 35 and 42 on channel 10.
    ASSERT_GE(sandbox.midiAtEnd.size(), 4u);
    // A message has its status in the low byte and its data bytes above it: 0x3F4691 is status
    // 0x91 (note on, channel 2), note 0x46 = 70, velocity 0x3F = 63.
    EXPECT_EQ(std::vector<uint32_t>(sandbox.midiAtEnd.begin(), sandbox.midiAtEnd.begin() + 4),
              (std::vector<uint32_t>{0x7DC0u, 0x7EC1u, 0x0007B1u, 0x3F4691u}));
    for (size_t i = 4; i < sandbox.midiAtEnd.size(); ++i) {
        const uint32_t m = sandbox.midiAtEnd[i];
        // The third byte, the volume or the velocity, changes with the drive and is masked out.
        // The order of the messages is left open too, as it depends on what the car does.
        EXPECT_TRUE((m & 0xFF00FFFFu) == 0x07B1u || (m & 0xFFFFu) == 0x5090u || (m & 0xFFFFu) == 0x2399u ||
                    (m & 0xFFFFu) == 0x2A99u)
            << std::hex << m;
    }
    // One call in total, the colour chooser's, also means that no error message came up during
    // start-up or the run.
    ASSERT_EQ(sandbox.Scripted().Calls().size(), 1u);
    EXPECT_EQ(sandbox.Scripted().Calls()[0].kind, "colour");

    const std::string text = ReadFile(SettingsFile());
    EXPECT_NE(text.find("Width=640\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Height=480\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FogLevel=2400\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PlayerName=Player\n"), std::string::npos) << text;
    EXPECT_EQ(fs::current_path(), fs::path(platform::CurrentFolder())) << "back in the program folder";

    // The land is drawn over the fog colour in the lower half of the 3D area.
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot, image));
    size_t land = 0, all = 0;
    // Starts three quarters of the way down: in a picture 480 rows high, at row 360.
    for (int y = image.height / 2 + image.height / 4; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x, ++all)
            land += image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] !=
                    0xFFC8E6FFu;
    EXPECT_GT(land, all / 2);
}

TEST_F(SandboxApp, StoredSettingsChooseTheMarksAndOutOfRangeValuesAreMadeUsable)
{
    fs::create_directories(dir_ / "config/Quillmorax3D");
    // Written before the TestApp exists, because the constructor reads it. The values go past both
    // ends: 4294967295 is the largest 32-bit number, and 100 x 50 is below the smallest window.
    // The name holds a '#' that must not cut it short.
    WriteFile(SettingsFile(), "ShowGhost=1\nSound=0\nLimidFPS=4294967295\nFogLevel=1000\nWidth=100\nHeight=50\n"
                              "CurrWorkDir=" + (dir_ / "gone") + "\nPlayerName=A name with its colour#FF0000\n"
                              "CodePage=936\n");
    TestApp sandbox;
    EXPECT_EQ(script::SystemCodePage(), 936) << "double-byte scripts are read in the stored code page";
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 1) a.PostCommand(app::kCmdExtra);
        if (a.frames == 3) {
            ASSERT_NE(a.SettingDlg(), nullptr);
            // 1000 lies between the steps 600 and 1200 and shows as the upper one, position 2. The
            // slider is not moved, so the stored 1000 stays as it is.
            EXPECT_EQ(a.SettingDlg()->SliderPosition(), 2);
            a.PostClose();
        }
    };
    // Checked before Create, so the limit is applied when the settings are read.
    EXPECT_EQ(sandbox.LimidFPS, 1000u) << "at most a second between frames";
    sandbox.LimidFPS = 0; // keeps the test short; the stored value is kept
    ASSERT_EQ(sandbox.Create(), 0);
    // Width=100 and Height=50 are raised to 160 x 120.
    EXPECT_EQ(sandbox.ClientWidth(), 160);
    EXPECT_EQ(sandbox.ClientHeight(), 120);
    EXPECT_TRUE(sandbox.MainMenu().IsChecked(app::kCmdShowGhost));
    EXPECT_FALSE(sandbox.MainMenu().IsChecked(app::kCmdSound));
    EXPECT_EQ(sandbox.midi, nullptr) << "no MIDI with the sound off";
    EXPECT_EQ(app::g_Settings.CurrWorkDir, dir_ / "Data") << "a working folder that is gone";
    EXPECT_EQ(sandbox.Run(), 0);
    const std::string text = ReadFile(SettingsFile());
    // The file gets back the number it had, neither the limited 1000 nor the 0 set for this run:
    // the application's own LimidFPS is kept apart from the setting.
    EXPECT_NE(text.find("LimidFPS=4294967295\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FogLevel=1000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PlayerName=A name with its colour#FF0000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CodePage=936\n"), std::string::npos) << text;
    // The code page belongs to the process, and later tests would otherwise read their scripts as
    // code page 936.
    script::SetSystemCodePage(0);
}

TEST_F(SandboxApp, OpensModelsAndShowsTheModelData)
{
    // Three ways to go wrong or right: a body without a core, a parameter that a chip does not
    // know, and a sound model with CR LF line ends that the data dialog has to show unchanged.
    WriteFile(dir_ / "Data/empty.txt", "Val{} Key{} Body{}");
    WriteFile(dir_ / "Data/bad.txt", "Val {}\nKey {}\nBody { Core() { N:Chip(foo=1) } }");
    WriteFile(dir_ / "Data/two.txt", "// two chips\r\nVal {}\r\nKey {}\r\nBody {\r\n Core() { N:Chip() { } }\r\n}\r\n");
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            // Remembered so that each failed opening can be compared with it: the reader may not
            // take the old model away before the new one is known to be good.
            const int chips = world::g_pWorld->m_nChips;
            EXPECT_EQ(a.OpenModelFile(dir_ / "Data/empty.txt"), model::kModelNeedCore);
            EXPECT_EQ(world::g_pWorld->m_nChips, chips) << "the model stays";
            EXPECT_EQ(a.OpenModelFile(dir_ / "Data/bad.txt"), model::kModelUnknownParam);
            EXPECT_EQ(world::g_pWorld->m_nChips, chips);
            EXPECT_EQ(a.OpenModelFile(dir_ / "Data/missing.txt"), model::kModelFileNotOpen);
            EXPECT_EQ(app::g_szModelName, "Basic.txt");
            // Both positions are taken within the same frame move, with no physics step in
            // between, so x and z can be compared exactly. The height is not compared.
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
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->Caption(), "Model-Data");
            // rfind with position 0 looks for the text at the very start and nowhere else, so this
            // is a test for a prefix. The weight's digits stay open.
            EXPECT_EQ(d->Header().rfind("two.txt  Chips=2 (Cowl=0), Weight=", 0), 0u) << d->Header();
            EXPECT_EQ(d->Text(), "// two chips\r\nVal {}\r\nKey {}\r\nBody {\r\n Core() { N:Chip() { } }\r\n}\r\n");
            // Closes the dialog; frame 6 finds it gone.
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

TEST_F(SandboxApp, DeviceObjectsComeBackAfterAResizeAndAFullScreenSwitch)
{
    const std::string shot = dir_ / "after.png";
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    int menuBar = 0;
    // Starts as false, so a run that ends before frame 10 fails the test instead of passing
    // unseen.
    bool allBack = false;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            EXPECT_TRUE(a.Resize3DEnvironment());
        }
        if (a.frames == 4) {
            // Read in the frame of the screenshot, because the picture includes the menu bar and
            // the positions below are counted from under it.
            menuBar = a.MenuBarHeight();
            a.RequestScreenshot(shot);
        }
        // Two toggles, into full screen and back, with a frame in between for the first to be
        // carried out.
        if (a.frames == 6 || a.frames == 8) a.PostCommand(platform::kCommandToggleFullscreen);
        if (a.frames == 10) {
            // Looked at inside a frame, while the application still holds its device objects. One
            // empty handle among the sprite, the buffers, the textures or the meshes turns the
            // result false.
            allBack = app::g_pSprite && app::g_pLineVB && app::g_pSkyBox && app::LandDrawMesh();
            for (const auto& t : app::g_apHudTextures) allBack = allBack && t;
            for (const auto& m : app::g_apMeshes) allBack = allBack && m;
            a.PostClose();
        }
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    EXPECT_TRUE(allBack);

    // After the reset: the textured sky above, the land below, the car in the middle: its core
    // in the model's colour and the dark spokes of its wheels.
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot, image));
    // Pixels lie row by row from the top, as 0xAARRGGBB.
    const auto at = [&](int x, int y) {
        return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
    };
    const uint32_t sky = at(image.width / 2, menuBar + 3);
    // The 20 is added to red instead of being taken from blue, because the values are unsigned and
    // a difference could wrap around.
    EXPECT_GT(sky & 0xFF, ((sky >> 16) & 0xFF) + 20) << std::hex << sky << ": blue, from the sky's image";
    const uint32_t land = at(image.width / 2, image.height - 3);
    EXPECT_NE(land, 0xFF000000u);
    EXPECT_NE(land, sky);
    int core = 0, spokes = 0;
    // The middle of the 3D area, not of the picture: with a menu bar of 20 rows in a picture of
    // 500 it is 20 + 480 / 2 = 260.
    const int cy = menuBar + (image.height - menuBar) / 2;
    for (int y = cy - 40; y < cy + 40; ++y)
        for (int x = image.width / 2 - 80; x < image.width / 2 + 80; ++x) {
            const uint32_t p = at(x, y);
            const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            // Strong red and green with little blue count as the core's yellow; a pixel whose
            // brightest channel is below 70 counts as a spoke. The bounds are wide because
            // lighting shades both.
            core += r > 180 && g > 150 && b < 80;
            spokes += std::max({r, g, b}) < 70;
        }
    EXPECT_GT(core, 20);
    EXPECT_GT(spokes, 10);
    // The attitude compass's red fin in its onboard view at (W - 395, H - 71).
    int fin = 0;
    // The view is a square of 64 x 64 pixels, which ends 7 rows above the bottom edge.
    for (int y = image.height - 71; y < image.height - 7; ++y)
        for (int x = image.width - 395; x < image.width - 331; ++x) {
            const uint32_t p = at(x, y);
            fin += ((p >> 16) & 255) > 200 && ((p >> 8) & 255) < 60 && (p & 255) < 60;
        }
    EXPECT_GT(fin, 3);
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
                // SDL leaves the dropped name to the receiver, who frees it with SDL_free, so it
                // has to be a copy made by SDL and not the string's own memory.
                e.drop.file = SDL_strdup(b.path.c_str());
                e.drop.windowID = SDL_GetWindowID(a.Window());
                SDL_PushEvent(&e);
            }
            a.MainMenu().Check(app::kCmdShowGhost, true);
            // The setting is changed in the same frame in which the drops are queued, so finding
            // it in the file shows that the run got past them to its normal end.
            app::g_Settings.ShowGhost = 1; // a setting changed in this run
        }
        if (a.frames == 4) a.PostClose();
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    EXPECT_EQ(app::g_szModelName, "Basic.txt") << "the model stays";
    const auto& calls = sandbox.Scripted().Calls();
    // One message for each dropped path: none was skipped, and none led to a second error.
    ASSERT_EQ(calls.size(), bad.size());
    for (const auto& c : calls) EXPECT_EQ(c.text, model::FormatModelError(model::kModelFileNotOpen, 0));
    EXPECT_NE(ReadFile(SettingsFile()).find("ShowGhost=1\n"), std::string::npos);
}

TEST_F(SandboxApp, AFailedStartStillWritesTheSettings)
{
    fs::remove(dir_ / "Resources/System.kxs");
    // The name exists but cannot be read as a file, which is a different case from a missing one.
    fs::create_directory(dir_ / "Resources/System.kxs"); // a folder where the scenario should be
    TestApp sandbox;
    // Run is not called here, so the settings file checked next was written by the failing Create
    // itself.
    EXPECT_LT(sandbox.Create(), 0);
    EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
    ASSERT_FALSE(sandbox.Scripted().Calls().empty());
}

TEST(AppReaders, RefuseFoldersPipesAndFailingReads)
{
    TempFolder dir;
    for (const BadFile& b : MakeBadFiles(dir, ".png")) {
        gfx::Image image;
        EXPECT_FALSE(gfx::ReadPng(b.path, image)) << b.what;
        EXPECT_EQ(app::ModelDataText(b.path), "") << b.what;
        // Set anew for each file, so that a reader which empties the text before it fails is
        // noticed every time.
        app::g_szScenarioText = "kept";
        EXPECT_FALSE(app::ReadScenarioFile(b.path)) << b.what;
        EXPECT_EQ(app::g_szScenarioText, "kept") << b.what;
    }
    // The text is a global, and "kept" would otherwise be seen by the tests that follow.
    app::g_szScenarioText.clear();
}

TEST_F(SandboxApp, CommandsChangeTheirStateAndItsCheckMark)
{
    using world::g_abRegulation;
    auto& s = app::g_Settings;
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    // Each row gives a command and a way to read the state it switches. The state is a function,
    // not a value, because it is read before the command, after it and after the second one. The
    // network command just raises a request, so its item has no mark to compare.
    const struct {
        int id;
        std::function<bool()> state;
        bool marked; // the item's check mark shows the state
    } cases[] = {
        {app::kCmdGravity, [] { return g_abRegulation[world::kRegGravity] != 0; }, true},
        {app::kCmdAirResistance, [] { return g_abRegulation[world::kRegAir] != 0; }, true},
        {app::kCmdWheelTorque, [] { return g_abRegulation[world::kRegTorque] != 0; }, true},
        {app::kCmdJet, [] { return g_abRegulation[world::kRegJet] != 0; }, true},
        {app::kCmdUnbreakable, [] { return g_abRegulation[world::kRegUnbreakable] != 0; }, true},
        {app::kCmdScript, [] { return g_abRegulation[world::kRegScript] != 0; }, true},
        {app::kCmdCcd, [] { return g_abRegulation[world::kRegCamera] != 0; }, true},
        {app::kCmdShowShadow, [&] { return s.ShowShadowFlag != 0; }, true},
        {app::kCmdShowDust, [&] { return s.ShowDustFlag != 0; }, true},
        {app::kCmdShowCowl, [&] { return s.ShowCowl != 0; }, true},
        {app::kCmdShowGhost, [&] { return s.ShowGhost != 0; }, true},
        {app::kCmdDithering, [&] { return s.DitherFlag != 0; }, true},
        {app::kCmdTextureAlpha, [&] { return s.TextureAlpha != 0; }, true},
        {app::kCmdBackFaces, [&] { return s.BackFaces != 0; }, true},
        {app::kCmdShowMeter, [&] { return s.ShowMeter != 0; }, true},
        {app::kCmdShowRegulation, [&] { return s.ShowRegulation != 0; }, true},
        {app::kCmdShowMessage, [&] { return s.ShowMessage != 0; }, true},
        {app::kCmdShowVariable, [&] { return s.ShowVariable != 0; }, true},
        {app::kCmdShowForces, [] { return app::g_bShowForces != 0; }, true},
        {app::kCmdLimitFps, [&] { return sandbox.LimidFPS == 33 && s.LimidFPS == 33; }, true},
        {app::kCmdSound, [&] { return s.Sound != 0 && app::g_pMidiOut != nullptr; }, true},
        {app::kCmdNetwork, [] { return app::g_bRequestNetworkDlg; }, false},
        {app::kCmdAbout, [] { return app::g_bShowAbout; }, true},
    };
    // Also a global of the process; the check further down expects it to go from 0 to 1.
    app::g_bOnModeRequest = 0;
    sandbox.onFrame = [&](TestApp& a) {
        // The whole test happens inside one frame move, so no request raised here is carried out
        // between two checks.
        if (a.frames != 2) return;
        world::CWorld& w = *world::g_pWorld;
        w.m_bPaused = 1; // the flags alone, no frame step in between
        for (const auto& c : cases) {
            // The test does not assume a starting value; it asks for a change and then for the way
            // back. Each command thus leaves the state as it found it, and the rows do not depend
            // on their order. LimidFPS shows this: it starts at 0, goes to 33 and leaves 33 again.
            const bool before = c.state();
            a.Command(c.id);
            EXPECT_NE(c.state(), before) << c.id;
            if (c.marked) {
                EXPECT_EQ(a.MainMenu().IsChecked(c.id), c.state()) << c.id;
            }
            // The physics follows gravity and the unbreakable flag at once.
            if (c.id == app::kCmdGravity) {
                EXPECT_EQ(w.m_vGravity.y, c.state() ? -9.807f : 0.0f);
            }
            if (c.id == app::kCmdUnbreakable) {
                // The world keeps the opposite flag: unbreakable on means m_bBreaking is 0.
                EXPECT_EQ(w.m_bBreaking, c.state() ? 0 : 1);
            }
            a.Command(c.id);
            EXPECT_EQ(c.state(), before) << c.id << ": a second time goes back";
        }
        // Sound switched on again opens the output with its start-up messages.
        a.Command(app::kCmdSound);
        a.Command(app::kCmdSound);
        ASSERT_NE(a.midi, nullptr);
        EXPECT_EQ(a.midi->messages, (std::vector<uint32_t>{0x7DC0u, 0x7EC1u, 0x0007B1u, 0x3F4691u}));

        // Reset Setting: sound on, the display flags at their defaults, 30 frames a second.
        a.Command(app::kCmdSound);
        // Moves each of these flags away from its default, so that Reset Setting has something to
        // change in all of them.
        for (int id : {app::kCmdShowShadow, app::kCmdShowDust, app::kCmdDithering, app::kCmdShowCowl,
                       app::kCmdTextureAlpha, app::kCmdShowGhost, app::kCmdBackFaces})
            a.Command(id);
        a.Command(app::kCmdResetSetting);
        EXPECT_EQ(s.Sound, 1u);
        EXPECT_NE(app::g_pMidiOut, nullptr);
        EXPECT_EQ(a.LimidFPS, 33u);
        for (int id : {app::kCmdShowShadow, app::kCmdShowDust, app::kCmdDithering, app::kCmdShowCowl,
                       app::kCmdTextureAlpha, app::kCmdSound, app::kCmdLimitFps})
            EXPECT_TRUE(a.MainMenu().IsChecked(id)) << id;
        for (int id : {app::kCmdShowGhost, app::kCmdBackFaces}) EXPECT_FALSE(a.MainMenu().IsChecked(id)) << id;
        // Each flag is 0 or 1, so the sum of five shows all five to be on.
        EXPECT_EQ(s.ShowShadowFlag + s.ShowDustFlag + s.DitherFlag + s.ShowCowl + s.TextureAlpha, 5u);
        EXPECT_EQ(s.ShowGhost + s.BackFaces, 0u);
        // Reset Setting brought the frame limit back; it is lifted again for the rest of the run.
        // The setting itself keeps 33, which is what the file shows at the end.
        a.LimidFPS = 0;

        a.Command(app::kCmdOnMode);
        EXPECT_EQ(app::g_bOnModeRequest, 1);
        app::g_bOnModeRequest = 0;

        // Commands that the next frame move carries out only ask for it.
        app::CInputState& in = a.m_InputState;
        const struct {
            int id;
            int32_t* request;
        } requests[] = {
            {app::kCmdOpenChips, &in.m_bOpenChips},       {app::kCmdOpenLand, &in.m_bOpenLand},
            {app::kCmdOpenGame, &in.m_bOpenGame},         {app::kCmdOpenScenario, &in.m_bOpenScenario},
            {app::kCmdCloseScenario, &in.m_bCloseScenario}, {app::kCmdReloadChips, &in.m_bReload},
            {app::kCmdConfigureInput, &in.m_bConfigureInput}, {app::kCmdConfigureDisplay, &in.m_bConfigureDisplay},
            {app::kCmdLoadLog, &in.m_bLoadLog},
        };
        // Each request is cleared right after its check. One left standing would make the next
        // frame move open a dialog or load something.
        for (const auto& r : requests) {
            a.Command(r.id);
            EXPECT_EQ(*r.request, 1) << r.id;
            *r.request = 0;
        }
        const struct {
            int id;
            int32_t request;
        } logs[] = {{app::kCmdLogRecord, model::kLogRequestRecord},
                    {app::kCmdLogStop, model::kLogRequestStop},
                    {app::kCmdLogPlay, model::kLogRequestPlay}};
        // The three log commands share one field, where the latest request replaces the one
        // before. It is put back to none below, so that the next frame starts no log.
        for (const auto& l : logs) {
            a.Command(l.id);
            EXPECT_EQ(model::g_Log.m_nRequest, l.request) << l.id;
        }
        model::g_Log.m_nRequest = model::kLogRequestNone;
        // Nothing recorded: Save Log says so and asks for nothing.
        a.Scripted().ClearCalls();
        a.Command(app::kCmdSaveLog);
        EXPECT_EQ(in.m_bSaveLog, 0);
        ASSERT_EQ(a.Scripted().Calls().size(), 1u);
        EXPECT_EQ(a.Scripted().Calls()[0].text, "No Log-Data!");
        EXPECT_EQ(a.Scripted().Calls()[0].icon, platform::MessageIcon::Exclamation);

        // Two dialog requests before the next frame cancel each other.
        a.Command(app::kCmdShowModelData);
        a.Command(app::kCmdShowModelData);
        EXPECT_FALSE(app::g_bRequestModelDataDlg);

        // Regulation set from outside (a course, a log, a script) and applied.
        g_abRegulation[world::kRegGravity] = 0;
        g_abRegulation[world::kRegUnbreakable] = 0;
        g_abRegulation[world::kRegScript] = 0;
        // Writing the flags alone changes neither the menu nor the world; this call carries them
        // over to both. Air resistance was left at 1 and keeps its mark.
        app::ApplyRegulation();
        EXPECT_FALSE(a.MainMenu().IsChecked(app::kCmdGravity));
        EXPECT_FALSE(a.MainMenu().IsChecked(app::kCmdScript));
        EXPECT_TRUE(a.MainMenu().IsChecked(app::kCmdAirResistance));
        EXPECT_EQ(w.m_vGravity.y, 0.0f);
        EXPECT_EQ(w.m_bBreaking, 1);
        w.m_bPaused = 0;
        a.PostClose();
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    EXPECT_NE(ReadFile(SettingsFile()).find("LimidFPS=33\n"), std::string::npos);
}

TEST_F(SandboxApp, ChoosingTheActiveViewAgainFollowsTheNextLooseModel)
{
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames != 2) return;
        world::CWorld& w = *world::g_pWorld;
        w.m_bPaused = 1;
        // Chip 5 is used below, so the model needs at least six chips.
        ASSERT_GE(w.m_nChips, 6);
        w.DetachChip(*w.m_apChips[3]); // loose and whole: followed
        w.DetachChip(*w.m_apChips[5]);
        w.m_apChips[5]->m_nState = 2; // broken off: passed over
        // The first command just switches to the view and leaves the target at chip 0. It is the
        // repeated command that moves on.
        a.Command(app::kCmdViewC);
        EXPECT_EQ(app::g_nViewType, 2);
        EXPECT_EQ(app::g_nTargetChip, 0);
        for (int id : {app::kCmdViewA, app::kCmdViewB, app::kCmdViewD, app::kCmdViewJ, app::kCmdUserView})
            EXPECT_FALSE(a.MainMenu().IsChecked(id)) << id;
        EXPECT_TRUE(a.MainMenu().IsChecked(app::kCmdViewC));
        // From 0 the next loose model is 3. From 3, chip 5 is passed over because of its state,
        // and the search wraps around to 0; then it is 3 again.
        const int expected[] = {3, 0, 3};
        for (int target : expected) {
            a.Command(app::kCmdViewC);
            EXPECT_EQ(app::g_nTargetChip, target);
        }
        a.Command(app::kCmdViewJ);
        EXPECT_EQ(app::g_nViewType, 9);
        EXPECT_EQ(app::g_nTargetChip, 3) << "another view keeps the followed model";
        a.PostClose();
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
}

TEST_F(SandboxApp, TheOutsideEditorHandsOverAModelPath)
{
    WriteFile(dir_ / "Data/two.txt", "Val {}\nKey {}\nBody {\n Core() { N:Chip() { } }\n}\n");
    // Spells a path as the editor sends it: code 0 empties the buffer, code 1 brings two
    // characters with the first in the low byte, code 2 ends the path. "two" becomes 0x7774 and
    // 0x006F: with an odd length the last high byte is 0.
    const auto spell = [](const std::string& path) {
        std::vector<platform::ChannelMessage> m{{0, 0}};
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
            // Kept in a variable outside the hook, because the last check needs the path after the
            // channel is closed.
            socket = a.EditorChannel().Path();
            ASSERT_EQ(socket, dir_ / "run/Quillmorax3D/editor");
            // The missing file goes first: its error may not keep the path sent after it from
            // being opened.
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
    EXPECT_FALSE(fs::exists(socket)) << "the channel closes with the program";
}

TEST(TitlePicture, CentredFourFifthsDownAndClippedToTheArea)
{
    const struct {
        int areaW, areaH, w, h, x, y;
    } places[] = {{640, 480, 256, 80, 192, 320}, {101, 50, 20, 11, 40, 31}, {100, 50, 300, 100, -100, -40}};
    for (const auto& p : places) {
        const app::TitlePlace at = app::PlaceTitle(p.areaW, p.areaH, p.w, p.h);
        EXPECT_EQ(at.x, p.x) << p.areaW;
        EXPECT_EQ(at.y, p.y) << p.areaW;
    }
    REQUIRE_DISPLAY();
    TempFolder dir;
    gfx::Image red{20, 10, std::vector<gfx::Color>(200, 0xFFFF0000u)};
    ASSERT_TRUE(gfx::WritePng(dir / "t.png", red));
    gfx::Image huge{700, 600, std::vector<gfx::Color>(700 * 600, 0xFF00FF00u)};
    ASSERT_TRUE(gfx::WritePng(dir / "huge.png", huge));
    RecordingApp a; // a 320 x 240 area
    ASSERT_EQ(a.Create(), 0);
    ASSERT_TRUE(app::DrawTitlePicture(a.Device(), dir / "t.png"));
    // This gives x = (320 - 20) / 2 = 150 and y = (240 - 10) * 4 / 5 = 184. The opposite corners
    // must be red and the pixels just left of and below the picture still black, which fixes both
    // its place and its size.
    const app::TitlePlace at = app::PlaceTitle(320, 240, 20, 10);
    const std::vector<gfx::Color> px = a.Device().ReadPixels(0, 0, 320, 240);
    const auto pixel = [&](int x, int y) { return px[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)]; };
    EXPECT_EQ(pixel(at.x, at.y), 0xFFFF0000u);
    EXPECT_EQ(pixel(at.x + 19, at.y + 9), 0xFFFF0000u);
    EXPECT_EQ(pixel(at.x - 1, at.y), 0xFF000000u);
    EXPECT_EQ(pixel(at.x, at.y + 10), 0xFF000000u);
    // At 700 x 600 the picture starts at (-190, -288) and reaches past the right and bottom edges,
    // so the first and the last pixel of the area both have to be green.
    ASSERT_TRUE(app::DrawTitlePicture(a.Device(), dir / "huge.png"));
    const std::vector<gfx::Color> all = a.Device().ReadPixels(0, 0, 320, 240);
    EXPECT_EQ(all.front(), 0xFF00FF00u);
    EXPECT_EQ(all.back(), 0xFF00FF00u);
    EXPECT_FALSE(app::DrawTitlePicture(a.Device(), dir / "missing.png"));
    // The close is posted before Run, so that Run returns soon instead of waiting for a user.
    a.PostClose();
    a.Run();
}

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
    // Code 2 hands the path over and is the one that returns true. The buffer itself is kept,
    // which is why the appends below follow on from "x/".
    EXPECT_TRUE(h.Message(2, 0, &open));
    EXPECT_EQ(open, "x/");
    // Appends beyond the buffer's room are dropped, never written past it.
    for (int i = 0; i < 200; ++i) h.Message(1, 0x6261, nullptr);
    EXPECT_EQ(h.Path().size(), app::kEditorPathMax);
    EXPECT_EQ(h.Path().substr(0, 4), "x/ab");
}

TEST_F(SandboxApp, SceneShowsWaterAndTheOverlayWhereTheyBelong)
{
    const std::string withHud = dir_ / "hud.png", without = dir_ / "plain.png";
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    int menuBar = 0;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            // The user view straight down onto the lake of the default land.
            app::g_nViewType = -1;
            app::g_vUserEye = world::CVector3(95, 40, 70);
            app::g_vUserLookAt = world::CVector3(95, -6, 70);
            // The eye is straight above the point looked at, so the view runs along y. The up
            // vector must not be parallel to it and is therefore z.
            app::g_vUserUp = world::CVector3(0, 0, 1);
        }
        if (a.frames == 4) {
            menuBar = a.MenuBarHeight();
            a.RequestScreenshot(withHud);
        }
        // Switched off after the first picture and well before the second, so the overlay is what
        // differs between them.
        if (a.frames == 5) app::g_Settings.ShowMeter = app::g_Settings.ShowRegulation = 0;
        if (a.frames == 7) a.RequestScreenshot(without);
        if (a.frames == 9) a.PostClose();
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);

    gfx::Image hud, plain;
    ASSERT_TRUE(gfx::ReadPng(withHud, hud));
    ASSERT_TRUE(gfx::ReadPng(without, plain));
    ASSERT_EQ(hud.width, plain.width);
    // H is the height without the menu bar. The positions below are those of the back buffer, and
    // at() adds the bar again.
    const int W = static_cast<int>(hud.width), H = static_cast<int>(hud.height) - menuBar;
    // Back-buffer pixel (x, y) of an image.
    const auto at = [&](const gfx::Image& im, int x, int y) {
        return im.pixels[static_cast<size_t>(y + menuBar) * im.width + static_cast<size_t>(x)];
    };
    const auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    // Pixels of a back-buffer rectangle that differ between the two pictures, and whether one
    // of the first picture's pixels there passes the test. The water's shade moves a little from
    // frame to frame: a difference counts when a channel changes by more than a few steps.
    const auto differing = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t a = at(hud, x, y), b = at(plain, x, y);
                bool differs = false;
                // The alpha byte, at shift 24, is left out.
                for (int shift : {0, 8, 16}) differs = differs || std::abs(channel(a, shift) - channel(b, shift)) > 8;
                n += differs;
            }
        return n;
    };
    // Looks at the first picture alone, the one with the overlay, and stops at the first pixel
    // that passes.
    const auto any = [&](int x0, int y0, int x1, int y1, auto test) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (test(at(hud, x, y))) return true;
        return false;
    };

    // The water over the lake's silt: blue where the ground is yellow-brown.
    const uint32_t lake = at(hud, W / 2, H / 2);
    EXPECT_GT(channel(lake, 0), channel(lake, 16) + 30) << std::hex << lake;
    // No difference in this square of 40 x 40 also shows that the two pictures match apart from
    // the overlay, so the counts below can be put down to it.
    EXPECT_EQ(differing(W / 2 - 20, H / 2 - 20, W / 2 + 20, H / 2 + 20), 0); // no overlay there

    // The first dial in the bottom-right corner, the regulation boxes at the top right.
    EXPECT_GT(differing(W - 128, H - 117, W, H), 2000);
    EXPECT_GT(differing(W - 212, 11, W - 10, 31), 500);
    // The view letter "X" in red on its box; the regulation letters in grey.
    EXPECT_TRUE(any(W - 205, 14, W - 195, 28, [&](uint32_t c) {
        return channel(c, 16) > 180 && channel(c, 8) < 90 && channel(c, 0) < 90;
    }));
    EXPECT_TRUE(any(W - 171, 14, W - 161, 28, [&](uint32_t c) {
        // Grey here means each channel strictly between 175 and 225, that is, near 200.
        return std::abs(channel(c, 16) - 200) < 25 && std::abs(channel(c, 8) - 200) < 25 && std::abs(channel(c, 0) - 200) < 25;
    }));
}

TEST_F(SandboxApp, ModelScriptLinesLandInTheFrame)
{
    WriteFile(dir_ / "Data/line.txt",
              "Val{} Key{} Body{ Core(){} } Script { _SETCOLOR(#FF00FF):_MOVE2D(0,-1):_LINE2D(0,1) }");
    const std::string shot = dir_ / "line.png";
    // Remembered and put back after the run, because the regulation is shared by the whole
    // process.
    const uint8_t scripts = world::g_abRegulation[world::kRegScript];
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    int menuBar = 0;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            ASSERT_EQ(a.OpenModelFile(dir_ / "Data/line.txt"), 0);
            world::g_abRegulation[world::kRegScript] = 1;
        }
        if (a.frames == 5) {
            menuBar = a.MenuBarHeight();
            a.RequestScreenshot(shot);
        }
        if (a.frames == 7) a.PostClose();
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    world::g_abRegulation[world::kRegScript] = scripts;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot, image));
    const int area = image.height - menuBar;
    // Samples near the top, at a quarter, at half and near the bottom of the 3D area, so a line
    // that is too short or drawn in part fails at one of them.
    for (int y : {menuBar + 2, menuBar + area / 4, menuBar + area / 2, image.height - 3}) {
        bool magenta = false;
        // x = 0 falls between two columns when the width is even: for 640 these are 319 and 320.
        // Either may carry the line.
        for (int x = image.width / 2 - 1; x <= image.width / 2; ++x)
            magenta = magenta || image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                                              static_cast<size_t>(x)] == 0xFFFF00FFu;
        EXPECT_TRUE(magenta) << "row " << y << ": the script's line from the bottom to the top";
    }
}

TEST_F(SandboxApp, AMissingLandFailsTheStart)
{
    fs::remove(dir_ / "Resources/Land.x");
    TestApp sandbox;
    EXPECT_LT(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.DeviceError(), "Cannot load Land.x");
}

TEST(SettingDialog, FogStepsAndColourText)
{
    const struct {
        float fog;
        int position;
    } cases[] = {{0, 0}, {300, 0}, {301, 1}, {600, 1}, {1000, 2}, {1200, 2}, {2400, 3}, {4800, 4}, {1e9f, 4}};
    for (const auto& c : cases) EXPECT_EQ(app::FogSliderPosition(c.fog), c.position) << c.fog;
    const float levels[] = {300, 600, 1200, 2400, 4800};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(app::FogLevelOfPosition(i), levels[i]);
    // The text has blue first and red last: 200, 230, 255 are C8, E6, FF and read "FFE6C8".
    EXPECT_EQ(app::FogColourText({200, 230, 255}), "FFE6C8");
    EXPECT_EQ(app::FogColourText({0, 0, 0}), "000000");
    EXPECT_EQ(app::FogColourText({255, 0, 16}), "1000FF");
}

TEST(ModelDataDialog, TextOfTheModelFile)
{
    TempFolder dir;
    EXPECT_EQ(app::ModelDataHeader("car.txt", 12, 1, 3.5f), "car.txt  Chips=12 (Cowl=1), Weight=3.500000");
    const std::string longLine(300, 'x');
    // The accented letter takes two bytes, numbers 255 and 256 of the line. A cut after 255 bytes
    // would split it, so the first piece ends after 254 and the letter opens the next one.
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
    // Pieces hold up to 255 bytes and each ends in CR LF: 300 characters become 255 and 45. A last
    // line without an end gets one, an empty line stays, and an empty file gives no line.
    for (const auto& c : cases) {
        WriteFile(dir / "m.txt", c.file);
        EXPECT_EQ(app::ModelDataText(dir / "m.txt"), c.text) << c.file;
    }
    EXPECT_EQ(app::ModelDataText(dir / "none.txt"), "");
    // A file larger than the text holds is cut after its last whole piece.
    std::string big;
    for (int i = 0; i < 1000; ++i) big += std::string(100, 'y') + "\n";
    WriteFile(dir / "big.txt", big);
    const std::string text = app::ModelDataText(dir / "big.txt");
    EXPECT_LT(text.size(), app::kModelDataTextSize);
    // Each line takes 100 + 2 = 102 bytes in the text, so a size that divides by 102 means no
    // piece was cut.
    EXPECT_EQ(text.size() % 102, 0u);
    // With the bound above, this leaves the largest multiple of 102 below the limit: a further
    // line would not have fitted.
    EXPECT_GT(text.size(), app::kModelDataTextSize - 103);
}

TEST_F(SandboxApp, OpensAndClosesAScenarioFromTheMenu)
{
    TestApp sandbox;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            a.Scripted().QueueFile(std::nullopt); // cancelled: nothing changes
            a.Command(app::kCmdOpenScenario);
        }
        // The command of frame 2 just asks for the dialog, so its outcome is checked here, a frame
        // later.
        if (a.frames == 3) {
            EXPECT_EQ(app::g_szScenarioName, "System.kxs");
            a.Scripted().QueueFile((dir_ / "Resources/Rings.kxs"));
            a.Command(app::kCmdOpenScenario);
        }
        if (a.frames == 5) {
            EXPECT_EQ(app::g_szScenarioName, "Rings.kxs");
            EXPECT_EQ(script::g_nScenarioError, 0) << script::g_szScenarioError;
            EXPECT_EQ(script::g_aRings[0].m_nState, 1);
            // -1000000 is the height the target has again once the scenario is closed, so anything
            // above it shows that Rings.kxs has set a target.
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
    // The cancelled dialog counts as well, hence two. This is an ASSERT because back() below needs
    // a list that is not empty.
    ASSERT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == "open"; }), 2);
    EXPECT_EQ(calls.back().caption, "Open Scenario-Data");
}

TEST_F(SandboxApp, AKeyHeldForASecondDrivesTheCarAlongItsNose)
{
    // The frame limit is left on here, so that a second of holding the key is about 30 frames of
    // driving.
    TestApp sandbox;
    // Tells the application that its window has the focus, whatever the display did; it is sent
    // again before the key is released.
    const auto focus = [](TestApp& a) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        e.window.windowID = SDL_GetWindowID(a.Window());
        SDL_PushEvent(&e);
    };
    world::CVector3 start, end;
    // Zero means "not yet" in both: pressed starts the wait, and held keeps the release from
    // happening twice.
    Uint32 pressed = 0, held = 0;
    sandbox.onFrame = [&](TestApp& a) {
        const world::CChip& core = *world::g_pWorld->m_apChips[0];
        if (a.frames == 20) focus(a);
        if (a.frames == 21) {
            // A copy, as core is a reference into the world and goes on moving.
            start = core.m_vPos;
            PushKey(SDLK_UP, true);
            pressed = SDL_GetTicks();
        }
        // Held for a second and at least 30 frames (a slow display draws fewer frames a second).
        if (pressed != 0 && held == 0 && SDL_GetTicks() - pressed >= 1000 && a.frames >= 51) {
            focus(a);
            PushKey(SDLK_UP, false);
            held = SDL_GetTicks() - pressed;
            end = core.m_vPos;
            a.PostClose();
        }
        // If the key is never released, held stays 0 and the check after Run fails, instead of the
        // test running on without end.
        if (a.frames > 600) a.PostClose(); // bounded
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    ASSERT_GE(held, 1000u);
    // The default car's nose points to -z at heading 0.
    EXPECT_LT(end.z - start.z, -0.5f) << "from " << start.z << " to " << end.z;
    // The sideways drift has to be smaller than the way along z, so a car that spins off to the
    // side does not pass.
    EXPECT_LT(std::fabs(end.x - start.x), std::fabs(end.z - start.z));
}
