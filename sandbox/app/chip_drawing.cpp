#include "app/chip_drawing.h"

#include "app/app_globals.h"
#include "app/camera.h"
#include "app/device_objects.h"
#include "app/shadow_faces.h"
#include "platform/random.h"
#include "platform/windowed/device.h"
#include "platform/windowed/mesh.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/geometry.h"
#include "world/joint.h"
#include "world/land.h"
#include "world/polygon_clip.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace app {

using world::CChip;
using world::CMatrix4;
using world::CVector3;

namespace {

constexpr float kPi = 3.14159265358979f;

CMatrix4 Translation(const CVector3& t) { return CMatrix4().Translate(t); }
CMatrix4 Scaling(const CVector3& s) { return CMatrix4().Scale(s); }
CMatrix4 RotationX(float a) { return CMatrix4().RotateX(a); }
CMatrix4 RotationY(float a) { return CMatrix4().RotateY(a); }
CMatrix4 RotationZ(float a) { return CMatrix4().RotateZ(a); }

bool IsBalloon(const CChip& c) { return c.m_nMesh == kMeshJet && (c.m_fOption == 1.0f || c.m_fOption == 2.0f); }

bool Skipped(const CChip& c, const ChipDrawSettings& s)
{
    return (c.m_nMesh == world::kMeshCowl && !s.showCowl) || (c.m_nNoCollision > 0 && !s.showGhost);
}

// A wheel spinning about its joint's axis faster than a sixth of a turn a frame.
bool TurningFast(const CChip& c, float step)
{
    if (c.m_pJoint == nullptr) return false;
    const CVector3 axis = world::TransformVector(c.m_pJoint->m_vAxis, c.Rotation());
    return world::VecMul(c.m_vAngVel, axis).Length() > (kPi / 3.0f) / step;
}

void SetWorld(gfx::Device& d, const CMatrix4& m)
{
    d.SetTransform(gfx::TransformKind::World, gfx::Matrix::FromFloats((m * g_mBaseWorld).Data()));
}

gfx::Mesh* MeshAt(int i) { return i >= 0 && i < kMeshCount ? g_apMeshes[static_cast<size_t>(i)].get() : nullptr; }

void SetColour(gfx::Material* m, float r, float g, float b)
{
    if (m == nullptr) return;
    m->diffuse = {r, g, b, 1.0f};
    m->ambient = m->diffuse;
}

uint32_t ShadowColour(float k)
{
    return static_cast<uint32_t>(static_cast<int>(136.0f * (1.0f - k * k))) << 24 | 0x111111u;
}

void DrawFan(gfx::Device& d, const ShadowPolygon& p, const CChip& c)
{
    if (p.count == 0 || !g_pLineVB) return;
    LineBuffer& vb = *g_pLineVB;
    const int n = std::min(p.count, kLineBufferVertices - 1);
    for (int i = 0; i < n; ++i) vb[static_cast<size_t>(i)] = {p.points[i].x, p.points[i].y, p.points[i].z, p.colour};
    vb[static_cast<size_t>(n)] = vb[0];
    if (ShadowFanDrawn(p, c)) d.Draw(gfx::Primitive::TriangleFan, vb.data(), static_cast<size_t>(n));
}

} // namespace

ChipDrawSettings CurrentChipDrawSettings()
{
    ChipDrawSettings s;
    s.showCowl = g_Settings.ShowCowl != 0;
    s.showGhost = g_Settings.ShowGhost != 0;
    s.showShadow = g_Settings.ShowShadowFlag != 0;
    s.textureAlpha = g_Settings.TextureAlpha != 0;
    s.backFaces = g_Settings.BackFaces != 0;
    s.jetRegulation = world::g_abRegulation[world::kRegJet] != 0;
    return s;
}

ChipColour ColourOf(float colourValue)
{
    const int c = static_cast<int>(colourValue);
    return {static_cast<float>(c / 65536) / 255.0f, static_cast<float>((c / 256) % 256) / 255.0f,
            static_cast<float>(c % 256) / 255.0f};
}

CMatrix4 DirectionTurn(int dir)
{
    return dir >= 1 && dir <= 3 ? RotationY(static_cast<float>(dir) * kPi / 2.0f) : CMatrix4();
}

CMatrix4 ChipDrawMatrix(int dir, const CMatrix4& mount, const CMatrix4& pose) { return DirectionTurn(dir) * mount * pose; }

bool TyreScaling(float option, float effect, CVector3* scaling)
{
    const float e = std::clamp(effect, 1.0f, 10.0f);
    if (option == 1.0f) *scaling = {0.75f, e, 0.75f};
    else if (option == 2.0f) *scaling = {1.0f, e, 1.0f};
    else if (e <= 1.0f) return false;
    else if (option == 0.0f) *scaling = {0.51f, e, 0.51f};
    else *scaling = {1.0f, 1.0f, 1.0f};
    return true;
}

float BalloonScale(float power) { return std::max(0.2f * std::cbrt(std::fabs(power)), 0.5f); }

ChipDrawChoice ChooseChipDraw(const CChip& c, const ChipDrawSettings& s, float step)
{
    ChipDrawChoice d;
    if (Skipped(c, s)) return d;
    d.drawn = true;
    if (c.m_nMesh < 0) {
        d.world = Translation({0.0f, -0.01f, 0.0f}) * c.m_mWorld;
        return d;
    }
    d.mesh = c.m_nMesh;
    if (c.m_nMesh == kMeshWheel && TurningFast(c, step)) d.mesh = kMeshWheelFast;
    if (c.m_nMesh == kMeshRlw && TurningFast(c, step)) d.mesh = kMeshRlwFast;
    if (c.m_nMesh == kMeshCowl0)
        for (int option = 1; option <= 5; ++option)
            if (c.m_fOption == static_cast<float>(option)) d.mesh = kMeshCowl0 + option;
    if (IsBalloon(c)) d.mesh = kMeshBalloon;
    d.world = ChipDrawMatrix(c.m_nDir, c.m_mInitial, c.m_mWorld);
    d.colour = ColourOf(c.m_fColour);
    if (IsBalloon(c)) d.world = Scaling(CVector3(1, 1, 1) * BalloonScale(c.m_fPower)) * d.world;
    CVector3 tyre;
    if ((c.m_nMesh == kMeshWheel || c.m_nMesh == kMeshRlw) && TyreScaling(c.m_fOption, c.m_fEffect, &tyre)) {
        d.tyre = true;
        d.tyreWorld = Scaling(tyre) * d.world;
    }
    return d;
}

ChipEffectChoice ChooseChipEffect(const CChip& c, const world::CWorld& w, const ChipDrawSettings& s)
{
    ChipEffectChoice e;
    if (s.jetRegulation && c.m_nMesh == kMeshJet && c.m_fPower != 0.0f && c.m_pTop != nullptr && c.m_fOption == 0.0f) {
        float power = c.m_fPower;
        if (w.m_nChips > 0 && c.m_pTop != w.m_apChips[0] && c.m_pTop->m_nState >= 1) power = c.m_fSavedPower;
        const float size = std::min(std::fabs(0.0005f * power), 2.5f);
        e.kind = ChipEffectChoice::kFlame;
        e.scaling = Translation({0.0f, -0.32f, 0.0f}) * Scaling({0.5f, size, 0.5f});
        e.after = c.m_fPower < 0.0f ? RotationX(kPi) * c.m_mWorld : c.m_mWorld;
    } else if (c.m_nType == world::kTypeArm && c.m_fPower != 0.0f && c.m_fEnergy <= 0.1f) {
        const float size = std::min(std::sqrt(std::fabs(8e-06f * c.m_fEnergyCap)), 2.5f);
        e.kind = ChipEffectChoice::kFlash;
        e.scaling = Translation({0.0f, 0.0f, 0.3f}) * Scaling({0.6f * size, 0.6f * size, 2.0f * size});
        e.after = RotationY(static_cast<float>(c.m_nDir) * kPi / 2.0f) * c.m_mWorld;
    }
    return e;
}

CMatrix4 ChipEffectWorld(const ChipEffectChoice& e, int flicker)
{
    const float a = static_cast<float>(flicker) * 2.0f * kPi / 100.0f;
    return e.scaling * (e.kind == ChipEffectChoice::kFlame ? RotationY(a) : RotationZ(a)) * e.after;
}

int ShadowOutline(const CChip& c, CVector3 out[kMaxShadowPoints])
{
    const world::CCollisionPoints& pts = c.m_FullPoints;
    int n = 0;
    if (c.m_nShape == world::kShapeBox) {
        for (int i = 4; i < 8 && i < pts.m_nCount; ++i) out[n++] = world::TransformPoint(pts.m_aPoints[i], c.m_mWorld);
    } else if (c.m_nShape == world::kShapeCylinder) {
        const bool balloon = c.m_nType == world::kTypeJet && (c.m_fOption == 1.0f || c.m_fOption == 2.0f);
        const float s = BalloonScale(c.m_fPower);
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
        if (t > 0.1f) return false; // a point below the face
        t = std::max(t, -1000000.0f);
        least = i == 0 ? t : std::min(least, t);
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
        count = std::min(clipped, kMaxShadowPoints + 3);
        from = 1 - from;
    }
    out->count = count;
    std::copy(work[from], work[from] + count, out->points);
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
        float t = -l.y * (outline[i].y - waterLevel);
        if (t >= cut) return ShadowPolygon(); // under water
        t = std::max(t, -1000000.0f);
        least = i == 0 ? t : std::min(least, t);
        p.points[i] = {outline[i].x + t * l.x, waterLevel - 0.01f, outline[i].z + t * l.z};
    }
    p.count = n;
    p.colour = ShadowColour(0.01f * std::clamp(least, -100.0f, 0.0f));
    return p;
}

void DrawColouredMesh(gfx::Device& d, int mesh, const CMatrix4& world, const ChipColour& colour)
{
    gfx::Mesh* m = MeshAt(mesh);
    if (m == nullptr) return;
    SetWorld(d, world);
    SetColour(m->MaterialAt(0), colour.r, colour.g, colour.b);
    d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    m->Render(d);
}

void DrawChip(gfx::Device& d, const CChip& c, const world::CWorld& w)
{
    const ChipDrawSettings s = CurrentChipDrawSettings();
    const ChipDrawChoice choice = ChooseChipDraw(c, s, w.m_fStep);
    if (!choice.drawn) return;
    if (choice.mesh < 0) {
        gfx::Mesh* land = LandDrawMesh();
        if (land == nullptr) return;
        SetWorld(d, choice.world);
        if (s.textureAlpha) {
            d.SetRenderState(gfx::RenderState::AlphaRef, 0x66);
            d.SetRenderState(gfx::RenderState::AlphaTestEnable, 1);
            d.SetRenderState(gfx::RenderState::AlphaFunc, gfx::CompareGreaterEqual);
        }
        d.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
        d.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
        land->Render(d);
        if (s.backFaces) {
            d.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
            d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
            d.SetRenderState(gfx::RenderState::CullMode, gfx::CullClockwise);
            land->Render(d);
            // What follows expects depth writes and the usual culling.
            d.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
            d.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
        }
        d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
        d.SetRenderState(gfx::RenderState::AlphaTestEnable, 0);
        return;
    }
    DrawColouredMesh(d, choice.mesh, choice.world, choice.colour);
    if (choice.tyre) DrawTyre(d, choice.tyreWorld);
}

void DrawTyre(gfx::Device& d, const CMatrix4& world)
{
    gfx::Mesh* tyre = MeshAt(kMeshTyre);
    if (tyre == nullptr) return;
    SetWorld(d, world);
    tyre->Render(d);
}

void DrawObject(gfx::Device& d, const CChip& ball)
{
    gfx::Mesh* m = MeshAt(kMeshBall);
    if (m == nullptr) return;
    SetWorld(d, Scaling(CVector3(1, 1, 1) * ball.m_vSize.x) * ball.m_mWorld);
    const ChipColour c = ColourOf(ball.m_fColour);
    SetColour(m->MaterialAt(1), c.r, c.g, c.b);
    SetColour(m->MaterialAt(0), c.r * 0.5f, c.g * 0.5f, c.b * 0.5f);
    d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    m->Render(d);
}

void SetFlameStates(gfx::Device& d)
{
    d.SetRenderState(gfx::RenderState::Lighting, 1);
    d.SetRenderState(gfx::RenderState::CullMode, gfx::CullNone);
    d.SetRenderState(gfx::RenderState::SpecularEnable, 0);
    d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    d.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
    d.SetRenderState(gfx::RenderState::SrcBlend, gfx::BlendSrcAlpha);
    d.SetRenderState(gfx::RenderState::DestBlend, gfx::BlendOne);
}

void DrawChipEffect(gfx::Device& d, const CChip& c, const world::CWorld& w)
{
    SetFlameStates(d);
    const ChipEffectChoice e = ChooseChipEffect(c, w, CurrentChipDrawSettings());
    if (e.kind != ChipEffectChoice::kNone) {
        const int flicker = platform::Rand() % 100;
        if (gfx::Mesh* m = MeshAt(e.kind == ChipEffectChoice::kFlame ? kMeshFire : kMeshArmFlash)) {
            SetWorld(d, ChipEffectWorld(e, flicker));
            m->Render(d);
        }
    }
    d.SetRenderState(gfx::RenderState::DestBlend, gfx::BlendInvSrcAlpha);
}

namespace {

// The shadows drawn as they come: unlit blended fans over the land and the water.
class DeviceShadows : public ShadowSink {
public:
    explicit DeviceShadows(gfx::Device& d) : d_(d) {}
    void Begin(const CChip&) override
    {
        d_.SetRenderState(gfx::RenderState::CullMode, gfx::CullNone);
        d_.SetTexture(nullptr);
        d_.SetRenderState(gfx::RenderState::Lighting, 0);
        d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
        d_.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
        d_.SetRenderState(gfx::RenderState::ZFunc, gfx::CompareLess);
        SetWorld(d_, CMatrix4());
    }
    void Polygon(const ShadowPolygon& p, const CChip& c) override { DrawFan(d_, p, c); }
    void End() override
    {
        d_.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
        d_.SetRenderState(gfx::RenderState::ZFunc, gfx::CompareLessEqual);
        d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
        d_.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
    }

private:
    gfx::Device& d_;
};

} // namespace

void CastShadows(const world::CWorld& w, const ChipDrawSettings& s, ShadowSink& sink, ShadowWork* work)
{
    if (!s.showShadow) return;
    // Only the faces a chip's shadow may fall on are worked out (kept: no allocation per frame).
    static ShadowFaces faces;
    const world::CLand* land = w.m_pLand;
    if (land != nullptr) faces.Build(*land, land->m_anFrameList.get(), land->m_nFrameCount, ShadowLight());
    ShadowWork done;
    const auto cast = [&](const CChip& c) {
        if (Skipped(c, s)) return;
        CVector3 outline[kMaxShadowPoints];
        const int n = ShadowOutline(c, outline);
        if (n == 0) return;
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

void DrawWorld(gfx::Device& d, const world::CWorld& w, int mode)
{
    if (mode != 1)
        for (int i = 0; i < w.m_nChips; ++i)
            if (w.m_apChips[i]) DrawChip(d, *w.m_apChips[i], w);
    DrawObjects(d, w);
    if (w.m_pLandChip) DrawChip(d, *w.m_pLandChip, w);
    if (mode == 1) return;
    DeviceShadows shadows(d);
    CastShadows(w, CurrentChipDrawSettings(), shadows);
}

void DrawOtherModels(gfx::Device& d, const world::CWorld& w)
{
    const CChip* first = w.m_nChips > 0 ? w.m_apChips[0] : nullptr;
    for (int i = 0; i < w.m_nChips; ++i)
        if (w.m_apChips[i] && w.m_apChips[i]->m_pTop != first) DrawChip(d, *w.m_apChips[i], w);
}

void DrawObjects(gfx::Device& d, const world::CWorld& w)
{
    for (int i = 0; i < w.m_nBalls; ++i)
        if (w.m_apBalls[i]) DrawObject(d, *w.m_apBalls[i]);
}

void DrawChipEffects(gfx::Device& d, const world::CWorld& w)
{
    for (int i = 0; i < w.m_nChips; ++i)
        if (w.m_apChips[i]) DrawChipEffect(d, *w.m_apChips[i], w);
}

} // namespace app
