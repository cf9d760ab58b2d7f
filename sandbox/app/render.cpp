/*
 * Runs one frame of the application: scripts, camera, world, remote players, transparent things,
 * onboard views and HUD. RunFrame holds the order and the conditions and speaks to the FrameSteps
 * interface alone; SceneSteps carries the steps out on a device and a world, and RenderScene joins
 * the two for a single call. Render states carry over from step to step, so a step often relies on
 * what the one before it set. Flags that outlive a frame are globals, and ResetFrameState puts
 * back the first-frame flag, the user view mark and the water frame.
 */
#include "app/render.h"

#include "app/app_globals.h"
#include "app/script_requests.h"
#include "app/camera.h"
#include "app/chip_drawing_pass.h"
#include "app/device_objects.h"
#include "app/effects.h"
#include "app/effects_pass.h"
#include "app/hud.h"
#include "app/hud_pass.h"
#include "app/menu_resources.h"
#include "app/remote_models_pass.h"
#include "app/script_calls.h"
#include "model/course.h"
#include "model/model_reader.h"
#include "model/model_vars.h"
#include "platform/windowed/device.h"
#include "platform/windowed/menu.h"
#include "platform/windowed/mesh.h"
#include "script/line_script.h"
#include "script/lua_host.h"
#include "script/script_output.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace app {

using world::CChip;
using world::CMatrix4;
using world::CVector3;

// Nonzero once the menu shows the user view, so that MarkUserView runs on entering that view and
// not in each frame.
int g_bUserViewMarked = 0;
// Asks for one OnMode event; it stays pending while no scenario state exists.
int g_bOnModeRequest = 0;
int g_bShowForces = 0;
// A reference, not a copy: reading or writing it reaches the course state itself.
int& g_nCourseCountdown = model::g_CourseState.m_nCountdown;

namespace {

bool g_bFirstFrame = true;

gfx::Matrix ToGfx(const CMatrix4& m) { return gfx::Matrix::FromFloats(m.Data()); }
gfx::Vec3 ToGfx(const CVector3& v) { return {v.x, v.y, v.z}; }

void DrawForceLine(const CVector3& a, const CVector3& b, gfx::Color c) { DrawLine3D(a.x, a.y, a.z, b.x, b.y, b.z, c); }

// The force overlay: tree crosses, fluid forces and contact impulses of every chip.
void DrawForces(const world::CWorld& w)
{
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip* c = w.m_apChips[i];
        if (c == nullptr) continue;
        if (c->m_pParent == nullptr) {
            // The cross follows the chip's own axes, the rows of m_mRot, and reaches 0.3 beyond
            // the tree's radius so that its ends stick out of the model.
            const float l = c->m_fTreeRadius + 0.3f;
            for (int axis = 0; axis < 3; ++axis) {
                const CVector3 d(c->m_mRot.m[axis][0], c->m_mRot.m[axis][1], c->m_mRot.m[axis][2]);
                DrawForceLine(c->m_vTreeCoG + d * l, c->m_vTreeCoG - d * l, 0xFFDDDDDDu);
            }
        }
        // The logarithm keeps large forces on screen: a force of 100 gives a line of 0.5 *
        // ln(101), about 2.3 units, and a force of 0 gives no length.
        const float f = c->m_vFluidForce.Length();
        DrawForceLine(c->m_vPos, c->m_vPos + c->m_vFluidForce.Normalized() * (0.5f * std::log(1.0f + f)), 0xFF0000FFu);
        for (int k = 0; k < c->m_nContacts; ++k) {
            const world::CContact& ct = c->m_aContacts[k];
            // Friction of contact 0 is divided by the number of substeps, so with 10 substeps it
            // is drawn at 0.008 units per unit of friction rather than 0.08.
            const float share = k == 0 ? 1.0f / static_cast<float>(world::g_nSubsteps) : 1.0f;
            DrawForceLine(ct.m_vPoint, ct.m_vPoint + ct.m_vFriction * (0.08f * share), 0xFFFF0000u);
            const float j = ct.m_vImpulse.Length();
            DrawForceLine(ct.m_vPoint, ct.m_vPoint + ct.m_vImpulse.Normalized() * (0.5f * std::log(1.0f + j)),
                          0xFF00FF00u);
        }
    }
}

// The frame of the running application.
class SceneSteps : public FrameSteps {
public:
    // Holds references to the device and the world, so both must outlive the object; the menu may
    // be null.
    SceneSteps(gfx::Device& d, world::CWorld& w, float fps, platform::Menu* menu)
        : d_(d), w_(w), fps_(fps), menu_(menu)
    {
    }

    bool Stopped() override { return w_.m_bStopped != 0; }
    bool Paused() override { return w_.m_bPaused != 0; }
    bool ScriptRegulation() override { return world::g_abRegulation[world::kRegScript] != 0; }
    bool CameraRegulation() override { return world::g_abRegulation[world::kRegCamera] != 0; }
    bool HasScenarioState() override { return script::g_pScenarioLua != nullptr; }
    // Returns -1 without a script, which matches neither kind RunFrame runs: 1 for Lua, 0 for the
    // line script.
    int ModelScriptKind() override { return model::g_szModelScript.empty() ? -1 : model::g_nModelScriptKind; }
    int RemotePlayers() override { return RemotePlayerCount(); }
    bool ShowDust() override { return g_Settings.ShowDustFlag != 0; }
    bool ShowMeter() override { return g_Settings.ShowMeter != 0; }
    int Width() override { return d_.Width(); }
    int Height() override { return d_.Height(); }

    void FirstFrame() override { g_HudState.ResetMeters(); }
    // Runs before the stop check, so a stopped world still gets a cleared back buffer and a
    // current g_pDevice.
    void ClearAll() override
    {
        g_pDevice = &d_;
        d_.SetViewport({0, 0, d_.Width(), d_.Height(), 0, 1});
        d_.Clear(gfx::ClearTarget | gfx::ClearZBuffer, 0x00000000u, 1.0f);
    }
    bool BeginScene() override
    {
        d_.SetRenderState(gfx::RenderState::DitherEnable, g_Settings.DitherFlag != 0);
        g_bSceneOpen = true;
        // World releases the hold after it has drawn the sky, and EndScene releases it again at
        // the end of the frame.
        HoldSky(true);
        return true;
    }
    // Called ahead of the scenario's events, so they run with this frame's rate and size.
    void CopyFrameValues() override
    {
        g_dFrameRate = fps_;
        g_nFrameWidth = d_.Width();
        g_nFrameHeight = d_.Height();
    }
    void ScenarioEvent(const char* name) override { CallScenarioEvent(name); }
    // Runs after the scenario's events and before the model script, so marks that script makes
    // outlast this step.
    void ClearVariableMarks() override
    {
        for (model::CModelVar& v : model::g_aModelVars) v.m_bChanged = 0;
    }
    void UpdateCamera() override { app::UpdateCamera(d_, w_); }
    void ClearModelLines() override { script::ClearOutLines(script::g_aModelOutLines); }
    void ModelLuaFrame() override
    {
        if (script::g_pModelLua != nullptr) CallModelLuaEvent("OnFrame");
    }
    void RunLineScript() override { script::RunLineScript(); }
    // The ten fixed views are unchecked one by one, since the user view takes the check mark from
    // whichever had it.
    void MarkUserView() override
    {
        if (menu_ == nullptr) return;
        for (int id : {kCmdViewA, kCmdViewB, kCmdViewC, kCmdViewD, kCmdViewE, kCmdViewF, kCmdViewG, kCmdViewH,
                       kCmdViewI, kCmdViewJ})
            menu_->Check(id, false);
        menu_->Check(kCmdUserView, true);
    }
    // Runs after the camera update because it hands g_mView to the device. The force lines are
    // drawn here, ahead of the world.
    void BaseStates() override
    {
        d_.SetRenderState(gfx::RenderState::ZEnable, 1);
        d_.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
        d_.SetStageState(gfx::StageState::AddressU, gfx::AddressWrap);
        d_.SetStageState(gfx::StageState::AddressV, gfx::AddressWrap);
        d_.SetStageState(gfx::StageState::ColorOp, gfx::OpModulate);
        d_.SetTransform(gfx::TransformKind::View, ToGfx(g_mView));
        d_.SetRenderState(gfx::RenderState::Ambient, 0x000F0F0Fu);
        if (g_bShowForces) DrawForces(w_);
    }
    void World() override
    {
        d_.SetRenderState(gfx::RenderState::SpecularEnable, 1);
        d_.SetRenderState(gfx::RenderState::RangeFogEnable, 1);
        d_.SetRenderState(gfx::RenderState::FogColor, FogColour(g_vFogColor, g_vLightTint));
        d_.SetRenderStateF(gfx::RenderState::FogStart, 20.0f);
        // Fog is complete 10 units short of the drawn fog level; the 20 above is where it begins.
        d_.SetRenderStateF(gfx::RenderState::FogEnd, DrawnFogLevel() - 10.0f);
        d_.SetRenderState(gfx::RenderState::FogEnable, 1);
        // The sky behind the world's meshes is shaded only where they left the clear.
        const bool behind = WorldClearOfFarPlane(d_, w_, 0);
        // The sky is drawn either first, as a background, or by the callback given to DrawWorld,
        // but not both ways in one frame.
        if (!behind) DrawHeldSky(d_);
        DrawWorld(d_, w_, 0, behind ? DrawHeldSkyBehind : nullptr);
        HoldSky(false);
    }
    void RemoteModels() override
    {
        d_.SetRenderState(gfx::RenderState::Lighting, 1);
        d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
        d_.SetRenderState(gfx::RenderState::DestBlend, gfx::BlendInvSrcAlpha);
        // Comes before the markers, whose places and heights it works out, and before the flames
        // of the transparent pass.
        DrawRemoteModels(d_);
        // Markers far to near from the eye, or from chip 0 in the onboard view.
        CVector3 from = g_vEye;
        if (g_nViewType == kOnboardView && w_.m_nChips > 0) from = w_.m_apChips[0]->m_vPos;
        DrawRemoteMarkers(d_, from);
    }
    // Depth writes are off so that one translucent surface does not hide another drawn later, and
    // culling is off so that both sides show. OpaqueStates has to follow to undo this.
    void TransparentPass() override
    {
        d_.SetRenderState(gfx::RenderState::Lighting, 1);
        d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
        d_.SetRenderState(gfx::RenderState::DestBlend, gfx::BlendInvSrcAlpha);
        d_.SetRenderState(gfx::RenderState::CullMode, gfx::CullNone);
        d_.SetRenderState(gfx::RenderState::SpecularEnable, 0);
        d_.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
        DrawWaterTiles(d_);
        // Advanced here, once for each frame that gets this far; the onboard view draws water
        // without moving it on.
        g_nWaterFrame = NextWaterFrame(g_nWaterFrame);
        DrawChipEffects(d_, w_);
        DrawRemoteJetFlames(d_);
        DrawRings(d_);
        DrawCourseCheckPoints(d_);
    }
    // Besides undoing the transparent pass it turns fog off, for the particles, bullets and
    // onboard views that follow.
    void OpaqueStates() override
    {
        d_.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
        d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
        d_.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
        d_.SetRenderState(gfx::RenderState::FogEnable, 0);
        d_.SetRenderState(gfx::RenderState::SpecularEnable, 0);
        d_.SetRenderState(gfx::RenderState::DestBlend, gfx::BlendInvSrcAlpha);
    }
    void Particles() override { DrawParticles(d_); }
    void Bullets() override { DrawBullets(d_); }
    void Compass() override
    {
        const OnboardViews v = PlaceOnboardViews(d_.Width(), d_.Height());
        gfx::Mesh* compass = g_apMeshes[kMeshCompass].get();
        if (w_.m_nChips > 0 && compass != nullptr) {
            const CChip& c = *w_.m_apChips[0];
            CMatrix4 world = c.m_mRot;
            world = CMatrix4().Scale({0.5f, 0.5f, 0.5f}) * world;
            // The chip's z axis laid flat gives its heading. The eye stands 3 units out along it
            // with world up, so the picture turns with the heading while pitch and roll stay
            // visible on the compass.
            const CVector3 z = world::TransformPoint({0, 0, 1}, c.m_mRot).RemoveComponent({0, 1, 0}).Normalized();
            d_.SetTransform(gfx::TransformKind::World, ToGfx(world));
            d_.SetTransform(gfx::TransformKind::View, gfx::LookAtLH(ToGfx(z * 3.0f), {0, 0, 0}, {0, 1, 0}));
            // A field of 0.1 radian, under 6 degrees, makes the compass look almost flat.
            d_.SetTransform(gfx::TransformKind::Projection, gfx::PerspectiveFovLH(0.1f, 1.0f, 1.0f, DrawnFogLevel()));
            d_.SetRenderState(gfx::RenderState::Ambient, 0xFFFFFFFFu);
            d_.SetRenderState(gfx::RenderState::Lighting, 1);
            d_.SetViewport(v.compass);
            // Without the depth test the compass cannot be hidden by the scene already drawn in
            // that corner.
            d_.SetRenderState(gfx::RenderState::ZEnable, 0);
            compass->Render(d_);
            d_.SetRenderState(gfx::RenderState::ZEnable, 1);
        }
    }
    void IdentityWorld() override { d_.SetTransform(gfx::TransformKind::World, gfx::Matrix::Identity()); }
    void OnboardCamera() override
    {
        // Without chip 0 there is no camera to look through.
        if (w_.m_nChips == 0) {
            ClearOnboardImage();
            return;
        }
        const OnboardViews v = PlaceOnboardViews(d_.Width(), d_.Height());
        d_.SetTransform(gfx::TransformKind::World, gfx::Matrix::Identity());
        // The factor turns degrees into radians: a zoom of 60 becomes 1.047.
        d_.SetTransform(gfx::TransformKind::Projection,
                        gfx::PerspectiveFovLH(g_fOnboardZoom * 0.017453292f, 1.0f, 1.0f, 300.0f));
        const CChip& c = *w_.m_apChips[0];
        const CVector3 pos = c.m_vPos;
        // The eye sits 0.75 units along the chip's +z and looks through its centre to a point 3
        // units along -z; up is the chip's own, so the picture rolls with it.
        const CVector3 eye = pos + world::TransformPoint({0, 0, 1}, c.m_mRot) * 0.75f;
        const CVector3 at = pos + world::TransformPoint({0, 0, -1}, c.m_mRot) * 3.0f;
        const CVector3 up = world::TransformPoint({0, 1, 0}, c.m_mRot);
        // Set before the clear, which is meant for this small square and not the finished frame
        // around it.
        d_.SetViewport(v.camera);
        d_.Clear(gfx::ClearTarget | gfx::ClearZBuffer, FogColour(g_vFogColor, {1, 1, 1}), 1.0f);
        {
            d_.SetTransform(gfx::TransformKind::View, gfx::LookAtLH(ToGfx(eye), ToGfx(at), ToGfx(up)));
            d_.SetRenderState(gfx::RenderState::Ambient, 0x000F0F0Fu);
            if (gfx::Mesh* land = LandDrawMesh()) land->RenderInView(d_);
            DrawOtherModels(d_, w_);
            DrawObjects(d_, w_);
            d_.SetRenderState(gfx::RenderState::Lighting, 1);
            d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
            d_.SetRenderState(gfx::RenderState::DestBlend, gfx::BlendInvSrcAlpha);
            DrawRemoteModels(d_);
            if (gfx::Mesh* water = g_apMeshes[kMeshWater].get()) {
                // Picks the 50-unit tile near the chip by cutting toward zero: x = 130 gives 100
                // and -130 gives -100, so everything between -50 and 50 uses tile 0.
                const CVector3 tile(50.0f * std::trunc(0.02f * pos.x), world::g_fWaterLevel,
                                    50.0f * std::trunc(0.02f * pos.z));
                d_.SetTransform(gfx::TransformKind::World, ToGfx(CMatrix4().Translate(tile)));
                d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
                d_.SetRenderState(gfx::RenderState::CullMode, gfx::CullNone);
                water->Render(d_);
                d_.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
                d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
                d_.SetTransform(gfx::TransformKind::World, gfx::Matrix::Identity());
            }
        }
        const std::vector<gfx::Color> pixels = d_.ReadPixels(v.camera.x, v.camera.y, kOnboardSize, kOnboardSize);
        // When the read fails to give the full square, the image keeps its previous contents.
        if (pixels.size() != static_cast<size_t>(kOnboardSize * kOnboardSize)) return;
        // The pixels come row by row but the image is stored by columns: pixel x 3, y 2 goes to 3
        // * kOnboardSize + 2.
        for (int y = 0; y < kOnboardSize; ++y)
            for (int x = 0; x < kOnboardSize; ++x)
                g_anCcdImage[x * kOnboardSize + y] = CcdFromArgb(pixels[static_cast<size_t>(y * kOnboardSize + x)]);
    }
    void ClearOnboardImage() override { std::fill(std::begin(g_anCcdImage), std::end(g_anCcdImage), 0); }
    void FullViewport() override { d_.SetViewport({0, 0, d_.Width(), d_.Height(), 0, 1}); }
    void HudImages() override { DrawHudImages(d_); }
    void Hud() override { DrawHud(d_); }
    void EndScene() override
    {
        g_bSceneOpen = false;
        HoldSky(false);
        // Back to the camera's transforms for whatever draws after the frame.
        d_.SetTransform(gfx::TransformKind::View, ToGfx(g_mView));
    }

private:
    gfx::Device& d_;
    world::CWorld& w_;
    float fps_;
    platform::Menu* menu_;
};

} // namespace

// The next RunFrame then calls FirstFrame again, which resets the HUD meters.
void ResetFrameState()
{
    g_bFirstFrame = true;
    g_bUserViewMarked = 0;
    g_nWaterFrame = 0;
}

void RunFrame(FrameSteps& s)
{
    if (g_bFirstFrame) {
        s.FirstFrame();
        g_bFirstFrame = false;
    }
    // Set before the scenario's events and tested after them, so the camera is updated below
    // unless code run in between has cleared it.
    g_bCameraDirty = 1;
    s.ClearAll();
    // Leaves before BeginScene, so there is no scene to end and no HUD is drawn.
    if (s.Stopped()) return;
    if (s.BeginScene()) {
        s.CopyFrameValues();
        if (s.HasScenarioState()) {
            // OnMode goes out before OnFrame of the same frame, and the request is cleared once it
            // has been sent.
            if (g_bOnModeRequest) {
                s.ScenarioEvent("OnMode");
                g_bOnModeRequest = 0;
            }
            s.ScenarioEvent("OnFrame");
        }
        s.ClearVariableMarks();
        if (g_bCameraDirty) {
            s.UpdateCamera();
            g_bCameraDirty = 0;
        }
        // Stopped is asked again because a scenario event may have stopped the world since the
        // first check. While paused, the script's output lines are not cleared and stay as they
        // were.
        if (!s.Paused() && !s.Stopped()) {
            s.ClearModelLines();
            // The model's script waits for the countdown to reach 0, and needs the regulation that
            // permits scripts.
            if (s.ScriptRegulation() && g_nCourseCountdown <= 0) {
                const int kind = s.ModelScriptKind();
                if (kind == 1) s.ModelLuaFrame();
                else if (kind == 0) s.RunLineScript();
            }
        }
        // A negative view type is the user view. Going from view 2 to -1 marks the menu once;
        // returning to 0 or more clears the flag below, so the next change marks it again.
        if (g_nViewType < 0 && !g_bUserViewMarked) {
            s.MarkUserView();
            g_bUserViewMarked = 1;
        }
        s.BaseStates();
        if (g_nViewType >= 0) g_bUserViewMarked = 0;
        s.World();
        if (s.RemotePlayers() != 0) s.RemoteModels();
        s.TransparentPass();
        s.OpaqueStates();
        if (s.ShowDust()) s.Particles();
        s.Bullets();
        const OnboardViews v = PlaceOnboardViews(s.Width(), s.Height());
        if (v.drawn) {
            if (s.ShowMeter()) s.Compass();
            s.IdentityWorld();
            // Scripts read the image, so it is zeroed when the camera is not drawn rather than
            // left with an old picture.
            if (v.cameraFits && s.CameraRegulation() && s.ShowMeter()) s.OnboardCamera();
            else s.ClearOnboardImage();
            // Both onboard views shrink the viewport; the HUD needs the whole window back.
            s.FullViewport();
        }
    }
    // These three steps stand outside the scene block and run even if BeginScene returns false.
    s.HudImages();
    s.Hud();
    s.EndScene();
}

// Places both squares from the right and bottom edges: 640 by 480 puts the compass at 245, 409 and
// the camera at 151, 409. The camera lies further left and needs more room, so a window 450 wide
// shows the compass alone.
OnboardViews PlaceOnboardViews(int width, int height)
{
    OnboardViews v;
    v.compass = {width - 395, height - 71, kOnboardSize, kOnboardSize, 0, 1};
    v.camera = {width - 489, height - 71, kOnboardSize, kOnboardSize, 0, 1};
    // Views that do not fit in the back buffer are not drawn (nor read back).
    v.drawn = width - 395 > 0 && height >= 71;
    v.cameraFits = width - 489 > 0;
    return v;
}

// Dividing by 64 instead of 32 drops the lowest of green's six bits, leaving five bits a channel:
// 0xFFFF becomes 32767 and pure green, 0x07E0, becomes 992.
int CcdFrom565(uint16_t v) { return (v / 2048) * 1024 + ((v / 64) % 32) * 32 + v % 32; }

// Each 8-bit channel loses its low three bits and alpha is ignored: 0xFF804020 gives 16, 8 and 4,
// packed as 16384 + 256 + 4 = 16644.
int CcdFromArgb(gfx::Color c)
{
    const int r = static_cast<int>((c >> 16) & 255u) / 8, g = static_cast<int>((c >> 8) & 255u) / 8,
              b = static_cast<int>(c & 255u) / 8;
    return r * 1024 + g * 32 + b;
}

gfx::Color FogColour(const CVector3& fog, const CVector3& tint)
{
    // The product is cut to an integer and wraps at 256 instead of stopping at 255: 200 with a
    // tint of 0.5 gives 100, but 200 with 1.5 gives 300, which becomes 44.
    const auto channel = [](float f, float t) { return static_cast<uint32_t>(static_cast<int>(f * t)) % 256u; };
    return 0xFF000000u | channel(fog.x, tint.x) << 16 | channel(fog.y, tint.y) << 8 | channel(fog.z, tint.z);
}

void RenderScene(gfx::Device& device, world::CWorld& world, float framesPerSecond, platform::Menu* menu)
{
    SceneSteps steps(device, world, framesPerSecond, menu);
    RunFrame(steps);
}

} // namespace app
