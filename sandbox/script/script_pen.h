#pragma once
// The pen of the script line functions: colour and the points the next lines start from.

#include <cstdint>

#include "world/vector3.h"

namespace script {

struct CScriptPen {
    int32_t m_nColour = 0xFFFFFF; // 0xRRGGBB
    world::CVector3 m_v3D;        // world coordinates
    float m_f2DX = 0.0f, m_f2DY = 0.0f; // screen: y -1 at the bottom to 1 at the top

    // Colour white and the 3D point at the origin; the 2D point stays.
    void Reset()
    {
        m_nColour = 0xFFFFFF;
        m_v3D = world::CVector3();
    }
};

} // namespace script
