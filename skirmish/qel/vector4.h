#pragma once
// The engine's four-float point and direction. Geometric operations use x, y, z only; w is 1
// for points.

#include <cmath>

namespace qel {

// Every angle the engine takes in degrees is turned into radians by this one factor.
constexpr float DEG_TO_RAD = 0.01745328f;

struct vector4 {
    float x, y, z, w;

    constexpr vector4() : x(0), y(0), z(0), w(1) {}
    constexpr vector4(float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(1) {}
    constexpr vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float dot(const vector4& b) const { return x * b.x + y * b.y + z * b.z; }
    vector4 cross(const vector4& b) const
    {
        return vector4(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x, w);
    }
    // Unit length over x, y, z; a zero vector is left unchanged; w is untouched.
    vector4& normalize()
    {
        const float len = length();
        if (len == 0.0f) return *this;
        const float r = 1.0f / len;
        x *= r;
        y *= r;
        z *= r;
        return *this;
    }

    vector4& operator+=(const vector4& b)
    {
        x += b.x; y += b.y; z += b.z;
        return *this;
    }
    vector4& operator-=(const vector4& b)
    {
        x -= b.x; y -= b.y; z -= b.z;
        return *this;
    }
    vector4& operator*=(float s)
    {
        x *= s; y *= s; z *= s;
        return *this;
    }
    bool operator==(const vector4&) const = default;
};

// Sums, differences and scaling act on x, y, z and keep the left operand's w.
inline vector4 operator+(vector4 a, const vector4& b) { return a += b; }
inline vector4 operator-(vector4 a, const vector4& b) { return a -= b; }
inline vector4 operator*(vector4 a, float s) { return a *= s; }
inline vector4 operator*(float s, vector4 a) { return a *= s; }
inline vector4 operator-(const vector4& a) { return vector4(-a.x, -a.y, -a.z, a.w); }
inline float dot(const vector4& a, const vector4& b) { return a.dot(b); }
inline vector4 cross(const vector4& a, const vector4& b) { return a.cross(b); }

// Angle between two vectors over x, y, z: acos(a.b / (|a||b|)), neither clamped nor tested.
float angle_between(const vector4& a, const vector4& b);
// The same over (x, y) pairs.
float angle_between_2d(float ax, float ay, float bx, float by);

} // namespace qel
