/*
 * Computes angles in radians from dot products; both vectors need a length above zero, because the
 * quotient divides by it.
 */
#include "qel/vector4.h"

namespace qel {

float angle_between(const vector4& a, const vector4& b)
{
    return std::acos(a.dot(b) / (a.length() * b.length()));
}

float angle_between_2d(float ax, float ay, float bx, float by)
{
    const float la = std::sqrt(ax * ax + ay * ay);
    const float lb = std::sqrt(bx * bx + by * by);
    return std::acos((ax * bx + ay * by) / (la * lb));
}

} // namespace qel
