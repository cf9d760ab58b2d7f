#pragma once
// The sandbox's device objects: the chip and effect meshes, the sky box, the land as drawn,
// the heads-up fonts and text font, the heads-up images, the sprite and the line buffer; the
// default render state, start view, projection and light; and the line drawing of the force
// overlay and the scripts.

#include "app/hud.h"
#include "model/mesh_numbers.h"
#include "platform/windowed/gfx_types.h"

#include <array>
#include <memory>
#include <string>

namespace gfx {
class Device;
class Font;
class Mesh;
class Sprite;
class Texture;
} // namespace gfx

namespace app {

// Indexes of g_apMeshes.
using model::MeshIndex;
using enum model::MeshIndex;
extern const char* const kMeshFiles[kMeshCount];
constexpr const char* kSkyBoxFile = "SkyBox.X";

constexpr int kLineBufferVertices = 100;
using LineBuffer = std::array<gfx::ColorVertex, kLineBufferVertices>;

extern gfx::Device* g_pDevice; // the device of the frame being drawn; null outside
extern std::array<std::unique_ptr<gfx::Mesh>, kMeshCount> g_apMeshes;
extern std::unique_ptr<gfx::Mesh> g_pSkyBox;
extern std::array<std::unique_ptr<gfx::Texture>, kHudImageCount> g_apHudTextures; // by HudImage
extern std::unique_ptr<gfx::Sprite> g_pSprite;
extern std::unique_ptr<LineBuffer> g_pLineVB;
extern std::unique_ptr<gfx::Font> g_pSmallFont; // heads-up text, 9 points bold
extern std::unique_ptr<gfx::Font> g_pLargeFont; // heads-up count-down, 16 points bold
extern std::unique_ptr<gfx::Font> g_pTextFont;  // fixed-pitch 12 pixels bold, the locale's text
extern gfx::Light g_Light;
// True between the start and the end of the frame's scene: lines are drawn only then.
extern bool g_bSceneOpen;

// The land mesh as drawn, made from the world's land mesh (remade when the land changes).
gfx::Mesh* LandDrawMesh();

// Fonts, text font, sky box, the 35 meshes in table order; false with the failing file named.
bool InitDeviceMeshes(std::string* failed);
// Line buffer, default states, start view and projection, light, textures of the meshes,
// sprite, heads-up images; false with the failing file named.
bool RestoreDeviceState(gfx::Device& device, std::string* failed);
// Releases what RestoreDeviceState made.
void InvalidateDeviceState();
// Releases everything.
void DeleteDeviceMeshes();

// A line through the current transforms, colour 0xAARRGGBB.
void DrawLine3D(float x1, float y1, float z1, float x2, float y2, float z2, gfx::Color colour);
// A line in the screen plane: y -1 at the bottom and 1 at the top, x +-width/height at the sides.
void DrawLine2D(float x1, float y1, float x2, float y2, gfx::Color colour);

} // namespace app
