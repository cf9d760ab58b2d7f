/*
 * Emits, moves and retires the particles of a pool. Emit rewrites every field of the entry it
 * takes, so nothing of a former particle survives, and Update then advances it until its life is
 * used up. Life alone marks an entry as dead, which is why Clear touches no other field.
 */
#include "world/particle_pool.h"

#include <cmath>

#include "platform/random.h"
#include "world/environment.h"

namespace world {

CParticlePool* g_pDustPool = nullptr;
CParticlePool* g_pSplashPool = nullptr;
CParticlePool* g_pJetPool = nullptr;

void CParticlePool::Emit(const CVector3& pos, const CVector3& vel, const CVector3& accel, float growth,
                         float life, float lifeStep, float r, float g, float b)
{
    CParticle& p = Next();
    p.m_vPos = pos;
    p.m_vVel = vel;
    p.m_vAccel = accel;
    p.m_fGrowth = growth;
    p.m_fLife = life;
    p.m_fLifeStep = lifeStep;
    p.m_afColour[0] = r;
    p.m_afColour[1] = g;
    p.m_afColour[2] = b;
    const int k = platform::Rand() % 100;
    // Spreads the starting size around 0.4: with growth 0.1, k = 0 gives 0.2 and k = 99 gives
    // 0.596.
    p.m_fSize = 0.4f + growth * (0.04f * static_cast<float>(k) - 2.0f);
}

void CParticlePool::Update()
{
    for (int i = 0; i < m_nCapacity; ++i) {
        CParticle& p = m_pItems[i];
        if (p.m_fLife <= 0.0f) continue;
        // Falling through the surface within this frame: the particle bounces up at a tenth of its
        // speed. The sideways scatter scales with the fall speed, so it must come before y is
        // reversed.
        if (g_fWaterLevel < p.m_vPos.y && g_fWaterLevel > p.m_vPos.y + p.m_vVel.y) {
            p.m_vVel.x += (static_cast<float>(platform::Rand() % 100) * 0.01f - 0.5f) * p.m_vVel.y;
            p.m_vVel.z += (static_cast<float>(platform::Rand() % 100) * 0.01f - 0.5f) * p.m_vVel.y;
            p.m_vVel.y = -0.1f * p.m_vVel.y;
        }
        p.m_vPos += p.m_vVel;
        p.m_vVel = p.m_vVel * 0.98f + p.m_vAccel;
        p.m_fSize += p.m_fGrowth;
        p.m_fLife -= p.m_fLifeStep;
    }
}

int ExhaustParticleCount(float power)
{
    constexpr float kMaxCount = 2000.0f; // the jet pool's capacity
    const float n = (std::fabs(power) + 7900.0f) * 0.000125f;
    if (!(n > 0.0f)) return 0; // also a power that is not a number
    // Bounded while still a float, as converting one too large for an int is undefined.
    return n < kMaxCount ? static_cast<int>(n) : static_cast<int>(kMaxCount);
}

void CParticlePool::Clear()
{
    for (int i = 0; i < m_nCapacity; ++i) m_pItems[i].m_fLife = -1.0f;
    m_nCursor = 0;
}

} // namespace world
