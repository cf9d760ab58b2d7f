// The sandbox application's frames: what the scene shows (water, the overlay, the spokes of
// the wheels), the model script's lines in the frame, and a held key driving the model.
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
#include <utility>
#include <vector>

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
            app::g_vUserUp = world::CVector3(0, 0, 1);
        }
        if (a.frames == 4) {
            menuBar = a.MenuBarHeight();
            a.RequestScreenshot(withHud);
        }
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
                for (int shift : {0, 8, 16}) differs = differs || std::abs(channel(a, shift) - channel(b, shift)) > 8;
                n += differs;
            }
        return n;
    };
    const auto any = [&](int x0, int y0, int x1, int y1, auto test) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (test(at(hud, x, y))) return true;
        return false;
    };

    // The water over the lake's silt: blue where the ground is yellow-brown.
    const uint32_t lake = at(hud, W / 2, H / 2);
    EXPECT_GT(channel(lake, 0), channel(lake, 16) + 30) << std::hex << lake;
    EXPECT_EQ(differing(W / 2 - 20, H / 2 - 20, W / 2 + 20, H / 2 + 20), 0); // no overlay there

    // The first dial in the bottom-right corner, the regulation boxes at the top right.
    EXPECT_GT(differing(W - 128, H - 117, W, H), 2000);
    EXPECT_GT(differing(W - 212, 11, W - 10, 31), 500);
    // The view letter "X" in red on its box; the regulation letters in grey.
    EXPECT_TRUE(any(W - 205, 14, W - 195, 28, [&](uint32_t c) {
        return channel(c, 16) > 180 && channel(c, 8) < 90 && channel(c, 0) < 90;
    }));
    EXPECT_TRUE(any(W - 171, 14, W - 161, 28, [&](uint32_t c) {
        return std::abs(channel(c, 16) - 200) < 25 && std::abs(channel(c, 8) - 200) < 25 && std::abs(channel(c, 0) - 200) < 25;
    }));
}

namespace {

// The angles (degrees) of the dark arms that cross a ring of this radius about (cx, cy): runs of
// samples, one a degree, below 0.7 of the ring's brightest sample.
std::vector<float> DarkArms(const gfx::Image& im, float cx, float cy, float radius)
{
    std::vector<int> light(360);
    for (int a = 0; a < 360; ++a) {
        const float t = static_cast<float>(a) * 3.14159265f / 180.0f;
        const int x = static_cast<int>(std::lround(cx + radius * std::cos(t)));
        const int y = static_cast<int>(std::lround(cy - radius * std::sin(t)));
        const gfx::Color c = im.pixels[static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x)];
        light[static_cast<size_t>(a)] = static_cast<int>(std::max({c >> 16 & 255, c >> 8 & 255, c & 255}));
    }
    const int brightest = *std::max_element(light.begin(), light.end());
    const auto dark = [&](int a) { return 10 * light[static_cast<size_t>((a + 360) % 360)] < 7 * brightest; };
    std::vector<float> arms;
    int start = 0;
    while (start < 360 && dark(start)) ++start; // the first light sample: runs never wrap past it
    if (start == 360) return arms;
    for (int a = start; a < start + 360; ++a)
        if (dark(a) && !dark(a - 1)) {
            int end = a;
            while (dark(end + 1)) ++end;
            arms.push_back(std::fmod(static_cast<float>(a + end) / 2.0f, 360.0f));
        }
    std::sort(arms.begin(), arms.end());
    return arms;
}

} // namespace

TEST_F(SandboxApp, EachWheelSeenAlongItsAxleShowsSixSpokeArmsAndTheFastWheelNone)
{
    // Wheels and wheels without power on both sides, each face outwards once.
    WriteFile(dir_ / "Data/wheels.txt",
              "Val{} Key{} Body{ Core(){ W:Wheel(){} E:RLW(){} N:Chip(){ W:RLW(){} E:Wheel(){} } } }");
    // The world stands still; the camera looks along each wheel's axle from 3 outside it, once
    // with the wheel's mesh and once with the fast wheel's mesh in its place.
    constexpr float kDistance = 3.0f;
    const auto swap = [] {
        std::swap(app::g_apMeshes[app::kMeshWheel], app::g_apMeshes[app::kMeshWheelFast]);
        std::swap(app::g_apMeshes[app::kMeshRlw], app::g_apMeshes[app::kMeshRlwFast]);
    };
    std::vector<std::pair<std::string, std::string>> shots; // spoked, fast
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    int menuBar = 0;
    std::vector<const world::CChip*> wheels;
    sandbox.onFrame = [&](TestApp& a) {
        world::CWorld& w = *world::g_pWorld;
        if (a.frames == 2) {
            ASSERT_EQ(a.OpenModelFile(dir_ / "Data/wheels.txt"), 0);
        }
        if (a.frames == 20) {
            w.m_bPaused = 1;
            menuBar = a.MenuBarHeight();
            for (int i = 0; i < w.m_nChips; ++i)
                if (w.m_apChips[i]->m_nMesh == app::kMeshWheel || w.m_apChips[i]->m_nMesh == app::kMeshRlw)
                    wheels.push_back(w.m_apChips[i]);
        }
        const int k = (a.frames - 22) / 6, step = (a.frames - 22) % 6;
        if (a.frames < 22 || k >= static_cast<int>(wheels.size())) {
            if (a.frames == 22 + 6 * static_cast<int>(wheels.size())) a.PostClose();
            return;
        }
        if (step == 0) {
            const world::CChip& c = *wheels[static_cast<size_t>(k)];
            const world::CMatrix4 m = c.m_mInitial * c.m_mWorld; // the mesh's y: the axle
            world::CVector3 axle(m.m[1][0], m.m[1][1], m.m[1][2]);
            if ((c.m_vPos - w.m_apChips[0]->m_vPos).Dot(axle) < 0.0f) axle = axle * -1.0f;
            app::g_nViewType = -1;
            app::g_vUserLookAt = c.m_vPos;
            app::g_vUserEye = c.m_vPos + axle * kDistance;
            app::g_vUserUp = world::CVector3(0, 1, 0);
            app::g_bCameraDirty = 1;
            const std::string name = dir_ / ("wheel" + std::to_string(k));
            shots.emplace_back(name + ".png", name + "-fast.png");
        }
        if (step == 2) a.RequestScreenshot(shots.back().first);
        if (step == 3 || step == 5) swap();
        if (step == 4) a.RequestScreenshot(shots.back().second);
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    ASSERT_EQ(shots.size(), 4u);
    for (const auto& [spoked, fast] : shots) {
        gfx::Image with, without;
        ASSERT_TRUE(gfx::ReadPng(spoked, with));
        ASSERT_TRUE(gfx::ReadPng(fast, without));
        // The wheel's centre is the middle of the 3D area; its face lies 0.05 nearer the eye.
        const float area = static_cast<float>(with.height - menuBar);
        const float cx = static_cast<float>(with.width) / 2.0f, cy = static_cast<float>(menuBar) + area / 2.0f;
        const float perUnit =
            area / (2.0f * (kDistance - 0.05f) * std::tan(app::CurrentFieldOfView() * 3.14159265f / 360.0f));
        // Between the axle's end (0.15 across, 0.3 out) and the spokes' ends (0.27).
        for (float r : {0.2f, 0.245f}) {
            const std::vector<float> arms = DarkArms(with, cx, cy, r * perUnit);
            ASSERT_EQ(arms.size(), 6u) << spoked << " at " << r << ": three spokes through the hub";
            for (size_t i = 0; i < arms.size(); ++i) {
                const float gap = std::fmod(arms[(i + 1) % 6] - arms[i] + 360.0f, 360.0f);
                EXPECT_NEAR(gap, 60.0f, 8.0f) << spoked << " at " << r;
            }
            EXPECT_TRUE(DarkArms(without, cx, cy, r * perUnit).empty()) << fast << " at " << r;
        }
    }
}

TEST_F(SandboxApp, ModelScriptLinesLandInTheFrame)
{
    WriteFile(dir_ / "Data/line.txt",
              "Val{} Key{} Body{ Core(){} } Script { _SETCOLOR(#FF00FF):_MOVE2D(0,-1):_LINE2D(0,1) }");
    const std::string shot = dir_ / "line.png";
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
    for (int y : {menuBar + 2, menuBar + area / 4, menuBar + area / 2, image.height - 3}) {
        bool magenta = false;
        for (int x = image.width / 2 - 1; x <= image.width / 2; ++x)
            magenta = magenta || image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                                              static_cast<size_t>(x)] == 0xFFFF00FFu;
        EXPECT_TRUE(magenta) << "row " << y << ": the script's line from the bottom to the top";
    }
}

TEST_F(SandboxApp, AKeyHeldForASecondDrivesTheCarAlongItsNose)
{
    TestApp sandbox;
    const auto focus = [](TestApp& a) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        e.window.windowID = SDL_GetWindowID(a.Window());
        SDL_PushEvent(&e);
    };
    world::CVector3 start, end;
    Uint32 pressed = 0, held = 0;
    sandbox.onFrame = [&](TestApp& a) {
        const world::CChip& core = *world::g_pWorld->m_apChips[0];
        if (a.frames == 20) focus(a);
        if (a.frames == 21) {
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
        if (a.frames > 600) a.PostClose(); // bounded
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    ASSERT_GE(held, 1000u);
    // The default car's nose points to -z at heading 0.
    EXPECT_LT(end.z - start.z, -0.5f) << "from " << start.z << " to " << end.z;
    EXPECT_LT(std::fabs(end.x - start.x), std::fabs(end.z - start.z));
}
