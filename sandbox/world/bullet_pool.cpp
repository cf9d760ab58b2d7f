/*
 * Runs shots through a fixed ring, where Fire fills a slot and Update moves it each frame until
 * its range or land distance is used up, and makes and frees the global pools.
 */
#include "world/bullet_pool.h"

#include "world/particle_pool.h"

namespace world {

CBulletPool* g_pBulletPool = nullptr;

void CBulletPool::Fire(CChip* owner, const CVector3& pos, const CVector3& vel, float energy, float size,
                       float landDistance, const CVector3& landPoint)
{
    CBullet& b = Next();
    b.m_pOwner = owner;
    b.m_vPos = pos;
    b.m_vVel = vel;
    b.m_fEnergy = energy;
    b.m_fSize = size;
    b.m_fRange = kBulletRange;
    b.m_fLandDistance = landDistance;
    b.m_vLandPoint = landPoint;
}

void CBulletPool::Update()
{
    for (int i = 0; i < m_nCapacity; ++i) {
        CBullet& b = m_pItems[i];
        // Tested before the move, so a bullet passing the land stays live until the next Update:
        // with 5 left and speed 10 it ends at -5 and dies a call later.
        if (b.m_fLandDistance < 0.0f) b.m_fRange = -1.0f;
        if (b.m_fRange > 0.0f) {
            const float speed = b.m_vVel.Length();
            b.m_vPos += b.m_vVel;
            b.m_fRange -= speed;
            b.m_fLandDistance -= speed;
        }
    }
}

void CBulletPool::Clear()
{
    for (int i = 0; i < m_nCapacity; ++i) m_pItems[i].m_fRange = -1.0f;
    m_nCursor = 0;
}

void CreatePools()
{
    // Pools from an earlier call are freed first, so a repeated call replaces them.
    FreePools();
    g_pDustPool = new CParticlePool(300);
    g_pSplashPool = new CParticlePool(300);
    g_pJetPool = new CParticlePool(2000);
    g_pBulletPool = new CBulletPool(500);
}

void FreePools()
{
    delete g_pDustPool;
    delete g_pSplashPool;
    delete g_pJetPool;
    delete g_pBulletPool;
    g_pDustPool = g_pSplashPool = g_pJetPool = nullptr;
    g_pBulletPool = nullptr;
}

} // namespace world
