#pragma once
// The lane toolkit of the physics: the arithmetic every rule needs, written once over a lane
// type T, a float (one chip) or a vector of W floats (W chips, joints or points side by side).
// Each operation does the scalar one's operations in their order in every lane, so that every
// width gives the bits of the one-chip formula (the build turns off fused multiply-add). The dot
// and cross products and the 3 x 3 arithmetic are the value library's (vector3.h, matrix.h),
// written there for a vector or matrix of any element type and brought in here.
//
// The instruction set is the build's: the lane kernels are built once for each set from the
// same sources (wide_kernels*.cpp), and a file built for a set names it in WORLD_LANE_SET before
// the first include. The toolkit lives in a namespace of that name, so that an inline copy
// built for a wider set never stands in for another file's.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE__)
#include <immintrin.h>
#endif

#include "world/matrix.h"
#include "world/vector3.h"

#ifndef WORLD_LANE_SET
#define WORLD_LANE_SET plain
#endif

#define LANE_INLINE inline __attribute__((always_inline))

namespace world::lanes {
inline namespace WORLD_LANE_SET {

// A vector of W floats and its lane masks (all bits set where a comparison holds).
template <int W>
struct Lanes {
    typedef float F __attribute__((vector_size(4 * W)));
    typedef int32_t M __attribute__((vector_size(4 * W)));
};
template <typename T>
constexpr int kWidth = sizeof(T) / sizeof(float);
// The mask of a lane type, what its comparisons give (only lane types have one).
template <typename T>
using Mask = decltype(T{} < T{});

// a where the mask is set, b elsewhere: by bits for vectors, which keeps the work in lanes.
LANE_INLINE float Select(bool m, float a, float b) { return m ? a : b; }
template <typename T>
LANE_INLINE T Select(Mask<T> m, T a, T b)
{
    return reinterpret_cast<T>((reinterpret_cast<Mask<T>>(a) & m) | (reinterpret_cast<Mask<T>>(b) & ~m));
}

// s in every lane (s - 0 is s for every s, -0 included).
template <typename T>
LANE_INLINE T Splat(float s) { return s - T{}; }
// f of each lane.
template <typename T, typename F>
LANE_INLINE T EachLane(T v, F f)
{
    if constexpr (sizeof(T) == sizeof(float)) {
        return f(v);
    } else {
        for (int l = 0; l < static_cast<int>(sizeof(T) / sizeof(float)); ++l) v[l] = f(v[l]);
        return v;
    }
}

// The mask with every lane flipped.
LANE_INLINE bool Not(bool m) { return !m; }
template <typename M>
LANE_INLINE M Not(M m) { return ~m; }

// Whether any lane of the mask is set.
LANE_INLINE bool Any(bool m) { return m; }
template <typename M>
LANE_INLINE bool Any(M m)
{
#if defined(__AVX512F__)
    if constexpr (sizeof(M) == 64) {
        __m512i x;
        std::memcpy(&x, &m, sizeof x);
        return _mm512_test_epi32_mask(x, x) != 0;
    }
#endif
#if defined(__AVX__)
    if constexpr (sizeof(M) == 32) {
        __m256 x;
        std::memcpy(&x, &m, sizeof x);
        return _mm256_movemask_ps(x) != 0;
    }
#endif
#if defined(__SSE__)
    if constexpr (sizeof(M) == 16) {
        __m128 x;
        std::memcpy(&x, &m, sizeof x);
        return _mm_movemask_ps(x) != 0;
    }
#endif
    for (int l = 0; l < static_cast<int>(sizeof(M) / 4); ++l)
        if (m[l]) return true;
    return false;
}

// |v|, by clearing the sign bit (as std::fabs does).
template <typename T>
LANE_INLINE T Abs(T v)
{
    if constexpr (kWidth<T> == 1) {
        return __builtin_fabsf(v);
    } else {
        return reinterpret_cast<T>(reinterpret_cast<Mask<T>>(v) & 0x7fffffff);
    }
}

// The correctly rounded square root of each lane (as std::sqrt), without the library's error
// path (eight or sixteen lanes one by one: the kernel builds, without math errno, make that one
// instruction; four they leave lane by lane).
template <typename T>
LANE_INLINE T Sqrt(T v)
{
    if constexpr (kWidth<T> == 1) {
#if defined(__SSE__)
        return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v)));
#else
        return __builtin_sqrtf(v);
#endif
    }
#if defined(__SSE__)
    else if constexpr (kWidth<T> == 4) {
        __m128 x;
        std::memcpy(&x, &v, sizeof x);
        x = _mm_sqrt_ps(x);
        std::memcpy(&v, &x, sizeof v);
        return v;
    }
#endif
    else {
        for (int l = 0; l < kWidth<T>; ++l) v[l] = __builtin_sqrtf(v[l]);
        return v;
    }
}

// ---- vectors and 3x3 matrices over the lane type ----

template <typename T>
struct Vec3 {
    T x, y, z;
};
template <typename T>
struct Mat3 {
    T m[3][3];
};

// One lane: a vector in one register of four floats, x, y and z in lanes 0 to 2 (lane 3 is
// carried along and never read), and a matrix as three such rows, so that a rule's vector
// operation is one instruction for the three components. The one-lane operations below do the
// components' scalar operations in their order, so they give the same bits.
template <>
struct Vec3<float> {
    union {
        Lanes<4>::F v;
        struct {
            float x, y, z;
        };
    };
    Vec3() = default;
    LANE_INLINE Vec3(float x_, float y_, float z_) : v{x_, y_, z_, 0.0f} {}
    LANE_INLINE explicit Vec3(Lanes<4>::F a) : v(a) {}
};
template <>
struct Mat3<float> {
    union {
        Lanes<4>::F r[3];
        float m[3][4];
    };
    Mat3() = default;
    LANE_INLINE Mat3(const float (&a)[3][3])
        : r{{a[0][0], a[0][1], a[0][2], 0.0f}, {a[1][0], a[1][1], a[1][2], 0.0f}, {a[2][0], a[2][1], a[2][2], 0.0f}}
    {
    }
    LANE_INLINE static Mat3 OfRows(Lanes<4>::F r0, Lanes<4>::F r1, Lanes<4>::F r2)
    {
        Mat3 a;
        a.r[0] = r0;
        a.r[1] = r1;
        a.r[2] = r2;
        return a;
    }
};

template <typename T>
LANE_INLINE Vec3<T> operator+(const Vec3<T>& a, const Vec3<T>& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
template <typename T>
LANE_INLINE Vec3<T> operator-(const Vec3<T>& a, const Vec3<T>& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
template <typename T>
LANE_INLINE Vec3<T> operator-(const Vec3<T>& a) { return {-a.x, -a.y, -a.z}; }
template <typename T>
LANE_INLINE Vec3<T> operator*(const Vec3<T>& a, T s) { return {a.x * s, a.y * s, a.z * s}; }
template <typename T>
LANE_INLINE Vec3<T> operator*(const Vec3<T>& a, const Vec3<T>& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
template <typename T>
LANE_INLINE Vec3<T> Select(Mask<T> m, const Vec3<T>& a, const Vec3<T>& b)
{
    return {Select(m, a.x, b.x), Select(m, a.y, b.y), Select(m, a.z, b.z)};
}
template <typename T>
LANE_INLINE Vec3<T> Abs(const Vec3<T>& v) { return {Abs(v.x), Abs(v.y), Abs(v.z)}; }

// CVector3's dot and cross product, written for any vector of x, y and z (vector3.h).
using world::Cross;
using world::Dot;

// ---- the one-lane forms: each lane does the generic form's operations in their order ----

typedef Lanes<4>::F V4;
typedef Lanes<4>::M I4;
typedef Vec3<float> Vec1;
typedef Mat3<float> Mat1;

template <int A, int B, int C>
LANE_INLINE V4 Swizzle(V4 v) { return __builtin_shufflevector(v, v, A, B, C, 3); }

LANE_INLINE Vec1 operator+(const Vec1& a, const Vec1& b) { return Vec1(a.v + b.v); }
LANE_INLINE Vec1 operator-(const Vec1& a, const Vec1& b) { return Vec1(a.v - b.v); }
LANE_INLINE Vec1 operator-(const Vec1& a) { return Vec1(-a.v); }
LANE_INLINE Vec1 operator*(const Vec1& a, float s) { return Vec1(a.v * s); }
LANE_INLINE Vec1 operator*(const Vec1& a, const Vec1& b) { return Vec1(a.v * b.v); }
LANE_INLINE Vec1 Select(bool m, const Vec1& a, const Vec1& b) { return m ? a : b; }
LANE_INLINE Vec1 Abs(const Vec1& a) { return Vec1(reinterpret_cast<V4>(reinterpret_cast<I4>(a.v) & 0x7fffffff)); }
// (x x + y y) + z z.
LANE_INLINE float Dot(const Vec1& a, const Vec1& b)
{
    const V4 p = a.v * b.v;
    return p[0] + p[1] + p[2];
}
// The lanes of a b.yzx - a.yzx b are the cross product's differences one lane on.
LANE_INLINE Vec1 Cross(const Vec1& a, const Vec1& b)
{
    return Vec1(Swizzle<1, 2, 0>(a.v * Swizzle<1, 2, 0>(b.v) - Swizzle<1, 2, 0>(a.v) * b.v));
}
// v x A: (x a0j + y a1j) + z a2j in lane j.
LANE_INLINE Vec1 Transform(const Vec1& v, const Mat1& a) { return Vec1(v.x * a.r[0] + v.y * a.r[1] + v.z * a.r[2]); }
LANE_INLINE Mat1 Add(const Mat1& a, const Mat1& b) { return Mat1::OfRows(a.r[0] + b.r[0], a.r[1] + b.r[1], a.r[2] + b.r[2]); }
LANE_INLINE Mat1 Multiply(const Mat1& a, const Mat1& b)
{
    return Mat1::OfRows(Transform(Vec1(a.r[0]), b).v, Transform(Vec1(a.r[1]), b).v, Transform(Vec1(a.r[2]), b).v);
}
LANE_INLINE Mat1 Transposed(const Mat1& a)
{
    const V4 lo = __builtin_shufflevector(a.r[0], a.r[1], 0, 4, 1, 5), hi = __builtin_shufflevector(a.r[0], a.r[1], 2, 6, 3, 7);
    return Mat1::OfRows(__builtin_shufflevector(lo, a.r[2], 0, 1, 4, 7), __builtin_shufflevector(lo, a.r[2], 2, 3, 5, 7),
                        __builtin_shufflevector(hi, a.r[2], 0, 1, 6, 7));
}
template <typename T>
LANE_INLINE T Length(const Vec3<T>& v) { return Sqrt(Dot(v, v)); }
// CVector3::Normalized: unchanged when not longer than 0.0001.
template <typename T>
LANE_INLINE Vec3<T> Normalized(const Vec3<T>& v)
{
    const T len = Length(v);
    return Select(len > 0.0001f, v * (1.0f / len), v);
}
// CVector3::RemoveComponent along a direction whose Normalized() is unit, uu its square.
template <typename T>
LANE_INLINE Vec3<T> RemoveComponent(const Vec3<T>& v, const Vec3<T>& unit, T uu)
{
    const T e = Dot(v, unit);
    return Select((uu != 0.0f) & (e != 0.0f), v - unit * e, v);
}

// Whether c lies within margin of the box of half extents half about centre, on every axis.
template <typename T>
LANE_INLINE Mask<T> NearBox(const Vec3<T>& centre, const Vec3<T>& half, const Vec3<T>& c, T margin)
{
    const Mask<T> x = Abs(centre.x - c.x) <= margin + half.x, y = Abs(centre.y - c.y) <= margin + half.y,
                  z = Abs(centre.z - c.z) <= margin + half.z;
    if constexpr (kWidth<T> == 1) {
        return x && y && z;
    } else {
        return x & y & z;
    }
}

LANE_INLINE bool NearBox(const Vec1& centre, const Vec1& half, const Vec1& c, float margin)
{
    const I4 near = Abs(centre - c).v <= margin + half.v;
    return (near[0] & near[1] & near[2]) != 0;
}

// CMatrix3's products, sums, transposes and transforms, written for any 3 x 3 matrix (matrix.h).
using world::Add;
using world::Multiply;
using world::Transform;
using world::Transposed;
template <typename T>
LANE_INLINE Vec3<T> Row(const Mat3<T>& a, int i) { return {a.m[i][0], a.m[i][1], a.m[i][2]}; }
LANE_INLINE Vec1 Row(const Mat1& a, int i) { return Vec1(a.r[i]); }

// The inverse by its columns: column j is the cross product of the rows after j, over the
// determinant (the dot of row 0 with column 0).
template <typename T>
struct Inverse {
    Vec3<T> c[3];

    Inverse() = default;
    LANE_INLINE explicit Inverse(const Mat3<T>& m)
    {
        const Vec3<T> r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);
        const Vec3<T> c0 = Cross(r1, r2);
        const T r = 1.0f / Dot(r0, c0);
        c[0] = c0 * r;
        c[1] = Cross(r2, r0) * r;
        c[2] = Cross(r0, r1) * r;
    }
    // v x inverse: each lane the dot of v with a column (one lane: the three products turned
    // into columns and summed as the dot sums them).
    LANE_INLINE Vec3<T> Apply(const Vec3<T>& v) const
    {
        if constexpr (std::is_same_v<T, float>) {
            const Mat3<T> p = Transposed(Mat3<T>::OfRows((v * c[0]).v, (v * c[1]).v, (v * c[2]).v));
            return Vec3<T>(p.r[0] + p.r[1] + p.r[2]);
        } else {
            return {Dot(v, c[0]), Dot(v, c[1]), Dot(v, c[2])};
        }
    }
    LANE_INLINE Mat3<T> AsRows() const
    {
        if constexpr (std::is_same_v<T, float>) {
            return Transposed(Mat3<T>::OfRows(c[0].v, c[1].v, c[2].v));
        } else {
            return {{{c[0].x, c[1].x, c[2].x}, {c[0].y, c[1].y, c[2].y}, {c[0].z, c[1].z, c[2].z}}};
        }
    }
};

// The turn of the quaternion (x, y, z, w), as CQuaternion::ToMatrix3 makes it.
template <typename T>
LANE_INLINE Mat3<T> TurnMatrix(T x, T y, T z, T w)
{
    const T sum = x * x + y * y + z * z + w * w;
    const T f = Select(sum == 0.0f, Splat<T>(1.0f), 2.0f / sum);
    return {{{1.0f - f * (y * y + z * z), f * (x * y + w * z), f * (x * z - w * y)},
             {f * (x * y - w * z), 1.0f - f * (x * x + z * z), f * (y * z + w * x)},
             {f * (x * z + w * y), f * (y * z - w * x), 1.0f - f * (x * x + y * y)}}};
}

template <typename T>
LANE_INLINE Mat3<T> Inverted(const Mat3<T>& m) { return Inverse<T>(m).AsRows(); }

// The collision matrix 1/m I - skew(r) A skew(r) of a body with inverse inertia A, where
// a skew(r) = r x a for a row vector a: the velocity change of the point at arm r per unit
// impulse there. The products with the skew's zero diagonal are left out: they add only zeros
// (the inertia is finite).
template <typename T>
LANE_INLINE Mat3<T> CollisionRows(const Mat3<T>& a, T invMass, const Vec3<T>& r)
{
    Mat3<T> m;
    for (int j = 0; j < 3; ++j) {
        m.m[0][j] = r.z * a.m[1][j] + -r.y * a.m[2][j];
        m.m[1][j] = -r.z * a.m[0][j] + r.x * a.m[2][j];
        m.m[2][j] = r.y * a.m[0][j] + -r.x * a.m[1][j];
    }
    Mat3<T> k;
    for (int i = 0; i < 3; ++i) {
        const T k0 = m.m[i][1] * -r.z + m.m[i][2] * r.y;
        const T k1 = m.m[i][0] * r.z + m.m[i][2] * -r.x;
        const T k2 = m.m[i][0] * -r.y + m.m[i][1] * r.x;
        k.m[i][0] = i == 0 ? invMass - k0 : -k0;
        k.m[i][1] = i == 1 ? invMass - k1 : -k1;
        k.m[i][2] = i == 2 ? invMass - k2 : -k2;
    }
    return k;
}

LANE_INLINE Mat1 CollisionRows(const Mat1& a, float invMass, const Vec1& r)
{
    const float rx = r.x, ry = r.y, rz = r.z;
    const V4 m[3] = {rz * a.r[1] + -ry * a.r[2], -rz * a.r[0] + rx * a.r[2], ry * a.r[0] + -rx * a.r[1]};
    const V4 s0{-rz, rz, -ry, 0.0f}, s1{ry, -rx, rx, 0.0f};
    Mat1 k;
    for (int i = 0; i < 3; ++i) {
        const V4 ki = Swizzle<1, 0, 0>(m[i]) * s0 + Swizzle<2, 2, 1>(m[i]) * s1;
        k.r[i] = -ki;
        k.r[i][i] = invMass - ki[i];
    }
    return k;
}

// A body's momenta and its step's impulses; Apply adds the impulse j at the arm r (the rule of
// CChip::ApplyImpulseArm).
template <typename T>
struct Momenta {
    Vec3<T> mom, angMom, step, stepAng;

    LANE_INLINE void Apply(const Vec3<T>& j, const Vec3<T>& r)
    {
        const Vec3<T> t = Cross(r, j);
        mom = mom + j;
        angMom = angMom + t;
        step = step + j;
        stepAng = stepAng + t;
    }
    // Apply in the lanes of m, the others left as they are; the angular momentum then loses
    // lessTurn.
    LANE_INLINE void ApplyWhere(Mask<T> m, const Vec3<T>& j, const Vec3<T>& r, const Vec3<T>* lessTurn = nullptr)
    {
        if constexpr (kWidth<T> == 1) {
            if (!m) return;
            Apply(j, r);
            if (lessTurn) angMom = angMom - *lessTurn;
        } else if (!Any(Not(m))) {
            // Every lane: the same sums, nothing to choose.
            Apply(j, r);
            if (lessTurn) angMom = angMom - *lessTurn;
        } else {
            const Vec3<T> t = Cross(r, j);
            mom = Select(m, mom + j, mom);
            angMom = Select(m, lessTurn ? (angMom + t) - *lessTurn : angMom + t, angMom);
            step = Select(m, step + j, step);
            stepAng = Select(m, stepAng + t, stepAng);
        }
    }
};

// ---- gathers, scatters and the square transpose ----

// The square of W vectors m[i][l] as m[l][i]: each step interleaves the first half of the rows
// with the second, so that the bits of rows and lanes trade places one step at a time.
template <typename T>
LANE_INLINE void Transpose(T (&m)[kWidth<T>])
{
    constexpr int W = kWidth<T>;
    if constexpr (W == 8) {
        // Pairs interleaved, then pairs of pairs, then halves: each shuffle but the last stays
        // within the processor's 128-bit halves.
        T t[8], u[8];
        for (int k = 0; k < 4; ++k) {
            t[2 * k] = __builtin_shufflevector(m[2 * k], m[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[2 * k + 1] = __builtin_shufflevector(m[2 * k], m[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        for (int k = 0; k < 2; ++k) {
            u[4 * k] = __builtin_shufflevector(t[4 * k], t[4 * k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[4 * k + 1] = __builtin_shufflevector(t[4 * k], t[4 * k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[4 * k + 2] = __builtin_shufflevector(t[4 * k + 1], t[4 * k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[4 * k + 3] = __builtin_shufflevector(t[4 * k + 1], t[4 * k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        for (int k = 0; k < 4; ++k) {
            m[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            m[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    } else {
        for (int step = 1; step < W; step *= 2) {
            T n[W];
            for (int k = 0; k < W / 2; ++k) {
                if constexpr (W == 16) {
                    n[2 * k] = __builtin_shufflevector(m[k], m[k + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
                    n[2 * k + 1] =
                        __builtin_shufflevector(m[k], m[k + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
                } else {
                    n[2 * k] = __builtin_shufflevector(m[k], m[k + 2], 0, 4, 1, 5);
                    n[2 * k + 1] = __builtin_shufflevector(m[k], m[k + 2], 2, 6, 3, 7);
                }
            }
            for (int k = 0; k < W; ++k) m[k] = n[k];
        }
    }
}

// W floats where they lie, aligned or not.
template <typename T>
LANE_INLINE T Load(const float* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
LANE_INLINE void Store(float* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// base[offset[l]] in lane l: one gather instruction where the set has it.
template <typename T>
LANE_INLINE T Gather(const float* base, const int32_t* offset)
{
    T v;
#if defined(__AVX512F__)
    if constexpr (kWidth<T> == 16) {
        const __m512 g = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, _mm512_loadu_si512(offset), base, 4);
        std::memcpy(&v, &g, sizeof v);
        return v;
    }
#endif
#if defined(__AVX2__)
    if constexpr (kWidth<T> == 8) {
        const __m256 g = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset)),
                                                  _mm256_castsi256_ps(_mm256_set1_epi32(-1)), 4);
        std::memcpy(&v, &g, sizeof v);
        return v;
    }
#endif
    for (int l = 0; l < kWidth<T>; ++l) v[l] = base[offset[l]];
    return v;
}
// base[offset[l]] = v[l] for the first n lanes: one scatter instruction where the set has it.
template <typename T>
LANE_INLINE void Scatter(float* base, const int32_t* offset, T v, int n)
{
#if defined(__AVX512F__)
    if constexpr (kWidth<T> == 16) {
        __m512 x;
        std::memcpy(&x, &v, sizeof x);
        _mm512_mask_i32scatter_ps(base, static_cast<__mmask16>((1u << n) - 1), _mm512_loadu_si512(offset), x, 4);
        return;
    }
#endif
    for (int l = 0; l < n; ++l) base[offset[l]] = v[l];
}

// A field of every lane's record, field(*record[l]) in lane l; a vector field's three; lane l
// of a vector.
template <typename F, typename R, typename G, size_t... L>
LANE_INLINE F Pick(const R* const* record, G field, std::index_sequence<L...>) { return F{field(*record[L])...}; }
template <typename F, typename R, typename G>
LANE_INLINE F Pick(const R* const* record, G field) { return Pick<F>(record, field, std::make_index_sequence<kWidth<F>>()); }
template <typename F, typename R, typename G>
LANE_INLINE Vec3<F> PickVector(const R* const* record, G field)
{
    return {Pick<F>(record, [&](const R& r) { return field(r).x; }), Pick<F>(record, [&](const R& r) { return field(r).y; }),
            Pick<F>(record, [&](const R& r) { return field(r).z; })};
}
template <typename F>
LANE_INLINE CVector3 Lane(const Vec3<F>& v, int l) { return {v.x[l], v.y[l], v.z[l]}; }

// W points of three floats in a row, split coordinate by coordinate.
template <typename T>
LANE_INLINE void SplitPoints(const float* p, T& x, T& y, T& z)
{
    constexpr int W = kWidth<T>;
    const T a = Load<T>(p), b = Load<T>(p + W), c = Load<T>(p + 2 * W);
    if constexpr (W == 8) {
        x = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0), c, 0, 1, 2, 3, 4, 5, 10, 13);
        y = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0), c, 0, 1, 2, 3, 4, 8, 11, 14);
        z = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0), c, 0, 1, 2, 3, 4, 9, 12, 15);
    } else {
        static_assert(W == 4, "points split four or eight at a time");
        x = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 0), c, 0, 1, 2, 5);
        y = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 0), c, 0, 1, 2, 6);
        z = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 0, 0), c, 0, 1, 4, 7);
    }
}

// ---- the value library's vectors and matrices as one lane ----

// x and y in one load of eight bytes, z beside them.
LANE_INLINE Vec3<float> Lanes1(const CVector3& v)
{
    typedef float Two __attribute__((vector_size(8)));
    Two xy;
    std::memcpy(&xy, &v.x, sizeof xy);
    return Vec3<float>(__builtin_shufflevector(xy, Two{v.z, 0.0f}, 0, 1, 2, 3));
}
LANE_INLINE CVector3 Vector(const Vec3<float>& v)
{
    typedef float Two __attribute__((vector_size(8)));
    CVector3 out;
    const Two xy = __builtin_shufflevector(v.v, v.v, 0, 1);
    std::memcpy(&out.x, &xy, sizeof xy);
    out.z = v.v[2];
    return out;
}
// A 3 x 3 matrix, its nine values read as two runs of four and the last one.
LANE_INLINE Mat3<float> Lanes1(const CMatrix3& m)
{
    V4 a, b;
    std::memcpy(&a, &m.m[0][0], sizeof a);
    std::memcpy(&b, &m.m[1][1], sizeof b);
    const V4 c{m.m[2][2], 0.0f, 0.0f, 0.0f}, zero{};
    return Mat3<float>::OfRows(__builtin_shufflevector(a, zero, 0, 1, 2, 4), __builtin_shufflevector(a, b, 3, 4, 5, 5),
                               __builtin_shufflevector(b, c, 2, 3, 4, 5));
}
// The upper 3 x 3 block of a 4 x 4 matrix, a row of four each (the fourth column is not read).
LANE_INLINE Mat3<float> Lanes1(const CMatrix4& m)
{
    Mat3<float> a;
    std::memcpy(a.r, m.m, sizeof a.r);
    return a;
}
LANE_INLINE CMatrix3 Matrix(const Mat3<float>& m)
{
    return {m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]};
}
// The same written into out as two runs of four and the last value.
LANE_INLINE void StoreMatrix(const Mat3<float>& a, CMatrix3& out)
{
    const V4 first = __builtin_shufflevector(a.r[0], a.r[1], 0, 1, 2, 4), second = __builtin_shufflevector(a.r[1], a.r[2], 1, 2, 4, 5);
    std::memcpy(&out.m[0][0], &first, sizeof first);
    std::memcpy(&out.m[1][1], &second, sizeof second);
    out.m[2][2] = a.r[2][2];
}

// ---- one vector in one register ----
//
// The land's point boxes and a chip's points in the world keep a vector's x, y and z in lanes
// 0 to 2 of a vector of four (V4, above); lane 3 is carried along and never read.

inline I4 SplatInt(int32_t s) { return I4{s, s, s, s}; }
inline V4 Load(const CVector3& v) { return V4{v.x, v.y, v.z, 0.0f}; }

// Per lane b < a ? b : a, as std::min(a, b) and std::max(a, b) choose.
inline V4 Min(V4 a, V4 b) { return b < a ? b : a; }
inline V4 Max(V4 a, V4 b) { return a < b ? b : a; }

} // namespace WORLD_LANE_SET
} // namespace world::lanes
