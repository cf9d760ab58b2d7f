#pragma once
// Driving a model without the application: a flat land (the wheels are driven by
// model::DriveActuators, as the frame move does).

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
