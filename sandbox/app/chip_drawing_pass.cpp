#include "app/chip_drawing_pass.h"

#include "app/app_globals.h"
#include "app/camera.h"
#include "app/chip_shadows.h"
#include "app/device_objects.h"
#include "platform/random.h"
#include "platform/windowed/device.h"
#include "platform/windowed/mesh.h"
#include "world/chip.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace app {

using world::CChip;
using world::CMatrix4;
using world::CVector3;

namespace {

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

// The shadows of the whole pass as one list of triangles, each fan's (0, i, i + 1) in the fan's
// order: the same triangles, in the same order, as one fan drawn after another, in one draw.
// The fans' states are set once, before the first chip's; they are the same for every chip.
class DeviceShadows : public ShadowSink {
public:
    explicit DeviceShadows(gfx::Device& d) : d_(d) {}
    ~DeviceShadows() override { Finish(); }
    void Begin(const CChip&) override
    {
        if (begun_) return;
        begun_ = true;
        d_.SetRenderState(gfx::RenderState::CullMode, gfx::CullNone);
        d_.SetTexture(nullptr);
        d_.SetRenderState(gfx::RenderState::Lighting, 0);
        d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
        d_.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
        d_.SetRenderState(gfx::RenderState::ZFunc, gfx::CompareLess);
        SetWorld(d_, CMatrix4());
    }
    void Polygon(const ShadowPolygon& p, const CChip& c) override
    {
        if (!ShadowFanDrawn(p, c) || !g_pLineVB) return;
        // As many points as the line buffer held when each fan was drawn from it.
        const int n = std::min(p.count, kLineBufferVertices - 1);
        const auto at = [&](int i) { return gfx::ColorVertex{p.points[i].x, p.points[i].y, p.points[i].z, p.colour}; };
        for (int i = 1; i + 1 < n; ++i) {
            triangles_.push_back(at(0));
            triangles_.push_back(at(i));
            triangles_.push_back(at(i + 1));
        }
    }
    // Draws what was gathered and brings back the usual culling, depth and blending.
    void Finish()
    {
        if (!begun_) return;
        begun_ = false;
        if (!triangles_.empty()) d_.Draw(gfx::Primitive::TriangleList, triangles_.data(), triangles_.size());
        triangles_.clear();
        d_.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
        d_.SetRenderState(gfx::RenderState::ZFunc, gfx::CompareLessEqual);
        d_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
        d_.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
    }

private:
    gfx::Device& d_;
    bool begun_ = false;
    // Kept from frame to frame: no allocation once the largest pass was drawn.
    static inline std::vector<gfx::ColorVertex> triangles_;
};

} // namespace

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
    constexpr int kLandAlphaRef = 0x66;
    const ChipDrawSettings s = CurrentChipDrawSettings();
    const ChipDrawChoice choice = ChooseChipDraw(c, s, w.m_fStep);
    if (!choice.drawn) return;
    if (choice.mesh < 0) {
        gfx::Mesh* land = LandDrawMesh();
        if (land == nullptr) return;
        SetWorld(d, choice.world);
        // A land whose every pixel passes the test is drawn without it: depth is tested early.
        if (s.textureAlpha && !land->PassesAlphaTest(kLandAlphaRef)) {
            d.SetRenderState(gfx::RenderState::AlphaRef, kLandAlphaRef);
            d.SetRenderState(gfx::RenderState::AlphaTestEnable, 1);
            d.SetRenderState(gfx::RenderState::AlphaFunc, gfx::CompareGreaterEqual);
        }
        d.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
        d.SetRenderState(gfx::RenderState::CullMode, gfx::CullCounterClockwise);
        land->RenderInView(d);
        if (s.backFaces) {
            d.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
            d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
            d.SetRenderState(gfx::RenderState::CullMode, gfx::CullClockwise);
            land->RenderInView(d);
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
    SetWorld(d, CMatrix4().Scale(CVector3(1, 1, 1) * ball.m_vSize.x) * ball.m_mWorld);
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

// The greatest view-space depth a mesh reaches under a world matrix, over the corners of its box:
// for each axis the corner coordinate that adds the most. NaN when a coordinate is not finite.
class Reach {
public:
    explicit Reach(const gfx::Matrix& view) : view_(view) {}
    void Add(const gfx::Mesh* mesh, const CMatrix4& world)
    {
        if (mesh == nullptr) return;
        const CMatrix4 m = world * g_mBaseWorld;
        float column[4];
        for (int r = 0; r < 4; ++r)
            column[r] = m.m[r][0] * view_.m[0][2] + m.m[r][1] * view_.m[1][2] + m.m[r][2] * view_.m[2][2] +
                        m.m[r][3] * view_.m[3][2];
        const float least[3] = {mesh->Least().x, mesh->Least().y, mesh->Least().z};
        const float greatest[3] = {mesh->Greatest().x, mesh->Greatest().y, mesh->Greatest().z};
        float z = column[3];
        for (int a = 0; a < 3; ++a) z += std::max(least[a] * column[a], greatest[a] * column[a]);
        if (!(z <= farthest_)) farthest_ = std::isnan(z) || std::isnan(farthest_) ? NAN : z;
    }
    float Farthest() const { return farthest_; }

private:
    const gfx::Matrix& view_;
    float farthest_ = -INFINITY;
};

void AddChip(Reach& reach, const CChip& c, const ChipDrawSettings& s, const world::CWorld& w)
{
    const ChipDrawChoice choice = ChooseChipDraw(c, s, w.m_fStep);
    if (!choice.drawn) return;
    if (choice.mesh < 0) {
        reach.Add(LandDrawMesh(), choice.world);
        return;
    }
    reach.Add(MeshAt(choice.mesh), choice.world);
    if (choice.tyre) reach.Add(MeshAt(kMeshTyre), choice.tyreWorld);
}

} // namespace

bool WorldClearOfFarPlane(const gfx::Device& d, const world::CWorld& w, int mode)
{
    // Meshes drawn without depth, or blended over what lies behind them, before any mesh turns
    // blending off.
    if (!d.HasDepthBuffer() || d.GetRenderState(gfx::RenderState::ZEnable) == 0 ||
        d.GetRenderState(gfx::RenderState::ZWriteEnable) == 0 || d.GetRenderState(gfx::RenderState::AlphaBlendEnable) != 0)
        return false;
    const ChipDrawSettings s = CurrentChipDrawSettings();
    // The land's back faces are blended over what lies behind them and leave its depth.
    if (s.backFaces && w.m_pLandChip != nullptr && !ChipSkipped(*w.m_pLandChip, s)) return false;
    Reach reach(d.GetTransform(gfx::TransformKind::View));
    if (mode != 1)
        for (int i = 0; i < w.m_nChips; ++i)
            if (w.m_apChips[i]) AddChip(reach, *w.m_apChips[i], s, w);
    for (int i = 0; i < w.m_nBalls; ++i)
        if (const CChip* b = w.m_apBalls[i])
            reach.Add(MeshAt(kMeshBall), CMatrix4().Scale(CVector3(1, 1, 1) * b->m_vSize.x) * b->m_mWorld);
    if (w.m_pLandChip) AddChip(reach, *w.m_pLandChip, s, w);
    const double z = reach.Farthest();
    if (z <= 0.0) return true; // nothing drawn, or all of it behind the eye
    const gfx::Matrix& p = d.GetTransform(gfx::TransformKind::Projection);
    const double depth = (z * p.m[2][2] + p.m[3][2]) / (z * p.m[2][3] + p.m[3][3]);
    // Far below the step of a 24-bit depth next to 1, with room for the rounding of the pipeline.
    return depth <= 1.0 - 1.0 / 65536.0;
}

void DrawWorld(gfx::Device& d, const world::CWorld& w, int mode, void (*behind)(gfx::Device&))
{
    if (mode != 1)
        for (int i = 0; i < w.m_nChips; ++i)
            if (w.m_apChips[i]) DrawChip(d, *w.m_apChips[i], w);
    DrawObjects(d, w);
    if (w.m_pLandChip) DrawChip(d, *w.m_pLandChip, w);
    if (behind != nullptr) behind(d);
    if (mode == 1) return;
    DeviceShadows shadows(d);
    DrawShadows(w, CurrentChipDrawSettings(), shadows);
    shadows.Finish();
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
