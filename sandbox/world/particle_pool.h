#pragma once
// Short-lived particles (dust, splashes, jet flames, sparks and dirt) in a fixed ring: a new
// particle always goes to the cursor, so a full pool overwrites its oldest entry.

#include <cstdint>

#include "world/ring.h"
#include "world/vector3.h"

namespace world {

struct CParticle {
    CVector3 m_vPos;
    CVector3 m_vVel;   // movement per frame
    CVector3 m_vAccel; // added to the velocity each frame
    float m_fSize = 0.0f;
    float m_fGrowth = 0.0f;
    float m_fLife = -1.0f; // live while above 0
    float m_fLifeStep = 0.0f;
    float m_afColour[3] = {0.0f, 0.0f, 0.0f};
};

class CParticlePool : public CRing<CParticle> {
public:
    explicit CParticlePool(int32_t capacity) : CRing(capacity) {}

    void Emit(const CVector3& pos, const CVector3& vel, const CVector3& accel, float growth, float life,
              float lifeStep, float r, float g, float b);
    // Moves every live particle by one frame.
    void Update();
    // Every particle dead, the cursor back at 0.
    void Clear();
};

// Number of exhaust particles a jet of this power emits in a frame, (|power| + 7900) / 8000,
// bounded by the jet pool's capacity before it becomes an integer: more would only overwrite
// each other in the ring.
int ExhaustParticleCount(float power);

// The three particle pools; null until CreatePools.
extern CParticlePool* g_pDustPool;   // sliding contacts
extern CParticlePool* g_pSplashPool; // bodies crossing the water surface
extern CParticlePool* g_pJetPool;    // jet flames, bullet sparks and dirt

} // namespace world
