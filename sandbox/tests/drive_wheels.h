#pragma once
// Driving a model without the application: a flat land and the wheel torque of frame move.

#include "world/land.h"
#include "world/world.h"

// A land of two triangles covering x, z in [-200, 200] on the plane y = slope * x.
inline void MakePlane(world::CWorld& w, float slope)
{
    world::CLand* land = w.CreateLand(4, 2);
    const world::CVector3 v[4] = {{-200, -200 * slope, -200}, {-200, -200 * slope, 200}, {200, 200 * slope, 200}, {200, 200 * slope, -200}};
    for (int i = 0; i < 4; ++i) land->m_pVertices[i].m_vPos = v[i];
    const int f[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) land->m_pFaces[i].m_anIndex[k] = f[i][k];
    world::BuildLandFaces(*land);
    w.m_nFrame = -1;
}

// Wheel torque about each wheel's axle, as frame move applies it, with a reaction on the axle.
inline void DriveWheels(world::CWorld& w, float k)
{
    for (int i = 0; i < w.m_nChips; ++i) {
        world::CChip& c = *w.m_apChips[i];
        if ((c.m_nType != world::kTypeWheel && c.m_nType != world::kTypeRlw) || c.m_fPower == 0.0f) continue;
        const float t = k * c.m_fPower / (1.0f + 0.01f * c.m_vAngVel.Length());
        c.ApplyTorque(c.ShapeAxis() * t);
        if (c.m_pParent) c.m_pParent->ApplyTorque(c.ShapeAxis() * -t);
    }
}
