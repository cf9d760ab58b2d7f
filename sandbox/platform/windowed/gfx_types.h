#pragma once
// Value types of the graphics device. Colours are 0xAARRGGBB; matrices are row-major with row
// vectors (p' = p x M, translation in row 3), the layout the program's math uses.

#include <cstdint>

namespace gfx {

using Color = uint32_t;

constexpr Color MakeColor(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a & 255u) << 24 | (r & 255u) << 16 | (g & 255u) << 8 | (b & 255u);
}

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Matrix {
    float m[4][4];

    static Matrix Identity();
    // Sixteen floats row by row (the layout of the program's 4x4 matrices).
    static Matrix FromFloats(const float* rowMajor);
    // This first, then b.
    Matrix operator*(const Matrix& b) const;
    const float* Data() const { return &m[0][0]; }
};

// Left-handed perspective with depth 0 at the near plane and 1 at the far plane.
Matrix PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
// Left-handed view from eye toward at; a degenerate frame gives zero axes, not NaN.
Matrix LookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);

// In back-buffer pixels, y from the top.
struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
};

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0;
};

// A directional light.
struct Light {
    Vec3 direction{0, 0, 1};
    ColorValue diffuse{1, 1, 1, 1}, specular, ambient;
};

// Position and colour, 16 bytes.
struct ColorVertex {
    float x, y, z;
    Color color;
};

// Position, normal and texture coordinates, 32 bytes.
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

enum class RenderState {
    ZEnable,
    ZWriteEnable,
    ZFunc,
    CullMode,
    AlphaBlendEnable,
    SrcBlend,
    DestBlend,
    AlphaTestEnable,
    AlphaRef,
    AlphaFunc,
    Lighting,
    Ambient,
    SpecularEnable,
    NormalizeNormals,
    FogEnable,
    FogColor,
    FogStart, // float
    FogEnd,   // float
    RangeFogEnable,
    DitherEnable,
    Count
};

// Which faces are culled by their winding as seen on screen.
enum Cull : uint32_t { CullNone = 1, CullClockwise = 2, CullCounterClockwise = 3 };
enum Blend : uint32_t {
    BlendZero = 1, BlendOne, BlendSrcColor, BlendInvSrcColor, BlendSrcAlpha, BlendInvSrcAlpha,
    BlendDestAlpha, BlendInvDestAlpha, BlendDestColor, BlendInvDestColor
};
enum Compare : uint32_t {
    CompareNever = 1, CompareLess, CompareEqual, CompareLessEqual, CompareGreater, CompareNotEqual,
    CompareGreaterEqual, CompareAlways
};

enum class StageState { ColorOp, AlphaOp, AddressU, AddressV, MinFilter, MagFilter, Count };
// ColorOp and AlphaOp: argument 1 is the texture, argument 2 the lit or vertex colour.
enum TextureOp : uint32_t { OpDisable = 1, OpSelectTexture = 2, OpSelectDiffuse = 3, OpModulate = 4 };
enum TextureAddress : uint32_t { AddressWrap = 1, AddressMirror = 2, AddressClamp = 3 };
enum TextureFilter : uint32_t { FilterNone = 0, FilterPoint = 1, FilterLinear = 2 };

enum class TransformKind { World, View, Projection };
enum class Primitive { LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };
enum ClearFlags : uint32_t { ClearTarget = 1, ClearZBuffer = 2 };

} // namespace gfx
