#pragma once
// The engine's 3x3 and 4x4 float matrices, stored column by column as OpenGL loads them:
// element (r, c) is at index n*c + r. Points are column vectors (M x v). The rotating
// operations post-multiply, as glRotatef does, and take degrees.

#include "qel/vector4.h"

namespace qel {

struct matrix33 {
    float m[9];

    matrix33() : m{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
    float& at(int r, int c) { return m[3 * c + r]; }
    float at(int r, int c) const { return m[3 * c + r]; }

    matrix33 multiply(const matrix33& b) const;
    matrix33& rotateY(float degrees);
    matrix33& rotate(float ax, float ay, float az, float degrees);
    vector4 transform(const vector4& v) const; // x, y, z; w kept
    bool operator==(const matrix33&) const = default;
};

struct matrix44 {
    float m[16];

    matrix44() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    float& at(int r, int c) { return m[4 * c + r]; }
    float at(int r, int c) const { return m[4 * c + r]; }
    const float* data() const { return m; }

    vector4 transform(const vector4& v) const;
    matrix44 multiply(const matrix44& b) const;
    // In place, Gauss-Jordan without exchanges; no pivot search, no singularity test.
    matrix44& invert();
    matrix44& rotateY(float degrees);
    matrix44& rotate(float ax, float ay, float az, float degrees);
    bool operator==(const matrix44&) const = default;
};

inline matrix33 operator*(const matrix33& a, const matrix33& b) { return a.multiply(b); }
inline matrix44 operator*(const matrix44& a, const matrix44& b) { return a.multiply(b); }
inline vector4 operator*(const matrix44& a, const vector4& v) { return a.transform(v); }

} // namespace qel
