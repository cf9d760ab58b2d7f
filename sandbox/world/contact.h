#pragma once
// One touching point of a chip, made by the collision stage and read by the response in the
// same substep.

#include <cstdint>

#include "world/vector3.h"

namespace world {

class CChip;

struct CContact {
    int32_t m_nPoint = 0;      // index in the active point set; -1 for rim, surface and edge contacts
    CVector3 m_vPoint;         // contact point (world)
    CVector3 m_vNormal;        // unit normal from the other body towards this chip
    float m_fDepth = 0.0f;     // penetration depth, negative inside
    float m_fDFactor = 0.0f;   // land contacts: the face's d factor
    float m_fCFactor = 0.0f;   // land contacts: the face's c factor
    float m_fRollLoss = 0.0f;  // rim and ball-on-land contacts: the face's rolling loss
    CChip* m_pOther = nullptr; // the land chip, a ball or a chip
    CVector3 m_vFriction;      // friction impulse record; contact 0 sums over the frame
    CVector3 m_vImpulse;       // normal impulse of the last resolution
};

constexpr int kMaxContacts = 50;

// Room for N records left unset, for arrays that are written before they are read.
template <typename T, int N>
union Scratch {
    Scratch() {}
    T a[N];
};

// A sliding contact of body at a: one draw, and dust when the draw is below the body's speed and
// the slide scrapes hard (dm over 30; another draw). t the sliding direction, jm the normal
// impulse's size, dm the dust's.
void SlidingContactDust(const CChip& body, const CVector3& at, const CVector3& t, float jm, float dm);

} // namespace world
