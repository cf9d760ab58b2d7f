// The sandbox's device objects from the generated start-up files, and the line drawing of the
// force overlay and the scripts, probed in the back buffer.
#include "app/camera.h"
#include "app/app_globals.h"
#include "app/chip_drawing_pass.h"
#include "app/effects_pass.h"
#include "app/script_requests.h"
#include "app/device_objects.h"
#include "app/render.h"
#include "platform/windowed/font.h"
#include "platform/windowed/mesh.h"
#include "platform/windowed/texture.h"
#include "require_display.h"
#include "tests/windowed/test_app.h"
#include "model/chip_factory.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "test_seed.h"
#include "world/bullet_pool.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/land_loader.h"
#include "world/world.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using gfx::Color;

namespace {

// 160 by 120 gives the 4:3 shape of the larger fixture, and both halves are whole, so the screen
// centre (80, 60) falls between pixels. That is why vertical centre lines are probed through
// ColumnPair.
constexpr int kW = 160, kH = 120;
constexpr Color kBlack = 0xFF000000u, kRed = 0xFFFF0000u;

// A window of its own size with the start-up files' device objects.
template <int W, int H>
class DeviceObjectsIn : public ::testing::Test {
protected:
    // The order matters: the files load first, then the device state is restored, and only then
    // are the view and the globals overwritten for the tests. A failed assertion returns at once,
    // before the global device pointer is set.
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        app::ResetCameraState();
        old_ = fs::current_path();
        // The start-up files are looked up relative to the current folder, so this must come
        // before InitDeviceMeshes.
        fs::current_path(SANDBOX_RESOURCES_DIR);
        ASSERT_EQ(fw.Create(), 0);
        dev = &fw.Device();
        std::string failed;
        ASSERT_TRUE(app::InitDeviceMeshes(&failed)) << failed;
        ASSERT_TRUE(app::RestoreDeviceState(*dev, &failed)) << failed;
        // DrawLine2D and DrawLine3D take no device argument and draw only while a scene is marked
        // open, so a test that does not go through RenderScene needs both globals set by hand.
        app::g_pDevice = dev;
        app::g_bSceneOpen = true;
        // The identity goes into the device and into g_mView alike, since the line drawing is
        // expected to leave the device's view equal to g_mView. It has to follow
        // RestoreDeviceState, which sets g_mView to the start view.
        dev->SetTransform(gfx::TransformKind::View, gfx::Matrix::Identity());
        app::g_mView = world::CMatrix4();
        dev->Clear(gfx::ClearTarget | gfx::ClearZBuffer, kBlack, 1.0f);
    }
    // The meshes are deleted here while fw, and so the device, still exists; members are destroyed
    // only after TearDown.
    void TearDown() override
    {
        app::g_bSceneOpen = false;
        app::g_pDevice = nullptr;
        app::DeleteDeviceMeshes();
        app::ResetCameraState();
        fs::current_path(old_);
    }
    // The factor turns degrees into radians. The aspect comes from the template's size, not from
    // the device, so it stays the same after a Resize.
    void Projection(float fovDegrees)
    {
        dev->SetTransform(gfx::TransformKind::Projection,
                          gfx::PerspectiveFovLH(fovDegrees * 0.017453292f, float(W) / H, 1.0f, 600.0f));
    }
    // ReadPixels clips to the back buffer, so a point outside gives an empty vector and at(0)
    // throws instead of reading past the end.
    Color Pixel(int x, int y) const { return dev->ReadPixels(x, y, 1, 1).at(0); }
    // A line along a pixel boundary lights the column on either side.
    Color ColumnPair(int x, int y) const { return Pixel(x - 1, y) | Pixel(x, y); }

    // Owns the window and the device; dev only borrows the pointer and is null until Create has
    // succeeded.
    RecordingApp fw{W, H};
    gfx::Device* dev = nullptr;
    fs::path old_;
};
using DeviceObjects = DeviceObjectsIn<kW, kH>;
using SceneFrame = DeviceObjectsIn<640, 480>;

} // namespace

TEST_F(DeviceObjects, EveryStartUpFileLoadsWithWhatTheDrawingWritesInto)
{
    REQUIRE_DISPLAY();
    for (int i = 0; i < app::kMeshCount; ++i) {
        ASSERT_NE(app::g_apMeshes[i], nullptr) << app::kMeshFiles[i];
        EXPECT_NE(app::g_apMeshes[i]->MaterialAt(0), nullptr) << app::kMeshFiles[i] << ": material 0 takes colours";
    }
    EXPECT_NE(app::g_apMeshes[app::kMeshBall]->MaterialAt(1), nullptr) << "a ball's colour goes to material 1";
    // A ball has exactly materials 0 and 1; an index on either side of that range must give null.
    EXPECT_EQ(app::g_apMeshes[app::kMeshBall]->MaterialAt(2), nullptr);
    EXPECT_EQ(app::g_apMeshes[app::kMeshBall]->MaterialAt(-1), nullptr);
    ASSERT_NE(app::g_pSkyBox, nullptr);
    for (int i = 0; i < app::kHudImageCount; ++i)
        EXPECT_NE(app::g_apHudTextures[i], nullptr) << app::HudImageFile(static_cast<app::HudImage>(i));
    const gfx::Texture& edge = *app::g_apHudTextures[static_cast<int>(app::HudImage::Edge)];
    EXPECT_EQ(edge.Width(), 32) << "four 16-pixel corner quarters";
    EXPECT_EQ(edge.Height(), 32);
    ASSERT_NE(app::g_pSmallFont, nullptr);
    ASSERT_NE(app::g_pLargeFont, nullptr);
    ASSERT_NE(app::g_pTextFont, nullptr);
    EXPECT_LT(app::g_pSmallFont->LineHeight(), app::g_pLargeFont->LineHeight());
    ASSERT_NE(app::g_pSprite, nullptr);
    ASSERT_NE(app::g_pLineVB, nullptr);
    // At 16 bytes a vertex, three floats and a colour, this is room for 100 vertices.
    EXPECT_EQ(app::g_pLineVB->size() * sizeof(gfx::ColorVertex), 1600u);
    // Start view and light.
    std::string restored;
    // SetUp replaced the start view with the identity, so a second restore is needed before the
    // comparison. It also shows that restoring twice in a row succeeds.
    ASSERT_TRUE(app::RestoreDeviceState(*dev, &restored)) << restored;
    const gfx::Matrix startView = gfx::LookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(app::g_mView.Data()[i], startView.Data()[i]);
    EXPECT_EQ(app::g_Light.direction.y, -1.0f);
    EXPECT_EQ(app::g_Light.direction.z, -0.5f);

    // A sky-box file that is missing fails the set-up and names the file.
    fs::current_path(fs::temp_directory_path());
    std::string failed;
    // The objects from SetUp are already loaded; this second call runs in a folder without the
    // files, and the sky box must be the one reported. TearDown goes back to the folder saved in
    // SetUp.
    EXPECT_FALSE(app::InitDeviceMeshes(&failed));
    EXPECT_EQ(failed, app::kSkyBoxFile);
}

TEST_F(DeviceObjects, ScreenLinesSpanTheViewWhateverItsShapeAndZoom)
{
    REQUIRE_DISPLAY();
    Projection(45.0f);
    // The zoom has to match the projection's field of view: only then does y from -1 to 1 reach
    // exactly from the bottom edge to the top.
    app::g_fViewZoom = 45.0f;
    app::DrawLine2D(0, -1, 0, 1, kRed);
    EXPECT_EQ(ColumnPair(kW / 2, 1), kRed) << "top";
    EXPECT_EQ(ColumnPair(kW / 2, kH - 2), kRed) << "bottom";
    EXPECT_EQ(Pixel(kW / 2 + 4, kH / 2), kBlack);
    // In these units the half height is 1, so the half width is the aspect, 160 / 120 = 1.33.
    const float side = float(kW) / kH;
    app::DrawLine2D(-side, 0, side, 0, kRed);
    EXPECT_EQ(Pixel(1, kH / 2), kRed) << "left";
    EXPECT_EQ(Pixel(kW - 2, kH / 2), kRed) << "right";
    // The view transform is the camera's again.
    EXPECT_EQ(dev->GetTransform(gfx::TransformKind::View).m[0][0], app::g_mView.m[0][0]);

    // The onboard view scales by the script's zoom, not the menu's.
    dev->Clear(gfx::ClearTarget, kBlack, 1.0f);
    // g_fViewZoom stays at 45 while the projection narrows to 20, so using the wrong zoom shows.
    // The line to y 0.5 should end at row 30: row 32 is lit and row 27 black. Scaled for 45 it
    // would be about 2.35 times as long and run off the top.
    app::g_nViewType = app::kOnboardView;
    app::g_fOnboardZoom = 20.0f;
    Projection(20.0f);
    app::DrawLine2D(0, 0, 0, 0.5f, kRed);
    EXPECT_EQ(ColumnPair(kW / 2, kH / 4 + 2), kRed);
    EXPECT_EQ(ColumnPair(kW / 2, kH / 4 - 3), kBlack);
}

TEST_F(DeviceObjects, WorldLinesGoThroughTheTransformsAndOnlyIntoAnOpenScene)
{
    REQUIRE_DISPLAY();
    Projection(90.0f);
    // At depth 10 a line from x -1 to 1 covers 0.075 of the half width on each side.
    app::DrawLine3D(-1, 0, 10, 1, 0, 10, kRed);
    // 0.075 of the half width of 80 is 6 pixels, so the line covers about columns 74 to 86: column
    // 84 is lit, column 90 is not.
    EXPECT_EQ(Pixel(kW / 2, kH / 2), kRed);
    EXPECT_EQ(Pixel(kW / 2 + 4, kH / 2), kRed);
    EXPECT_EQ(Pixel(kW / 2 + 10, kH / 2), kBlack);
    // The line drawing may change these states for itself but must leave them as the meshes expect
    // them.
    EXPECT_EQ(dev->GetRenderState(gfx::RenderState::Lighting), 1u);
    EXPECT_EQ(dev->GetRenderState(gfx::RenderState::CullMode), uint32_t(gfx::CullCounterClockwise));

    dev->Clear(gfx::ClearTarget, kBlack, 1.0f);
    app::g_bSceneOpen = false;
    app::DrawLine3D(-1, 0, 10, 1, 0, 10, kRed);
    // Both lines would cross the centre, so one probe there catches either of them.
    app::DrawLine2D(0, -1, 0, 1, kRed);
    EXPECT_EQ(Pixel(kW / 2, kH / 2), kBlack);
}

TEST_F(DeviceObjects, MeshesDrawTexturedAgainAfterTheirDeviceObjectsAreRestored)
{
    REQUIRE_DISPLAY();
    // The sky box seen from its centre fills the screen with its texture.
    Projection(90.0f);
    dev->SetTransform(gfx::TransformKind::View, gfx::LookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0}));
    dev->SetRenderState(gfx::RenderState::Ambient, 0xFFFFFFFFu);
    // Full ambient light on a white ambient material shows the texture's own colours, whatever the
    // directional light does.
    app::g_pSkyBox->MaterialAt(0)->ambient = {1, 1, 1, 1};
    auto drawSky = [&] {
        dev->Clear(gfx::ClearTarget | gfx::ClearZBuffer, kBlack, 1.0f);
        app::g_pSkyBox->Render(*dev);
        return Pixel(kW / 2, 2);
    };
    const Color textured = drawSky();
    EXPECT_GT(textured & 0xFF, (textured >> 16) & 0xFF) << std::hex << textured << ": bluer than red, from the image";

    app::InvalidateDeviceState();
    const Color plain = drawSky();
    EXPECT_NE(plain, textured) << "without its texture";
    // Half the width with the same projection squeezes the picture sideways, so the middle column
    // moves from 80 to 40 and still looks along the same direction. The probe below therefore
    // expects the same colour.
    dev->Resize(kW / 2, kH);
    std::string failed;
    ASSERT_TRUE(app::RestoreDeviceState(*dev, &failed)) << failed;
    Projection(90.0f);
    dev->SetTransform(gfx::TransformKind::View, gfx::LookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0}));
    dev->SetRenderState(gfx::RenderState::Ambient, 0xFFFFFFFFu);
    dev->Clear(gfx::ClearTarget | gfx::ClearZBuffer, kBlack, 1.0f);
    app::g_pSkyBox->Render(*dev);
    EXPECT_EQ(Pixel(kW / 4, 2), textured) << std::hex << Pixel(kW / 4, 2);
}

TEST_F(SceneFrame, AnOnboardCameraSeeingNothingReadsTheFogColour)
{
    REQUIRE_DISPLAY();
    world::CWorld w(1.0f / 30.0f, 10);
    world::CChip* core = w.AddChip(world::kShapeBox, false, 0.6f, 0.1f, 0.6f);
    // The chip is made by hand and not read from a model, so it is made its own top, and its
    // matrix is set to agree with its position.
    core->m_pTop = core;
    core->m_vPos = {0, 1000, 0}; // far above the land, looking along -z into the empty sky
    core->m_mWorld = world::CMatrix4().Translate(core->m_vPos);
    // Settings, fog colour and regulation are globals that the fixture does not put back, so each
    // is saved here and restored at the end.
    const app::Settings saved = app::g_Settings;
    app::g_Settings.ShowMeter = 1;
    const world::CVector3 fog = app::g_vFogColor;
    app::g_vFogColor = {200, 230, 255};
    const uint8_t camera = world::g_abRegulation[world::kRegCamera];
    world::g_abRegulation[world::kRegCamera] = 1;
    // -1 is no colour the image can hold, so an entry the frame leaves unwritten fails the check.
    std::fill(std::begin(app::g_anCcdImage), std::end(app::g_anCcdImage), -1);

    app::RenderScene(*dev, w, 30.0f, nullptr);
    // Each channel keeps five bits: 200 / 8 = 25, 230 / 8 = 28 and 255 / 8 = 31, packed as red *
    // 1024 + green * 32 + blue = 26527.
    for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(app::g_anCcdImage[i], 25 * 1024 + 28 * 32 + 31) << i;
    EXPECT_EQ(app::g_nFrameWidth, 640);
    EXPECT_FALSE(app::g_bSceneOpen) << "closed at the end of the frame";

    // With the camera regulation off the image reads black.
    world::g_abRegulation[world::kRegCamera] = 0;
    app::RenderScene(*dev, w, 30.0f, nullptr);
    EXPECT_EQ(app::g_anCcdImage[0], 0);
    EXPECT_EQ(app::g_anCcdImage[64 * 64 - 1], 0);

    world::g_abRegulation[world::kRegCamera] = camera;
    app::g_vFogColor = fog;
    app::g_Settings = saved;
}

namespace {

// The device's render and stage states and its transforms, to compare two ways of drawing.
std::vector<uint32_t> DeviceStateWords(const gfx::Device& d)
{
    std::vector<uint32_t> words;
    for (int i = 0; i < static_cast<int>(gfx::RenderState::Count); ++i)
        words.push_back(d.GetRenderState(static_cast<gfx::RenderState>(i)));
    for (int i = 0; i < static_cast<int>(gfx::StageState::Count); ++i)
        words.push_back(d.GetStageState(static_cast<gfx::StageState>(i)));
    for (gfx::TransformKind k : {gfx::TransformKind::World, gfx::TransformKind::View, gfx::TransformKind::Projection})
        for (int i = 0; i < 16; ++i) {
            uint32_t u;
            // Copying the bits makes the comparison exact: 0 and -0 differ, and equal NaN patterns
            // match.
            std::memcpy(&u, d.GetTransform(k).Data() + i, sizeof u);
            words.push_back(u);
        }
    return words;
}

} // namespace

// The sky asked for with the camera and drawn behind the world's meshes (or first, where they
// may reach the far plane, blend or leave their depth) gives the picture and the states of the
// sky drawn at once; from generated models, cameras, fog levels and settings, with lines drawn
// in between and cameras made twice.
TEST_F(SceneFrame, TheSkyHeldForTheWorldLeavesThePictureOfTheSkyDrawnFirst)
{
    REQUIRE_DISPLAY();
    const uint32_t seed = TestSeed(20261218);
    std::mt19937 rng(seed);
    const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    world::CWorld w(1.0f / 30.0f, 10);
    // The world pointer and the pools are set up before the land and the model are loaded; the end
    // of the test takes them down again, as w is a local that the global must not outlive.
    world::g_pWorld = &w;
    world::CreatePools();
    ASSERT_TRUE(world::LoadLand(w, "Land.x"));
    std::string arms;
    for (const char* side : {"N", "E", "S", "W"}) {
        const int n = std::uniform_int_distribution<int>(1, 12)(rng);
        std::string chain;
        // Each chip is nested in the one before, so n closing braces end the arm: n = 2 on the
        // north side gives N:Chip(){N:Chip(){}}.
        for (int i = 0; i < n; ++i) chain += std::string(side) + ":Chip(){";
        arms += chain + std::string(n, '}');
    }
    const std::string text = "Val{} Key{} Body{ Core(){" + arms + "} }";
    model::ModelLexer lex(text);
    ASSERT_TRUE(model::ReadModel(lex, false));
    model::ResetModelAt(w, uniform(-40, 40), uniform(0, 20), uniform(-40, 40));
    w.Step(false);
    const app::Settings saved = app::g_Settings;
    app::g_nViewType = app::kUserView;
    int behind = 0, first = 0;
    for (int k = 0; k < 24; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        const world::CVector3 at = w.m_apChips[0]->m_vPos;
        app::g_vUserLookAt = at + world::CVector3(uniform(-30, 30), uniform(-10, 10), uniform(-30, 30));
        app::g_vUserEye = at + world::CVector3(uniform(-300, 300), uniform(-80, 200), uniform(-300, 300));
        app::g_vUserUp = {0, 1, 0};
        app::g_Settings.FogLevel = std::array{300.0f, 600.0f, 600.0f, 4800.0f}[k % 4];
        app::g_Settings.BackFaces = k % 5 == 4;
        // Over the 24 cases a line is drawn at k = 2, 5, 8 and so on, the camera is made twice at
        // k = 3, 10 and 17, and k = 17 has both.
        const bool line = k % 3 == 2, again = k % 7 == 3;
        const auto draw = [&](bool held, bool* drawnBehind) {
            // Holding must be chosen before UpdateCamera, which is where the sky is asked for.
            app::HoldSky(held);
            // Clear touches only the viewport, so the full one is set first.
            dev->SetViewport({0, 0, dev->Width(), dev->Height(), 0, 1});
            dev->Clear(gfx::ClearTarget | gfx::ClearZBuffer, 0, 1.0f);
            app::UpdateCamera(*dev, w);
            if (again) { // a camera made stale and made again: its sky over the first
                app::g_Settings.FogLevel -= 250.0f;
                app::UpdateCamera(*dev, w);
                app::g_Settings.FogLevel += 250.0f;
            }
            dev->SetTransform(gfx::TransformKind::View, gfx::Matrix::FromFloats(app::g_mView.Data()));
            // In the run drawn at once the sky already lies under this line; the held run must end
            // with the same pixels although its sky may not be drawn yet.
            if (line) app::DrawLine3D(at.x, at.y, at.z, at.x + 20, at.y + 20, at.z, kRed);
            // If the world is clear of the far plane, DrawWorld gets the callback that draws the
            // sky behind it; otherwise the held sky is drawn now, before the world.
            const bool b = held && app::WorldClearOfFarPlane(*dev, w, 0);
            if (held && !b) app::DrawHeldSky(*dev);
            app::DrawWorld(*dev, w, 0, b ? app::DrawHeldSkyBehind : nullptr);
            app::HoldSky(false);
            *drawnBehind = b;
            return std::pair(dev->ReadPixels(0, 0, dev->Width(), dev->Height()), DeviceStateWords(*dev));
        };
        bool unused = false, b = false;
        const auto atOnce = draw(false, &unused);
        const auto held = draw(true, &b);
        (b ? behind : first) += 1;
        // Comparing inside EXPECT_TRUE keeps a failure from printing the 307,200 pixels of each
        // picture.
        EXPECT_TRUE(held.first == atOnce.first) << (b ? "drawn behind" : "drawn first");
        EXPECT_TRUE(held.second == atOnce.second) << "the device's states after";
    }
    // Both ways were taken.
    EXPECT_GT(behind, 0);
    // Without both counts above zero the comparison could pass having tried only one of the two
    // orders.
    EXPECT_GT(first, 0);
    app::g_Settings = saved;
    model::ClearModelVariables();
    model::g_nChips = 0;
    world::FreePools();
    world::g_pWorld = nullptr;
}
