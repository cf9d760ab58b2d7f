#pragma once
// The shadows chips and balls cast on the land and the water, computed without a device: each
// caster's outline projected along the light onto the frame list's land faces (clipped by their
// edges) and onto the water surface, handed to a sink in the drawing's order.

#include "app/chip_drawing.h"
#include "world/vector3.h"

#include <cstdint>

namespace world {
class CChip;
class CWorld;
struct CLandFace;
} // namespace world

namespace app {

// A caster's outline points in world coordinates (none for balls and other shapes).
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
void DrawShadows(const world::CWorld& world, const ChipDrawSettings& s, ShadowSink& sink, ShadowWork* work = nullptr);

} // namespace app
