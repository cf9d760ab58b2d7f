/*
 * Draws the sky box, water, markers, particles and bullets by setting device states, writing
 * colours into the meshes' materials and rendering the meshes one by one. DrawSky sets the light
 * tint that DrawParticles later reads, and either draws the box at once or keeps a snapshot for
 * one of the held draws. The marker, particle and bullet passes first collect their items into
 * file-wide lists and then draw from those. Materials and device states outlast a draw, so the
 * order of writing and rendering matters, and the particle and bullet passes end by setting the
 * opaque states.
 */
#include "app/effects_pass.h"

#include "app/app_globals.h"
#include "app/effects.h"
#include "app/camera.h"
#include "app/device_objects.h"
#include "platform/windowed/device.h"
#include "platform/windowed/mesh.h"
#include "app/settings.h"
#include "model/course.h"
#include "model/game_data.h"
#include "script/rings.h"
#include "world/bullet_pool.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/particle_pool.h"
#include "world/world.h"

#include <array>
#include <vector>

namespace app {

namespace {

// The device's render and stage states.
struct DeviceStates {
    std::array<uint32_t, static_cast<size_t>(gfx::RenderState::Count)> render{};
    std::array<uint32_t, static_cast<size_t>(gfx::StageState::Count)> stage{};
};

DeviceStates StatesOf(const gfx::Device& device)
{
    DeviceStates s;
    // The enumerators are taken to run from 0 to Count - 1 without gaps, as each index is cast
    // straight to a state.
    for (size_t i = 0; i < s.render.size(); ++i) s.render[i] = device.GetRenderState(static_cast<gfx::RenderState>(i));
    for (size_t i = 0; i < s.stage.size(); ++i) s.stage[i] = device.GetStageState(static_cast<gfx::StageState>(i));
    return s;
}

void SetStates(gfx::Device& device, const DeviceStates& s)
{
    for (size_t i = 0; i < s.render.size(); ++i) device.SetRenderState(static_cast<gfx::RenderState>(i), s.render[i]);
    for (size_t i = 0; i < s.stage.size(); ++i)
        if (device.GetStageState(static_cast<gfx::StageState>(i)) != s.stage[i])
            device.SetStageState(static_cast<gfx::StageState>(i), s.stage[i]);
}

// What the sky box is drawn with: the device's states when it was asked for and the view about
// the eye, lifted by the sky shift.
struct SkyDraw {
    DeviceStates states;
    gfx::Matrix projection, view;
    gfx::Viewport viewport;
    world::CVector3 ambient; // of every material
    bool underWater = false, shifted = false;
};

bool g_bHoldSky = false;
// True from the moment DrawSky fills g_HeldSky until a held draw or HoldSky(false) ends it; the
// snapshot is not to be used while this is false.
bool g_bSkyHeld = false;
SkyDraw g_HeldSky;

SkyDraw CurrentSky(const gfx::Device& device, const world::CWorld& world)
{
    SkyDraw s;
    s.states = StatesOf(device);
    s.projection = device.GetTransform(gfx::TransformKind::Projection);
    s.viewport = device.GetViewport();
    // DrawSky must have set g_vLightTint for the present eye height before this is read.
    const world::CVector3 tint = g_vLightTint;
    s.underWater = g_vEye.y < -3.0f;
    // Under water the box takes the fog colour, brought from 0..255 to 0..1 and tinted: a fog
    // channel of 128 with a tint of 0.8 gives about 0.4.
    s.ambient = s.underWater ? world::CVector3(g_vFogColor.x / 255.0f * tint.x, g_vFogColor.y / 255.0f * tint.y,
                                               g_vFogColor.z / 255.0f * tint.z)
                             : tint;
    float h = 0.0f;
    if (world.m_nChips > 0) {
        h = SkyShift(world.m_apChips[0]->m_vPos.y);
        s.shifted = true;
    }
    s.view = gfx::Matrix::FromFloats(g_mView.Data());
    // Replacing the translation row keeps the box centred on the eye wherever it moves; only the
    // vertical shift is left.
    s.view.m[3][0] = 0.0f;
    s.view.m[3][1] = h;
    s.view.m[3][2] = 0.0f;
    return s;
}

// The camera's states, which the sky box leaves.
void CameraStates(gfx::Device& device)
{
    // Lighting and CullMode are not among these states, so after a sky drawn at once they stay as
    // DrawSkyBox set them, and the holding path in DrawSky sets the same two itself.
    device.SetRenderState(gfx::RenderState::ZEnable, 1);
    device.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
    device.SetStageState(gfx::StageState::AddressU, gfx::AddressWrap);
    device.SetStageState(gfx::StageState::AddressV, gfx::AddressWrap);
    device.SetStageState(gfx::StageState::ColorOp, gfx::OpModulate);
    device.SetTransform(gfx::TransformKind::View, gfx::Matrix::FromFloats(g_mView.Data()));
    device.SetRenderState(gfx::RenderState::Ambient, 0x000F0F0Fu);
}

enum class SkyAt {
    Now,    // over everything, in the device's states
    Held,   // over everything, in the held states; the device's come back after it
    Behind, // as Held, only where the depth is still that of the clear (1), by a test at depth 1
};

void DrawSkyBox(gfx::Device& device, const SkyDraw& s, SkyAt at)
{
    const bool restore = at != SkyAt::Now, behind = at == SkyAt::Behind;
    const gfx::Matrix world = device.GetTransform(gfx::TransformKind::World);
    const gfx::Matrix view = device.GetTransform(gfx::TransformKind::View);
    const gfx::Matrix projection = device.GetTransform(gfx::TransformKind::Projection);
    const gfx::Viewport viewport = device.GetViewport();
    // Taken before anything is changed, since the held modes put all of this back at the end;
    // SkyAt::Now does not use it.
    const DeviceStates states = StatesOf(device);
    if (restore) {
        SetStates(device, s.states);
        device.SetViewport(s.viewport);
        device.SetTransform(gfx::TransformKind::Projection, s.projection);
        device.SetTransform(gfx::TransformKind::World, gfx::Matrix::Identity());
    }
    for (int i = 0; i < g_pSkyBox->NumMaterials(); ++i) {
        // The mesh's own materials are overwritten. With diffuse black, the diffuse part of light
        // 0 adds nothing, and the ambient colour set here tints the box.
        gfx::Material& m = *g_pSkyBox->MaterialAt(i);
        m.diffuse.r = m.diffuse.g = m.diffuse.b = 0.0f;
        m.ambient = {s.ambient.x, s.ambient.y, s.ambient.z, m.ambient.a};
    }
    if (s.shifted && s.underWater) device.SetStageState(gfx::StageState::ColorOp, gfx::OpDisable);
    device.SetTransform(gfx::TransformKind::View, s.view);
    device.SetRenderState(gfx::RenderState::Lighting, 1);
    device.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
    device.SetRenderState(gfx::RenderState::Ambient, 0x00B0B0B0u);
    if (behind) {
        gfx::Viewport far = s.viewport;
        // Squeezing the depth range to 1 gives the whole box depth 1, so less-or-equal passes only
        // where nothing nearer has been written since the clear.
        far.minZ = far.maxZ = 1.0f;
        device.SetViewport(far);
        device.SetRenderState(gfx::RenderState::ZEnable, 1);
        device.SetRenderState(gfx::RenderState::ZFunc, gfx::CompareLessEqual);
    } else {
        device.SetRenderState(gfx::RenderState::ZEnable, 0);
    }
    device.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
    // Clamping stops texture filtering from blending in the opposite edge, which would show as
    // seams between the faces.
    device.SetStageState(gfx::StageState::AddressU, gfx::AddressClamp);
    device.SetStageState(gfx::StageState::AddressV, gfx::AddressClamp);
    g_pSkyBox->Render(device);

    if (restore) {
        SetStates(device, states);
        device.SetViewport(viewport);
        device.SetTransform(gfx::TransformKind::Projection, projection);
        device.SetTransform(gfx::TransformKind::World, world);
        device.SetTransform(gfx::TransformKind::View, view);
        return;
    }
    CameraStates(device);
}

} // namespace

void DrawSky(gfx::Device& device, const world::CWorld& world)
{
    // There is room for one snapshot, so a sky still held is drawn before a new one can replace
    // it. It carries its own colours, so the new tint below does not affect it.
    DrawHeldSky(device);
    const float y = g_vEye.y;
    const world::CVector3 tint = UnderwaterTint(y);
    g_vLightTint = tint;
    g_Light.diffuse = {tint.x, tint.y, tint.z, 1.0f};
    g_Light.specular = {0.7f * tint.x, 0.7f * tint.y, 0.7f * tint.z, 1.0f};
    device.SetLight(g_Light);
    if (!g_pSkyBox) return;
    if (g_bHoldSky) {
        // The snapshot has to come before the state changes below, or the held sky would be drawn
        // with those.
        g_HeldSky = CurrentSky(device, world);
        g_bSkyHeld = true;
        // The states and transforms as the sky drawn at once leaves them.
        device.SetRenderState(gfx::RenderState::Lighting, 1);
        device.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
        CameraStates(device);
        return;
    }
    DrawSkyBox(device, CurrentSky(device, world), SkyAt::Now);
}

void HoldSky(bool on)
{
    g_bHoldSky = on;
    if (!on) g_bSkyHeld = false;
}

void DrawHeldSky(gfx::Device& device)
{
    if (!g_bSkyHeld) return;
    // Cleared even when there is no sky box, so a snapshot is used at most once.
    g_bSkyHeld = false;
    if (g_pSkyBox) DrawSkyBox(device, g_HeldSky, SkyAt::Held);
}

void DrawHeldSkyBehind(gfx::Device& device)
{
    if (!g_bSkyHeld) return;
    g_bSkyHeld = false;
    if (g_pSkyBox) DrawSkyBox(device, g_HeldSky, SkyAt::Behind);
}

namespace {

using gfx::RenderState;

void SetWorld(gfx::Device& device, const world::CMatrix4& m)
{
    device.SetTransform(gfx::TransformKind::World, gfx::Matrix::FromFloats(m.Data()));
}

gfx::Mesh* MeshOf(MeshIndex i) { return g_apMeshes[static_cast<size_t>(i)].get(); }

gfx::Material* Material0(MeshIndex i)
{
    gfx::Mesh* m = MeshOf(i);
    return m != nullptr ? m->MaterialAt(0) : nullptr;
}

void SetAlpha(MeshIndex i, float alpha)
{
    // The material belongs to the mesh and is shared by its draws, so the alpha must be set right
    // before the Render it is meant for.
    if (gfx::Material* m = Material0(i)) m->diffuse.a = alpha;
}

// One render of the mesh per billboard, turned by angle(b).
template <class Angle, class Mesh>
void DrawBillboards(gfx::Device& device, const BillboardList& list, const world::CMatrix4& facing, Angle angle,
                    Mesh meshOf)
{
    for (const Billboard& b : list) {
        // meshOf runs first because it may also write the material of the mesh it picks, and that
        // has to happen before Render. A billboard whose mesh is missing is skipped.
        const MeshIndex i = meshOf(b);
        gfx::Mesh* mesh = MeshOf(i);
        if (mesh == nullptr) continue;
        SetWorld(device, BillboardWorld(b.position, b.size, angle(b), facing));
        mesh->Render(device);
    }
}

void TranslucentStates(gfx::Device& device, gfx::Color ambient)
{
    device.SetRenderState(RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(RenderState::Ambient, ambient);
    // Without depth writes, overlapping translucent quads do not cut each other out, whatever
    // order the pool gives them.
    device.SetRenderState(RenderState::ZWriteEnable, 0);
}

void OpaqueStates(gfx::Device& device)
{
    device.SetRenderState(RenderState::ZWriteEnable, 1);
    device.SetRenderState(RenderState::Ambient, 0x000F0F0Fu);
    device.SetRenderState(RenderState::Lighting, 1);
    device.LightEnable(true);
    device.SetRenderState(RenderState::AlphaBlendEnable, 0);
}

// One list serves the particle pools and the bullets in turn, so it must be cleared before each
// collection. It holds thousands of entries, which at this scope stay off the stack.
BillboardList g_aBillboards;
std::vector<MarkerDraw> g_aMarkers;

} // namespace

void DrawWaterTiles(gfx::Device& device)
{
    gfx::Mesh* water = MeshOf(kMeshWater);
    if (water == nullptr) return;
    for (const world::CVector3& tile :
         WaterTiles(UsableFogLevel(g_Settings.FogLevel), g_vEye, g_nWaterFrame, world::g_fWaterLevel)) {
        SetWorld(device, WaterTileWorld(tile));
        water->Render(device);
    }
}

namespace {
void DrawMarkers(gfx::Device& device, const std::vector<MarkerDraw>& markers)
{
    gfx::Mesh* ring = MeshOf(kMeshCheckPoint);
    gfx::Material* m = Material0(kMeshCheckPoint);
    if (ring == nullptr || m == nullptr) return;
    for (const MarkerDraw& d : markers) {
        // The markers share one mesh, so its material is rewritten before each render; the last
        // marker's colour stays in it.
        m->diffuse = {d.colour[0], d.colour[1], d.colour[2], d.colour[3]};
        m->ambient = m->diffuse;
        SetWorld(device, d.world);
        ring->Render(device);
    }
}
} // namespace

void DrawRings(gfx::Device& device)
{
    g_aMarkers.clear();
    CollectRings(script::g_aRings, script::kMaxRings, g_aMarkers);
    DrawMarkers(device, g_aMarkers);
}

void DrawCourseCheckPoints(gfx::Device& device, const model::CGameCourse* course, int next)
{
    g_aMarkers.clear();
    if (course != nullptr) CollectCheckPoints(*course, next, g_aMarkers);
    DrawMarkers(device, g_aMarkers);
}

void DrawCourseCheckPoints(gfx::Device& device)
{
    const model::CCourseState& c = model::g_CourseState;
    // Course 0 stands for none, and the upper bound keeps the table index in range.
    const bool running = c.m_nCourse > 0 && c.m_nCourse < model::kMaxGameCourses;
    DrawCourseCheckPoints(device, running ? &model::g_aGameCourses[c.m_nCourse] : nullptr, c.m_nNext);
}

void DrawParticles(gfx::Device& device)
{
    device.SetTransform(gfx::TransformKind::World, gfx::Matrix::Identity());
    const world::CMatrix4 facing = ViewRotationInverse(g_mView);

    g_aBillboards.Clear();
    const float loudest = world::g_pDustPool ? CollectParticles(*world::g_pDustPool, false, g_aBillboards) : 0.0f;
    // Called even when no dust is alive, so that the volume falls back to 0. Only the dust pool's
    // result is passed on; those of the other pools are dropped.
    g_DustSound.Update(loudest, g_Settings.Sound == 1 ? g_pMidiOut : nullptr);
    if (g_aBillboards.Count() > 0) {
        TranslucentStates(device, 0x00444444u);
        for (MeshIndex i : {kMeshDust, kMeshSplash, kMeshJetEffect})
            if (gfx::Material* m = Material0(i)) {
                // Black diffuse and tinted ambient make the quads darken with the eye's depth,
                // independent of the light's direction.
                m->ambient = {g_vLightTint.x, g_vLightTint.y, g_vLightTint.z, m->ambient.a};
                m->diffuse.r = m->diffuse.g = m->diffuse.b = 0.0f;
            }
        // The angle is in radians. The slot number gives neighbours different turns, and a change
        // in life rotates the quad: in slot 3, life 1.0 gives 5 and life 0.5 gives 4.
        DrawBillboards(
            device, g_aBillboards, facing, [](const Billboard& b) { return 2.0f * b.alpha + static_cast<float>(b.index); },
            [](const Billboard& b) {
                SetAlpha(kMeshDust, 0.3f * b.alpha);
                return kMeshDust;
            });
    }

    const auto byIndex = [](const Billboard& b) { return static_cast<float>(b.index); };
    g_aBillboards.Clear();
    if (world::g_pSplashPool) CollectParticles(*world::g_pSplashPool, false, g_aBillboards);
    if (g_aBillboards.Count() > 0) {
        TranslucentStates(device, 0xFFFFFFFFu);
        DrawBillboards(device, g_aBillboards, facing, byIndex, [](const Billboard& b) {
            SetAlpha(kMeshSplash, 0.3f * b.alpha);
            return kMeshSplash;
        });
    }

    g_aBillboards.Clear();
    // Below 1, squared life fades faster: life 0.5 gives 0.25, and the material alpha becomes 0.3
    // * 0.25 = 0.075.
    if (world::g_pJetPool) CollectParticles(*world::g_pJetPool, true, g_aBillboards);
    if (g_aBillboards.Count() > 0) {
        TranslucentStates(device, 0xFFFFFFFFu);
        DrawBillboards(device, g_aBillboards, facing, byIndex, [](const Billboard& b) {
            // A jet particle at or below the water level borrows the splash mesh, and its colour
            // and alpha go into that mesh's material.
            const MeshIndex i = b.position.y > world::g_fWaterLevel ? kMeshJetEffect : kMeshSplash;
            if (gfx::Material* m = Material0(i)) {
                m->ambient = {b.colour[0], b.colour[1], b.colour[2], m->ambient.a};
                m->diffuse.a = 0.3f * b.alpha;
            }
            return i;
        });
    }
    OpaqueStates(device);
}

void DrawBullets(gfx::Device& device)
{
    g_aBillboards.Clear();
    if (world::g_pBulletPool) CollectBullets(*world::g_pBulletPool, g_vEye, g_aBillboards);
    if (g_aBillboards.Count() > 0) {
        TranslucentStates(device, 0xFFFFFFFFu);
        device.SetRenderState(RenderState::Lighting, 1);
        device.SetRenderState(RenderState::CullMode, gfx::CullNone);
        device.SetRenderState(RenderState::SpecularEnable, 0);
        device.SetRenderState(RenderState::SrcBlend, gfx::BlendSrcAlpha);
        // With a destination factor of one the trail is added to what is behind it, so overlapping
        // points grow brighter.
        device.SetRenderState(RenderState::DestBlend, gfx::BlendOne);
        DrawBillboards(
            device, g_aBillboards, ViewRotationInverse(g_mView),
            [](const Billboard& b) { return static_cast<float>(b.index); },
            [](const Billboard& b) {
                SetAlpha(kMeshBullet, b.alpha);
                return kMeshBullet;
            });
    }
    // DrawParticles sets neither of these two itself, so they are put back here whether or not a
    // bullet was drawn.
    device.SetRenderState(RenderState::CullMode, gfx::CullCounterClockwise);
    device.SetRenderState(RenderState::DestBlend, gfx::BlendInvSrcAlpha);
    OpaqueStates(device);
}

} // namespace app
