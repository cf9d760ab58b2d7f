#pragma once
// The shots of ARM chips in a fixed ring: a new bullet always goes to the cursor.

#include <cstdint>

#include "world/ring.h"
#include "world/vector3.h"

namespace world {

class CChip;

struct CBullet {
    CVector3 m_vPos;
    CVector3 m_vVel; // movement per frame
    float m_fEnergy = 0.0f;
    float m_fSize = 0.0f;
    float m_fRange = -1.0f; // remaining flight distance; live while above 0, -1 dead
    CVector3 m_vLandPoint;  // where the shot's line meets the land
    float m_fLandDistance = 0.0f;
    CChip* m_pOwner = nullptr; // never hit by its own bullet
};

constexpr float kBulletRange = 1200.0f;

class CBulletPool : public CRing<CBullet> {
public:
    explicit CBulletPool(int32_t capacity) : CRing(capacity) {}

    void Fire(CChip* owner, const CVector3& pos, const CVector3& vel, float energy, float size,
              float landDistance, const CVector3& landPoint);
    // Moves every live bullet by one frame.
    void Update();
    // Every bullet dead, the cursor back at 0.
    void Clear();
};

extern CBulletPool* g_pBulletPool;

// Makes the four pools (dust 300, splash 300, jet 2000, bullets 500); FreePools frees them.
void CreatePools();
void FreePools();

} // namespace world
