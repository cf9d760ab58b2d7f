#pragma once
// How the local world's chips, balls and land are drawn: the mesh, transform and colour of each
// chip by type and option (wheels turning fast, cowl shapes, balloons, tyres), the balls, the
// additive jet flames and arm flashes, and the shadows chips cast on the land and the water.
// The choices are plain values (testable without a device); the Draw functions render them.

#include "world/matrix.h"
#include "world/vector3.h"

#include <cstdint>

namespace gfx {
class Device;
}
namespace world {
class CChip;
class CWorld;
struct CLandFace;
} // namespace world

namespace app {

// What the drawing reads of the settings and the regulation.
struct ChipDrawSettings {
    bool showCowl = true, showGhost = false, showShadow = true;
    bool textureAlpha = true, backFaces = false;
    bool jetRegulation = true;
};
// From the application's settings and regulation flags.
ChipDrawSettings CurrentChipDrawSettings();

// Material colour of a chip colour value: red unmasked (may exceed 1), green and blue 0..1.
struct ChipColour {
    float r = 1, g = 1, b = 1;
};
ChipColour ColourOf(float colourValue);

// Turn about y by a quarter turn per direction step (0..3; others: none).
world::CMatrix4 DirectionTurn(int dir);
// Where a chip's mesh is drawn: turned by its direction, stood on its shape's mount (a wheel or
// an axle on its axle, `m_mInitial`), then in its pose. Local and remote chips are placed so.
world::CMatrix4 ChipDrawMatrix(int dir, const world::CMatrix4& mount, const world::CMatrix4& pose);

// Tyre scaling of a wheel with this option and effect; false when no tyre is drawn.
bool TyreScaling(float option, float effect, world::CVector3* scaling);
// Size of a balloon jet's sphere for its power: 0.2 |power|^(1/3), at least 0.5.
float BalloonScale(float power);

struct ChipDrawChoice {
    bool drawn = false;
    int mesh = -1; // index of g_apMeshes; -1 with drawn: the land
    world::CMatrix4 world;
    ChipColour colour;
    bool tyre = false;
    world::CMatrix4 tyreWorld;
};
// The mesh, transform, colour and tyre of a chip of a world with this frame step.
ChipDrawChoice ChooseChipDraw(const world::CChip& chip, const ChipDrawSettings& s, float step);

// A jet flame or arm flash; its flicker turn takes the next shared random number when drawn.
struct ChipEffectChoice {
    enum Kind { kNone, kFlame, kFlash } kind = kNone;
    world::CMatrix4 scaling; // the part of the transform before the flicker turn
    world::CMatrix4 after;   // the part after it
};
ChipEffectChoice ChooseChipEffect(const world::CChip& chip, const world::CWorld& world, const ChipDrawSettings& s);
// The whole transform for the flicker value (rand() % 100).
world::CMatrix4 ChipEffectWorld(const ChipEffectChoice& e, int flicker);

// Shadows: the outline points in world coordinates (none for balls and other shapes).
constexpr int kMaxShadowPoints = 64;
int ShadowOutline(const world::CChip& chip, world::CVector3 out[kMaxShadowPoints]);
// Light direction of the shadows (toward the light).
world::CVector3 ShadowLight();
struct ShadowPolygon {
    int count = 0; // 0: no shadow
    world::CVector3 points[kMaxShadowPoints + 4];
    uint32_t colour = 0; // 0xAARRGGBB
};
// The outline projected along the light onto a land face and clipped by its edges; false (out
// unchanged) when the face gets no shadow.
bool LandShadow(const world::CVector3* outline, int n, const world::CLandFace& face, ShadowPolygon* out);
// The outline projected onto the water surface (no clipping); cylinder: the finer cut-off.
ShadowPolygon WaterShadow(const world::CVector3* outline, int n, bool cylinder, float waterLevel);

// Whether a shadow polygon of this chip is drawn (more than two points, shadows not turned off).
bool ShadowFanDrawn(const ShadowPolygon& p, const world::CChip& chip);

// Where the shadow pass puts the shadows of each chip that casts any, in the drawing's order.
class ShadowSink {
public:
    virtual ~ShadowSink() = default;
    virtual void Begin(const world::CChip&) {}
    virtual void Polygon(const ShadowPolygon& p, const world::CChip& chip) = 0;
    virtual void End() {}
};
// What the shadow pass did: the land faces whose shadow was worked out (projected, and clipped
// when not refused before), and the polygons given to the sink.
struct ShadowWork {
    int64_t facesTested = 0;
    int64_t polygons = 0;
};
// The shadows of every chip and then every ball of the world: for each caster its land shadows
// on the frame list's faces in the list's order, then its water shadow. Adds to work when given.
void CastShadows(const world::CWorld& world, const ChipDrawSettings& s, ShadowSink& sink, ShadowWork* work = nullptr);

// The passes.
// Lit, unculled, additive and without depth writes: the states every jet flame is drawn in.
void SetFlameStates(gfx::Device& device);
void DrawChip(gfx::Device& device, const world::CChip& chip, const world::CWorld& world);
void DrawObject(gfx::Device& device, const world::CChip& ball);
void DrawChipEffect(gfx::Device& device, const world::CChip& chip, const world::CWorld& world);
// mode 1 draws balls and land only.
void DrawWorld(gfx::Device& device, const world::CWorld& world, int mode);
void DrawOtherModels(gfx::Device& device, const world::CWorld& world);
void DrawObjects(gfx::Device& device, const world::CWorld& world);
void DrawChipEffects(gfx::Device& device, const world::CWorld& world);
// One mesh of g_apMeshes with material 0 in a colour (the remote models draw this way too).
void DrawColouredMesh(gfx::Device& device, int mesh, const world::CMatrix4& world, const ChipColour& colour);
// A wheel's tyre in the tyre mesh's own material, shared by every wheel.
void DrawTyre(gfx::Device& device, const world::CMatrix4& world);

} // namespace app
