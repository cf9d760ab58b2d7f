#include "app/effects_pass.h"

#include "app/app_globals.h"
#include "app/effects.h"
#include "app/camera.h"
#include "app/device_objects.h"
#include "platform/windowed/device.h"
#include "platform/windowed/mesh.h"
#include "world/chip.h"
#include "world/world.h"

namespace app {

void DrawSky(gfx::Device& device, const world::CWorld& world)
{
    const float y = g_vEye.y;
    const bool underWater = y < -3.0f;
    const world::CVector3 tint = UnderwaterTint(y);
    g_vLightTint = tint;
    g_Light.diffuse = {tint.x, tint.y, tint.z, 1.0f};
    g_Light.specular = {0.7f * tint.x, 0.7f * tint.y, 0.7f * tint.z, 1.0f};
    device.SetLight(g_Light);
    if (!g_pSkyBox) return;

    for (int i = 0; i < g_pSkyBox->NumMaterials(); ++i) {
        gfx::Material& m = *g_pSkyBox->MaterialAt(i);
        m.diffuse.r = m.diffuse.g = m.diffuse.b = 0.0f;
        if (underWater)
            m.ambient = {g_vFogColor.x / 255.0f * tint.x, g_vFogColor.y / 255.0f * tint.y,
                         g_vFogColor.z / 255.0f * tint.z, m.ambient.a};
        else
            m.ambient = {tint.x, tint.y, tint.z, m.ambient.a};
    }
    float h = 0.0f;
    if (world.m_nChips > 0) {
        h = SkyShift(world.m_apChips[0]->m_vPos.y);
        if (underWater) device.SetStageState(gfx::StageState::ColorOp, gfx::OpDisable);
    }
    gfx::Matrix view = gfx::Matrix::FromFloats(g_mView.Data());
    view.m[3][0] = 0.0f;
    view.m[3][1] = h;
    view.m[3][2] = 0.0f;
    device.SetTransform(gfx::TransformKind::View, view);
    device.SetRenderState(gfx::RenderState::Lighting, 1);
    device.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
    device.SetRenderState(gfx::RenderState::Ambient, 0x00B0B0B0u);
    device.SetRenderState(gfx::RenderState::ZEnable, 0);
    device.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
    device.SetStageState(gfx::StageState::AddressU, gfx::AddressClamp);
    device.SetStageState(gfx::StageState::AddressV, gfx::AddressClamp);
    g_pSkyBox->Render(device);

    device.SetRenderState(gfx::RenderState::ZEnable, 1);
    device.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
    device.SetStageState(gfx::StageState::AddressU, gfx::AddressWrap);
    device.SetStageState(gfx::StageState::AddressV, gfx::AddressWrap);
    device.SetStageState(gfx::StageState::ColorOp, gfx::OpModulate);
    device.SetTransform(gfx::TransformKind::View, gfx::Matrix::FromFloats(g_mView.Data()));
    device.SetRenderState(gfx::RenderState::Ambient, 0x000F0F0Fu);
}

// Not drawn yet.
void DrawWaterTiles(gfx::Device&) {}
void DrawRings(gfx::Device&) {}
void DrawCourseCheckPoints(gfx::Device&) {}
void DrawParticles(gfx::Device&) {}
void DrawBullets(gfx::Device&) {}

} // namespace app
