/*
 * Checks the fixed-size rings that hold particles and bullets: where a new entry goes, what an
 * update does to it and when it counts as dead. The tests fill a pool with Emit or Fire, step it
 * with Update and read the entries and the cursor directly. Expected sizes and bounce speeds
 * depend on the shared random sequence, so platform::Srand is called right before the call whose
 * draws are predicted.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "platform/random.h"
#include "world/bullet_pool.h"
#include "world/environment.h"
#include "world/particle_pool.h"

using namespace world;

TEST(ParticlePool, RingReusesTheOldestEntry)
{
    CParticlePool pool(300);
    // One more than the pool holds: particle 300 wraps round to slot 0, while slot 1 still has
    // particle 1.
    for (int i = 0; i < 301; ++i)
        pool.Emit({static_cast<float>(i), 0, 0}, {}, {}, 0.08f, 1.0f, 0.04f, 1, 1, 1);
    EXPECT_EQ(pool.m_nCursor, 1);
    EXPECT_EQ(pool.m_pItems[0].m_vPos.x, 300.0f);
    EXPECT_EQ(pool.m_pItems[1].m_vPos.x, 1.0f);
    pool.Clear();
    EXPECT_EQ(pool.m_nCursor, 0);
    for (int i = 0; i < 300; ++i) ASSERT_LE(pool.m_pItems[i].m_fLife, 0.0f);
}

TEST(ParticlePool, EmitSizeDrawAndLifeTime)
{
    CParticlePool pool(4);
    platform::Srand(0); // first draw 38
    pool.Emit({0, 10, 0}, {0.1f, 0, 0}, {0, -0.01f, 0}, 0.08f, 1.0f, 0.04f, 1, 1, 1);
    // With the draw 38 this is 0.4 + 0.08 * (1.52 - 2) = 0.3616.
    EXPECT_FLOAT_EQ(pool.m_pItems[0].m_fSize, 0.4f + 0.08f * (0.04f * 38 - 2));
    int updates = 0;
    while (pool.m_pItems[0].m_fLife > 0.0f && updates < 100) {
        pool.Update();
        ++updates;
    }
    // A life of 1.0 falling by 0.04 lasts 25 updates; float rounding may shift that by one.
    EXPECT_NEAR(updates, 25, 1);
    const CVector3 rest = pool.m_pItems[0].m_vPos;
    pool.Update();
    EXPECT_EQ(pool.m_pItems[0].m_vPos, rest); // dead particles stay
}

TEST(ParticlePool, BouncesOffTheWaterSurface)
{
    CParticlePool pool(1);
    pool.Emit({0, g_fWaterLevel + 0.05f, 0}, {0, -0.1f, 0}, {}, 0, 1, 0.01f, 1, 1, 1);
    // Seeded after Emit, because Emit draws a number too and would use up the 38.
    platform::Srand(0); // draws 38, 7719 -> 38 % 100, 19
    pool.Update();
    const CParticle& p = pool.m_pItems[0];
    // The step from 0.05 above the water to 0.05 below it turns the fall round at a tenth of its
    // speed, then the drag of 0.98 applies.
    EXPECT_FLOAT_EQ(p.m_vVel.y, 0.1f * 0.1f * 0.98f);
    EXPECT_FLOAT_EQ(p.m_vVel.x, (0.38f - 0.5f) * -0.1f * 0.98f);
    EXPECT_FLOAT_EQ(p.m_vVel.z, (0.19f - 0.5f) * -0.1f * 0.98f);
}

TEST(BulletPool, FlightRangeAndLand)
{
    CBulletPool pool(500);
    pool.Fire(nullptr, {}, {50, 0, 0}, 1000, 1, 100000, {});
    pool.Fire(nullptr, {}, {4, 0, 0}, 1000, 1, 10, {});
    int flying = 0;
    while (pool.m_pItems[0].m_fRange > 0.0f && flying < 100) {
        pool.Update();
        ++flying;
    }
    EXPECT_EQ(flying, 24);
    // Land distance 10 at speed 4 runs out in the third update; the fourth kills it.
    const CBullet& b = pool.m_pItems[1];
    EXPECT_LT(b.m_fLandDistance, 0.0f);
    EXPECT_EQ(b.m_fRange, -1.0f);
    // With the two shots above this makes 503, and 503 - 500 leaves the cursor at 3.
    for (int i = 0; i < 501; ++i) pool.Fire(nullptr, {}, {}, 0, 0, 1, {});
    EXPECT_EQ(pool.m_nCursor, 3);
}

TEST(ParticlePool, ExhaustCountIsBounded)
{
    struct Case {
        float power;
        int count;
    };
    // A negative power can still give particles, NaN gives none, and huge or infinite powers stop
    // at 2000. The limit matters because converting an out-of-range float to int is undefined.
    const Case cases[] = {{0, 0}, {99, 0}, {100, 1}, {-8100, 2}, {1e30f, 2000}, {INFINITY, 2000}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(ExhaustParticleCount(c.power), c.count) << c.power;
}

TEST(BulletPool, DiesTheUpdateAfterItsLandDistanceRunsOut)
{
    // The update that takes the land distance below 0 still moves the bullet (the step makes its
    // dirt in the next frame); the one after kills it.
    struct Case {
        float speed, landDistance;
        int below; // the update after which the land distance is below 0
    };
    // Land distance 8 at speed 4 goes 4, 0, -4: exactly 0 does not count as run out, so it takes
    // three updates, just like 10 (6, 2, -2).
    const Case cases[] = {{4, 10, 3}, {4, 8, 3}, {4, 8.5f, 3}, {50, 1, 1}, {3, 0.5f, 1}};
    for (const Case& c : cases) {
        CBulletPool pool(4);
        pool.Fire(nullptr, {}, {c.speed, 0, 0}, 1000, 1, c.landDistance, {});
        const CBullet& b = pool.m_pItems[0];
        for (int u = 1; u <= c.below; ++u) {
            pool.Update();
            EXPECT_GT(b.m_fRange, 0.0f) << c.speed << " " << c.landDistance << " update " << u;
            EXPECT_EQ(b.m_fLandDistance < 0.0f, u == c.below) << c.speed << " " << c.landDistance << " update " << u;
        }
        EXPECT_FLOAT_EQ(b.m_vPos.x, c.speed * c.below);
        pool.Update();
        EXPECT_EQ(b.m_fRange, -1.0f) << c.speed << " " << c.landDistance;
        EXPECT_FLOAT_EQ(b.m_vPos.x, c.speed * c.below) << "a dead bullet moved";
    }
}
