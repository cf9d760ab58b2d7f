#pragma once
// Four-lane float vectors for the hot 3x3 work of the step. Each lane does the operations of the
// scalar formula it stands for, in the same order, so that results are bit for bit the scalar
// ones (the build turns off fused multiply-add). Lane 3 is carried along and never read.

#include <cstdint>
#include <cstring>

#include "world/matrix.h"
#include "world/vector3.h"

// The hot solvers are built twice, for any x86-64 and for one with AVX (three-operand forms, no
// fused multiply-add): the same operations, so the same bits, in fewer instructions. The loader
// picks the one the processor runs. Given at the definitions only, which GCC takes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define WORLD_HOT_CLONES __attribute__((target_clones("avx", "default")))
#else
#define WORLD_HOT_CLONES
#endif

namespace world::lanes {

typedef float V4 __attribute__((vector_size(16)));

inline V4 Splat(float s) { return V4{s, s, s, s}; }
inline V4 Load(const CVector3& v) { return V4{v.x, v.y, v.z, 0.0f}; }
inline CVector3 Vec(V4 v) { return {v[0], v[1], v[2]}; }

template <int A, int B, int C>
inline V4 Swizzle(V4 v)
{
    return __builtin_shufflevector(v, v, A, B, C, 3);
}

// y bz - z by, z bx - x bz, x by - y bx: CVector3::Cross. The lanes of a b.yzx - a.yzx b are
// those differences one lane on.
inline V4 Cross(V4 a, V4 b) { return Swizzle<1, 2, 0>(a * Swizzle<1, 2, 0>(b) - Swizzle<1, 2, 0>(a) * b); }

// (x x + y y) + z z, as CVector3::Dot sums.
inline float Dot(V4 a, V4 b)
{
    const V4 p = a * b;
    return p[0] + p[1] + p[2];
}
inline float Length(V4 v) { return std::sqrt(Dot(v, v)); }

// The three rows of a 3x3 matrix (or of the upper 3x3 of a 4x4 one).
struct Rows {
    V4 r[3];

    // The nine values read as two runs of four and the last one.
    static Rows Of(const CMatrix3& m)
    {
        V4 a, b;
        std::memcpy(&a, &m.m[0][0], sizeof a);
        std::memcpy(&b, &m.m[1][1], sizeof b);
        const V4 c{m.m[2][2], 0.0f, 0.0f, 0.0f};
        const V4 zero{};
        return {{__builtin_shufflevector(a, zero, 0, 1, 2, 4), __builtin_shufflevector(a, b, 3, 4, 5, 5),
                 __builtin_shufflevector(b, c, 2, 3, 4, 5)}};
    }
    static Rows Of(const CMatrix4& m)
    {
        Rows out;
        for (int i = 0; i < 3; ++i) std::memcpy(&out.r[i], m.m[i], sizeof(V4));
        return out;
    }
    void Store(CMatrix3& m) const
    {
        const V4 a = __builtin_shufflevector(r[0], r[1], 0, 1, 2, 4);
        const V4 b = __builtin_shufflevector(r[1], r[2], 1, 2, 4, 5);
        std::memcpy(&m.m[0][0], &a, sizeof a);
        std::memcpy(&m.m[1][1], &b, sizeof b);
        m.m[2][2] = r[2][2];
    }
};

// v x M for a row vector: TransformVector.
inline V4 Transform(V4 v, const Rows& m)
{
    return Splat(v[0]) * m.r[0] + Splat(v[1]) * m.r[1] + Splat(v[2]) * m.r[2];
}

// A x B: CMatrix3::Multiply.
inline Rows Multiply(const Rows& a, const Rows& b)
{
    Rows out;
    for (int i = 0; i < 3; ++i) out.r[i] = Transform(a.r[i], b);
    return out;
}

// The columns of CMatrix3::Inverse: column j is the cross product of the rows after j, over the
// determinant.
struct Inverse {
    V4 c[3];

    explicit Inverse(const Rows& m)
    {
        const V4 c0 = Cross(m.r[1], m.r[2]);
        const float det = Dot(m.r[0], c0);
        const V4 r = Splat(1.0f / det);
        c[0] = c0 * r;
        c[1] = Cross(m.r[2], m.r[0]) * r;
        c[2] = Cross(m.r[0], m.r[1]) * r;
    }
    // v x inverse: each lane the dot of v with a column.
    V4 Apply(V4 v) const
    {
        const V4 p0 = v * c[0], p1 = v * c[1], p2 = v * c[2];
        return V4{p0[0], p1[0], p2[0], 0.0f} + V4{p0[1], p1[1], p2[1], 0.0f} + V4{p0[2], p1[2], p2[2], 0.0f};
    }
    Rows AsRows() const
    {
        Rows out;
        for (int i = 0; i < 3; ++i) out.r[i] = V4{c[0][i], c[1][i], c[2][i], 0.0f};
        return out;
    }
};

// 1/m I - skew(r) x A x skew(r) (CChip::CollisionMatrix), A the inverse inertia, products with
// the skew's zero diagonal left out as there.
inline Rows CollisionRows(const Rows& a, float invMass, V4 r)
{
    const float rx = r[0], ry = r[1], rz = r[2];
    const V4 m[3] = {Splat(rz) * a.r[1] + Splat(-ry) * a.r[2], Splat(-rz) * a.r[0] + Splat(rx) * a.r[2],
                     Splat(ry) * a.r[0] + Splat(-rx) * a.r[1]};
    const V4 s0{-rz, rz, -ry, 0.0f}, s1{ry, -rx, rx, 0.0f};
    Rows k;
    for (int i = 0; i < 3; ++i) {
        const V4 ki = Swizzle<1, 0, 0>(m[i]) * s0 + Swizzle<2, 2, 1>(m[i]) * s1;
        k.r[i] = -ki;
        k.r[i][i] = invMass - ki[i];
    }
    return k;
}

inline Rows Add(const Rows& a, const Rows& b) { return {{a.r[0] + b.r[0], a.r[1] + b.r[1], a.r[2] + b.r[2]}}; }

// Lane masks (all bits set where a comparison holds, as the vector comparisons give them) and
// lane integers.
typedef int32_t I4 __attribute__((vector_size(16)));

inline I4 SplatInt(int32_t s) { return I4{s, s, s, s}; }

// Per lane b < a ? b : a, as std::min(a, b) and std::max(a, b) choose.
inline V4 Min(V4 a, V4 b) { return b < a ? b : a; }
inline V4 Max(V4 a, V4 b) { return a < b ? b : a; }
inline V4 Abs(V4 v) { return reinterpret_cast<V4>(reinterpret_cast<I4>(v) & SplatInt(0x7fffffff)); }

// Whether any lane of the mask is set.
inline bool Any(I4 m)
{
#if defined(__SSE__)
    return __builtin_ia32_movmskps(reinterpret_cast<V4>(m)) != 0;
#else
    return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

// A body's momenta and its step's impulses; Apply is CChip::ApplyImpulseArm.
struct Momenta {
    V4 momentum, angMomentum, step, stepAng;

    void Apply(V4 j, V4 r)
    {
        const V4 l = Cross(r, j);
        momentum += j;
        angMomentum += l;
        step += j;
        stepAng += l;
    }
};

// The four rows of a 4x4 matrix, and a point p x M through them: TransformPoint, x, y and z
// over w unless w is 0.
struct Rows4 {
    V4 r[4];

    static Rows4 Of(const CMatrix4& m)
    {
        Rows4 out;
        std::memcpy(out.r, m.m, sizeof out.r);
        return out;
    }
};
inline CVector3 TransformPoint(const CVector3& p, const Rows4& m)
{
    const V4 h = Splat(p.x) * m.r[0] + Splat(p.y) * m.r[1] + Splat(p.z) * m.r[2] + m.r[3];
    if (h[3] == 0.0f) return Vec(h);
    return Vec(h / Splat(h[3]));
}

// A vector that another field of its record follows, read as one run of four with lane 3 cleared.
inline V4 LoadFollowed(const CVector3& v)
{
    I4 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return reinterpret_cast<V4>(bits & I4{-1, -1, -1, 0});
}

// The correctly rounded square root of a value that is not below zero (or not a number), as
// std::sqrt gives it, without the branch to the library's error path.
inline float Root(float x)
{
#if defined(__SSE__)
    return __builtin_ia32_sqrtss(V4{x, 0.0f, 0.0f, 0.0f})[0];
#else
    return std::sqrt(x);
#endif
}
// Length, by Root: a sum of squares is never below zero.
inline float Magnitude(V4 v) { return Root(Dot(v, v)); }

// Vectors of W floats and W lane masks, for work spread over points or bodies, W to a group:
// whether any lane of a mask is set, and W points split coordinate by coordinate. The eight-lane
// forms are built for processors with 256-bit integer vectors (WORLD_WIDE8 at the definition of
// the function that uses them; HasWide8 tells whether the processor has them).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define WORLD_WIDE8 __attribute__((target("avx2")))
inline bool HasWide8()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

template <int W>
struct Wide;
template <>
struct Wide<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t M __attribute__((vector_size(16)));
    static bool Any(M m) { return lanes::Any(m); }
    // The correctly rounded root of each lane.
    [[gnu::always_inline]] static F Sqrt(F v)
    {
#if defined(__SSE__)
        return __builtin_ia32_sqrtps(v);
#else
        for (int i = 0; i < 4; ++i) v[i] = std::sqrt(v[i]);
        return v;
#endif
    }
    [[gnu::always_inline]] static void Split(const CVector3* p, F& x, F& y, F& z)
    {
        F a, b, c;
        std::memcpy(&a, &p[0].x, sizeof a);
        std::memcpy(&b, &p[0].x + 4, sizeof b);
        std::memcpy(&c, &p[0].x + 8, sizeof c);
        x = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 0), c, 0, 1, 2, 5);
        y = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 0), c, 0, 1, 2, 6);
        z = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 0, 0), c, 0, 1, 4, 7);
    }
};
template <>
struct Wide<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t M __attribute__((vector_size(32)));
#if defined(WORLD_WIDE8)
    WORLD_WIDE8 static bool Any(M m) { return __builtin_ia32_movmskps256(reinterpret_cast<F>(m)) != 0; }
    WORLD_WIDE8 static F Sqrt(F v) { return __builtin_ia32_sqrtps256(v); }
    WORLD_WIDE8 static void Split(const CVector3* p, F& x, F& y, F& z)
    {
        F a, b, c;
        std::memcpy(&a, &p[0].x, sizeof a);
        std::memcpy(&b, &p[0].x + 8, sizeof b);
        std::memcpy(&c, &p[0].x + 16, sizeof c);
        x = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0), c, 0, 1, 2, 3, 4, 5, 10, 13);
        y = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0), c, 0, 1, 2, 3, 4, 8, 11, 14);
        z = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0), c, 0, 1, 2, 3, 4, 9, 12, 15);
    }
#endif
};

} // namespace world::lanes
