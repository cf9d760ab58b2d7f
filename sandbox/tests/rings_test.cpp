/*
 * Checks the script rings against hand-placed points: the reset of the shared table g_aRings, the
 * axis a ring takes from its angles, and the two geometric tests, Contains for one point and
 * Crossed for the move between two. The geometric cases share the ring from RingOnZ, whose plane
 * is z = 10, so the expected answers can be read off the coordinates.
 */
#include <gtest/gtest.h>

#include "script/rings.h"

using script::CRing;
using world::CVector3;

namespace {

// A ring at (0, 0, 10) of radius 2 facing along z (no angles).
CRing RingOnZ()
{
    CRing r;
    r.m_vPos = CVector3(0, 0, 10);
    r.m_fRadius = 2.0f;
    return r;
}

} // namespace

TEST(RingsTest, ResetGivesHiddenBlueRingsOfRadiusTen)
{
    // Ring 7 is dirtied first; otherwise a reset that did nothing could pass on a fresh table.
    script::g_aRings[7].m_nState = 3;
    script::g_aRings[7].m_vPos = CVector3(1, 2, 3);
    script::ResetRings();
    for (const CRing& r : script::g_aRings) {
        EXPECT_EQ(r.m_nState, 0);
        EXPECT_FLOAT_EQ(r.m_afColour[0], 0.0f);
        EXPECT_FLOAT_EQ(r.m_afColour[1], 0.3f);
        EXPECT_FLOAT_EQ(r.m_afColour[2], 1.0f);
        EXPECT_EQ(r.m_vPos, CVector3());
        EXPECT_FLOAT_EQ(r.m_fRadius, 10.0f);
    }
}

TEST(RingsTest, AxisFollowsTheAnglesInDegrees)
{
    const struct {
        float ax, ay, az;
        CVector3 axis;
    } cases[] = {
        {0, 0, 0, {0, 0, 1}},
        {0, 90, 0, {1, 0, 0}},
        {90, 0, 0, {0, -1, 0}},
        {0, 0, 90, {0, 0, 1}}, // a turn about its own axis leaves it
    };
    for (const auto& c : cases) {
        CRing r;
        r.m_afAngles[0] = c.ax;
        r.m_afAngles[1] = c.ay;
        r.m_afAngles[2] = c.az;
        const CVector3 a = r.Axis();
        EXPECT_NEAR(a.x, c.axis.x, 1e-5) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(a.y, c.axis.y, 1e-5) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(a.z, c.axis.z, 1e-5) << c.ax << " " << c.ay << " " << c.az;
    }
}

TEST(RingsTest, ContainsIsStrictlyInsideTheRadius)
{
    const CRing r = RingOnZ();
    EXPECT_TRUE(r.Contains(CVector3(0, 1.9f, 10)));
    EXPECT_FALSE(r.Contains(CVector3(0, 2.0f, 10)));
    // This point is on the ring's axis but 3 from its centre, so the distance along the axis
    // counts too.
    EXPECT_FALSE(r.Contains(CVector3(0, 0, 13)));
}

TEST(RingsTest, CrossedTestsTheMoveOfTheFrame)
{
    const struct {
        const char* what;
        CVector3 prev, pos;
        bool crossed;
    } cases[] = {
        {"through the middle", {0, 0, 9}, {0, 0, 11}, true},
        {"through, now far outside", {0, 1, 5}, {0, 1, 25}, true},
        {"beside the ring", {0, 3, 9}, {0, 3, 11}, false},
        {"not yet there", {0, 0, 5}, {0, 0, 9}, false},
        {"still in the plane", {0, 1, 10}, {0, 1, 10}, true},
        {"parallel, off the plane", {0, 0, 9}, {0, 1, 9}, false},
        {"backwards through it", {0, 0, 11}, {0, 0, 9}, true},
    };
    const CRing r = RingOnZ();
    // The second case ends 15 past the plane but pierces it at (0, 1, 10), 1 from the centre.
    for (const auto& c : cases) EXPECT_EQ(r.Crossed(c.prev, c.pos), c.crossed) << c.what;
}
