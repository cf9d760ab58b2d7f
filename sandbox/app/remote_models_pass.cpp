/*
 * Draws the remote players slot by slot from the global CNetPlay, and draws nothing when there is
 * none. Models and flames are first planned into reused lists, then rendered with the shared
 * meshes; markers are rendered straight from the slots' fields. DrawRemoteModels has to run before
 * the other two in a frame, because its plan sets the weights, jet indices and marker positions
 * they read.
 */
#include "app/remote_models_pass.h"

#include "app/app_globals.h"
#include "app/camera.h"
#include "app/chip_drawing_pass.h"
#include "app/device_objects.h"
#include "app/net_play.h"
#include "app/net_session.h"
#include "app/remote_models.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/windowed/device.h"
#include "platform/windowed/mesh.h"
#include "world/environment.h"

#include <vector>

namespace app {

using world::CMatrix4;
using world::CVector3;

int RemotePlayerCount() { return g_pNetSession != nullptr ? g_pNetSession->m_nPlayers : 0; }

namespace {

gfx::Matrix ToGfx(const CMatrix4& m) { return gfx::Matrix::FromFloats(m.Data()); }

} // namespace

void DrawRemoteModels(gfx::Device& device)
{
    if (g_pNetPlay == nullptr) return;
    CNetPlay& play = *g_pNetPlay;
    static std::vector<RemoteChipDraw> draws; // kept between frames: no allocation per frame
    if (draws.capacity() < kRemoteChips) draws.reserve(kRemoteChips);
    // Read once, so all slots are blended for the same moment.
    const uint32_t now = platform::TimeMs();
    for (int s = 0; s < kRemoteSlots; ++s) {
        PlanRemoteModel(play.Current(s), play.Previous(s), now, g_Settings.ShowCowl != 0, g_Settings.ShowGhost != 0,
                        draws);
        for (const RemoteChipDraw& d : draws) {
            // The caller may have blending on; chips are drawn opaque.
            device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
            // The tyre keeps its own material: only the chip's mesh takes the player's colour.
            if (d.tyre) DrawTyre(device, CMatrix4().Scale(d.tyreScale) * d.world);
            DrawColouredMesh(device, d.mesh, d.world, {d.red, d.green, d.blue});
        }
    }
}

void DrawRemoteMarkers(gfx::Device& device, const CVector3& from)
{
    gfx::Mesh* mesh = g_apMeshes[kMeshUser].get();
    if (g_pNetPlay == nullptr || mesh == nullptr) return;
    const CNetPlay& play = *g_pNetPlay;
    // The marker faces the camera: the view's rotation undone.
    CMatrix4 facing = g_mView.Inverse();
    // The inverse view holds the eye's position in row 3; it is cleared so that m.pos alone places
    // the marker.
    facing.m[3][0] = facing.m[3][1] = facing.m[3][2] = 0.0f;
    for (int s : MarkerOrder(play, from)) {
        const CRemotePlayer& r = play.Current(s);
        // MarkerOrder returns empty slots too, so they are passed over here.
        if (r.m_idPlayer == 0 || r.m_nLength == 0) continue;
        device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
        device.SetRenderState(gfx::RenderState::Lighting, 1);
        const RemoteMarker m = MarkerOf(r, from);
        // The mesh is shared, so its material is rewritten for each marker. The colour goes into
        // emissive, with diffuse black, so that light does not change it: 0xFF8000 gives 1, 0.5,
        // 0.
        if (gfx::Material* mat = mesh->MaterialAt(0)) {
            mat->diffuse = mat->ambient = {0, 0, 0, 1};
            mat->emissive = {static_cast<float>(r.m_nColour >> 16 & 255) / 255.0f,
                             static_cast<float>(r.m_nColour >> 8 & 255) / 255.0f,
                             static_cast<float>(r.m_nColour & 255) / 255.0f, 1.0f};
        }
        // Scaled, then turned to the camera, then moved; another order would scale or turn the
        // position as well.
        const CMatrix4 world = CMatrix4().Scale(CVector3(m.size, m.size, m.size)) * facing * CMatrix4().Translate(m.pos);
        device.SetTransform(gfx::TransformKind::World, ToGfx(world * g_mBaseWorld));
        mesh->Render(device, true, true);
        device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
        device.SetRenderState(gfx::RenderState::Lighting, 1);
    }
}

void DrawRemoteJetFlames(gfx::Device& device)
{
    if (g_pNetPlay == nullptr) return;
    CNetPlay& play = *g_pNetPlay;
    static std::vector<RemoteFlame> flames;
    if (flames.capacity() < kRemoteChips) flames.reserve(kRemoteChips);
    gfx::Mesh* fire = g_apMeshes[kMeshFire].get();
    const bool jetsOn = world::g_abRegulation[world::kRegJet] != 0;
    for (int s = 0; s < kRemoteSlots; ++s) {
        PlanRemoteJetFlames(play.Current(s), play.Previous(s), flames);
        for (const RemoteFlame& f : flames) {
            SetFlameStates(device);
            // Rand is called just for a flame that is drawn, so skipped flames take nothing from
            // the sequence.
            if (jetsOn && f.power != 0.0f && fire != nullptr) {
                // The angle takes the next value of the shared sequence, as the local flames do.
                const float angle = static_cast<float>(platform::Rand() % 100) * 0.06283185307179587f;
                // The shift comes before the scale and is stretched with it: power 2 moves the
                // flame by -0.64, and a negative power mirrors it to the other side.
                const CMatrix4 w = CMatrix4().Translate(CVector3(0.0f, -0.32f, 0.0f)) *
                                   CMatrix4().Scale(CVector3(0.5f, f.power, 0.5f)) * CMatrix4().RotateY(angle) * f.world;
                device.SetTransform(gfx::TransformKind::World, ToGfx(w * g_mBaseWorld));
                fire->Render(device, true, true);
            }
            // Undoes the flame's blend factor, so that later transparent drawing blends by inverse
            // source alpha again.
            device.SetRenderState(gfx::RenderState::DestBlend, gfx::BlendInvSrcAlpha);
        }
    }
}

} // namespace app
