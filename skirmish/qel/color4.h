#pragma once
// A colour of four floats: red, green, blue, alpha.

namespace qel {

struct color4 {
    float r, g, b, a;

    constexpr color4() : r(1), g(1), b(1), a(1) {}
    constexpr color4(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}

    // Makes it the current OpenGL colour.
    void apply() const;
    bool operator==(const color4&) const = default;
};

} // namespace qel
