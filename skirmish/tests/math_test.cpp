/*
 * Pins down the numeric behaviour of the engine's vectors, angles and matrices, including results
 * that differ from textbook values. The matrix tests build on each other's conventions: storage by
 * columns, points with w = 1 that translate, directions with w = 0 that do not, and rotations
 * multiplied on the right. Matrix operations change the object they are called on, so the tests
 * start from a fresh matrix or copy one first. Exact comparison is used where the value itself is
 * the contract, and a tolerance where rounding is expected.
 */
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "qel/matrix.h"
#include "qel/vector4.h"

using namespace qel;

namespace {
void ExpectNear(const matrix44& a, const matrix44& b, float eps = 1e-5f)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}
matrix44 Translation(float a, float b, float c)
{
    matrix44 t;
    t.m[12] = a;
    t.m[13] = b;
    t.m[14] = c;
    return t;
}
} // namespace

TEST(EngineMath, DegreeFactorIsTheEnginesOwn)
{
    std::uint32_t bits;
    const float f = DEG_TO_RAD;
    // Comparing the bit pattern catches a change in the last bit, which a tolerant float
    // comparison would let through.
    std::memcpy(&bits, &f, sizeof bits);
    EXPECT_EQ(bits, 0x3C8EFA2Eu);
}

TEST(EngineMath, VectorDefaultsAndNormalize)
{
    EXPECT_EQ(vector4(), vector4(0, 0, 0, 1));
    EXPECT_EQ(vector4(1, 2, 3).w, 1.0f);

    // A vector of zero length is returned unchanged instead of being divided by zero; w plays no
    // part in the length.
    vector4 zero(0, 0, 0, 7);
    EXPECT_EQ(zero.normalize(), vector4(0, 0, 0, 7));
    // The length is 5, from 3 and 4 alone, which gives 0.6 and 0.8; w is neither counted nor
    // scaled.
    vector4 v(3, 0, 4, 1);
    v.normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_EQ(v.w, 1.0f);
    vector4 n(0, 5, 0, 0);
    EXPECT_EQ(n.normalize().w, 0.0f);
}

TEST(EngineMath, Angles)
{
    EXPECT_NEAR(angle_between({1, 0, 0}, {0, 1, 0}), 1.5707964f, 1e-6f);
    EXPECT_NEAR(angle_between({1, 0, 0, 99}, {-2, 0, 0, 0}), 3.1415927f, 1e-6f); // w ignored
    EXPECT_TRUE(std::isnan(angle_between({0, 0, 0}, {1, 0, 0})));
    EXPECT_NEAR(angle_between_2d(1, 0, 1, 1), 0.7853982f, 1e-6f);
}

TEST(EngineMath, MatricesAreColumnMajor)
{
    matrix44 t = Translation(5, 6, 7);
    EXPECT_EQ(t.at(0, 3), 5.0f); // translation in elements 12..14
    const vector4 p = t.transform({1, 1, 1});
    EXPECT_EQ(p, vector4(6, 7, 8, 1));
    const vector4 d = t.transform({1, 1, 1, 0});
    EXPECT_EQ(d, vector4(1, 1, 1, 0)); // directions do not move

    matrix33 m3;
    EXPECT_EQ(m3.m[0], 1.0f);
    EXPECT_EQ(m3.m[4], 1.0f);
}

TEST(EngineMath, RotateYNinetyDegrees)
{
    matrix44 m;
    m.rotateY(90.0f);
    const float c = std::cos(90.0f * DEG_TO_RAD), s = std::sin(90.0f * DEG_TO_RAD);
    EXPECT_NE(c, 0.0f); // the factor is a little short of pi/180
    // Read in groups of four, these are columns: the x axis turns to (c, 0, -s) and the z axis to
    // (s, 0, c).
    const float expected[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m.m[i], expected[i]) << i;

    // The general axis form agrees with rotateY about (0, 1, 0).
    matrix44 a;
    a.rotate(0, 1, 0, 90.0f);
    ExpectNear(a, m, 1e-7f);
    matrix33 m3, a3;
    m3.rotateY(33.0f);
    a3.rotate(0, 1, 0, 33.0f);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m3.m[i], a3.m[i], 1e-6f);
}

TEST(EngineMath, RotationsPostMultiplyLikeGl)
{
    // T x R: the rotation acts first on a point, then the translation.
    matrix44 m = Translation(10, 0, 0);
    m.rotate(0, 0, 1, 90.0f);
    // The point turns to (0, 1, 0) and then moves to (10, 1, 0). In the opposite order it would
    // end near (0, 11, 0).
    const vector4 p = m.transform({1, 0, 0});
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);

    matrix33 r;
    r.rotate(0, 0, 1, 90.0f);
    const vector4 q = r.transform({1, 0, 0});
    EXPECT_NEAR(q.x, 0.0f, 1e-5f);
    EXPECT_NEAR(q.y, 1.0f, 1e-5f);
}

TEST(EngineMath, Invert)
{
    matrix44 id;
    id.invert();
    EXPECT_EQ(id, matrix44());

    matrix44 t = Translation(1, -2, 3);
    t.invert();
    ExpectNear(t, Translation(-1, 2, -3));

    matrix44 m = Translation(4, 5, 6);
    // The axis (0.6, 0, 0.8) already has unit length.
    m.rotate(0.6f, 0.0f, 0.8f, 40.0f).rotateY(-25.0f);
    matrix44 inv = m;
    inv.invert();
    ExpectNear(m.multiply(inv), matrix44());

    // No pivot search: swapping x and y puts a zero pivot first and gives non-finite values.
    matrix44 swap;
    swap.at(0, 0) = 0;
    swap.at(1, 1) = 0;
    swap.at(0, 1) = 1;
    swap.at(1, 0) = 1;
    swap.invert();
    bool nonFinite = false;
    for (float v : swap.m) nonFinite |= !std::isfinite(v);
    EXPECT_TRUE(nonFinite);
}
