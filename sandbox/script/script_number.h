#pragma once
// Conversions of script numbers (doubles) into the integers and floats the sandbox keeps.

#include <climits>
#include <cmath>
#include <limits>

namespace script {

// x truncated toward zero; NaN and values beyond the int range give INT_MIN (what the
// processor's conversion gives), which every index range check then refuses.
inline int TruncToInt(double x)
{
    if (!(x > static_cast<double>(INT_MIN) - 1.0 && x < static_cast<double>(INT_MAX) + 1.0))
        return INT_MIN;
    return static_cast<int>(x);
}

// A script value stored as a float: NaN becomes 0, values beyond the float range become
// infinities (which the variables' clamps then bring to their limits).
inline float ScriptValueToFloat(double x)
{
    if (std::isnan(x)) return 0.0f;
    constexpr double kMax = std::numeric_limits<float>::max();
    if (x > kMax) return std::numeric_limits<float>::infinity();
    if (x < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

} // namespace script
