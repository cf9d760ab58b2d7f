#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "test_seed.h"
#include "world/chip.h"
#include "world/chip_rules.h"
#include "world/geometry.h"
#include "world/lane_math.h"
#include "world/matrix.h"
#include "world/quaternion.h"
#include "world/vector3.h"

using namespace world;

namespace {

constexpr float kEps = 1e-5f;

void ExpectNear(const CVector3& a, const CVector3& b, float eps = kEps)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectNear(const CMatrix3& a, const CMatrix3& b, float eps = kEps)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

void ExpectNear(const CMatrix4& a, const CMatrix4& b, float eps = kEps)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

} // namespace

TEST(Vector3, FixedAnswersOfNormalising)
{
    EXPECT_EQ(CVector3(0, 0, 0).Normalize(), CVector3(1e20f, 1e20f, 1e20f));
    EXPECT_EQ(CVector3(0.00005f, 0, 0).Normalized(), CVector3(0.00005f, 0, 0));
    ExpectNear(CVector3(3, 0, 4).Normalize(), CVector3(0.6f, 0, 0.8f));
    ExpectNear(CVector3(0, -2, 0).Normalized(), CVector3(0, -1, 0));
    CVector3 v(2, 4, 6);
    v /= 2;
    EXPECT_EQ(v, CVector3(1, 2, 3));
    EXPECT_EQ(CVector3(1, 7, 3).MaxComponent(), 7);
    EXPECT_EQ(CVector3(1, 0, 0).Cross(CVector3(0, 1, 0)), CVector3(0, 0, 1));
}

TEST(Vector3, Angles)
{
    struct Case {
        CVector3 a, b;
        float angle;
    };
    const Case cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, kPi},
        {{1, 0, 0}, {0, 0, 0}, 0},
        {{0, 0, 0}, {0, 3, 0}, 0},
        {{1, 0, 0}, {0, 5, 0}, kPi / 2},
        {{2, 0, 0}, {7, 0, 0}, 0},
        {{1, 1, 0}, {1, 0, 0}, kPi / 4},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.a.AngleTo(c.b), c.angle, 1e-6f);

    EXPECT_NEAR(CVector3(1, 0, 0).SignedAngleTo({0, 1, 0}, {0, 0, 1}), kPi / 2, 1e-6f);
    EXPECT_NEAR(CVector3(1, 0, 0).SignedAngleTo({0, 1, 0}, {0, 0, -1}), -kPi / 2, 1e-6f);
    EXPECT_EQ(CVector3(1, 0, 0).SignedAngleTo({3, 0, 0}, {0, 0, 1}), 0.0f);
    EXPECT_EQ(CVector3(1, 0, 0).SignedAngleTo({3, 0, 0}, {0, 0, -1}), 0.0f);
    // Unit variant clamps the raw dot product.
    EXPECT_EQ(CVector3(2, 0, 0).AngleToUnit({2, 0, 0}), 0.0f);
    EXPECT_EQ(CVector3(2, 0, 0).AngleToUnit({-2, 0, 0}), kPi);
}

TEST(Vector3, RemoveComponent)
{
    ExpectNear(CVector3(3, 4, 5).RemoveComponent({0, 2, 0}), CVector3(3, 0, 5));
    // A tiny direction is used unnormalised and still removes its share.
    EXPECT_EQ(CVector3(3, 4, 5).RemoveComponent({0, 0, 0}), CVector3(3, 4, 5));
    EXPECT_EQ(CVector3(3, 0, 5).RemoveComponent({0, 1, 0}), CVector3(3, 0, 5));
    // At and below a length of 0.0001 the direction is not made unit: it takes off its dot with
    // the vector times itself, a share far below the vector's last bit. Just above, all of it.
    for (float len : {0.00005f, 0.0001f, 0.00011f, 0.5f}) {
        const CVector3 d(0, len, 0);
        const CVector3 n = len > 0.0001f ? CVector3(0, 1, 0) : d;
        const CVector3 v(3, 4, 5);
        const CVector3 expected = VecSub(v, VecScale(n, v.Dot(n)));
        EXPECT_EQ(v.RemoveComponent(d), expected) << len;
        if (len <= 0.0001f) {
            EXPECT_EQ(v.RemoveComponent(d), v) << len;
        } else {
            EXPECT_NEAR(v.RemoveComponent(d).y, 0.0f, 1e-6f) << len;
        }
    }
}

TEST(Matrix, ElementaryRotationsAreLeftHandedRowVector)
{
    const float a = 0.3f, c = std::cos(a), s = std::sin(a);
    CMatrix4 rx;
    rx.RotateX(a);
    ExpectNear(rx, CMatrix4(1, 0, 0, 0, c, s, 0, -s, c));
    CMatrix4 ry;
    ry.RotateY(a);
    ExpectNear(ry, CMatrix4(c, 0, -s, 0, 1, 0, s, 0, c));
    CMatrix4 rz;
    rz.RotateZ(a);
    ExpectNear(rz, CMatrix4(c, s, 0, -s, c, 0, 0, 0, 1));
    // Rotating +x about y by 90 degrees turns it to -z (left-handed, y up).
    CMatrix3 r90;
    r90.RotateY(kPi / 2);
    ExpectNear(TransformVector({1, 0, 0}, r90), {0, 0, -1});
}

TEST(Matrix, PostMultiplyOrderAndTranslation)
{
    // M.Translate(t).RotateY(a): the point is translated first, then rotated.
    CMatrix4 m;
    m.Translate({1, 0, 0}).RotateY(kPi / 2);
    ExpectNear(TransformPoint({0, 0, 0}, m), {0, 0, -1});
    ExpectNear(m.Translation(), {0, 0, -1});

    CMatrix4 sc;
    sc.Scale({2, 3, 4});
    ExpectNear(TransformPoint({1, 1, 1}, sc), {2, 3, 4});

    // A rotation-and-translation point transform is the 3x3 vector transform plus row 3.
    CMatrix4 rt;
    rt.RotateAxis(CVector3(1, 2, 3).Normalize(), 0.7f).Translate({5, -2, 9});
    const CVector3 p(0.5f, -1.5f, 2.25f);
    ExpectNear(TransformPoint(p, rt), TransformVector(p, CMatrix3::FromMatrix4(rt)) + rt.Translation());
}

TEST(Matrix, InversesAndTranspose)
{
    CMatrix4 m;
    m.RotateX(0.4f).RotateZ(-1.1f).Translate({3, 4, -5}).Scale({2, 2, 0.5f});
    ExpectNear(m.Multiply(m.Inverse()), CMatrix4(true), 1e-5f);

    CMatrix3 r;
    r.RotateAxis(CVector3(0, 1, 1).Normalize(), 1.3f);
    ExpectNear(r.Inverse(), r.Transposed());
    ExpectNear(CMatrix4::FromMatrix3(r).Transposed(), CMatrix4::FromMatrix3(r.Transposed()));

    const CMatrix3 inertia(2, 0.5f, 0, 0.5f, 3, 0.25f, 0, 0.25f, 4);
    ExpectNear(inertia.Multiply(inertia.Inverse()), CMatrix3());
    ExpectNear(inertia.Add(CMatrix3()), CMatrix3(3, 0.5f, 0, 0.5f, 4, 0.25f, 0, 0.25f, 5));
}

TEST(Quaternion, AgreesWithMatrixRotations)
{
    struct Case {
        CVector3 axis;
        float angle;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0.5f}, {{0, 1, 0}, -2.0f}, {{0, 0, 1}, 3.0f},
        {CVector3(1, 1, 1).Normalize(), 1.0f}, {CVector3(-2, 0.5f, 3).Normalize(), 2.9f},
    };
    for (const Case& c : cases) {
        CMatrix4 byAxis;
        byAxis.RotateAxis(c.axis, c.angle);
        const CQuaternion q = CQuaternion::FromAxisAngle(c.axis, c.angle);
        ExpectNear(q.ToMatrix4(), byAxis);
        ExpectNear(q.ToMatrix3(), CMatrix3::FromMatrix4(byAxis));

        // Back to a quaternion: the same rotation up to sign.
        const CQuaternion back = byAxis.ToQuaternion();
        const float sign = (back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z) < 0 ? -1.f : 1.f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-5f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-5f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-5f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-5f);
    }

    // Elementary axes agree with the elementary rotations.
    CMatrix3 rx, ry, rz;
    rx.RotateX(0.8f);
    ry.RotateY(0.8f);
    rz.RotateZ(0.8f);
    ExpectNear(CQuaternion::FromAxisAngle({1, 0, 0}, 0.8f).ToMatrix3(), rx);
    ExpectNear(CQuaternion::FromAxisAngle({0, 1, 0}, 0.8f).ToMatrix3(), ry);
    ExpectNear(CQuaternion::FromAxisAngle({0, 0, 1}, 0.8f).ToMatrix3(), rz);

    // Product of quaternions is the rotation q1 then... as matrices: R(q1 q2) = R(q2) x R(q1) for row vectors.
    const CQuaternion q1 = CQuaternion::FromAxisAngle({1, 0, 0}, 0.6f);
    const CQuaternion q2 = CQuaternion::FromAxisAngle({0, 1, 0}, -0.9f);
    ExpectNear(CQuaternion::Multiply(q1, q2).ToMatrix3(), q2.ToMatrix3().Multiply(q1.ToMatrix3()));
}

TEST(Quaternion, DegenerateAndSpecialCases)
{
    const CQuaternion zero(0, 0, 0, 0);
    EXPECT_EQ(zero.Normalized(), zero);
    ExpectNear(zero.ToMatrix3(), CMatrix3()); // f = 1 when the sum is 0
    const CQuaternion n = CQuaternion(0, 3, 0, 4).Normalized();
    EXPECT_NEAR(n.y, 0.6f, 1e-6f);
    EXPECT_NEAR(n.w, 0.8f, 1e-6f);

    const CQuaternion id = CMatrix4(true).ToQuaternion();
    EXPECT_EQ(id, CQuaternion(0, 0, 0, 1));

    CMatrix4 ry;
    ry.RotateY(kPi); // trace -1: takes the y branch
    const CQuaternion q = ry.ToQuaternion();
    EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-6f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-3f);
}

TEST(Geometry, PlaneTests)
{
    const CVector3 up(0, 1, 0);
    // Ray from (0,5,0) down onto the plane y = 1.
    EXPECT_FLOAT_EQ(RayPlaneParam({0, 5, 0}, up, {0, 1, 0}, {0, -1, 0}), 4.0f);
    ExpectNear(RayPlaneIntersect({2, 5, 3}, {0, -2, 0}, up, {7, 1, 7}), {2, 1, 3});
    // A direction parallel to the plane divides by 0.0001 instead of 0.
    EXPECT_FLOAT_EQ(RayPlaneParam({0, 5, 0}, up, {0, 1, 0}, {1, 0, 0}), -4.0f / 0.0001f);

    struct Seg {
        CVector3 p, d;
        int flag;
    };
    // Plane y = 1 (n = up, k = 1).
    const Seg segs[] = {
        {{0, 3, 0}, {0, -2, 0}, 0}, // reaches exactly at the end
        {{0, 1, 0}, {0, -2, 0}, 0}, // starts on the plane
        {{0, 3, 0}, {0, -1.5f, 0}, 1}, // stops short
        {{0, 3, 0}, {0, 2, 0}, 1}, // points away
        {{0, 0, 0}, {0, 4, 0}, 0}, // from below
    };
    for (const Seg& s : segs) {
        CVector3 hit;
        EXPECT_EQ(SegmentPlanePoint(s.p, up, 1.0f, s.d, &hit), s.flag);
        EXPECT_NEAR(hit.y, 1.0f, 1e-6f);
        ExpectNear(LinePlanePoint(s.p, up, 1.0f, s.d), hit);
    }

    EXPECT_FLOAT_EQ(PlaneDistance({0, 5, 0}, {0, 2, 0}, 2.0f), 4.0f);
    EXPECT_FLOAT_EQ(PlaneDistance({0, -1, 0}, {0, 1, 0}, 1.0f), -2.0f);
}

TEST(Geometry, LinesAndSpheres)
{
    ExpectNear(ClosestPointOnLine({3, 4, 0}, {0, 0, 0}, {10, 0, 0}), {3, 0, 0});
    ExpectNear(ClosestPointOnLine({-3, 4, 0}, {0, 0, 0}, {10, 0, 0}), {-3, 0, 0}); // not clamped

    struct SegCase {
        CVector3 p, a, b;
        float dist;
    };
    const SegCase segs[] = {
        {{5, 3, 0}, {0, 0, 0}, {10, 0, 0}, 3},
        {{-4, 3, 0}, {0, 0, 0}, {10, 0, 0}, 5},
        {{13, 4, 0}, {0, 0, 0}, {10, 0, 0}, 5},
        {{3, 4, 0}, {0, 0, 0}, {0, 0, 0}, 5}, // zero-length segment measures to a
    };
    for (const SegCase& s : segs) EXPECT_FLOAT_EQ(PointSegmentDistance(s.p, s.a, s.b), s.dist);

    struct RayCase {
        CVector3 o, d;
        float t;
    };
    // Sphere at (0,0,10), radius 2.
    const RayCase rays[] = {
        {{0, 0, 0}, {0, 0, 1}, 8},     // near root
        {{0, 0, 10}, {0, 0, 1}, 2},    // from inside: far root
        {{0, 0, 0}, {0, 0, -1}, -1},   // pointing away
        {{0, 5, 0}, {0, 0, 1}, -1},    // passes beside
        {{0, 0, 20}, {0, 0, 1}, -1},   // sphere behind
    };
    for (const RayCase& r : rays) EXPECT_FLOAT_EQ(RaySphereParam({0, 0, 10}, 2, r.o, r.d), r.t);
}

// A random value from the seed, of mixed size (0.05 to 50) and sign.
static float MixedSize(unsigned& seed)
{
    seed = seed * 1103515245u + 12345u;
    const float unit = static_cast<float>(seed >> 8 & 0xFFFF) / 65535.0f - 0.5f;
    return unit * std::pow(10.0f, static_cast<float>(seed >> 4 & 3) - 1.0f);
}

// (x, y, z, 1) x M over w, one sum at a time: what TransformPoint's columns side by side give.
static CVector3 ScalarPoint(const CVector3& p, const CMatrix4& a)
{
    float h[4];
    for (int j = 0; j < 4; ++j) h[j] = p.x * a.m[0][j] + p.y * a.m[1][j] + p.z * a.m[2][j] + a.m[3][j];
    if (h[3] == 0.0f) return {h[0], h[1], h[2]};
    return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

// A x B one sum at a time, (a_i0 b_0j + a_i1 b_1j) + a_i2 b_2j: what Multiply's rows of four give.
static CMatrix3 ScalarProduct(const CMatrix3& a, const CMatrix3& b)
{
    CMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

// The toolkit's one-lane forms give the scalar formulas' bits exactly, on random values of mixed
// sizes and signs (a wrong lane order or a regrouped sum changes low bits at once).
TEST(Lanes, GiveTheScalarBitsExactly)
{
    unsigned seed = 11;
    auto next = [&seed] { return MixedSize(seed); };
    auto vec = [&] { return CVector3(next(), next(), next()); };
    auto mat = [&] { return CMatrix3(next(), next(), next(), next(), next(), next(), next(), next(), next()); };
    auto same = [](const CVector3& a, const CVector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    auto sameM = [](const CMatrix3& a, const CMatrix3& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    using namespace lanes;
    for (int i = 0; i < 2000; ++i) {
        const CVector3 a = vec(), b = vec();
        const CMatrix3 m = mat(), n = mat();
        ASSERT_TRUE(same(Vector(Cross(Lanes1(a), Lanes1(b))), a.Cross(b))) << i;
        ASSERT_EQ(Dot(Lanes1(a), Lanes1(b)), a.Dot(b)) << i;
        ASSERT_TRUE(same(Vector(Transform(Lanes1(a), Lanes1(m))), TransformVector(a, m))) << i;
        ASSERT_TRUE(same(Vector(Transform(Lanes1(a), Lanes1(CMatrix4::FromMatrix3(m)))), TransformVector(a, m))) << i;
        ASSERT_EQ(Length(Lanes1(a)), a.Length()) << i;
        CMatrix4 full(false);
        for (auto& row : full.m)
            for (float& v : row) v = next();
        for (const CMatrix4& p : {CMatrix4::FromMatrix3(m), full})
            ASSERT_TRUE(same(TransformPoint(a, p), ScalarPoint(a, p))) << i;
        ASSERT_TRUE(sameM(Matrix(Multiply(Lanes1(m), Lanes1(n))), ScalarProduct(m, n))) << i;
        ASSERT_TRUE(sameM(m * n, ScalarProduct(m, n))) << i;
        ASSERT_TRUE(sameM(Matrix(Inverted(Lanes1(m))), m.Inverse())) << i;
        ASSERT_TRUE(sameM(Matrix(Add(Lanes1(m), Lanes1(n))), m.Add(n))) << i;
    }
}

// The integration holds a turn of more than pi / 2 a step, compared in doubles by the one-chip
// formula: the float comparison the lanes make agrees for every float near the limit.
TEST(Lanes, QuarterTurnLimitAgreesWithTheDoubleComparison)
{
    float s = lanes::kQuarterTurn;
    for (int i = 0; i < 64; ++i) s = std::nextafter(s, 0.0f);
    for (int i = 0; i < 128; ++i, s = std::nextafter(s, 2.0f))
        EXPECT_EQ(s >= lanes::kQuarterTurn, s > 1.5707963267948966) << s;
}

// The integration tests a speed and a turn against their limits on the squares: for every float
// near each limit, for random floats of every size and for the odd ones, the test on the square
// holds where the one on its root does (a turn's for steps of every length, none included).
TEST(Lanes, LimitsOnTheSquaresAgreeWithTheRoots)
{
    const uint32_t seed = TestSeed(74);
    unsigned state = seed;
    auto bits = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 1; // a float from +0 to NaN
    };
    auto asFloat = [](uint32_t b) {
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    };
    const float odd[] = {0.0f, 1e-45f, 1e-30f, 1.0f, INFINITY, NAN};
    auto check = [&](float limit, auto onSquare, auto onRoot) {
        std::vector<float> squares(std::begin(odd), std::end(odd));
        if (!std::isnan(limit)) {
            float s = limit;
            for (int i = 0; i < 64 && s > 0.0f; ++i) s = std::nextafter(s, 0.0f);
            for (int i = 0; i < 128; ++i, s = std::nextafter(s, INFINITY)) squares.push_back(s);
        }
        for (int i = 0; i < 2000; ++i) squares.push_back(asFloat(bits()));
        for (float s : squares) ASSERT_EQ(onSquare(s), onRoot(s)) << "square " << s << ", limit " << limit;
    };
    check(lanes::kFastSquare, [](float s) { return s >= lanes::kFastSquare; },
          [](float s) { return lanes::Sqrt(s) > 140.0f; });
    const float steps[] = {1.0f / 2400, 1.0f / 240, 1.0f / 30, 1.0f, 1e-30f, 1e30f, 0.0f, -0.0f, -1.0f / 240, INFINITY, NAN};
    for (float dt : steps) {
        SCOPED_TRACE(dt);
        const float limit = lanes::SpinSquare(dt);
        check(limit, [limit](float s) { return s >= limit; }, [dt](float s) { return lanes::Sqrt(s) * dt >= lanes::kQuarterTurn; });
    }
}

// The lane toolkit gives the scalar formulas' bits in every lane, on one float and on four lanes
// that hold different values.
TEST(Lanes, ToolkitGivesTheScalarBitsInEveryLane)
{
    unsigned seed = 13;
    auto next = [&seed] { return MixedSize(seed); };
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    typedef lanes::Lanes<4>::F F;
    for (int i = 0; i < 500; ++i) {
        CVector3 a[4], b[4];
        CMatrix3 m[4], n[4];
        float invMass[4];
        lanes::Vec3<F> la, lb;
        lanes::Mat3<F> lm, ln;
        for (int l = 0; l < 4; ++l) {
            a[l] = {next(), next(), next()};
            b[l] = {next(), next(), next()};
            invMass[l] = next();
            la.x[l] = a[l].x, la.y[l] = a[l].y, la.z[l] = a[l].z;
            lb.x[l] = b[l].x, lb.y[l] = b[l].y, lb.z[l] = b[l].z;
            for (int k = 0; k < 9; ++k) lm.m[k / 3][k % 3][l] = m[l].m[k / 3][k % 3] = next();
            for (int k = 0; k < 9; ++k) ln.m[k / 3][k % 3][l] = n[l].m[k / 3][k % 3] = next();
        }
        const F lInvMass{invMass[0], invMass[1], invMass[2], invMass[3]};
        const lanes::Vec3<F> cross = lanes::Cross(la, lb), turned = lanes::Transform(la, lm);
        const F dot = lanes::Dot(la, lb), length = lanes::Length(la);
        const lanes::Inverse<F> inv(lm);
        const lanes::Mat3<F> rows = inv.AsRows(), k = lanes::CollisionRows(lm, lInvMass, la), product = lanes::Multiply(lm, ln);
        const lanes::Vec3<F> applied = inv.Apply(lb);
        for (int l = 0; l < 4; ++l) {
            SCOPED_TRACE(l);
            const CVector3 c(cross.x[l], cross.y[l], cross.z[l]), t(turned.x[l], turned.y[l], turned.z[l]);
            ASSERT_TRUE(same(c, a[l].Cross(b[l]))) << i;
            ASSERT_TRUE(same(t, TransformVector(a[l], m[l]))) << i;
            ASSERT_TRUE(same(dot[l], a[l].Dot(b[l]))) << i;
            ASSERT_TRUE(same(length[l], a[l].Length())) << i;
            CMatrix3 r, kk, mn;
            for (int e = 0; e < 9; ++e) {
                r.m[e / 3][e % 3] = rows.m[e / 3][e % 3][l];
                kk.m[e / 3][e % 3] = k.m[e / 3][e % 3][l];
                mn.m[e / 3][e % 3] = product.m[e / 3][e % 3][l];
            }
            ASSERT_TRUE(same(r, m[l].Inverse())) << i;
            ASSERT_TRUE(same(mn, m[l] * n[l])) << i;
            const CVector3 ap(applied.x[l], applied.y[l], applied.z[l]);
            ASSERT_TRUE(same(ap, TransformVector(b[l], m[l].Inverse()))) << i;
            CChip chip(kShapeBox, false, 1, 1, 1);
            chip.m_mInvInertia = m[l];
            chip.m_fInvMass = invMass[l];
            ASSERT_TRUE(same(kk, chip.CollisionMatrix(a[l]))) << i;
        }
    }
}
