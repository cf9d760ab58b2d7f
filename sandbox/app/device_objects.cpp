/*
 * Creates, restores and releases what the drawing needs, and draws single coloured lines. There
 * are two layers: InitDeviceMeshes loads fonts and meshes, then RestoreDeviceState adds default
 * states, textures and images, whose objects InvalidateDeviceState drops again; DeleteDeviceMeshes
 * undoes both. LandDrawMesh follows the world's land by itself, remaking its mesh when the world's
 * pointer differs from the one last used. The line functions draw only inside an open scene and
 * set the usual states again afterwards.
 */
#include "app/device_objects.h"

#include "app/effects_pass.h"

#include "app/app_globals.h"
#include "app/camera.h"
#include "platform/windowed/device.h"
#include "platform/windowed/font.h"
#include "platform/windowed/mesh.h"
#include "platform/windowed/sprite.h"
#include "platform/windowed/texture.h"
#include "world/land_loader.h"

#include <cmath>

namespace app {

// The position is the mesh's index: InitDeviceMeshes loads entry i into g_apMeshes[i], so the
// order here must stay that of MeshIndex.
const char* const kMeshFiles[kMeshCount] = {
    "Core.X",     "Chip.X",     "Wheel.X",  "NWheel.X",     "Rudder.X",  "Trim.X",   "Dummy.X",
    "Chip2.X",    "Wheel2.X",   "NWheel2.X", "Jet.X",       "Fire.X",    "Compus.X", "Compus2.X",
    "water.X",    "CheckPoint.X", "RudderF.X", "TrimF.X",   "Dust.X",    "Splash.X", "Ball.X",
    "ChipH.X",    "WheelT.X",   "Type0.X",  "Type1.X",      "Type2.X",   "Type3.X",  "Type4.X",
    "Type5.X",    "JetEffect.X", "ARM.X",   "Fire2.X",      "Bullet.X",  "Jet2.X",   "user.X",
};


gfx::Device* g_pDevice = nullptr;
std::array<std::unique_ptr<gfx::Mesh>, kMeshCount> g_apMeshes;
std::unique_ptr<gfx::Mesh> g_pSkyBox;
std::array<std::unique_ptr<gfx::Texture>, kHudImageCount> g_apHudTextures;
std::unique_ptr<gfx::Sprite> g_pSprite;
std::unique_ptr<LineBuffer> g_pLineVB;
std::unique_ptr<gfx::Font> g_pSmallFont;
std::unique_ptr<gfx::Font> g_pLargeFont;
std::unique_ptr<gfx::Font> g_pTextFont;
gfx::Light g_Light;
bool g_bSceneOpen = false;

namespace {

std::unique_ptr<gfx::Mesh> g_pLandDrawMesh;
// Sharing ownership keeps the source alive, so a new land cannot turn up at the same address and
// be taken for the old one.
std::shared_ptr<const platform::MeshData> g_landDrawnFrom;
// True from the mesh restore in RestoreDeviceState until InvalidateDeviceState; a land mesh made
// in that time needs its device objects at once.
bool g_texturesLoaded = false;

gfx::Matrix FromWorld(const world::CMatrix4& m) { return gfx::Matrix::FromFloats(m.Data()); }

bool InitFont(std::unique_ptr<gfx::Font>& font, const std::string& file, int em, gfx::Font::Coding coding)
{
    font = std::make_unique<gfx::Font>(file, em, coding);
    return font->InitDeviceObjects();
}

// The states a line is drawn with, and those after it.
void LineStates(gfx::Device& d)
{
    d.SetRenderState(gfx::RenderState::Lighting, 0);
    d.SetRenderState(gfx::RenderState::Ambient, 0xFFFFFFFFu);
    d.SetTexture(nullptr);
    d.SetRenderState(gfx::RenderState::CullMode, gfx::CullNone);
}
// Writes fixed defaults, not the states found before the line. A caller that had other values, or
// a texture set, must set them again.
void AfterLineStates(gfx::Device& d)
{
    d.SetRenderState(gfx::RenderState::Lighting, 1);
    d.SetRenderState(gfx::RenderState::Ambient, 0x000F0F0Fu);
    d.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
}

// Overwrites the first two vertices of the buffer on each call. g_pLineVB must exist, which both
// callers check.
void DrawBufferedLine(gfx::Device& d, const gfx::ColorVertex& a, const gfx::ColorVertex& b)
{
    LineBuffer& vb = *g_pLineVB;
    vb[0] = a;
    vb[1] = b;
    d.Draw(gfx::Primitive::LineList, vb.data(), 2);
}

} // namespace

gfx::Mesh* LandDrawMesh()
{
    // The source is remembered even when FromData gives no mesh, so a failed land is not tried
    // again on every call but only after the next change.
    if (world::g_pLandMesh != g_landDrawnFrom) {
        g_landDrawnFrom = world::g_pLandMesh;
        g_pLandDrawMesh = gfx::Mesh::FromData(g_landDrawnFrom);
        if (g_pLandDrawMesh && g_texturesLoaded) g_pLandDrawMesh->RestoreDeviceObjects();
    }
    return g_pLandDrawMesh.get();
}

// Stops at the first failure and leaves what was loaded before it in place for DeleteDeviceMeshes
// to release.
bool InitDeviceMeshes(std::string* failed)
{
    auto fail = [&](const std::string& what) {
        if (failed) *failed = what;
        return false;
    };
    if (!InitFont(g_pSmallFont, gfx::Font::SansBoldFile(), 12, gfx::Font::Coding::Utf8))
        return fail(gfx::Font::SansBoldFile());
    if (!InitFont(g_pLargeFont, gfx::Font::SansBoldFile(), 21, gfx::Font::Coding::Utf8))
        return fail(gfx::Font::SansBoldFile());
    if (!InitFont(g_pTextFont, gfx::Font::MonoBoldFile(), 12, gfx::Font::Coding::Locale))
        return fail(gfx::Font::MonoBoldFile());
    g_pSkyBox = gfx::Mesh::Create(kSkyBoxFile);
    if (!g_pSkyBox) return fail(kSkyBoxFile);
    for (int i = 0; i < kMeshCount; ++i) {
        g_apMeshes[i] = gfx::Mesh::Create(kMeshFiles[i]);
        if (!g_apMeshes[i]) return fail(kMeshFiles[i]);
    }
    return true;
}

bool RestoreDeviceState(gfx::Device& device, std::string* failed)
{
    g_pLineVB = std::make_unique<LineBuffer>();

    gfx::Material red;
    red.diffuse = red.ambient = {1, 0, 0, 1};
    device.SetMaterial(red);
    device.SetStageState(gfx::StageState::ColorOp, gfx::OpModulate);
    device.SetStageState(gfx::StageState::MinFilter, gfx::FilterLinear);
    device.SetStageState(gfx::StageState::MagFilter, gfx::FilterLinear);
    device.SetRenderState(gfx::RenderState::SpecularEnable, 0);
    device.SetRenderState(gfx::RenderState::ZEnable, 1);
    device.SetRenderState(gfx::RenderState::Ambient, 0x000F0F0Fu);
    device.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    device.SetRenderState(gfx::RenderState::SrcBlend, gfx::BlendSrcAlpha);
    device.SetRenderState(gfx::RenderState::DestBlend, gfx::BlendInvSrcAlpha);
    device.SetStageState(gfx::StageState::AlphaOp, gfx::OpModulate);

    device.SetTransform(gfx::TransformKind::World, gfx::Matrix::Identity());
    const gfx::Matrix view = gfx::LookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    // g_mView has to match the device's view, because DrawLine2D restores the device from it.
    g_mView.Assign(view.Data());
    device.SetTransform(gfx::TransformKind::View, view);
    // The max keeps the division defined when the device's height is 0.
    const float aspect = static_cast<float>(device.Width()) / static_cast<float>(std::max(1, device.Height()));
    // The factor is pi / 180, so g_fViewZoom is in degrees. The near plane at 1 is what
    // DrawLine2D's depth of 1.0001 is fitted to.
    device.SetTransform(gfx::TransformKind::Projection,
                        gfx::PerspectiveFovLH(g_fViewZoom * 0.017453292f, aspect, 1.0f, DrawnFogLevel()));

    g_Light = gfx::Light();
    // The opposite of the (0, 1, 0.5) in ShadowLight, so that shading and shadows agree; change
    // the two together.
    g_Light.direction = {0.0f, -1.0f, -0.5f};
    g_Light.diffuse = {g_vLightTint.x, g_vLightTint.y, g_vLightTint.z, 1.0f};
    g_Light.specular = {0.7f, 0.7f, 0.7f, 0.3f};
    g_Light.ambient = {0.3f, 0.3f, 0.3f, 1.0f};
    device.SetLight(g_Light);
    device.LightEnable(true);
    device.SetRenderState(gfx::RenderState::Lighting, 1);
    // Scaled world matrices change the length of the normals; without this the brightness would
    // vary with a model's scale.
    device.SetRenderState(gfx::RenderState::NormalizeNormals, 1);

    for (auto& mesh : g_apMeshes)
        if (mesh) mesh->RestoreDeviceObjects();
    if (g_pSkyBox) g_pSkyBox->RestoreDeviceObjects();
    g_texturesLoaded = true;
    // LandDrawMesh can return a mesh made earlier, while the flag was still false, and that one
    // gets its device objects only through this call.
    if (gfx::Mesh* land = LandDrawMesh()) land->RestoreDeviceObjects();

    g_pSprite = std::make_unique<gfx::Sprite>(device);
    for (int i = 0; i < kHudImageCount; ++i) {
        const char* file = HudImageFile(static_cast<HudImage>(i));
        g_apHudTextures[i] = gfx::Texture::FromFile(file);
        // Leaves the images and the other objects made so far in place; InvalidateDeviceState
        // releases them.
        if (!g_apHudTextures[i]) {
            if (failed) *failed = file;
            return false;
        }
    }
    return true;
}

// The fonts and the meshes themselves stay, so RestoreDeviceState can follow without another
// InitDeviceMeshes. Objects already gone are tolerated, so calling it twice does no harm here.
void InvalidateDeviceState()
{
    g_pLineVB.reset();
    g_pSprite.reset();
    for (auto& t : g_apHudTextures) t.reset();
    for (auto& mesh : g_apMeshes)
        if (mesh) mesh->InvalidateDeviceObjects();
    if (g_pSkyBox) g_pSkyBox->InvalidateDeviceObjects();
    if (g_pLandDrawMesh) g_pLandDrawMesh->InvalidateDeviceObjects();
    g_texturesLoaded = false;
}

void DeleteDeviceMeshes()
{
    // Comes first, while the meshes still exist to release their device objects.
    InvalidateDeviceState();
    for (auto& mesh : g_apMeshes) mesh.reset();
    g_pSkyBox.reset();
    g_pLandDrawMesh.reset();
    // Has to go together with the mesh: if the source were kept, LandDrawMesh would see no change
    // and go on returning null.
    g_landDrawnFrom.reset();
    g_pSmallFont.reset();
    g_pLargeFont.reset();
    g_pTextFont.reset();
}

void DrawLine3D(float x1, float y1, float z1, float x2, float y2, float z2, gfx::Color colour)
{
    if (!g_bSceneOpen || g_pDevice == nullptr || !g_pLineVB) return;
    gfx::Device& d = *g_pDevice;
    DrawHeldSky(d); // the sky asked for before the line lies under it
    LineStates(d);
    DrawBufferedLine(d, {x1, y1, z1, colour}, {x2, y2, z2, colour});
    AfterLineStates(d);
}

void DrawLine2D(float x1, float y1, float x2, float y2, gfx::Color colour)
{
    if (!g_bSceneOpen || g_pDevice == nullptr || !g_pLineVB) return;
    gfx::Device& d = *g_pDevice;
    DrawHeldSky(d); // the sky asked for before the line lies under it
    // With an identity view the points below are taken relative to the eye. The world transform
    // and the projection stay as the caller left them.
    d.SetTransform(gfx::TransformKind::View, gfx::Matrix::Identity());
    LineStates(d);
    // The factor is pi / 360, giving half the angle in radians, so t is half the view's height at
    // depth 1. At 90 degrees t is 1, and y1 = 1 becomes 1.0001 at depth 1.0001, which projects to
    // the top edge. This holds only while the projection uses the same angle.
    const float t = std::tan(CurrentFieldOfView() * 0.008726646259971648f);
    // Just beyond the near plane, which clips what lies exactly on it.
    const float z = 1.0001f;
    DrawBufferedLine(d, {x1 * t * z, y1 * t * z, z, colour}, {x2 * t * z, y2 * t * z, z, colour});
    AfterLineStates(d);
    // Without this, whatever is drawn next would still be seen through the identity view.
    d.SetTransform(gfx::TransformKind::View, FromWorld(g_mView));
}

} // namespace app
