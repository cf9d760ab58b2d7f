// The sandbox application in this process: start-up from a folder of start-up files (and
// starts that fail), the stored settings read at start and written at exit, the title
// picture, the Setting Dialog, and the device objects across a resize and a full-screen switch.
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

// Runs the whole sandbox in the test process and judges it by its globals, its settings file and
// its pictures. The start-up and settings files are arranged first, because constructing TestApp
// already reads the settings; Create then loads the model, land and scenario. Run drives the
// frames, and the onFrame callback acts as the user, posting commands at chosen frame numbers and
// looking at the result some frames later. What exists while the application lives is checked
// before Run returns, what it leaves behind afterwards. Two tests need no fixture and check plain
// calculations, one of them with a small RecordingApp for drawing.
TEST_F(SandboxApp, StartsRunsTheSettingDialogAndWritesTheSettingsAtExit)
{
    const std::string shot = dir_ / "window.png";
    TestApp sandbox;
    // Queued before the run, so that the answer is waiting when the button pressed at frame 6 asks
    // for a colour.
    sandbox.Scripted().QueueColor(0x112233u); // the colour chooser's answer
    // An ASSERT in this lambda leaves just the lambda, so the frames go on and the close at frame
    // 30 still comes. Each step stands a few frames after the one it depends on, because a posted
    // command is not carried out within the call.
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 3) a.PostCommand(app::kCmdExtra);
        if (a.frames == 6) {
            app::SettingDialog* d = a.SettingDlg();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->Caption(), "Setting Dialog");
            // Position 1 stands for a fog level of 600, the default.
            EXPECT_EQ(d->SliderPosition(), 1);
            // The text has blue first and red last: red 200, green 230, blue 255 give FF, E6, C8.
            EXPECT_EQ(d->ColourText(), "FFE6C8");
            d->Post(app::kIdFogColourSet);
        }
        if (a.frames == 9) {
            app::SettingDialog* d = a.SettingDlg();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->ColourText(), "112233");
            // The chooser's answer holds red in its low byte: 0x112233 gives red 0x33 = 51, green
            // 0x22 = 34 and blue 0x11 = 17.
            EXPECT_EQ(app::g_vFogColor.x, 51.0f);
            EXPECT_EQ(app::g_vFogColor.y, 34.0f);
            EXPECT_EQ(app::g_vFogColor.z, 17.0f);
            d->SetSliderPosition(3);
            // The level changes as soon as the slider moves, before OK is pressed.
            EXPECT_EQ(app::g_Settings.FogLevel, 2400.0f);
            d->Post(app::kIdOk);
        }
        if (a.frames == 12) {
            EXPECT_EQ(a.SettingDlg(), nullptr);
        }
        if (a.frames == 20) a.RequestScreenshot(shot);
        if (a.frames == 30) a.PostClose(); // the window is closed
    };
    ASSERT_EQ(sandbox.Create(), 0);
    // The world is checked between Create and Run, since Run takes it down before it returns.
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
    // The limit is a time between frames in milliseconds, so 33 means about 30 frames a second.
    EXPECT_EQ(sandbox.LimidFPS, 33u);
    // The model stands on the land.
    const world::CChip& core = *world::g_pWorld->m_apChips[0];
    // The land's height is taken at the origin. The core has to be above it, but by less than 5
    // units, so a model left hanging high in the air fails too.
    const float ground = world::LandHeightAt(world::g_pWorld->m_pLand, 0.0f, 0.0f);
    EXPECT_GT(core.m_vPos.y, ground);
    EXPECT_LT(core.m_vPos.y, ground + 5.0f);

    EXPECT_EQ(sandbox.Run(), 0);
    EXPECT_EQ(sandbox.frames, 30);
    EXPECT_EQ(world::g_pWorld, nullptr);
    // The start-up messages, then the dust noise's volume on channel 2, the engine note on
    // channel 1 and the crash drum's notes 35 and 42 on channel 10.
    ASSERT_GE(sandbox.midiAtEnd.size(), 4u);
    // A message is packed with its status in the low byte and the data bytes above it. 0x7DC0 is a
    // program change to 0x7D on channel 1, 0x0007B1 sets controller 7, the volume, to 0 on channel
    // 2, and 0x3F4691 starts note 0x46 there with velocity 0x3F.
    EXPECT_EQ(std::vector<uint32_t>(sandbox.midiAtEnd.begin(), sandbox.midiAtEnd.begin() + 4),
              (std::vector<uint32_t>{0x7DC0u, 0x7EC1u, 0x0007B1u, 0x3F4691u}));
    for (size_t i = 4; i < sandbox.midiAtEnd.size(); ++i) {
        const uint32_t m = sandbox.midiAtEnd[i];
        // The masks drop the byte that varies. 0xFF00FFFF ignores the volume value, so 0x4007B1
        // passes as 0x07B1; 0xFFFF keeps status and note and ignores the velocity.
        EXPECT_TRUE((m & 0xFF00FFFFu) == 0x07B1u || (m & 0xFFFFu) == 0x5090u || (m & 0xFFFFu) == 0x2399u ||
                    (m & 0xFFFFu) == 0x2A99u)
            << std::hex << m;
    }
    // One call in all means that neither the start nor the exit opened a dialog of its own.
    ASSERT_EQ(sandbox.Scripted().Calls().size(), 1u);
    EXPECT_EQ(sandbox.Scripted().Calls()[0].kind, "colour");

    const std::string text = ReadFile(SettingsFile());
    // The line end in the searched text makes the whole value count: "Width=640" alone would also
    // be found in "Width=6400".
    EXPECT_NE(text.find("Width=640\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Height=480\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FogLevel=2400\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PlayerName=Player\n"), std::string::npos) << text;
    EXPECT_EQ(fs::current_path(), fs::path(platform::CurrentFolder())) << "back in the program folder";

    // The land is drawn over the fog colour in the lower half of the 3D area.
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot, image));
    size_t land = 0, all = 0;
    for (int y = image.height / 2 + image.height / 4; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x, ++all)
            land += image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] !=
                    0xFFC8E6FFu;
    EXPECT_GT(land, all / 2);
}

TEST_F(SandboxApp, StoredSettingsChooseTheMarksAndOutOfRangeValuesAreMadeUsable)
{
    fs::create_directories(dir_ / "config/Quillmorax3D");
    // Has to be written before TestApp is constructed: the code page and the frame limit are
    // checked right after that, ahead of Create.
    WriteFile(SettingsFile(), "ShowGhost=1\nSound=0\nLimidFPS=4294967295\nFogLevel=1000\nWidth=100\nHeight=50\n"
                              "CurrWorkDir=" + (dir_ / "gone") + "\nPlayerName=A name with its colour#FF0000\n"
                              "CodePage=936\n");
    TestApp sandbox;
    EXPECT_EQ(script::SystemCodePage(), 936) << "double-byte scripts are read in the stored code page";
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 1) a.PostCommand(app::kCmdExtra);
        if (a.frames == 3) {
            ASSERT_NE(a.SettingDlg(), nullptr);
            // A level of 1000 lies between the steps 600 and 1200 and is shown at the upper one,
            // position 2. The slider is not moved, so the file keeps 1000.
            EXPECT_EQ(a.SettingDlg()->SliderPosition(), 2);
            a.PostClose();
        }
    };
    EXPECT_EQ(sandbox.LimidFPS, 1000u) << "at most a second between frames";
    sandbox.LimidFPS = 0; // keeps the test short; the stored value is kept
    ASSERT_EQ(sandbox.Create(), 0);
    // The stored 100 x 50 is raised to the smallest usable size, 160 x 120.
    EXPECT_EQ(sandbox.ClientWidth(), 160);
    EXPECT_EQ(sandbox.ClientHeight(), 120);
    EXPECT_TRUE(sandbox.MainMenu().IsChecked(app::kCmdShowGhost));
    EXPECT_FALSE(sandbox.MainMenu().IsChecked(app::kCmdSound));
    EXPECT_EQ(sandbox.midi, nullptr) << "no MIDI with the sound off";
    EXPECT_EQ(app::g_Settings.CurrWorkDir, dir_ / "Data") << "a working folder that is gone";
    EXPECT_EQ(sandbox.Run(), 0);
    const std::string text = ReadFile(SettingsFile());
    // The limit in use was 1000 and then 0, yet the file has the number it was read with: the
    // working value is not written back.
    EXPECT_NE(text.find("LimidFPS=4294967295\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FogLevel=1000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PlayerName=A name with its colour#FF0000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CodePage=936\n"), std::string::npos) << text;
    // The code page outlives the application object, so it is put back to 0 lest later tests in
    // this process read scripts as code page 936.
    script::SetSystemCodePage(0);
}

TEST_F(SandboxApp, DeviceObjectsComeBackAfterAResizeAndAFullScreenSwitch)
{
    const std::string shot = dir_ / "after.png";
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    int menuBar = 0;
    bool allBack = false;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames == 2) {
            // Rebuilds the 3D environment two frames before the screenshot, so the picture shows
            // what the resize restored. The full-screen switches come later and are judged by the
            // pointers at frame 10.
            EXPECT_TRUE(a.Resize3DEnvironment());
        }
        if (a.frames == 4) {
            // Measured at the time of the screenshot, because the picture includes the menu bar
            // and rows of the 3D area are counted from below it.
            menuBar = a.MenuBarHeight();
            a.RequestScreenshot(shot);
        }
        // The first toggle enters full screen and the second leaves it, so the objects go through
        // two more resets.
        if (a.frames == 6 || a.frames == 8) a.PostCommand(platform::kCommandToggleFullscreen);
        if (a.frames == 10) {
            // A single null pointer makes the result false, and the loops below cannot turn it
            // true again.
            allBack = app::g_pSprite && app::g_pLineVB && app::g_pSkyBox && app::LandDrawMesh();
            for (const auto& t : app::g_apHudTextures) allBack = allBack && t;
            for (const auto& m : app::g_apMeshes) allBack = allBack && m;
            a.PostClose();
        }
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    EXPECT_TRUE(allBack);

    // After the reset: the textured sky above, the land below, the car in the middle with its
    // core in the model's colour.
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot, image));
    const auto at = [&](int x, int y) {
        return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
    };
    const uint32_t sky = at(image.width / 2, menuBar + 3);
    EXPECT_GT(sky & 0xFF, ((sky >> 16) & 0xFF) + 20) << std::hex << sky << ": blue, from the sky's image";
    const uint32_t land = at(image.width / 2, image.height - 3);
    EXPECT_NE(land, 0xFF000000u);
    EXPECT_NE(land, sky);
    int core = 0;
    // The middle of the 3D area, not of the picture: with a bar of 20 rows in a picture of 500 it
    // is 20 + 240 = 260.
    const int cy = menuBar + (image.height - menuBar) / 2;
    for (int y = cy - 40; y < cy + 40; ++y)
        for (int x = image.width / 2 - 80; x < image.width / 2 + 80; ++x) {
            const uint32_t p = at(x, y);
            const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            // Counts strongly yellow pixels in the 160 x 80 block around the middle.
            core += r > 180 && g > 150 && b < 80;
        }
    EXPECT_GT(core, 20);
    // The attitude compass's red fin in its onboard view at (W - 395, H - 71).
    int fin = 0;
    // A square of 64 x 64 pixels, measured from the bottom right, so the menu bar's height does
    // not enter into it. In a picture 640 wide it covers columns 245 to 308.
    for (int y = image.height - 71; y < image.height - 7; ++y)
        for (int x = image.width - 395; x < image.width - 331; ++x) {
            const uint32_t p = at(x, y);
            fin += ((p >> 16) & 255) > 200 && ((p >> 8) & 255) < 60 && (p & 255) < 60;
        }
    EXPECT_GT(fin, 3);
}

TEST_F(SandboxApp, AFailedStartStillWritesTheSettings)
{
    // The file has to go first, since a folder cannot be created under a name that a file holds.
    fs::remove(dir_ / "Resources/System.kxs");
    fs::create_directory(dir_ / "Resources/System.kxs"); // a folder where the scenario should be
    TestApp sandbox;
    EXPECT_LT(sandbox.Create(), 0);
    // Run was not called, so the settings are written on the failing path of Create itself.
    EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
    // At least one dialog was asked for, so the failure does not pass silently.
    ASSERT_FALSE(sandbox.Scripted().Calls().empty());
}

TEST(TitlePicture, CentredFourFifthsDownAndClippedToTheArea)
{
    // The expected places follow from x = (areaW - w) / 2 and y = (areaH - h) * 4 / 5, cut to
    // whole pixels: (480 - 80) * 4 / 5 = 320, and 39 * 4 / 5 = 31. A picture larger than the area
    // gets a negative place, as in the last row.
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
    // Gives (150, 184), so the picture covers columns 150 to 169 and rows 184 to 193. The checks
    // take two opposite corners inside it and one pixel just outside on the left and below.
    const app::TitlePlace at = app::PlaceTitle(320, 240, 20, 10);
    const std::vector<gfx::Color> px = a.Device().ReadPixels(0, 0, 320, 240);
    const auto pixel = [&](int x, int y) { return px[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)]; };
    EXPECT_EQ(pixel(at.x, at.y), 0xFFFF0000u);
    EXPECT_EQ(pixel(at.x + 19, at.y + 9), 0xFFFF0000u);
    EXPECT_EQ(pixel(at.x - 1, at.y), 0xFF000000u);
    EXPECT_EQ(pixel(at.x, at.y + 10), 0xFF000000u);
    // Placed at (-190, -288), this picture reaches beyond the area on all four sides, so its first
    // and last pixels must both be green.
    ASSERT_TRUE(app::DrawTitlePicture(a.Device(), dir / "huge.png"));
    const std::vector<gfx::Color> all = a.Device().ReadPixels(0, 0, 320, 240);
    EXPECT_EQ(all.front(), 0xFF00FF00u);
    EXPECT_EQ(all.back(), 0xFF00FF00u);
    EXPECT_FALSE(app::DrawTitlePicture(a.Device(), dir / "missing.png"));
    // Posted before Run, so that the loop ends and the application is taken down.
    a.PostClose();
    a.Run();
}

TEST_F(SandboxApp, AMissingLandFailsTheStart)
{
    fs::remove(dir_ / "Resources/Land.x");
    TestApp sandbox;
    EXPECT_LT(sandbox.Create(), 0);
    // The reason has to name the file that could not be loaded.
    EXPECT_EQ(sandbox.DeviceError(), "Cannot load Land.x");
}

TEST(SettingDialog, FogStepsAndColourText)
{
    // A level goes to the first step that is not below it: 300 is still position 0, 301 is already
    // 1. Levels above 4800 stay at the last position.
    const struct {
        float fog;
        int position;
    } cases[] = {{0, 0}, {300, 0}, {301, 1}, {600, 1}, {1000, 2}, {1200, 2}, {2400, 3}, {4800, 4}, {1e9f, 4}};
    for (const auto& c : cases) EXPECT_EQ(app::FogSliderPosition(c.fog), c.position) << c.fog;
    const float levels[] = {300, 600, 1200, 2400, 4800};
    // The way back is exact just for the five steps: 1000 goes to position 2, which gives 1200.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(app::FogLevelOfPosition(i), levels[i]);
    EXPECT_EQ(app::FogColourText({200, 230, 255}), "FFE6C8");
    EXPECT_EQ(app::FogColourText({0, 0, 0}), "000000");
    // Each part takes two digits, zeros included: blue 16 is 10, green 0 is 00, red 255 is FF.
    EXPECT_EQ(app::FogColourText({255, 0, 16}), "1000FF");
}
