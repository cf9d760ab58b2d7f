#pragma once
// Chips for physics scenes in tests and benchmarks: every collision point active, placed at a
// point, the plates with the bounce, grip and damping of resting scenes.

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
