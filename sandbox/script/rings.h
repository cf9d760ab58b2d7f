#pragma once
// The rings a scenario places: shown by the render, passed by models and balls. Every ring is
// all zero at program start; the full model reset puts them back with ResetRings.

#include <cstdint>

#include "world/matrix.h"
#include "world/vector3.h"

namespace script {

constexpr int kMaxRings = 100;

struct CRing {
    int32_t m_nState = 0;                  // 0 hidden; drawn otherwise (1: in its colour)
    float m_afColour[3] = {0.0f, 0.0f, 0.0f}; // red, green, blue in 0..1
    world::CVector3 m_vPos;
    float m_afAngles[3] = {0.0f, 0.0f, 0.0f}; // about x, y and z, degrees
    float m_fRadius = 0.0f;

    // identity x Rx x Ry x Rz of the angles; the render turns the ring model by it.
    world::CMatrix3 Rotation() const;
    // The ring's axis: row 2 of its rotation.
    world::CVector3 Axis() const { return Rotation().Row(2); }
    // Position strictly inside the radius around the ring's centre.
    bool Contains(const world::CVector3& p) const;
    // The move from prev to pos crossed the ring's plane (0 <= t <= 1) at a point no farther
    // than the radius from its centre; a move parallel to the plane divides by 0.0001.
    bool Crossed(const world::CVector3& prev, const world::CVector3& pos) const;
};

extern CRing g_aRings[kMaxRings];

// Every ring hidden, colour (0, 0.3, 1), at the origin unturned, radius 10.
void ResetRings();

} // namespace script
