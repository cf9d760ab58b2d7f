#include "app/effects.h"

#include "model/game_data.h"
#include "platform/windowed/midi_out.h"
#include "script/rings.h"
#include "world/bullet_pool.h"
#include "world/particle_pool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using world::CMatrix4;
using world::CVector3;

void ExpectNear(const CVector3& a, const CVector3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Effects, UnderwaterTintFallsPerChannel)
{
    const struct {
        float eyeY;
        CVector3 tint;
    } cases[] = {
        {10.0f, {1, 1, 1}},
        {-3.0f, {1, 1, 1}},
        {-103.0f, {0.8f, 0.9f, 0.875f}},
        {-503.0f, {0, 0.5f, 0.375f}},
        {-803.0f, {0, 0.2f, 0}},
        {-1003.0f, {0, 0, 0}},
        {-5000.0f, {0, 0, 0}},
    };
    for (const auto& c : cases) ExpectNear(app::UnderwaterTint(c.eyeY), c.tint);
    EXPECT_FLOAT_EQ(app::SkyShift(100.0f), -0.1f);
    EXPECT_FLOAT_EQ(app::SkyShift(5000.0f), -0.9f);
    EXPECT_FLOAT_EQ(app::SkyShift(-2000.0f), 0.5f);
}

TEST(Effects, WaterTilesForEachFogStep)
{
    const CVector3 eye(130.0f, 5.0f, -70.0f); // cell (2, -1): 60-unit cells truncated toward zero
    const float wl = -0.45f;
    const struct {
        float fog;
        int grid;
        CVector3 first, last;
    } cases[] = {
        {300, 0, {120, wl, -60}, {120, wl, -60}},
        {600, 1, {120, wl, -60}, {120, wl, -60}},
        {1200, 2, {120 - 600, wl, -60 - 600}, {120 + 600, wl, -60 + 600}},
        {2400, 4, {120 - 1800, wl, -60 - 1800}, {120 + 1800, wl, -60 + 1800}},
        {4800, 8, {120 - 4200, wl, -60 - 4200}, {120 + 4200, wl, -60 + 4200}},
        {600000, 8, {120 - 4200, wl, -60 - 4200}, {120 + 4200, wl, -60 + 4200}}, // cut to the largest grid
    };
    for (const auto& c : cases) {
        const auto tiles = app::WaterTiles(c.fog, eye, 0, wl);
        const size_t count = c.grid == 0 ? 1u : static_cast<size_t>(c.grid * c.grid);
        ASSERT_EQ(tiles.size(), count) << c.fog;
        ExpectNear(tiles.front(), c.first);
        ExpectNear(tiles.back(), c.last);
        if (c.grid >= 2) ExpectNear(tiles[1], c.first + CVector3(0, 0, 1200)); // x is the outer loop
    }
    // The sway moves the tiles along x only, a full swing in 180 frames.
    ExpectNear(app::WaterTiles(600, eye, 45, wl)[0], {121, wl, -60});
    ExpectNear(app::WaterTiles(600, eye, 135, wl)[0], {119, wl, -60});
    EXPECT_EQ(app::NextWaterFrame(178), 179);
    EXPECT_EQ(app::NextWaterFrame(179), 0);
    // The tile is scaled by 2 in x and z and centred on its point.
    const CMatrix4 m = app::WaterTileWorld({10, wl, 20});
    ExpectNear(world::TransformPoint({300, 0, 300}, m), {610, wl, 620});
}

TEST(Effects, RingAndCheckPointColours)
{
    script::CRing rings[4];
    rings[0].m_nState = 0;
    rings[1].m_nState = 1;
    rings[2].m_nState = 2;
    rings[3].m_nState = -1;
    for (script::CRing& r : rings) {
        r.m_afColour[0] = 0.5f;
        r.m_afColour[1] = 0.25f;
        r.m_afColour[2] = 1.0f;
        r.m_fRadius = 10.0f;
        r.m_vPos = CVector3(1, 2, 3);
    }
    rings[2].m_afAngles[1] = 90.0f;
    std::vector<app::MarkerDraw> draws;
    app::CollectRings(rings, 4, draws);
    ASSERT_EQ(draws.size(), 3u); // hidden ring left out
    const float alphas[] = {0.2f, 0.7f, 0.7f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(draws[i].colour[0], 0.5f);
        EXPECT_FLOAT_EQ(draws[i].colour[2], 1.0f);
        EXPECT_FLOAT_EQ(draws[i].colour[3], alphas[i]);
    }
    // Scaled by 0.2 r, then turned, then moved.
    ExpectNear(world::TransformPoint({1, 0, 0}, draws[0].world), {3, 2, 3});
    ExpectNear(world::TransformPoint({1, 0, 0}, draws[1].world), {1, 2, 3 - 2}, 1e-3f);

    model::CGameCourse course;
    course.m_nCount = 3;
    for (int i = 0; i < 3; ++i) {
        course.m_avPoints[i] = CVector3(10.0f * i, 0, 0);
        course.m_afRadius[i] = 5.0f;
    }
    draws.clear();
    app::CollectCheckPoints(course, 1, draws);
    ASSERT_EQ(draws.size(), 3u);
    const float expected[3][4] = {{1, 1, 1, 0.2f}, {0, 0.3f, 1.0f, 0.7f}, {1, 1, 1, 0.2f}};
    for (size_t i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(draws[i].colour[k], expected[i][k]);
    ExpectNear(world::TransformPoint({0, 1, 0}, draws[2].world), {20, 1, 0});
}

TEST(Effects, BulletTrailsAndTheListsCapacity)
{
    const CVector3 eye(0, 0, 0);
    EXPECT_EQ(app::TrailPoints({0, 0, 10}, {0, 0, 2}, eye), 8);    // along the line of sight
    EXPECT_EQ(app::TrailPoints({0, 0, 10}, {2, 0, 0}, eye), 107);  // almost across (the middle point is off axis)
    EXPECT_EQ(app::TrailPoints({1, 0, 10}, {2, 0, 0}, eye), 108);  // middle point straight ahead

    world::CBulletPool pool(4);
    pool.m_pItems[1].m_vPos = CVector3(0, 0, 10);
    pool.m_pItems[1].m_vVel = CVector3(0, 0, 2);
    pool.m_pItems[1].m_fRange = 100.0f;
    pool.m_pItems[1].m_fSize = 0.3f;
    app::BillboardList list;
    app::CollectBullets(pool, eye, list);
    ASSERT_EQ(list.Count(), 8);
    // From half a frame's travel ahead (alpha 1) to almost half a frame behind.
    ExpectNear(list[0].position, {0, 0, 11});
    EXPECT_FLOAT_EQ(list[0].alpha, 1.0f);
    ExpectNear(list[7].position, {0, 0, 9.25f});
    EXPECT_FLOAT_EQ(list[7].alpha, 0.125f);
    EXPECT_EQ(list[3].index, 1);
    EXPECT_FLOAT_EQ(list[3].size, 0.3f);

    // Bullets across the view need far more than the list holds: it stops at its capacity.
    world::CBulletPool many(500);
    for (int i = 0; i < 500; ++i) {
        many.m_pItems[i].m_vPos = CVector3(1, 0, 10);
        many.m_pItems[i].m_vVel = CVector3(2, 0, 0);
        many.m_pItems[i].m_fRange = 100.0f;
    }
    list.Clear();
    app::CollectBullets(many, eye, list);
    EXPECT_EQ(list.Count(), app::BillboardList::kCapacity);
    EXPECT_FALSE(list.Add({}));
    EXPECT_EQ(list[app::BillboardList::kCapacity - 1].index, 5000 / 108);
}

TEST(Effects, ParticlesAreCollectedWithTheirLife)
{
    world::CParticlePool pool(5);
    const float lives[] = {0.5f, -1.0f, 0.9f, 0.0f, 0.7f};
    for (int i = 0; i < 5; ++i) {
        pool.m_pItems[i].m_fLife = lives[i];
        pool.m_pItems[i].m_fSize = 0.1f * i;
        pool.m_pItems[i].m_afColour[1] = 0.5f;
    }
    app::BillboardList list;
    EXPECT_FLOAT_EQ(app::CollectParticles(pool, false, list), 0.9f);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[1].index, 2);
    EXPECT_FLOAT_EQ(list[1].alpha, 0.9f);
    EXPECT_FLOAT_EQ(list[1].colour[1], 0.5f);
    list.Clear();
    pool.m_pItems[2].m_fLife = 0.6f; // not loud
    pool.m_pItems[4].m_fLife = 0.55f;
    EXPECT_FLOAT_EQ(app::CollectParticles(pool, true, list), 0.0f);
    EXPECT_FLOAT_EQ(list[1].alpha, 0.36f); // the jet pool squares its life
}

TEST(Effects, DustSoundFollowsTheLoudestParticle)
{
    EXPECT_EQ(app::DustVolume(1.0f), 31);
    EXPECT_EQ(app::DustVolume(5.0f), 127); // stays a data byte

    platform::RecordingMidiOut midi;
    app::DustSound sound;
    const struct {
        float loudest;
        std::vector<uint32_t> sent;
    } frames[] = {
        {1.0f, {0x1F07B1}},
        {1.0f, {}},        // no change: nothing sent
        {0.9f, {0x1707B1}},
        {4.0f, {0x7F07B1}},
        {9.0f, {}},        // still 127
        {0.0f, {0x07B1}},  // quiet: volume 0 every frame
        {0.0f, {0x07B1}},
        {1.0f, {0x1F07B1}},
    };
    for (const auto& f : frames) {
        midi.messages.clear();
        sound.Update(f.loudest, &midi);
        EXPECT_EQ(midi.messages, f.sent) << f.loudest;
        for (uint32_t m : midi.messages) EXPECT_LT(m >> 16 & 0xFF, 0x80u);
    }
    sound.Update(0.0f, nullptr); // no output: nothing changes
    EXPECT_EQ(sound.Volume(), 31);
}

TEST(Effects, BillboardsFaceTheCamera)
{
    // A view turned a quarter about y: the quad's x axis must lie along the camera's right.
    CMatrix4 view;
    view.RotateY(1.5707964f).Translate({5, 6, 7});
    const CMatrix4 b = app::ViewRotationInverse(view);
    const CMatrix4 m = app::BillboardWorld({1, 2, 3}, 2.0f, 0.0f, b);
    const CVector3 right = world::TransformPoint({1, 0, 0}, m) - CVector3(1, 2, 3);
    const CVector3 inView = world::TransformPoint(right, [&] {
        CMatrix4 r = view;
        r.m[3][0] = r.m[3][1] = r.m[3][2] = 0;
        return r;
    }());
    ExpectNear(inView, {2, 0, 0});
    // The angle turns the quad about the view axis first.
    const CMatrix4 turned = app::BillboardWorld({0, 0, 0}, 1.0f, 1.5707964f, CMatrix4());
    ExpectNear(world::TransformPoint({1, 0, 0}, turned), {0, 1, 0});
}

} // namespace
