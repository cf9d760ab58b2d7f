/*
 * Flattens each caster's outline along the light onto land faces and the water, and gives the
 * resulting dark polygons to a sink. DrawShadows drives it: it prepares the face selection for the
 * frame's land, then takes each caster's ShadowOutline once and feeds the same points to
 * LandShadow for the faces near it and to WaterShadow. Both fade the colour through ShadowColour,
 * by the distance of the farthest point from the surface. Static buffers are reused from call to
 * call, so the pass relies on running one call at a time.
 */
#include "app/chip_shadows.h"

#include "app/shadow_faces.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/geometry.h"
#include "world/land.h"
#include "world/polygon_clip.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace app {

using world::CChip;
using world::CVector3;

namespace {

// k runs from -1 to 0, as the callers clamp it, so the alpha falls from 136 at contact to 0 at the
// fade limit: k = -0.5 gives 136 * 0.75 = 102. Below -1 the alpha would turn negative and wrap in
// the shift.
uint32_t ShadowColour(float k)
{
    return static_cast<uint32_t>(static_cast<int>(136.0f * (1.0f - k * k))) << 24 | 0x111111u;
}

} // namespace

int ShadowOutline(const CChip& c, CVector3 out[kMaxShadowPoints])
{
    const world::CCollisionPoints& pts = c.m_FullPoints;
    int n = 0;
    if (c.m_nShape == world::kShapeBox) {
        for (int i = 4; i < 8 && i < pts.m_nCount; ++i) out[n++] = world::TransformPoint(pts.m_aPoints[i], c.m_mWorld);
    } else if (c.m_nShape == world::kShapeCylinder) {
        // A balloon is scaled by its power and only moved to its position, so its outline ignores
        // the chip's rotation.
        const bool balloon = c.m_nType == world::kTypeJet && (c.m_fOption == 1.0f || c.m_fOption == 2.0f);
        const float s = BalloonScale(c.m_fPower);
        // The last collision point is left out, and the cap keeps the outline within the caller's
        // array.
        for (int i = 0; i + 1 < pts.m_nCount && n < kMaxShadowPoints; ++i)
            out[n++] = balloon ? pts.m_aPoints[i] * s + c.m_vPos : world::TransformPoint(pts.m_aPoints[i], c.m_mWorld);
    }
    return n;
}

bool ShadowFanDrawn(const ShadowPolygon& p, const CChip& c) { return p.count > 2 && c.m_nNoShadow == 0; }

CVector3 ShadowLight() { return CVector3(0.0f, 1.0f, 0.5f).Normalized(); }

bool LandShadow(const CVector3* outline, int n, const world::CLandFace& face, ShadowPolygon* out)
{
    if (n <= 0 || n > kMaxShadowPoints) return false;
    // The projected and clipped polygons, kept for the program's life.
    static CVector3 work[2][kMaxShadowPoints + 4];
    const CVector3 l = ShadowLight();
    float least = 0.0f;
    for (int i = 0; i < n; ++i) {
        float t = world::RayPlaneParam(outline[i], face.m_vNormal, face.m_avVertex[0], l);
        // l points toward the light, so a positive t means the point must rise to reach the plane,
        // and one such point refuses the whole face. The 0.1 lets a chip touching or slightly sunk
        // into the ground keep its shadow.
        if (t > 0.1f) return false; // a point below the face
        t = std::max(t, -1000000.0f);
        least = i == 0 ? t : std::min(least, t);
        // The lift of 0.01 along the normal keeps the shadow from competing with the face at the
        // same depth.
        work[0][i] = outline[i] + l * t + face.m_vNormal * 0.01f;
    }
    // A shadow wholly beside the face's box has nothing left after the clipping.
    float lo[2] = {work[0][0].x, work[0][0].z}, hi[2] = {lo[0], lo[1]};
    for (int i = 1; i < n; ++i) {
        lo[0] = std::min(lo[0], work[0][i].x), hi[0] = std::max(hi[0], work[0][i].x);
        lo[1] = std::min(lo[1], work[0][i].z), hi[1] = std::max(hi[1], work[0][i].z);
    }
    constexpr float kMargin = 1e-3f;
    if (lo[0] > face.m_vCentre.x + face.m_vHalf.x + kMargin || hi[0] < face.m_vCentre.x - face.m_vHalf.x - kMargin ||
        lo[1] > face.m_vCentre.z + face.m_vHalf.z + kMargin || hi[1] < face.m_vCentre.z - face.m_vHalf.z - kMargin)
        return false;
    int count = n, from = 0;
    for (int e = 0; e < 3 && count > 0; ++e) {
        int clipped = 0;
        world::ClipPolygonByPlane(face.m_avEdgeNormal[e], face.m_avVertex[e], work[from], count, work[1 - from], &clipped);
        // Cutting a convex polygon by a plane adds at most one point, so three edges need no more
        // than n + 3.
        count = std::min(clipped, kMaxShadowPoints + 3);
        from = 1 - from;
    }
    out->count = count;
    std::copy(work[from], work[from] + count, out->points);
    // Land shadows fade out over a distance of 10 along the light: least = -5 gives k = -0.5.
    out->colour = ShadowColour(0.1f * std::clamp(least, -10.0f, 0.0f));
    return count > 0;
}

ShadowPolygon WaterShadow(const CVector3* outline, int n, bool cylinder, float waterLevel)
{
    ShadowPolygon p;
    if (n <= 0) return p;
    const CVector3 l = ShadowLight();
    const float cut = cylinder ? 0.01f : 0.1f;
    float least = 0.0f;
    for (int i = 0; i < n; ++i) {
        // Negative above the water and positive below it, so one point sunk past the cut drops the
        // whole shadow.
        float t = -l.y * (outline[i].y - waterLevel);
        if (t >= cut) return ShadowPolygon(); // under water
        t = std::max(t, -1000000.0f);
        least = i == 0 ? t : std::min(least, t);
        p.points[i] = {outline[i].x + t * l.x, waterLevel - 0.01f, outline[i].z + t * l.z};
    }
    p.count = n;
    // The fade over water is ten times longer than over land and ends at least = -100.
    p.colour = ShadowColour(0.01f * std::clamp(least, -100.0f, 0.0f));
    return p;
}

void DrawShadows(const world::CWorld& w, const ChipDrawSettings& s, ShadowSink& sink, ShadowWork* work)
{
    if (!s.showShadow) return;
    // Only the faces a chip's shadow may fall on are worked out (kept: no allocation per frame).
    static ShadowFaces faces;
    const world::CLand* land = w.m_pLand;
    // Has to run before the Near calls below, which pick from the faces built here.
    if (land != nullptr) faces.Build(*land, land->m_anFrameList.get(), land->m_nFrameCount, ShadowLight());
    ShadowWork done;
    const auto cast = [&](const CChip& c) {
        if (ChipSkipped(c, s)) return;
        CVector3 outline[kMaxShadowPoints];
        const int n = ShadowOutline(c, outline);
        if (n == 0) return;
        // Reached only with an outline, and nothing returns before End, so the sink gets the two
        // in pairs.
        sink.Begin(c);
        ShadowPolygon shadow;
        if (land != nullptr)
            for (int32_t f : faces.Near(outline, n)) {
                ++done.facesTested;
                if (!LandShadow(outline, n, land->m_pFaces[f], &shadow)) continue;
                ++done.polygons;
                sink.Polygon(shadow, c);
            }
        const ShadowPolygon water = WaterShadow(outline, n, c.m_nShape == world::kShapeCylinder, world::g_fWaterLevel);
        if (water.count > 0) {
            ++done.polygons;
            sink.Polygon(water, c);
        }
        sink.End();
    };
    for (int i = 0; i < w.m_nChips; ++i)
        if (w.m_apChips[i]) cast(*w.m_apChips[i]);
    for (int i = 0; i < w.m_nBalls; ++i)
        if (w.m_apBalls[i]) cast(*w.m_apBalls[i]);
    if (work != nullptr) {
        work->facesTested += done.facesTested;
        work->polygons += done.polygons;
    }
}

} // namespace app
