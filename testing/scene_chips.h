#pragma once
// Chips for physics scenes in tests and benchmarks: every collision point active, placed at a
// point, the plates with the bounce, grip and damping of resting scenes; and the big resting
// scenes made of them (trees of hinged plates and loose plates on a square land of cells).

#include <cmath>
#include <cstdint>

#include "world/land.h"
#include "world/world.h"

inline world::CChip* PlacedChip(world::CChip* c, const world::CVector3& at)
{
    c->m_ActivePoints = c->m_SidePoints = c->m_FullPoints;
    c->m_vPos = at;
    c->UpdateMatrices();
    return c;
}

inline world::CChip* ScenePlate(world::CWorld& w, const world::CVector3& at, float sx = 0.6f, float sy = 0.1f,
                                float sz = 0.6f)
{
    world::CChip* c = w.AddChip(world::kShapeBox, false, sx, sy, sz);
    c->m_nType = 1;
    c->m_fE = 0.2f;
    c->m_fC = 0.3f;
    c->m_fD = 0.2f;
    return PlacedChip(c, at);
}

// A square land of cells x cells quads of the given size, centred on the origin at height 0.
inline world::CLand& GridLand(world::CWorld& w, int cells, float size)
{
    const int n = cells + 1;
    world::CLand* land = w.CreateLand(n * n, 2 * cells * cells);
    const float half = cells * size / 2;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
            land->m_pVertices[z * n + x].m_vPos = {x * size - half, 0.0f, z * size - half};
    int f = 0;
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            const int a = z * n + x, b = a + 1, c = a + n, d = c + 1;
            // Clockwise seen from above, so that the normals point up.
            int32_t* i0 = land->m_pFaces[f++].m_anIndex;
            i0[0] = a; i0[1] = c; i0[2] = b;
            int32_t* i1 = land->m_pFaces[f++].m_anIndex;
            i1[0] = b; i1[1] = c; i1[2] = d;
        }
    for (int i = 0; i < land->m_nFaces; ++i) {
        land->m_pFaces[i].m_fDFactor = land->m_pFaces[i].m_fCFactor = 1.0f;
    }
    world::BuildLandFaces(*land);
    w.m_nFrame = -1;
    return *land;
}

// Chips placed on a square grid of cells of 'spacing' metres, count of them.
inline world::CVector3 GridPlace(int i, int count, float spacing)
{
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const float half = (side - 1) * spacing / 2;
    return {(i % side) * spacing - half, 0.3f, (i / side) * spacing - half};
}

// A plate of the big scenes, drawn with the box mesh.
inline world::CChip* MeshPlate(world::CWorld& w, const world::CVector3& at)
{
    world::CChip* c = ScenePlate(w, at);
    c->m_nMesh = 1;
    return c;
}

// Trees of eight plates in a row towards -z, each hinged to the one before at their shared edge,
// 8 m apart.
inline void PlateTrees(world::CWorld& w, int trees)
{
    for (int t = 0; t < trees; ++t) {
        const world::CVector3 at = GridPlace(t, trees, 8.0f);
        world::CChip* prev = MeshPlate(w, at);
        prev->m_nType = t == 0 ? 0 : 1;
        for (int k = 1; k < 8; ++k) {
            world::CChip* next = MeshPlate(w, at + world::CVector3(0, 0, -0.6f * k));
            w.ConnectHinge(*prev, {0, 0, -0.3f}, *next, {0, 0, 0.3f}, {-1, 0, 0}, 0, 1, 0.5f);
            prev = next;
        }
    }
    for (int i = 0; i < w.m_nChips; ++i)
        if (w.m_apChips[i]->IsTop()) w.m_apChips[i]->ComputeTreeCentre();
}

// Loose plates 1.5 m apart.
inline void LoosePlates(world::CWorld& w, int chips)
{
    for (int i = 0; i < chips; ++i) MeshPlate(w, GridPlace(i, chips, 1.5f));
}
