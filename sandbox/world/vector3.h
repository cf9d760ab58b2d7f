#pragma once
// Single-precision 3-vector of the physics world. Points are row vectors (p' = p x M).

#include <cmath>

namespace world {

// pi as the physics code uses it (degrees in files and scripts are turned into radians with kPi / 180).
constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = kPi / 180.0f;

// The angle of a cosine, with cosines past -1 and 1 taken as -1 and 1.
float ClampedAcos(float c);

// The value library's templates that the lane kernels take too are always inlined: a copy built
// for a wider instruction set must never stand in for another file's (lane_math.h).
#define VALUE_INLINE inline __attribute__((always_inline))

// The dot and the cross product of two vectors of components x, y, z: CVector3 and the physics'
// lanes of vectors (lane_math.h) both take these, so that both give the same bits. The dot sums
// (x x + y y) + z z.
template <typename V>
VALUE_INLINE auto Dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <typename V>
VALUE_INLINE V Cross(const V& a, const V& b)
{
    return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct CVector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr CVector3() = default;
    constexpr CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    float Length() const;
    float Dot(const CVector3& b) const { return world::Dot(*this, b); }
    CVector3 Cross(const CVector3& b) const { return world::Cross(*this, b); }
    float MaxComponent() const;

    // this / length; a vector of length exactly 0 gives (1e20, 1e20, 1e20).
    CVector3 Normalize() const;
    // this / length when length > 0.0001, else this unchanged.
    CVector3 Normalized() const;
    // this without its component along d.
    CVector3 RemoveComponent(const CVector3& d) const;
    // Unsigned angle in [0, pi]; 0 when either vector is zero.
    float AngleTo(const CVector3& b) const;
    // The same for vectors already of unit length (no normalising, no zero test).
    float AngleToUnit(const CVector3& b) const;
    // AngleTo, negated when (this x b) . axis <= 0.
    float SignedAngleTo(const CVector3& b, const CVector3& axis) const;

    CVector3& operator+=(const CVector3& b)
    {
        x += b.x; y += b.y; z += b.z;
        return *this;
    }
    CVector3& operator-=(const CVector3& b)
    {
        x -= b.x; y -= b.y; z -= b.z;
        return *this;
    }
    CVector3& operator*=(float s)
    {
        x *= s; y *= s; z *= s;
        return *this;
    }
    // Multiplies by 1/s; s is not tested.
    CVector3& operator/=(float s)
    {
        const float r = 1.0f / s;
        x *= r; y *= r; z *= r;
        return *this;
    }
    bool operator==(const CVector3&) const = default;
};

inline CVector3 VecAdd(const CVector3& a, const CVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline CVector3 VecSub(const CVector3& a, const CVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline CVector3 VecMul(const CVector3& a, const CVector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline CVector3 VecScale(const CVector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline CVector3 VecDiv(const CVector3& v, float s)
{
    const float r = 1.0f / s;
    return {v.x * r, v.y * r, v.z * r};
}

inline CVector3 operator+(const CVector3& a, const CVector3& b) { return VecAdd(a, b); }
inline CVector3 operator-(const CVector3& a, const CVector3& b) { return VecSub(a, b); }
inline CVector3 operator-(const CVector3& a) { return {-a.x, -a.y, -a.z}; }
inline CVector3 operator*(const CVector3& v, float s) { return VecScale(v, s); }
inline CVector3 operator*(float s, const CVector3& v) { return VecScale(v, s); }

// Hot in the physics step: defined here so that every caller can inline them.
inline float CVector3::Length() const { return std::sqrt(world::Dot(*this, *this)); }

inline CVector3 CVector3::Normalize() const
{
    const float len = Length();
    if (len == 0.0f) return {1e20f, 1e20f, 1e20f};
    return VecScale(*this, 1.0f / len);
}

inline CVector3 CVector3::Normalized() const
{
    const float len = Length();
    if (len > 0.0001f) return VecScale(*this, 1.0f / len);
    return *this;
}

inline CVector3 CVector3::RemoveComponent(const CVector3& d) const
{
    const CVector3 n = d.Normalized();
    if (n.Dot(n) != 0.0f) {
        const float e = Dot(n);
        if (e != 0.0f) return VecSub(*this, VecScale(n, e));
    }
    return *this;
}

} // namespace world
